#!/usr/bin/env bash
# A program that crashes fails (exits other than 0) under a fresh prefix made
# by each way our scripts make one: scripts/wine-run alone (ctest run from
# the build after scripts/build) and dm_wine_env (scripts/test, demo, soak,
# bench). Each makes its prefix in a folder of the test's own.
set -u
root="$1"
probe="$2"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/dm_prefix.XXXXXX")"
cleanup() {
  for p in "$tmp"/*/wine; do
    [ -d "$p" ] && WINEPREFIX="$p" /usr/lib/wine/wineserver -k >/dev/null 2>&1
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
failed=0
check() { # what, exit code
  if [ "$2" -eq 0 ]; then
    echo "FAIL: $1: the crash exited 0"
    failed=1
  else
    echo "ok: $1: exit $2"
  fi
}
# scripts/wine-run given a prefix not made yet: its first start makes it (as
# ctest's first test would), the programs after it run there.
mkdir -p "$tmp/run"
WINEPREFIX="$tmp/run/wine" timeout -k 5 120 "$root/scripts/wine-run" cmd.exe /c exit >/dev/null 2>&1 </dev/null
for where in main other; do
  (
    export WINEPREFIX="$tmp/run/wine"
    timeout -k 5 120 "$root/scripts/wine-run" "$probe" "$where" >/dev/null 2>&1
  )
  check "scripts/wine-run, a crash on the $where thread" $?
done
# dm_wine_env, as scripts/test makes it.
mkdir -p "$tmp/env"
(
  unset WINEPREFIX
  export DM_BUILD_DIR="$tmp/env"
  . "$root/scripts/wine-env"
  dm_wine_env "$root" >/dev/null 2>&1
  for where in main other; do
    timeout -k 5 120 /usr/lib/wine/wine64 "$probe" "$where" >/dev/null 2>&1
    echo $?
  done
) | {
  read -r main_exit
  read -r thread_exit
  check "dm_wine_env, a crash on the main thread" "${main_exit:-0}"
  check "dm_wine_env, a crash on the other thread" "${thread_exit:-0}"
  [ "$failed" -eq 0 ]
} || failed=1
exit $failed
