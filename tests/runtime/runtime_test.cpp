// The core runtime through the real plug-in and core in the simulated game:
// the build gate, cmd.txt, state.json, the dispatcher, config.ini,
// auto-connect and the diagnostic commands, checked by their log lines and files.
#include <algorithm>
#include "runtime_fixture.h"
#include "sim/sim_props.h"
#include "sim/sim_traffic.h"
#include "sim/sim_economy.h"

using rt::as_pointer;
using rt::fmt;
using rt::frames_with;

namespace {

class runtime : public rt::core_test {};
class runtime_joined : public rt::server_test {};

const char *const report_prefix = "[core] build hash at 0x142256940: '";
const char *const wrong_suffix =
    "' (expected prefix da49adfbbbdb for 1.61.3.1) -- WRONG GAME BUILD: game-memory features are OFF (telemetry + network only)";

TEST_F(runtime, BuildGateOnRightWrongAndUnreadableHashes)
{
    struct {
        const char *hash;
        bool unreadable;
        std::string report;
    } cases[] = {
        { "da49adfbbbdb", false, std::string(report_prefix) + "da49adfbbbdb' (expected prefix da49adfbbbdb for 1.61.3.1)" },
        { "da49adfbbbdc", false, std::string(report_prefix) + "da49adfbbbdc" + wrong_suffix },
        { "da49\x01\x7f" "dfbbbdb", false, std::string(report_prefix) + "da49??dfbbbd" + wrong_suffix },
        { "da49", false, std::string(report_prefix) + "da49" + wrong_suffix },
        { "da49adfbbbdb", true, std::string(report_prefix) + wrong_suffix },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.report);
        sim::set_build_hash(c.hash);
        if (c.unreadable)
            sim::game_protect(sim::game_at(sim::off::build_hash), 12, PAGE_NOACCESS);
        start();
        bool ok = c.report.find("WRONG") == std::string::npos;
        EXPECT_EQ(log_count(report_prefix), 1);
        EXPECT_GE(log_find(c.report), 0) << log_text();
        // The result is settled once: a changed hash does not change it.
        sim::game_protect(sim::game_at(sim::off::build_hash), 12, PAGE_EXECUTE_READWRITE);
        sim::set_build_hash(ok ? "000000000000" : "da49adfbbbdb");
        std::string build = std::string(report_prefix) + (ok ? "000000000000" : "da49adfbbbdb") +
                            (ok ? "' (expected prefix da49adfbbbdb for 1.61.3.1)" : wrong_suffix);
        EXPECT_EQ(first("build"), build);
        EXPECT_EQ(first("despawn"), ok ? "[core] nothing spawned"
                                       : "[core] refused on this game build (only ping, pos, build, threads, net, config, update)");
        EXPECT_EQ(first("ping"), "[core] pong");
        EXPECT_EQ(first("netx"), "[core] unknown command"); // through the gate, then no row
        // a line no row takes, of no family the gate lets through, is refused there
        EXPECT_EQ(first("pinger"), ok ? "[core] unknown command"
                                      : "[core] refused on this game build (only ping, pos, build, threads, net, config, update)");
        restart();
    }
}

TEST_F(runtime, CmdTxtLinesRunOnceInOrder)
{
    // Written while no core runs: the first frame of the core takes it.
    // A line of more than 511 characters is refused whole: its tail (here a
    // command of its own from byte 512 on) never runs. One of exactly 511
    // runs. A line is taken as every list file's: a comment (indented too)
    // and a lone 0x1A byte (the end mark old DOS tools leave; here a line of
    // its own, the CR before it ending the line of build) run nothing, nor
    // does a 0x1A that ends the file; a line holding a NUL byte is refused
    // whole, never its start run ("pi" of "pi<NUL>ng").
    std::string long_line = "nametags dist 12 " + std::string(494, 'x') + "nametags off";
    ASSERT_EQ(long_line.find("nametags off"), 511u);
    std::string full_line = "ping " + std::string(506, 'y');
    CreateDirectoryA(base.c_str(), nullptr);
    fx::write_file(base + "cmd.txt", "ping\r\n\r\n  # build\r\nPING\r\n" + long_line + "\r\n" + full_line +
                                         "\nbuild\r\x1a\n\npi" + std::string(1, '\0') + "ng\r\nthreads\x1a");
    start();
    run_taken_commands();
    std::vector<std::string> expect = { "ping", "PING", full_line, "build", "threads" };
    EXPECT_EQ(echoed(), expect);
    std::string refusal = "[core] cmd.txt: refused a line of more than 511 characters: nametags dist 12 " +
                          std::string(23, 'x') + "...";
    EXPECT_EQ(log_count("[core] cmd.txt: refused"), 2) << log_text();
    int refused_at = log_find(refusal);
    EXPECT_GT(refused_at, log_find("[core] cmd: PING")) << log_text();
    EXPECT_LT(refused_at, log_find("[core] cmd: " + full_line)) << log_text();
    int nul_at = log_find("[core] cmd.txt: refused a line holding a NUL byte: 'pi?ng'");
    EXPECT_GT(nul_at, log_find("[core] cmd: build")) << log_text();
    EXPECT_LT(nul_at, log_find("[core] cmd: threads")) << log_text();
    EXPECT_EQ(log_count("[core] unknown command"), 1) << log_text(); // PING only
    EXPECT_EQ(log_count("[nametags]"), 0) << log_text();
    EXPECT_FALSE(fx::exists(base + "cmd.txt"));
    EXPECT_FALSE(fx::exists(base + "cmd.txt.taken"));

    // Polled every 0.2 s: a file written now waits for the next poll (once
    // the core's file worker has answered the first frame's poll).
    Sleep(100);
    fx::write_file(base + "cmd.txt", "ping\n");
    sim::frames(1, 0.1);
    Sleep(50);
    EXPECT_TRUE(fx::exists(base + "cmd.txt"));
    sim::frames(1, 0.1);
    run_taken_commands();
    EXPECT_FALSE(fx::exists(base + "cmd.txt"));
    EXPECT_EQ(log_count("[core] pong"), 2);
}

TEST_F(runtime, StateJsonIsOneLineReplacedEveryQuarterSecond)
{
    ASSERT_EQ(init(), SCS_RESULT_OK);
    sim::event_started();
    sim::channel_placement(1000.5, 20.25, -30.125, 0.25f, -0.125f, 0.0625f);
    sim::channel_speed(22.5f);
    sim::frames(1, 0.5);
    std::string expect = "{\"frame\":1,\"time\":0.500,\"paused\":0,\"x\":1000.500,\"y\":20.250,\"z\":-30.125,"
                         "\"heading\":0.25000,\"pitch\":-0.12500,\"roll\":0.06250,\"speed\":22.500,\"spawn_state\":0}\r\n";
    EXPECT_EQ(wait_for_file(base + "state.json", "{"), expect);
    EXPECT_FALSE(fx::exists(base + "state.json.tmp"));
    sim::frames(2, 0.1); // 0.7 s: not yet
    Sleep(100);           // time enough for the core's file worker to write
    EXPECT_EQ(read_shared(base + "state.json"), expect);
    sim::frames(1, 0.1); // 0.8 s
    std::string now = wait_for_file(base + "state.json", "{\"frame\":4,");
    EXPECT_EQ(now.rfind("{\"frame\":4,\"time\":0.800,", 0), 0u) << now;
    EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 1);
}

