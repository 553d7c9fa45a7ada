#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/<target>/seed_*:
the cases of the unit tests (every row of the table of packet types at its
least and most size and one byte short, the golden datagrams, the config,
command, key and token tables).
Inputs found by fuzzing are kept beside them as corpus/<target>/regress_*."""
import os
import re
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    d = os.path.join(here, "corpus", target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(d, "seed_" + name), "wb") as f:
        f.write(data)


def header(ptype, seq=1, player=2):
    return b"DM\x01" + bytes([ptype]) + struct.pack("<IHH", seq, player, 0)


# -- net_datagram: every row of the table of packet types (core/net/net_packets.h)
# at its least and most payload and one byte short, zero bytes; then every
# golden datagram of the unit tests (tests/unit/data/golden_datagrams.txt),
# which holds each type at its edges, taken and refused
def packet_rows():
    net = os.path.join(here, "..", "core", "net")
    with open(os.path.join(net, "net_wire.h")) as f:
        numbers = dict(re.findall(r"\b(NET_\w+) = (\d+)", f.read()))
    with open(os.path.join(net, "net_packets.h")) as f:
        rows = re.findall(r'NET_PACKET\((NET_\w+), *"(\w+)", *(\d+), *(\d+),', f.read())
    return [(name, int(numbers[ptype]), int(lo), int(hi)) for ptype, name, lo, hi in rows]


def golden_hex(text):
    """The bytes of the golden file's hex notation: "4d 01", "ab*3", "{01 02}*2"."""
    out = bytearray()
    at = 0
    while at < len(text):
        c = text[at]
        if c in " \t\r\n":
            at += 1
        elif c == "{":
            close = text.index("}", at)
            group = golden_hex(text[at + 1:close])
            m = re.match(r"\*(\d+)", text[close + 1:])
            out += group * (int(m.group(1)) if m else 1)
            at = close + 1 + (m.end() if m else 0)
        else:
            m = re.match(r"([0-9A-Fa-f]{2})\*(\d+)|((?:[0-9A-Fa-f]{2})+)", text[at:])
            if not m:
                raise ValueError("bad hex: " + text)
            out += bytes.fromhex(m.group(1)) * int(m.group(2)) if m.group(1) else bytes.fromhex(m.group(3))
            at += m.end()
    return bytes(out)


def golden_rows():
    """(label, bytes) of each row of the golden datagrams, in file order."""
    rows = []
    with open(os.path.join(here, "..", "tests", "unit", "data", "golden_datagrams.txt")) as f:
        for line in f:
            words = line.split("#", 1)[0].split(None, 1)
            if words and words[0] in ("row", "refuse"):
                rows.append([words[1].split()[0], b""])
            elif words and words[0] == "hex":
                rows[-1][1] += golden_hex(words[1])
    return rows


packet_types = {}
for name, ptype, lo, hi in packet_rows():
    packet_types[name] = ptype
    write("net_datagram", name + "_min", header(ptype) + bytes(lo))
    write("net_datagram", name + "_max", header(ptype) + bytes(hi))
    if lo > 0:
        write("net_datagram", name + "_short", header(ptype) + bytes(lo - 1))
for label, data in golden_rows():
    write("net_datagram", "golden_" + label, data)


# -- net_roster: records of type, player, sequence, hundredths since the last, length, payload
def record(ptype, player, seq, payload, dt=10):
    return struct.pack("<BBIBH", ptype, player, seq, dt, len(payload)) + payload


def state_payload(ms, x):
    return struct.pack("<IBddd", ms, 4, x, 0.0, 0.0) + struct.pack("<ffff", 1, 0, 0, 0) + bytes(24) + bytes(4)


