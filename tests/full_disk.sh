#!/usr/bin/env bash
# The small disk of the full-disk tests (fx::full_disk, tests/sim/fixture.h):
# a 64 MB tmpfs at DIR that a test fills to the last byte, with one
# LOCALAPPDATA folder per NAME whose drovemark.log is given 1 MB of room past
# its end beforehand, so that the log still takes lines on the full disk.
# Run by ctest as the fixture of dm_full_disk (cmake/testing.cmake), as root.
#   full_disk.sh mount DIR NAME...
#   full_disk.sh unmount DIR
set -euo pipefail
dir=$2
case "$1" in
mount)
  mkdir -p "$dir"
  if mountpoint -q "$dir"; then umount "$dir"; fi
  mount -t tmpfs -o size=64m tmpfs "$dir"
  for name in "${@:3}"; do
    mkdir -p "$dir/$name/drovemark"
    : >"$dir/$name/drovemark/drovemark.log"
    fallocate --keep-size --length 1MiB "$dir/$name/drovemark/drovemark.log"
  done
  ;;
unmount)
  if mountpoint -q "$dir"; then umount "$dir"; fi
  rmdir "$dir" 2>/dev/null || true
  ;;
*)
  echo "usage: full_disk.sh mount DIR NAME... | unmount DIR" >&2
  exit 2
  ;;
esac