TEST_F(runtime, DispatcherRowsThroughTheCore)
{
    start();
    struct {
        const char *line;
        const char *answer;
    } cases[] = {
        { "ping", "[core] pong" },
        { "PING", "[core] unknown command" },
        { "trailer off", "[core] trailer: none" },
        { "rvinfo", "[core] rv: none" },
        { "watch on", "[core] watch on" },
        { "watch off", "[core] watch off" },
        { "peek 0x1000", "[core] peek '0x1000' refused (at least 0x140000000)" },
        { "memrec 5", "[core] usage: memrec <secs> <file name>" },
        // Never "recording 0 s", never a recording without an end.
        { "memrec 0.5 x", "[core] memrec '0.5' refused (at least 1 s)" },
        { "memrec nan x", "[core] memrec 'nan' refused (a finite number)" },
        { "memrec 1e309 x", "[core] memrec '1e309' refused (a finite number)" },
        { "spawnx", "[core] unknown command" },
        { "net", "[core] net: connect <host> [port] [name] | disconnect | status | info [host] [port] | "
                 "sync [1|2] | trailers on|off | record <file>|off | collide on|off" },
    };
    for (auto &c : cases)
        EXPECT_EQ(first(c.line), c.answer) << c.line;
    EXPECT_EQ(first("pos"), "[core] telemetry pos x=0.000 y=0.000 z=0.000 heading=0.0000 pitch=0.0000 roll=0.0000 "
                            "speed=0.00 paused=0");
    std::string threads = fmt("[core] threads: frame_end=%lu, core init=%lu, game window owner=",
                              GetCurrentThreadId(), GetCurrentThreadId());
    EXPECT_EQ(first("threads").rfind(threads, 0), 0u) << first("threads");
}

TEST_F(runtime, TheVehicleRowsAnswerWithoutAVehicle)
{
    start();
    // The spawned vehicle and its commands are in this build: "spawn 12"
    // places it 12 m to the right of the local truck (whose definition this
    // game lacks).
    EXPECT_EQ(first("spawn 12").rfind("[core] spawn at: local(12.000, 0.000, 0.000) sector(0, 0)", 0), 0u)
        << first("spawn 12");
    EXPECT_EQ(command("despawn"), std::vector<std::string>{ "[core] nothing spawned" });
    // So is the trailer, which needs the spawned vehicle.
    EXPECT_EQ(command("trailer"), std::vector<std::string>{ "[core] trailer: spawn a truck first" });
}

// A line whose first word is a command answers with that command's usage
// when its arguments are missing or one too many, and with the word it
// refuses and the rule otherwise; "unknown command" is only for a first
// word no row has. The usage lines name every sub-command their rows take.
// (Every row's wrong shapes: wrong_lines_test.cpp; these are the lines a
// new player met, with their exact answers and what they leave as it was.)
TEST_F(runtime, WrongInputsAnswerWithTheirUsage)
{
    start();
    const std::string net_usage = "[core] net: connect <host> [port] [name] | disconnect | status | info [host] "
                                  "[port] | sync [1|2] | trailers on|off | record <file>|off | collide on|off";
    const std::string job_usage =
        "[core] job: usage: job status | job where [n] | job offer <src_co> <src_city> <dst_co> <dst_city> <cargo> "
        "[urgency] [hours] | job mark <co> <city> | job mark clear | job offers <co> <city> | job server | "
        "job get <src_city|here> <dst_city> [tp] | job take <src_co> <src_city> <dst_co> <dst_city> [cargo|-] "
        "[trailer_def|-] [tp]";
    const std::string move_usage =
        "[core] move: circle [radius] [speed] | follow [distance] | park [metres right] [metres ahead] | stop";
    struct {
        const char *line;
        std::string answer;
    } cases[] = {
        // a known word matched only with a blank after it, or without what it takes
        { "flags", "[core] usage: flags <hex light word> | flags off" },
        { "flags 1", "[core] flags: nothing spawned" },
        { "spawnlist", "[core] usage: spawnlist <file> [metres right]" },
        { "memrec", "[core] usage: memrec <secs> <file name>" },
        { "peek", "[core] usage: peek <0x14... address> [+offset ...]" },
        // a known word with arguments no row takes
        { "config foo", "[core] usage: config | config reload | config refresh" },
        { "damage now", "[core] usage: damage" },
        { "trailer x", "[core] usage: trailer | trailer off" },
        { "spawnmode", "[core] usage: spawnmode clone | spawnmode share" },
        { "watch", "[core] usage: watch on | watch off" },
        // a family's listed word without its arguments, or a word it lacks
        { "model spawn", "[props] usage: model spawn <name|token|/path.pmd> [metres ahead] [metres right] [look] "
                         "[variant]" },
        { "model search", "[props] usage: model search <words>" },
        { "model foo", "[props] unknown: model foo (spawn|list|despawn|nudge|search|move|rot|here|ray|snap|level|"
                       "bounds|attach|detach|light|hookups|exists|collide|autosnap|raymask|save|load|layouts|delete|"
                       "draw)" },
        { "rvmove", "[core] usage: rvmove circle [r] [speed] | rvmove net [pid] | rvmove stop" },
        { "rvmove foo", "[core] usage: rvmove circle [r] [speed] | rvmove net [pid] | rvmove stop" },
        { "clock foo", "[core] clock: usage clock | clock sync on|off | clock set HH:MM" },
        { "weather foo", "[core] weather: usage weather | weather sync on|off | weather set <0|1> [i|f] | "
                         "weather apply <idx> <p0> <p1> <n0> <n1> <mix> <wt> <ct>" },
        { "net foo", net_usage },
        { "net trailers", "[core] net: trailers on|off" },
        { "job foo", job_usage },
        // the lines of the issue: values dropped, wrapped or taken silently before
        { "net sync abc", "[core] net sync 'abc' refused (1 or 2)" },
        { "net sync 3", "[core] net sync '3' refused (1 or 2)" },
        { "net sync -1", "[core] net sync '-1' refused (1 or 2)" },
        { "net trailers maybe", "[core] net trailers 'maybe' refused (on or off)" },
        { "net status x", "[core] net: status" },
        { "job status x", "[core] job: usage: job status" },
        { "net record off", "[core] net: not recording" },
        { "move", move_usage },
        { "move circle -5", "[core] move circle '-5' refused (more than 2 m)" },
        { "move circle 1e308", "[core] move circle '1e308' refused (at most 1000 m)" },
        { "weather set 2", "[core] weather set '2' refused (0 or 1)" },
        { "net collide", "[core] net: collide on|off" },
        { "peek 0xFFFFFFFFFFFFFFFFFF", "[core] peek '0xFFFFFFFFFFFFFFFFFF' refused (at most 0xFFFFFFFFFFFFFFFF)" },
        { "rvdespawn 99999999999", "[core] rvdespawn '99999999999' refused (at most 7)" },
        { "nametags dist 10", "[nametags] dist '10' refused (more than 10 m); using 500 m" },
        { "nametags dist 5", "[nametags] dist '5' refused (more than 10 m); using 500 m" },
        { "nametags dist 10.5", "[nametags] on, max 10.5 m" },
        // the first word of no row
        { "spawnx", "[core] unknown command" },
        { "PING", "[core] unknown command" },
        { "configure", "[core] unknown command" },
    };
    for (auto &c : cases)
        EXPECT_EQ(command(c.line), std::vector<std::string>{ c.answer }) << c.line;
    // The wrong lines left the settings as they were.
    auto config = command("config");
    ASSERT_GE(config.size(), 2u);
    EXPECT_EQ(config[1].rfind("[core] config: remote_mode clone, sync 1, ", 0), 0u) << config[1];
    EXPECT_EQ(first("net trailers on"), "[core] net: remote trailers ON");
    EXPECT_EQ(first("net trailers maybe"), "[core] net trailers 'maybe' refused (on or off)");
    EXPECT_NE(command("net status").back().find("trailers on,"), std::string::npos);
    // A file name runs to the end of the line.
    EXPECT_EQ(first("net record my rec.csv"), "[core] net: recording the local truck at 10 Hz to " + base +
                                                  "my rec.csv (see README.md)");
    EXPECT_EQ(first("net record off").rfind("[core] net: recording stopped (", 0), 0u);
    EXPECT_TRUE(fx::exists(base + "my rec.csv"));
    EXPECT_FALSE(fx::exists(base + "my"));
}