t = packet_types
join = record(t["joined"], 2, 1, b"\x03bob")
acc_one = struct.pack("<IBBBB", 0xAB, 0, 0, 1, 1) + b"\x01a"
run = join + record(t["state"], 2, 2, state_payload(1000, 1.0)) + record(t["state"], 2, 3, state_payload(1100, 2.0))
run += record(t["acc_part"], 2, 4, acc_one)
run += record(t["role"], 2, 5, struct.pack("<II", 0xFF0000, 0xFFFFFFFF) + b"\x05admin")
run += record(t["message"], 0, 6, b"\x02hi") + record(t["dropped"], 2, 7, b"\x00")
write("net_roster", "join_state_drop", run)
parts = join + record(t["acc_part"], 2, 2, struct.pack("<IBBBB", 0xCD, 1, 0, 2, 2) + b"\x01a\x02bc")
parts += record(t["acc_part"], 2, 3, struct.pack("<IBBBB", 0xCD, 1, 1, 2, 1) + b"\x00")
write("net_roster", "acc_two_parts", parts)
write("net_roster", "kicked", record(t["dropped"], 1, 1, b"\x04\x03bye") + record(t["refused"], 0, 2, b"\x05\x00"))

# -- config_text: the split table, duplicates, the default file, a long line
splits = ["server = 1.2.3.4\n", " \t Port\t=\t 42871 \t\r\n", "name=\n", "name = a = b", "# port = 1\n",
          "  ; port = 1\n", "no equals here\n", "\n", "= value"]
for i, line in enumerate(splits):
    write("config_text", "split_%d" % i, line)
write("config_text", "two_ports", "port = 1\nport = 2\n")
write("config_text", "values", "PORT = 70000\nRemote_Mode = RV\ntraffic = ON\nsync = 2\nui_scale = 125\n"
      "autoconnect = off\nname =\n")
default = ("# drovemark client settings (docs/04 \"Client\"). Edit, then `config reload` in cmd.txt (or restart).\n"
           "# server: IPv4 address or hostname of an drovemark server (empty = don't connect)\n"
           "server = \nport = 42870\n# name shown to other players (1..32 bytes)\nname = pc\n"
           "# 1 = join when you're in the game (a profile is loaded), leave on the main menu\nautoconnect = 1\n"
           "remote_mode = clone\nsync = 1\ntraffic = off\nupdate_url = \nauto_update = 1\n")
write("config_text", "default", default)
write("config_text", "long_line", "update_url = " + "u" * 1100 + "\nport = 5\n")
# the encodings and bytes of the file: a UTF-8 mark and a 0x1A byte, UTF-16 both ways
write("config_text", "utf8_mark_ctrl_z", b"\xef\xbb\xbfserver = a.b\r\n\x1a\r\nport = 7\r\nname = J\xc3\xb6rg")
write("config_text", "utf16le", b"\xff\xfe" + "server = a.b\r\nport=7\r\nname = J\u00f6rg\r\n".encode("utf-16-le"))
write("config_text", "utf16be", b"\xfe\xff" + "port = 7\nname = \U0001F600\n".encode("utf-16-be"))
# CR alone ending each line, and UTF-16 without a mark both ways
write("config_text", "cr_only", "# settings\rserver = a.b\rport = 7\rname = Jo\r")
write("config_text", "utf16le_unmarked", "port = 7\r\nname = J\u00f6rg\r\n".encode("utf-16-le"))
write("config_text", "utf16be_unmarked", "port = 7\nname = \U0001F600".encode("utf-16-be"))

# -- cmd_line: every row of the command table, and lines no row takes
lines = ["ping", "pos", "build", "update", "update off", "threads", "local", "spawn", "spawn 12", "despawn",
         "trailer", "trailer off", "info", "config reload", "config refresh", "config", "cargodump",
         "peek 0x140000000+8", "traffic", "traffic net on", "rvspawn a", "rvdespawn", "rvinfo", "rvvelon",
         "remote rv", "rvmove circle", "rvstep auto", "rvclock off", "weather rain", "roadevents", "clock 12",
         "memrec 5 a.bin", "model list", "gps", "cam", "nametags on", "job list", "damage", "repair all",
         "watch on", "watch off", "cmp", "flags off", "flags 3f", "wheeldbg", "steer flip", "move",
         "move circle 5", "hook on", "hook off", "shadow on", "shadow off", "defdump", "defdump d.txt",
         "spawnlist l.txt 8", "spawnmode clone", "spawnmode share", "collide on", "net collide on",
         "collide off", "net collide off", "tick on", "tick off", "net", "net status",
         "spawnx", "spawnlist", "netstatus", "damage now", "PING", "ping ", "peek", "memrec", "config x",
         "moves", "updates", "peek 0x1436B8D70 +31b0 + 18  +0", "memrec 2.5 config.ini."]