std::string computer_name()
{
    char name[64];
    DWORD n = sizeof name;
    if (!GetComputerNameA(name, &n) || n == 0)
        return "player";
    return std::string(name).substr(0, 32);
}

TEST_F(runtime, ConfigIniAsTheCoreReadsIt)
{
    std::string pc = computer_name();
    std::string url(600, 'u');
    struct {
        std::string file;
        std::string line;
    } cases[] = {
        { "port = 1000\nport = 2000\n", "server '' port 2000 name '" + pc + "' autoconnect on remote_mode clone sync 1" },
        { "; server = x\n# port = 5\n  SERVER\t=  example.org  \r\nNAME = Bob\nname =\nAutoConnect = 0\n",
          "server 'example.org' port 42870 name 'Bob' autoconnect off remote_mode clone sync 1" },
        { "remote_mode = RV\nport = 99999\nsync = 2\n", "server '' port 42870 name '" + pc + "' autoconnect on remote_mode rv sync 2" },
        { "name = \n" + std::string("update_url = ") + url + "\nserver = after\n",
          "server 'after' port 42870 name '" + pc + "' autoconnect on remote_mode clone sync 1" },
    };
    for (auto &c : cases) {
        write_config(c.file);
        ASSERT_EQ(init(), SCS_RESULT_OK);
        EXPECT_GE(log_find("[core] config: " + c.line), 0) << c.file << log_text();
        restart();
    }
    // "config reload" reads the file again; "config" shows what is in force.
    write_config("server = a.b\nautoconnect = 0\n");
    start();
    write_config("server = c.d\nport = 7\nautoconnect = 0\n");
    EXPECT_EQ(first("config"), "[core] config: server 'a.b' port 42870 name '" + pc + "' autoconnect off; " +
                                   std::string(first("net status").substr(12)));
    // Every other setting in force follows, as config.ini's keys name them.
    auto config = command("config");
    ASSERT_GE(config.size(), 2u);
    EXPECT_EQ(config[1], "[core] config: remote_mode clone, sync 1, traffic off, update_url '', auto_update on, "
                         "ui_toasts 1, ui_statusbar 1, ui_scale 100, server_list '', overlay 1, overlay_isolate 1");
    EXPECT_EQ(first("remote mode rv").rfind("[core] remote mode rv", 0), 0u) << first("remote mode rv");
    EXPECT_EQ(command("config")[1].rfind("[core] config: remote_mode rv (set by `remote`), sync 1,", 0), 0u);
    EXPECT_EQ(first("config reload"), "[core] config: server 'c.d' port 7 name '" + pc +
                                          "' autoconnect off remote_mode clone sync 1");
}

// One rule for every key: a key without a line in config.ini has its
// default, so a line removed before `config reload` (or `config refresh`)
// gives the default back, for sync as for the rest; and `config` right after
// a reload, in the same frame, shows what is in force once it is done (the
// ui_ keys and the server list included, which the windows take at their
// next frame). The plug-in's overlay and overlay_isolate are shown as it
// took them when the game started: a reload does not change them.
TEST_F(runtime, ALineRemovedGivesItsKeyTheDefaultAtAReload)
{
    std::string pc = computer_name();
    write_config("server = a.b\nport = 7\nname = Bob\nautoconnect = 0\nremote_mode = rv\nsync = 2\n"
                 "traffic = local\nupdate_url = http://127.0.0.1:9/u/\nauto_update = 0\nserver_list = list.json\n"
                 "ui_toasts = 0\nui_statusbar = 0\nui_scale = 150\noverlay = 1\noverlay_isolate = 0\n");
    start();
    const std::string rest_before = "[core] config: remote_mode rv, sync 2, traffic local, "
                                    "update_url 'http://127.0.0.1:9/u/', auto_update off, ui_toasts 0, "
                                    "ui_statusbar 0, ui_scale 150, server_list 'list.json', overlay 1, "
                                    "overlay_isolate 0";
    auto config = command("config");
    ASSERT_GE(config.size(), 2u) << log_text();
    EXPECT_EQ(config[0].rfind("[core] config: server 'a.b' port 7 name 'Bob' autoconnect off; ", 0), 0u) << config[0];
    EXPECT_EQ(config[1], rest_before);

    const std::string defaults = "[core] config: remote_mode clone, sync 1, traffic off, update_url '', "
                                 "auto_update on, ui_toasts 1, ui_statusbar 1, ui_scale 100, server_list '', "
                                 "overlay 1, overlay_isolate 0";
    for (const char *reread : { "config reload", "config refresh" }) {
        SCOPED_TRACE(reread);
        write_config("server = a.b\nport = 7\nname = Bob\nautoconnect = 0\nremote_mode = rv\nsync = 2\n"
                     "traffic = local\nupdate_url = http://127.0.0.1:9/u/\nauto_update = 0\n"
                     "server_list = list.json\nui_toasts = 0\nui_statusbar = 0\nui_scale = 150\n");
        ASSERT_GE(command("config reload").size(), 1u);
        write_config("# every line removed\n");
        auto lines = run(std::string(reread) + "\nconfig\n");
        std::vector<std::string> shown;
        for (auto &l : lines)
            if (l.rfind("[core] config: ", 0) == 0)
                shown.push_back(l);
        ASSERT_GE(shown.size(), 3u) << log_text();
        EXPECT_EQ(shown[0], "[core] config: server '' port 42870 name '" + pc +
                                "' autoconnect on remote_mode clone sync 1");
        EXPECT_EQ(shown[1].rfind("[core] config: server '' port 42870 name '" + pc + "' autoconnect on; ", 0), 0u)
            << shown[1];
        EXPECT_EQ(shown[2], defaults);
    }
}

// config.ini is read as bytes: a 0x1A byte is a byte like any other, a UTF-8
// byte-order mark is skipped, CR alone ends a line, and a UTF-16 file (with
// its mark or without) is read and written back as UTF-8 with every line kept
// (said in one line).
TEST_F(runtime, ConfigIniIsReadWholeInAnyOfItsEncodings)
{
    const std::string settings = "server 'a.b' port 7 name 'J\xC3\xB6rg' autoconnect off remote_mode clone sync 1";
    const std::string utf8 = "# mine\r\nserver = a.b\r\nport = 7\r\nname = J\xC3\xB6rg\r\nautoconnect = 0\r\n";
    const std::u16string text = u"# mine\r\nserver = a.b\r\nport = 7\r\nname = J\u00F6rg\r\nautoconnect = 0\r\n";
    struct {
        const char *what;
        std::string file, converted, after;
    } cases[] = {
        { "a 0x1A byte", "server = a.b\n\x1A\nport = 7\nname = J\xC3\xB6rg\nautoconnect = 0\n", "", "" },
        { "a UTF-8 byte-order mark", "\xEF\xBB\xBFserver = a.b\nport = 7\nname = J\xC3\xB6rg\nautoconnect = 0\n", "", "" },
        { "UTF-16 LE", fx::utf16_bytes(text, false), "UTF-16 LE", utf8 },
        { "UTF-16 BE", fx::utf16_bytes(text, true), "UTF-16 BE", utf8 },
        { "CR alone", "# mine\rserver = a.b\rport = 7\rname = J\xC3\xB6rg\rautoconnect = 0\r", "", "" },
        { "UTF-16 LE without a mark", fx::utf16_bytes(text, false, false), "UTF-16 LE", utf8 },
        { "UTF-16 BE without a mark", fx::utf16_bytes(text, true, false), "UTF-16 BE", utf8 },
    };
    for (auto &c : cases) {
        write_config(c.file);
        ASSERT_EQ(init(), SCS_RESULT_OK);
        EXPECT_GE(log_find("[core] config: " + settings), 0) << c.what << "\n" << log_text();
        std::string said = "[core] config: config.ini was " + c.converted + "; written back as UTF-8, every line kept";
        EXPECT_EQ(log_count("[core] config: config.ini was"), c.converted.empty() ? 0 : 1) << c.what;
        if (!c.converted.empty()) {
            EXPECT_GE(log_find(said), 0) << c.what << "\n" << log_text();
        }
        EXPECT_EQ(fx::read_file(base + "config.ini"), c.after.empty() ? c.file : c.after) << c.what;
        restart();
    }
}