# the wrong lines of each kind, and a family's line after its first word
# (each list of the families' kinds is tried on it)
lines += ["peek 0xFFFFFFFFFFFFFFFFFF", "rvdespawn 99999999999", "spawn 1e308", "spawn nan", "flags 1ffffffff",
          "memrec 5 my rec.bin", "memrec 5 a/b", "repair unfixable", "rvvel maybe", "x 7:30", "x 24:00",
          "x Here abc tp", "x last Truck@7 1 -2.5 90", "x 3 ROOF@0", "x 10.5", "x 10", "x 40 +960 +8",
          "x off", "x my rec.csv", "x 127.0.0.1 5555 my name", "x 2147483648 0.5",
          "x ab 1a 3f800000 0 ffffffff bc614e 7", "x 1 2 3", "x 1e308 2"]
for i, line in enumerate(lines):
    write("cmd_line", "%02d" % i, line + "\n")
write("cmd_line", "file", "ping\r\n\r\n\r\nPING\r\n" + "x" * 300 + "\nbuild\n\nthreads")
# as shells write it: UTF-16 LE with its mark, a trailing blank; and CR alone
write("cmd_line", "utf16le", b"\xff\xfe" + "ping\r\nbuild\r\n".encode("utf-16-le"))
write("cmd_line", "blanks_cr_only", "ping \r\t build\t\rspawn 12 \r")

# -- key_line: the identity line table
good = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
write("key_line", "good", good + " anything")
write("key_line", "file", good + "\n# drovemark player key: proves who you are to servers (roles, bans). "
      "Keep it private; don't share it.\n")
write("key_line", "short", good[:63])
write("key_line", "short_newline", good[:63] + "\n")
write("key_line", "prefixed", "0x" + good[2:])

# -- token_text: the token table, then values as 8 bytes
for i, text in enumerate(["", "0", "a", "_", "a0", "abcdefghijkl", "abcdefghijklm", "A", "a.b"]):
    write("token_text", "text_%d" % i, text)
for name, value in [("zero_digit", 38), ("all_ones", 2**64 - 1), ("aa", 11 + 38 * 11)]:
    write("token_text", name, struct.pack("<Q", value))

# -- look_entry: the entries of the look list tests, one of each kind and cut fields
for i, text in enumerate([
        "/def/acc/chassis_6x4.sii",
        "/def/acc/wheel_front.sii;o=65535",
        "/def/acc/wheel_front.sii;o=65536;o=-1",
        "/def/acc/paint_job.sii;p=00ff8000ff3340c01ae603004d66b3cc0199",
        "p;p=808080808080808080808080808080808080",
        "p;p=80808080808080808080808080808080808",
        "/def/acc/cargo_holder.sii;k=cargo.logs;s=1234abcd5678ef00;m=3,1,2;h=0.5,-1.25,0.1;u=2.5;n=4;"
        "d=1.5,2,1.23457e+06",
        "c;k=c;m=1,x;h=nan,inf;u=-0;n=99999999999;d=1e-45",
        ";o=2",
        "p" * 223 + ";o=1"]):
    write("look_entry", "entry_%d" % i, text)