// A config.ini past 1 MiB: its first MiB is read, and said; the lines
// after it count for nothing.
TEST_F(runtime, AConfigIniPastItsLimitIsReadToItAndSaidSo)
{
    write_config("port = 1234\n# " + std::string(1048576, '-') + "\nport = 99\n");
    ASSERT_EQ(init(), SCS_RESULT_OK);
    EXPECT_EQ(log_count("[core] config: config.ini is longer than 1048576 bytes; only its first 1048576 are read"), 1)
        << log_text();
    EXPECT_GE(log_find("[core] config: server '' port 1234 "), 0) << log_text();
}

// A file name of 259 characters (the longest Windows path) reaches the
// commands that take one from a cmd.txt line: `net record` records to it,
// `spawnlist` reads it. One of 260 is refused with a line, never cut to
// another file's name.
TEST_F(runtime, AFileNameOf259CharactersReachesItsCommand)
{
    start();
    // The folder without its "..": a recording's path never holds a part of dots.
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(base.c_str(), sizeof full, full, nullptr);
    ASSERT_TRUE(n > 0 && n < 200) << base;
    const std::string dir = full;
    const std::string record = dir + std::string(259 - dir.size() - 4, 'r') + ".csv";
    const std::string list = dir + std::string(259 - dir.size() - 4, 'l') + ".txt";
    const std::string longer = dir + std::string(260 - dir.size() - 4, 'r') + ".csv";
    ASSERT_EQ(record.size(), 259u);
    fx::write_file(list, "/def/a.sii\r\n/def/b.sii\r\n");
    EXPECT_EQ(first("net record " + record), "[core] net: recording the local truck at 10 Hz to " + record +
                                                 " (see README.md)");
    EXPECT_EQ(first("net record off").rfind("[core] net: recording stopped (", 0), 0u) << log_text();
    EXPECT_EQ(fx::read_file(record).rfind("t,pid,flags,", 0), 0u);
    EXPECT_EQ(first("spawnlist " + list + " 12"), "[core] spawnlist: 2 entries from " + list);
    // One of 260 is refused by the command's row, before the command runs.
    auto refused = [](const std::string &line, const std::string &command, const std::string &rule) {
        return line.rfind("[core] " + command + " '", 0) == 0 &&
               line.size() > rule.size() && line.compare(line.size() - rule.size(), rule.size(), rule) == 0;
    };
    EXPECT_TRUE(refused(first("net record " + longer), "net record", "' refused (off or at most 259 characters)"))
        << log_text();
    EXPECT_FALSE(fx::exists(longer.substr(0, 259)));
    EXPECT_TRUE(refused(first("spawnlist " + list + "x"), "spawnlist", "' refused (at most 259 characters)"))
        << log_text();
}

// cmd.txt as shells and editors write it: PowerShell 5's echo (UTF-16 LE
// with its mark), cmd.exe's echo (a blank before the line end), CR alone, a
// UTF-8 mark and tabs. Every line runs, without its blanks.
TEST_F(runtime, CmdTxtAsShellsAndEditorsWriteIt)
{
    start();
    struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        { "PowerShell 5 echo", fx::utf16_bytes(u"ping\r\nbuild\r\n", false) },
        { "cmd.exe echo", "ping \r\nbuild \r\n" },
        { "CR alone", "ping\rbuild\r" },
        { "UTF-8 mark, tabs and blanks", "\xEF\xBB\xBF\tping\t\r\n  build" },
        { "UTF-16 LE without a mark", fx::utf16_bytes(u"ping\nbuild\n", false, false) },
    };
    for (auto &c : cases) {
        std::vector<std::string> ran;
        int pongs = 0;
        for (auto &line : run(c.bytes)) {
            if (line.rfind("[core] cmd: ", 0) == 0)
                ran.push_back(line.substr(12));
            pongs += line == "[core] pong";
            EXPECT_NE(line, "[core] unknown command") << c.what;
        }
        EXPECT_EQ(ran, (std::vector<std::string>{ "ping", "build" })) << c.what;
        EXPECT_EQ(pongs, 1) << c.what;
    }
}

// A value that is not understood is said in one line with the key, the value
// and what is used instead; numbers and flags are digits only.
TEST_F(runtime, EachRefusedValueIsSaidOnce)
{
    std::string pc = computer_name();
    const std::string long_host(64, 'h'), a31(31, 'a'), long_url(512, 'u');
    const std::string prefix = "[core] config: ";
    struct {
        std::string file;
        std::vector<std::string> said;
        std::string settings;
    } cases[] = {
        { "autoconnect = on\nauto_update = yes\n",
          { "autoconnect = 'on' refused (digits only); using 1", "auto_update = 'yes' refused (digits only); using 1" },
          "server '' port 42870 name '" + pc + "' autoconnect on remote_mode clone sync 1" },
        { "autoconnect = 0\nautoconnect = -1\nautoconnect =\n",
          { "autoconnect = '-1' refused (digits only); using 0", "autoconnect = '' refused (digits only); using 0" },
          "server '' port 42870 name '" + pc + "' autoconnect off remote_mode clone sync 1" },
        { "port = 0\n", { "port = '0' refused (a number 1..65535); using 42870" },
          "server '' port 42870 name '" + pc + "' autoconnect on remote_mode clone sync 1" },
        { "port = 1000\nport = 70000\nport = 1e309\n",
          { "port = '70000' refused (a number 1..65535); using 1000", "port = '1e309' refused (a number 1..65535); using 1000" },
          "server '' port 1000 name '" + pc + "' autoconnect on remote_mode clone sync 1" },
        { "server = " + long_host + "\n", { "server = '" + long_host + "' refused (at most 63 characters); using no server" },
          "server '' port 42870 name '" + pc + "' autoconnect on remote_mode clone sync 1" },
        { "server = a.b\nserver = " + long_host + "\n",
          { "server = '" + long_host + "' refused (at most 63 characters); using 'a.b'" },
          "server 'a.b' port 42870 name '" + pc + "' autoconnect on remote_mode clone sync 1" },
        { "sync = 2\nsync = fast\n", { "sync = 'fast' refused (digits only); using 2" },
          "server '' port 42870 name '" + pc + "' autoconnect on remote_mode clone sync 2" },
        { "ui_toasts = on\nui_statusbar = 1\nui_scale = 1.25\n",
          { "ui_toasts = 'on' refused (digits only); using 1",
            "ui_scale = '1.25' refused (a whole percentage 60..200); using 100" },
          "server '' port 42870 name '" + pc + "' autoconnect on remote_mode clone sync 1" },
        // Values outside a key's words or range, said with what is kept.
        { "sync = 2\nsync = 7\nremote_mode = rv\nremote_mode = foo\ntraffic = maybe\n",
          { "sync = '7' refused (1 or 2); using 2",
            "remote_mode = 'foo' refused (clone or rv); using rv",
            "traffic = 'maybe' refused (off, local or on); using off" },
          "server '' port 42870 name '" + pc + "' autoconnect on remote_mode rv sync 2" },
        { "ui_scale = 250\n", { "ui_scale = '250' refused (a whole percentage 60..200); using 200" },
          "server '' port 42870 name '" + pc + "' autoconnect on remote_mode clone sync 1" },
        { "ui_scale = 40\nname =\n",
          { "ui_scale = '40' refused (a whole percentage 60..200); using 60",
            "name = '' refused (1 to 32 bytes); using '" + pc + "'" },
          "server '' port 42870 name '" + pc + "' autoconnect on remote_mode clone sync 1" },
        { "update_url = " + long_url + "\n",
          { "update_url = '" + long_url + "' refused (at most 511 characters); using no updates" },
          "server '' port 42870 name '" + pc + "' autoconnect on remote_mode clone sync 1" },
        // Every key with an empty value: refused and said, but for the three
        // whose empty value means "none" (no server, no updates, servers.json).
        { "server =\nport =\nname =\nautoconnect =\nremote_mode =\nsync =\ntraffic =\nupdate_url =\n"
          "auto_update =\nserver_list =\nui_toasts =\nui_statusbar =\nui_scale =\noverlay =\noverlay_isolate =\n",
          { "port = '' refused (a number 1..65535); using 42870", "name = '' refused (1 to 32 bytes); using '" + pc + "'",
            "autoconnect = '' refused (digits only); using 1", "remote_mode = '' refused (clone or rv); using clone",
            "sync = '' refused (digits only); using 1", "traffic = '' refused (off, local or on); using off",
            "auto_update = '' refused (digits only); using 1", "ui_toasts = '' refused (digits only); using 1",
            "ui_statusbar = '' refused (digits only); using 1",
            "ui_scale = '' refused (a whole percentage 60..200); using 100",
            "[host] config: overlay = '' refused (digits only); using 1",
            "[host] config: overlay_isolate = '' refused (digits only); using 1" },
          "server '' port 42870 name '" + pc + "' autoconnect on remote_mode clone sync 1" },
        // An empty value after a value understood leaves that value in force.
        { "ui_toasts = 0\nui_toasts =\nui_scale = 150\nui_scale =\nui_statusbar = 0\nui_statusbar = x\n",
          { "ui_toasts = '' refused (digits only); using 0",
            "ui_scale = '' refused (a whole percentage 60..200); using 150",
            "ui_statusbar = 'x' refused (digits only); using 0" },
          "server '' port 42870 name '" + pc + "' autoconnect on remote_mode clone sync 1" },
        // A name is cut at the character that crosses 32 bytes, not inside it.
        { "name = " + a31 + "\xC3\xB6\n", {},
          "server '' port 42870 name '" + a31 + "' autoconnect on remote_mode clone sync 1" },
        // So is one in the ANSI code page (cp1252 here), once it is UTF-8.
        { "name = " + a31 + "\xE9\n", {},
          "server '' port 42870 name '" + a31 + "' autoconnect on remote_mode clone sync 1" },
    };
    for (auto &c : cases) {
        write_config(c.file);
        ASSERT_EQ(init(), SCS_RESULT_OK);
        EXPECT_GE(log_find(prefix + c.settings), 0) << c.file << log_text();
        for (auto &line : c.said)
            EXPECT_EQ(log_count(line.rfind("[host]", 0) == 0 ? line : prefix + line), 1) << c.file << log_text();
        int refused = 0;
        for (auto &line : log_lines())
            refused += line.find("' refused (") != std::string::npos;
        EXPECT_EQ(refused, (int)c.said.size()) << c.file << log_text();
        restart();
    }
}