# -- servers_json: the server list tests' texts, good and malformed
for i, text in enumerate([
        "[]", "{ }", "{\"servers\":[]}",
        "{\"meta\":{\"a\":[1,{\"b\":[[],{}]}],\"c\":\"x\"},\t\"servers\":[{\"host\":\"h.example\"}]}",
        "{\"servers\":[{\"host\":\"a\"}],\"x\":1,\"servers\":[{\"host\":\"b\",\"port\":7}]}",
        "\xef\xbb\xbf[{\"host\":\"a\",\"port\":65535.5,\"region\":\"eu\",\"description\":\"d\"}]",
        "[{\"host\":\"a\",\"port\":1e3},{\"host\":\"b\",\"port\":-5},{\"port\":\"1\",\"host\":\"c\"}]",
        "[{\"host\":\"a\",\"name\":\"\\n\\t\\r\\b\\f\\\"\\\\\\/\\x\"}]",
        "[{\"host\":\"a\",\"name\":\"caf\\u00e9 \\ud83d\\ude00 \\u4g00z\"}]",
        "[{\"players\":[1,2,{\"x\":null}],\"flag\":true,\"host\":\"a\",\"n\":-1.5e3}]",
        "[{\"name\":\"x\"},{\"host\":\"\"},{},{\"host\":\"b\"}]",
        "[{\"host\":\"a\"} {\"host\":\"b\"}]", "{\"a\":[1,2}", "[{\"name\":\"ab\\",
        "{\"x\":" + "[" * 40 + "]" * 40 + ",\"servers\":[{\"host\":\"a\"}]}"]):
    write("servers_json", "text_%d" % i, text)

# -- servers_favorites: the favourites tests' texts
for i, text in enumerate([
        "# mine\na.example 1\n  b.example\t65535  \r\nc.example\nd.example 2 friends\n",
        "bad;host 5\nf.example 0\nf.example 65536\nf.example 12x\n" + "g" * 160 + " 5\n",
        "x.example 5\n# between\nx.example 5", "h.example " + "0" * 148 + "7\r\n",
        "".join("h%d.example %d\n" % (i, 1000 + i) for i in range(60)),
        "\xef\xbb\xbfx.example 5\r\nX.EXAMPLE 5\r\ny.example 6\r\n"]):
    write("servers_favorites", "text_%d" % i, text)

# -- update_manifest: the signed test manifest and signed parts of the tests
with open(os.path.join(here, "..", "tests", "unit", "data", "update_manifest.txt"), "rb") as f:
    write("update_manifest", "signed", f.read())
core_line = "file drovemark_core.dll " + "a" * 64 + " 100 core/drovemark_core.dll\n"
head = "drovemark-manifest 1\nbuild b1\napi 1\n"
write("update_manifest", "part", head + core_line)
write("update_manifest", "part_bad_path", head + core_line.replace("core/", "core/../"))
write("update_manifest", "part_no_api", "drovemark-manifest 1\nbuild b1\n" + core_line)
write("update_manifest", "url", "https://example.invalid/updates")
write("update_manifest", "command", " install")

# -- world_text: the world commands' arguments
for i, text in enumerate([
        "12.5 -3", "1 2 3", "8388607.5 2", "1 nan 2", " fixable cargo", " truck fixable", " unfixable trucks",
        "ab 1a 3f800000 0 ffffffff bc614e 7", "a_ beef 3fc00000 2 ffffffff 1234 2a", "? 1 2 3 4 5 6",
        "zzzzzzzzzzzz ffffffff ffffffff ffffffff ffffffff ffffffffffffffff ffffffffffffffff"]):
    write("world_text", "line_%d" % i, text)

# -- props_text: the model command's rest of line, then models.txt lines
for i, text in enumerate([
        "spawn /model/cone.pmd 4 -2 red big\ncone\tTraffic cone\t\t/model/cone.pmd\n",
        "attach last cabin@7 1 2 3 90\na\tb\tc\t/p.pmd\tfifth\tsixth\r\n",
        "attach 3 ROOF\n\t\t\t\n", "/a/../b.PMD\nx\ty\n", "  despawn all\n", "ray 20\n",
        "light 2 !Beacons\ncone barrel\tx\ty\t/cone.pmd\r\n", "/" + "a" * 155 + ".pmd\n",
        "raymask ffff\n" + "t\tn\ts\t/" + "p" * 1100 + "\n", "save " + "n" * 40 + "\n"]):
    write("props_text", "text_%d" % i, text)