TEST_F(runtime, MissingConfigIniGetsTheDefaultFile)
{
    std::string pc = computer_name();
    start();
    std::string expect =
        "# drovemark client settings (README.md \"config.ini\"). Edit, then `config reload` in cmd.txt (or restart).\r\n"
        "# server: IPv4 address or hostname of an drovemark server (empty = don't connect)\r\n"
        "server = \r\n"
        "port = 42870\r\n"
        "# name shown to other players (1..32 bytes)\r\n"
        "name = " + pc + "\r\n"
        "# 1 = join when you're in the game (a profile is loaded), leave on the main menu\r\n"
        "autoconnect = 1\r\n"
        "# how remote players are shown: clone (a full copy of a player vehicle, with trailers) or rv (the\r\n"
        "# game's own convoy remote vehicle: lighter, pushable, no trailers yet)\r\n"
        "remote_mode = clone\r\n"
        "# remote smoothing: 1 = fixed 150 ms buffer (default), 2 = adaptive buffer + smoothed corrections (README.md)\r\n"
        "sync = 1\r\n"
        "# AI traffic: off (default for the alpha: the game's traffic is held at 0; your own setting comes back\r\n"
        "# with local) or local (each player sees their own unsynced traffic). A server set to off overrides local.\r\n"
        "traffic = off\r\n"
        "# self-updater (README.md \"Updates\"): folder URL that holds manifest.txt (empty = no updates); auto_update 1 = install\r\n"
        "# new builds by itself, 0 = only tell me (F2 -> Settings has an Install button)\r\n"
        "update_url = \r\n"
        "auto_update = 1\r\n";
    EXPECT_EQ(fx::read_file(base + "config.ini"), expect);
    EXPECT_GE(log_find("[core] config: wrote defaults to " + base + "config.ini (set `server` to play online)"), 0);
}

// The default config.ini on a full disk: no file is made and the log says
// the defaults could not be written (never "wrote defaults" over an empty
// file); a later start with room writes them.
class runtime_full_disk : public rt::core_test {
protected:
    void SetUp() override
    {
        disk_folder = "defaults";
        rt::core_test::SetUp();
    }
};

TEST_F(runtime_full_disk, DefaultsAreWrittenOnlyWhole)
{
    write_config("autoconnect = 0\n");
    start();
    dm_file_delete((base + "config.ini").c_str());
    run_on_full_disk("config reload\n"); // the disk is full when it writes the defaults
    const std::string wrote = "[core] config: wrote defaults to " + base + "config.ini";
    ASSERT_GE(log_find("[core] cmd: config reload"), 0) << log_text();
    EXPECT_GE(log_find("[core] config: can't write the defaults to " + base +
                       "config.ini (error 112); using them until it can be written"),
              0)
        << log_text();
    EXPECT_EQ(log_find(wrote), -1) << log_text();
    EXPECT_FALSE(fx::exists(base + "config.ini"));
    EXPECT_FALSE(fx::exists(base + "config.ini.new"));

    // The next start, with room.
    disk.release();
    shutdown();
    sim::plugin_unload();
    reload_fx::clear_blocks();
    ASSERT_TRUE(sim::plugin_load(fx::bin("drovemark.dll").c_str()));
    start();
    EXPECT_GE(log_find(wrote), 0) << log_text();
    std::string text = fx::read_file(base + "config.ini");
    EXPECT_EQ(text.compare(0, 20, "# drovemark client s"), 0) << text;
    EXPECT_NE(text.find("\r\nauto_update = 1\r\n"), std::string::npos) << text;
}

// The recordings on a full disk: memrec and net record each say the file
// they could not write and stop, never "done" or "recording stopped (n
// rows)" over a file that a full disk cut.
class runtime_full_disk_recordings : public rt::core_test {
protected:
    void SetUp() override
    {
        disk_folder = "recordings";
        rt::core_test::SetUp();
    }
};

TEST_F(runtime_full_disk_recordings, RecordingsCutByAFullDiskSaySo)
{
    write_config("autoconnect = 0\n");
    start();
    run_on_full_disk("memrec 1 rec.bin\nnet record rec.csv\n");
    ASSERT_GE(log_find("[core] memrec: recording 1 s to " + base + "rec.bin"), 0) << log_text();
    ASSERT_GE(log_find("[core] net: recording the local truck at 10 Hz to " + base + "rec.csv"), 0) << log_text();
    // Rows at 10 a second until the flush after 50 meets the full disk (at
    // most 20 s of them).
    const std::string cut =
        "[core] net: can't write " + base + "rec.csv (error 112); recording stopped, the file is cut";
    for (int i = 0; i < 200 && log_find(cut) < 0; i++)
        sim::frames(1, 0.1);
    EXPECT_EQ(log_count("[core] memrec: can't write " + base + "rec.bin (error 112); recording stopped, the file is cut"),
              1)
        << log_text();
    EXPECT_EQ(log_count("[core] memrec: done"), 0) << log_text();
    EXPECT_EQ(log_count(cut), 1) << log_text();

    // Both stopped there: with room again, nothing more is written or said.
    disk.release();
    run("net record off\n");
    sim::frames(5, 0.1);
    EXPECT_EQ(log_count("[core] net: recording stopped ("), 0) << log_text();
    EXPECT_EQ(log_count("[core] memrec: "), 2) << log_text();
    EXPECT_EQ(log_count("[core] net: can't write "), 1) << log_text();
}

// state.json and identity.key on a full disk. A first start that cannot
// make identity.key says so, runs without a player key and leaves no
// temporary file; state.json keeps its last whole line and the log says
// once that it is not kept up to date. With room, both are written.
class runtime_full_disk_state : public rt::core_test {
protected:
    void SetUp() override
    {
        disk_folder = "state";
        rt::core_test::SetUp();
    }

    /* Frames until the core has written a state line (at most 100). */
    bool state_written()
    {
        for (int i = 0; i < 100; i++) {
            sim::frames(1, 0.25);
            Sleep(10);
            if (fx::read_file(base + "state.json").find("\"spawn_state\":") != std::string::npos)
                return true;
        }
        return false;
    }
};

TEST_F(runtime_full_disk_state, StateAndPlayerKeyOnAFullDiskKeepTheirFilesAndSaySo)
{
    write_config("autoconnect = 0\n");
    fx::write_file(base + "state.json", "{\"frame\":1}\r\n");
    // The core's copy is there from an earlier start: the copy made at this
    // start takes the room it frees, and the disk is full for the core.
    ASSERT_TRUE(dm_file_copy(fx::bin("drovemark_core.dll").c_str(), (base + "core\\loaded_1.dll").c_str(), FALSE));
    ASSERT_TRUE(disk.fill());
    start();
    ASSERT_GE(log_find("[host] core generation 1 loaded"), 0) << log_text();
    EXPECT_EQ(log_count("[net] can't write " + base + "identity.key (error 112)"), 1) << log_text();
    EXPECT_EQ(log_count("[net] player key "), 0) << log_text();
    EXPECT_FALSE(fx::exists(base + "identity.key"));
    EXPECT_FALSE(fx::exists(base + "identity.key.tmp"));
    sim::frames(8, 0.25);
    Sleep(100);
    sim::frames(4, 0.25);
    EXPECT_EQ(log_count("[core] files: can't write " + base +
                        "state.json.tmp (error 112); state.json is not kept up to date"),
              1)
        << log_text();
    // Stopped, so that no write is under way: nothing is left half written.
    shutdown();
    EXPECT_EQ(fx::read_file(base + "state.json"), "{\"frame\":1}\r\n");
    EXPECT_FALSE(fx::exists(base + "state.json.tmp"));

    // The next start, with room, makes the key and writes the state.
    disk.release();
    sim::plugin_unload();
    reload_fx::clear_blocks();
    ASSERT_TRUE(sim::plugin_load(fx::bin("drovemark.dll").c_str()));
    start();
    EXPECT_TRUE(state_written()) << fx::read_file(base + "state.json");
    EXPECT_EQ(log_count("[net] player key "), 1) << log_text();
    EXPECT_TRUE(fx::exists(base + "identity.key"));
}

/* A UDP socket that takes the hello and never answers. */
struct silent_server {
    SOCKET s = INVALID_SOCKET;
    uint16_t port = 0;
    silent_server()
    {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, (sockaddr *)&a, sizeof a);
        int len = sizeof a;
        getsockname(s, (sockaddr *)&a, &len);
        port = ntohs(a.sin_port);
    }
    ~silent_server() { closesocket(s); }
};

TEST_F(runtime, AutoConnectJoinsInTheGameAndLeavesAfterThreeSeconds)
{
    silent_server server;
    write_config(fmt("server = 127.0.0.1\nport = %u\nname = tester\n", server.port));
    sim::game_player_remove(); // on the main menu
    start();
    sim::frames(20, 0.25);
    std::string connecting = fmt("[core] auto: connecting to 127.0.0.1:%u as 'tester'", server.port);
    EXPECT_EQ(log_count(connecting), 0);

    player = sim::game_player_create(); // a profile is loaded
    sim::frames(1, 0.05);
    ASSERT_EQ(log_count(connecting), 1) << log_text();
    sim::frames(8, 0.25);
    EXPECT_EQ(log_count(connecting), 1); // the connection is open

    // Out of the game for 2 s and back: kept.
    sim::game_player_remove();
    sim::frames(8, 0.25);
    player = sim::game_player_create();
    sim::frames(2, 0.25);
    EXPECT_EQ(log_find("[core] auto: left the game; disconnecting"), -1);
    // 3 s and more: dropped.
    sim::game_player_remove();
    sim::frames(12, 0.25);
    EXPECT_EQ(log_find("[core] auto: left the game; disconnecting"), -1);
    sim::frames(2, 0.25);
    EXPECT_EQ(log_count("[core] auto: left the game; disconnecting"), 1) << log_text();
    sim::frames(20, 0.25);
    EXPECT_EQ(log_count(connecting), 1);
}

TEST_F(runtime, AutoConnectActsOnEachRefusalOnce)
{
    ts_server server;
    ASSERT_TRUE(ts_start(&server, 0));
    server.refuse_reason = 3;
    write_config(fmt("server = 127.0.0.1\nport = %u\nname = tester\n", server.port));
    start();
    std::string connecting = fmt("[core] auto: connecting to 127.0.0.1:%u as 'tester'", server.port);
    const std::string refused =
        "[core] auto: the server refused us (3); auto-connect paused until `config reload` or `net connect`";
    frames_with(&server, 30, 0.25);
    EXPECT_EQ(log_count(connecting), 1) << log_text(); // refused: acted on at the next attempt time
    EXPECT_EQ(log_count(refused), 1);
    frames_with(&server, 40, 0.25);
    EXPECT_EQ(log_count(connecting), 1); // paused

    // Lifting the pause tries again at once; the old refusal does not pause it.
    run("config reload\n");
    frames_with(&server, 1, 0.05); // the next frame's auto-connect
    EXPECT_EQ(log_count(connecting), 2) << log_text();
    EXPECT_EQ(log_count(refused), 1);
    frames_with(&server, 30, 0.25);
    EXPECT_EQ(log_count(refused), 2); // refused anew: paused again
    EXPECT_EQ(log_count(connecting), 2);
    ts_stop(&server);
}

TEST_F(runtime, AKickPausesAutoConnectOnce)
{
    ts_server server;
    ASSERT_TRUE(ts_start(&server, 0));
    write_config(fmt("server = 127.0.0.1\nport = %u\nname = tester\n", server.port));
    start();
    frames_with(&server, 12, 0.25);
    ts_client *c = ts_find_name(&server, "tester");
    ASSERT_TRUE(c) << log_text();
    ts_drop(&server, c->id, 4, "too fast");
    frames_with(&server, 40, 0.25);
    EXPECT_EQ(log_count("[core] kicked from the server: too fast; auto-connect paused"), 1) << log_text();
    EXPECT_EQ(log_count(fmt("[core] auto: connecting to 127.0.0.1:%u as 'tester'", server.port)), 1);
    ts_stop(&server);
}

// A config.ini that another program holds open without sharing when the
// game starts is said, never written over, read again at `config reload`
// and at each auto-connect attempt (quietly while nothing changed), and
// once it can be read, that attempt joins its server.
TEST_F(runtime, AConfigIniHeldOpenAtStartIsReadAgainAtTheNextAttempt)
{
    ts_server server;
    ASSERT_TRUE(ts_start(&server, 0));
    const std::string path = base + "config.ini";
    const std::string text = fmt("server = 127.0.0.1\nport = %u\nname = tester\n", server.port);
    write_config(text);
    HANDLE held = dm_file_create(path.c_str(), GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    start();
    const std::string cant =
        "[core] config: can't read " + path + " (error 32); using the defaults until `config reload`";
    EXPECT_EQ(log_count(cant), 1) << log_text();
    frames_with(&server, 30, 0.25);
    EXPECT_EQ(log_count(cant), 1) << "the attempts do not say it again";
    run("config reload\n");
    EXPECT_EQ(log_count(cant), 2) << log_text();
    frames_with(&server, 30, 0.25);
    EXPECT_EQ(log_count("[core] config: wrote defaults"), 0);
    EXPECT_EQ(log_count("[core] auto: connecting"), 0);

    CloseHandle(held);
    EXPECT_EQ(fx::read_file(path), text);
    EXPECT_FALSE(fx::exists(path + ".new"));
    for (int i = 0; i < 40 && !ts_find_name(&server, "tester"); i++)
        frames_with(&server, 1, 0.25);
    EXPECT_TRUE(ts_find_name(&server, "tester")) << log_text();
    EXPECT_GE(log_find(fmt("[core] config: server '127.0.0.1' port %u name 'tester'", server.port)), 0);
    EXPECT_EQ(log_count(fmt("[core] auto: connecting to 127.0.0.1:%u as 'tester'", server.port)), 1) << log_text();
    EXPECT_EQ(log_count(cant), 2);
    ts_stop(&server);
}

// A name saved in the system's ANSI code page reaches the server as UTF-8,
// and one line says it was converted.
TEST_F(runtime, ANameInTheAnsiCodePageReachesTheServerAsUtf8)
{
    ASSERT_EQ(GetACP(), 1252u) << "the name below is written in code page 1252";
    ts_server server;
    ASSERT_TRUE(ts_start(&server, 0));
    write_config(fmt("server = 127.0.0.1\nport = %u\nname = Jos\xE9 M\xFCller\n", server.port));
    start();
    for (int i = 0; i < 40 && !ts_find_name(&server, "Jos\xC3\xA9 M\xC3\xBCller"); i++)
        frames_with(&server, 1, 0.25);
    EXPECT_TRUE(ts_find_name(&server, "Jos\xC3\xA9 M\xC3\xBCller")) << log_text();
    EXPECT_EQ(log_count("[core] config: name is not UTF-8; read in the ANSI code page (1252) as 'Jos\xC3\xA9 M\xC3\xBCller'"), 1)
        << log_text();
    ts_stop(&server);
}

TEST_F(runtime, AutoConnectOnAnotherBuildCountsAsInTheGame)
{
    silent_server server;
    write_config(fmt("server = 127.0.0.1\nport = %u\nname = tester\n", server.port));
    sim::set_build_hash("000000000000");
    sim::game_player_remove();
    start();
    EXPECT_EQ(log_count(fmt("[core] auto: connecting to 127.0.0.1:%u as 'tester'", server.port)), 1) << log_text();
}

// On another game build the game-memory features stay off: joined, with
// traffic off in config.ini, a prop another player placed and a server job,
// no step of the core reads the game's controller, the traffic manager or
// g_traffic (each read is counted with the code address that made it and its
// callers), and the job is kept without a look at the game's market.
TEST_F(runtime_joined, OnAnotherBuildPropsTrafficAndJobsReadNoGameMemory)
{
    sim::set_build_hash("000000000000");
    sim::vehicle_world_install();
    sim::props_world_install(player);
    sim::model_entry cone;
    cone.path = "/model/cone.pmd";
    sim::model_add(cone);
    sim::traffic_create("0.75");
    sim::economy_create(sim::world_create(player));
    const struct {
        uint32_t offset, size;
        const char *what;
    } counted[] = {
        { sim::off::game_ctrl, 8, "game_ctrl" },
        { sim::traffic_off::manager, 8, "the traffic manager" },
        { sim::traffic_off::cvar, sim::traffic_off::cvar_zero + 8, "g_traffic" },
    };
    for (auto &c : counted)
        sim::game_count_reads(c.offset, c.size);
    join("traffic = off\n");
    if (HasFatalFailure())
        return;
    uint16_t bot = ts_add_bot(&server, "bot", sim::clock_now());
    prop_state p = {};
    p.pos[0] = 110;
    p.pos[1] = 10;
    p.pos[2] = 50;
    p.rot[0] = 1;
    snprintf(p.model, sizeof p.model, "%s", cone.path.c_str());
    ts_props_place_as(&server, bot, &p);
    server_job job = {};
    job.id = 1;
    job.hours = 5;
    ts_send_job(&server, &job);
    server_frames(40, 0.1); // every timed step has run several times
    sim::game_count_reads_end();
    for (auto &c : counted) {
        sim::counted_reads r = sim::game_reads(c.offset);
        std::string where;
        for (auto &w : r.where)
            where += " " + w;
        EXPECT_EQ(r.count, 0u) << c.what << " read at" << where;
    }
    EXPECT_TRUE(sim::models_made().empty());
    EXPECT_GE(log_find("[core] server job #1 received"), 0) << log_text();
    EXPECT_EQ(log_find("[core] server job #1:"), -1) << log_text();
    EXPECT_EQ(log_find("[traffic] g_traffic"), -1) << log_text();
}

TEST_F(runtime, PeekFollowsChainsAndStopsAtNullsAndUnreadableAddresses)
{
    start();
    uint8_t *ctrl_slot = sim::game_at(sim::off::game_ctrl);
    sim::put<uint64_t>(player.truck, 0x8, 0x1122334455667788ull);
    auto lines = command("peek 0x1436B8D70 +31b0 +18");
    uint8_t *at = player.block + 0x18;
    std::vector<std::string> expect = {
        fmt("[core] peek: *%p = %016llx", as_pointer(ctrl_slot), (unsigned long long)(uintptr_t)player.ctrl),
        fmt("[core] peek: *%p = %016llx", as_pointer(player.ctrl + 0x31B0), (unsigned long long)(uintptr_t)player.block),
    };
    for (int off = 0; off < 0x40; off += 8)
        expect.push_back(fmt("[core] peek: %p +%02x: %016llx", as_pointer(at), off, (unsigned long long)sim::get<uint64_t>(at, off)));
    EXPECT_EQ(lines, expect);
    EXPECT_EQ(sim::get<uint64_t>(at, 0), (uint64_t)(uintptr_t)player.truck);

    // A null link.
    EXPECT_EQ(command("peek 0x1436B8D70+31b0+20+0"),
              (std::vector<std::string>{
                  fmt("[core] peek: *%p = %016llx", as_pointer(ctrl_slot), (unsigned long long)(uintptr_t)player.ctrl),
                  fmt("[core] peek: *%p = %016llx", as_pointer(player.ctrl + 0x31B0), (unsigned long long)(uintptr_t)player.block),
                  fmt("[core] peek: *%p = %016llx", as_pointer(player.block + 0x20), 0ull),
                  "[core] peek: null, stop" }));

    // A pointer into a no-access page, and a dump that runs into one.
    uint8_t *obj = sim::object_new(0x20);
    sim::game_put<uint64_t>(0x1000, (uint64_t)(uintptr_t)(obj + 0x20));
    EXPECT_EQ(command("peek 0x140001000 +0"),
              (std::vector<std::string>{
                  fmt("[core] peek: *%p = %016llx", as_pointer(sim::game_at(0x1000)), (unsigned long long)(uintptr_t)(obj + 0x20)),
                  fmt("[core] peek: unreadable at %p", as_pointer(obj + 0x20)) }));
    sim::game_put<uint64_t>(0x1000, (uint64_t)(uintptr_t)obj);
    auto dump = command("peek 0x140001000+0");
    ASSERT_EQ(dump.size(), 6u);
    EXPECT_EQ(dump[4], fmt("[core] peek: %p +18: %016llx", as_pointer(obj), 0ull));
    EXPECT_EQ(dump[5], fmt("[core] peek: unreadable at %p", as_pointer(obj + 0x20)));
}

TEST_F(runtime, MemrecRecordsReadablePagesAndZeroesTheRest)
{
    start();
    for (uint32_t i = 0; i < sim::player_block_size; i += 8)
        sim::put<uint64_t>(player.block, i, 0xB000000000000000ull | i);
    sim::put<uint64_t>(player.block, sim::off::player_local_truck, (uint64_t)(uintptr_t)player.truck);
    for (uint32_t i = 0x20; i < sim::truck_size; i += 8)
        sim::put<uint64_t>(player.truck, i, 0x7000000000000000ull | i);
    sim::game_protect(player.block + 0x3000, 0x2000, PAGE_NOACCESS);
    sim::game_protect(player.block + 0x8000, 0x1000, PAGE_READWRITE | PAGE_GUARD);

    EXPECT_EQ(first("memrec 5 config.ini"), "[core] memrec: cannot open " + base + "config.ini");
    EXPECT_EQ(first("memrec 5 sub\\rec.bin"),
              "[core] memrec 'sub\\rec.bin' refused (a file name without \\, / or :, at most 127 characters)");
    // A second recording closes the first one without "done".
    run("memrec 5 first.bin\nmemrec 1 rec.bin\n");
    EXPECT_GE(log_find("[core] memrec: recording 5 s to " + base + "first.bin"), 0);
    EXPECT_GE(log_find("[core] memrec: recording 1 s to " + base + "rec.bin"), 0);
    sim::frames(12, 0.1);
    EXPECT_EQ(log_count("[core] memrec: done"), 1) << log_text();
    EXPECT_EQ(fx::read_file(base + "first.bin").size(), 8u); // closed, nothing more

    // The guard page was never touched.
    MEMORY_BASIC_INFORMATION mbi;
    VirtualQuery(player.block + 0x8000, &mbi, sizeof mbi);
    EXPECT_TRUE(mbi.Protect & PAGE_GUARD);
    sim::game_protect(player.block + 0x3000, 0x2000, PAGE_READWRITE);
    sim::game_protect(player.block + 0x8000, 0x1000, PAGE_READWRITE);

    std::string file = fx::read_file(base + "rec.bin");
    const size_t record = 8 + 0x24000;
    ASSERT_GE(file.size(), 8 + record);
    ASSERT_EQ((file.size() - 8) % record, 0u);
    EXPECT_EQ(sim::get<uint32_t>(file.data(), 0), 0x20000u);
    EXPECT_EQ(sim::get<uint32_t>(file.data(), 4), 0x4000u);
    std::string expect_block((const char *)player.block, sim::player_block_size);
    memset(&expect_block[0x3000], 0, 0x2000);
    memset(&expect_block[0x8000], 0, 0x1000);
    std::string expect_truck((const char *)player.truck, sim::truck_size);
    for (size_t at = 8; at < file.size(); at += record) {
        EXPECT_TRUE(file.compare(at + 8, sim::player_block_size, expect_block) == 0) << "record at " << at;
        std::string truck = file.substr(at + 8 + sim::player_block_size, sim::truck_size);
        size_t diff = 0;
        while (diff < truck.size() && truck[diff] == expect_truck[diff])
            diff++;
        EXPECT_EQ(diff, truck.size()) << "truck bytes differ from offset " << diff;
    }
    EXPECT_FALSE(fx::read_file(base + "config.ini").empty());
}

// Recordings running when the core stops (a reload, the game's exit) are
// closed whole and said.
TEST_F(runtime, RecordingsRunningWhenTheCoreStopsAreClosedAndSaid)
{
    start();
    run("memrec 30 rec.bin\nnet record rec.csv\n");
    sim::frames(5, 0.1);
    shutdown();
    EXPECT_EQ(log_count("[core] memrec: recording stopped by the reload"), 1) << log_text();
    EXPECT_EQ(log_count("[core] net: recording stopped by the reload"), 1) << log_text();
    std::string file = fx::read_file(base + "rec.bin");
    const size_t record = 8 + 0x24000;
    ASSERT_GE(file.size(), 8 + record);
    EXPECT_EQ((file.size() - 8) % record, 0u);
    std::string csv = fx::read_file(base + "rec.csv");
    EXPECT_EQ(csv.rfind("t,pid,flags,", 0), 0u) << csv;
    EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 1) << csv;
    EXPECT_EQ(csv.back(), '\n') << csv;
}

TEST_F(runtime, WatchLogsChangesOnlyAndCmpShowsTheTruck)
{
    start();
    uint8_t *sound = sim::object_new(0x100);
    sim::put<uint64_t>(sound, 0xF8, 0x105);
    sim::put<uint64_t>(player.block, 0x1E730, (uint64_t)(uintptr_t)sound);
    uint8_t *helper = sim::object_new(0x40);
    sim::put<uint8_t>(helper, 0x3C, 7);
    sim::put<uint64_t>(player.truck, 0x6A0, (uint64_t)(uintptr_t)helper);
    sim::put<uint32_t>(player.truck, 0x2A0, 0xABC);
    sim::put<uint32_t>(player.block, 0x248, 0x11);
    sim::put<float>(player.block, 0x438, 1.5f);

    EXPECT_EQ(first("watch on"), "[core] watch on");
    sim::frames(1, 0.05);
    EXPECT_GE(log_find("[core] watch: sound objs +1e730=5 +1e740=0 +1e8e0=0"), 0) << log_text();
    EXPECT_GE(log_find("[core] watch: veh+2a0=00000abc (chg 00000000)  slot+248=00000011 (chg 00000000)  "
                       "helper+3c=07  slot+234=00 +1bc=00  +438=1.500 +450=0.000"), 0);
    sim::frames(3, 0.05);
    EXPECT_EQ(log_count("[core] watch: "), 2);
    sim::put<uint32_t>(player.truck, 0x2A0, 0xABD);
    sim::frames(1, 0.05);
    EXPECT_GE(log_find("[core] watch: veh+2a0=00000abd (chg 00000001)  slot+248=00000011 (chg 00000000)"), 0);
    EXPECT_EQ(log_count("[core] watch: sound"), 1);

    uint8_t *wheels = sim::object_new(0x180);
    float spin[2] = { 1.25f, -2.5f };
    uint8_t *values = sim::object_new(sizeof spin);
    memcpy(values, spin, sizeof spin);
    sim::put<uint64_t>(wheels, 0x170, (uint64_t)(uintptr_t)values);
    sim::put<uint64_t>(wheels, 0x178, 2);
    sim::put<uint64_t>(player.truck, 0x150, (uint64_t)(uintptr_t)wheels);
    sim::put<float>(player.truck, 0x690, 0.5f);
    sim::put<uint8_t>(player.truck, 0x25B, 9);
    EXPECT_EQ(first("cmp"), fmt("[core] local %p: flags2a0=00000abd steer690=0.500 f238=0.0000 wheels=2 "
                                "spin=1.250,-2.500,0.000 0x25b=9 0x698=%p 0x6a0=%p",
                                as_pointer(player.truck), as_pointer(nullptr), as_pointer(helper)));
}

// The plug-in's init line, the core's and the "update" command name one
// build: the id this build was made from.
TEST_F(runtime, EveryLineNamesTheBuildsOwnId)
{
    start();
    auto after = [this](const std::string &line, const std::string &marker, char end) {
        size_t at = line.find(marker);
        if (at == std::string::npos)
            return std::string("(no '" + marker + "' in: " + line + ")");
        at += marker.size();
        return line.substr(at, end ? line.find(end, at) - at : std::string::npos);
    };
    int host = log_find("[host] ---- init: ");
    int core = log_find("[core] init (build ");
    ASSERT_GE(host, 0) << log_text();
    ASSERT_GE(core, 0) << log_text();
    std::string plugin_id = after(log_lines()[host], ", drovemark build ", 0);
    std::string core_id = after(log_lines()[core], "[core] init (build ", ',');
    std::string status = first("update");
    ASSERT_EQ(status.rfind("[update] ", 0), 0u) << log_text();
    std::string update_id = after(status, "; build ", ',');
    EXPECT_FALSE(plugin_id.empty());
    EXPECT_EQ(core_id, plugin_id);
    EXPECT_EQ(update_id, plugin_id);
}

} // namespace
