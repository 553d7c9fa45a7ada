// The console's command table (runtime/console_rows.h) as cmd_match reads
// it: the row each line reaches, with the rest its handler gets, and which
// rows run on a game build other than the supported one; and the tables of
// the families below it. The core's objects are linked in; no game is
// needed.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "base/cmd_table.h"
#include "base/plain_text.h"
#include "net/net.h"
#include "online/online.h"
#include "props/props.h"
#include "runtime/runtime.h"
#include "ui/ui.h"
#include "vehicles/vehicles.h"
#include "world/world.h"

namespace {

// Brackets a rest so that an empty rest ("[]") and a null rest ("null") compare as different
// strings, and a leading blank stays visible; for example " off" becomes "[ off]".
std::string rest_text(const char *rest) { return rest ? std::string("[") + rest + "]" : "null"; }

// Looks a line up in the console table, passing the spawned flag through and storing through rest
// the text the matched row's handler would get.
const cmd_row *match(const char *line, bool spawned, const char **rest)
{
    return cmd_match(cmd_rows, cmd_row_count, line, spawned, rest);
}

} // namespace

// Every row of the command table, with the rest its handler gets.
TEST(cmd_rows, EveryRowMatchesWithItsKind)
{
    // Each case gives a line, the word of the row it must reach (null when no row may take it),
    // and the expected rest as rest_text prints it. A rest keeps its leading blank on rows like
    // update (" off"), while spawn, move, net and defdump drop the separator and give null when
    // nothing follows. The cases after the inner comment show that matching is case-sensitive, and
    // that a trailing blank or extra letters after a word make the line match nothing.
    struct { const char *line; const char *word; const char *rest; } cases[] = {
        { "ping", "ping", "[]" }, { "pos", "pos", "[]" }, { "build", "build", "[]" },
        { "update", "update", "[]" }, { "update off", "update", "[ off]" },
        { "threads", "threads", "[]" }, { "local", "local", "[]" },
        { "spawn", "spawn", "null" }, { "spawn 12", "spawn", "[12]" },
        { "despawn", "despawn", "[]" }, { "trailer", "trailer", "[]" },
        { "trailer off", "trailer off", "[]" }, { "info", "info", "[]" },
        { "config reload", "config reload", "[]" }, { "config refresh", "config refresh", "[]" },
        { "config", "config", "[]" }, { "cargodump", "cargodump", "[]" },
        { "peek 0x140000000+8", "peek", "[ 0x140000000+8]" }, { "peek", "peek", "[]" },
        { "traffic", "traffic", "[]" }, { "traffic net on", "traffic", "[ net on]" },
        { "rvspawn a", "rvspawn", "[ a]" }, { "rvdespawn", "rvdespawn", "[]" },
        { "rvinfo", "rvinfo", "[]" }, { "rvvelon", "rvvel", "[on]" },
        { "remote rv", "remote", "[ rv]" }, { "rvmove circle", "rvmove", "[ circle]" },
        { "rvstep auto", "rvstep", "[ auto]" }, { "rvclock off", "rvclock", "[ off]" },
        { "weather rain", "weather", "[ rain]" }, { "roadevents", "roadevents", "[]" },
        { "clock 12", "clock", "[ 12]" }, { "memrec 5 a.bin", "memrec", "[ 5 a.bin]" },
        { "model list", "model", "[ list]" }, { "gps", "gps", "[]" }, { "cam", "cam", "[]" },
        { "nametags on", "nametags", "[ on]" }, { "job list", "job", "[ list]" },
        { "damage", "damage", "[]" }, { "repair all", "repair", "[ all]" },
        { "watch on", "watch on", "[]" }, { "watch off", "watch off", "[]" },
        { "cmp", "cmp", "[]" }, { "flags off", "flags", "[ off]" },
        { "wheeldbg", "wheeldbg", "[]" }, { "steer flip", "steer flip", "[]" },
        { "move", "move", "null" }, { "move circle 5", "move", "[circle 5]" },
        { "hook on", "hook on", "[]" }, { "hook off", "hook off", "[]" },
        { "shadow on", "shadow on", "[]" }, { "shadow off", "shadow off", "[]" },
        { "defdump", "defdump", "null" }, { "defdump d.txt", "defdump", "[d.txt]" },
        { "spawnlist l.txt 8", "spawnlist", "[ l.txt 8]" }, { "flags 3", "flags", "[ 3]" },
        { "spawnmode clone", "spawnmode clone", "[]" }, { "spawnmode share", "spawnmode share", "[]" },
        { "collide on", "collide on", "[]" }, { "net collide on", "net", "[collide on]" },
        { "collide off", "collide off", "[]" }, { "net collide off", "net", "[collide off]" },
        { "tick on", "tick on", "[]" }, { "tick off", "tick off", "[]" },
        { "net", "net", "null" }, { "net status", "net", "[status]" },
        // lines that must not be taken by a shorter word
        { "spawnx", nullptr, "null" }, { "spawnlist", "spawnlist", "[]" }, { "netstatus", nullptr, "null" },
        { "damage now", nullptr, "null" }, { "PING", nullptr, "null" }, { "ping ", nullptr, "null" },
        { "peekx", nullptr, "null" }, { "memrec", "memrec", "[]" }, { "", nullptr, "null" },
        { "config x", nullptr, "null" }, { "moves", nullptr, "null" }, { "updates", nullptr, "null" },
    };
    // Marks each row reached by some case, indexed by the row's position in cmd_rows, so that rows
    // without a case can be reported below.
    std::vector<bool> seen(cmd_row_count);
    for (auto &c : cases) {
        const char *rest = nullptr;
        // Looks the line up with spawned false, so a row that only spawned lookups reach is left
        // to the lookups after this loop.
        const cmd_row *row = match(c.line, false, &rest);
        // EXPECT_STREQ treats two null pointers as equal, so a case expecting no row passes when
        // match returns null.
        EXPECT_STREQ(row ? row->word : nullptr, c.word) << c.line;
        // The rest is compared only when the expected row matched; otherwise a wrong row would
        // also raise a second, misleading failure about its rest.
        if (row && c.word && strcmp(row->word, c.word) == 0) {
            EXPECT_EQ(rest_text(rest), c.rest) << c.line;
        }
        // The pointer difference is a valid index only because cmd_match returns a pointer into
        // the cmd_rows array it was given.
        if (row)
            seen[row - cmd_rows] = true;
    }
    const char *rest;
    // Looks the line up with spawned true, so the row reached may differ from the one the
    // unspawned cases reached; it is marked seen below so that such a row is also covered.
    const cmd_row *flags = match("flags 3f", true, &rest);
    EXPECT_STREQ(flags ? flags->word : nullptr, "flags");
    // The rest keeps its leading blank and is not checked as a number here, so "3f" reaches the
    // handler unchanged.
    EXPECT_STREQ(rest, " 3f");
    const cmd_row *off = match("flags off", true, &rest);
    EXPECT_STREQ(off ? off->word : nullptr, "flags");
    EXPECT_STREQ(rest, " off");
    if (flags)
        seen[flags - cmd_rows] = true;
    // Every row must have been reached by at least one case and must have a handler; adding a row
    // without adding a case fails here.
    for (int i = 0; i < cmd_row_count; i++) {
        EXPECT_TRUE(seen[i]) << "row without a case: " << cmd_rows[i].word;
        EXPECT_TRUE(cmd_rows[i].handler != nullptr) << cmd_rows[i].word;
    }
}

// Which lines run on a game build other than the supported one: those of
// the ping, pos, build, threads, net, config and update rows. A line of no
// row is an unknown command on any build.
TEST(cmd_rows, OtherGameBuilds)
{
    // Each of these lines must reach a row flagged other_builds; "net collide on" and "update
    // check" reach the net and update rows through their rest.
    for (const char *line : { "ping", "pos", "build", "threads", "net", "net status", "net collide on",
                              "net collide off", "config", "config reload", "config refresh", "update",
                              "update check" }) {
        const char *rest;
        const cmd_row *row = match(line, false, &rest);
        ASSERT_TRUE(row != nullptr) << line;
        EXPECT_TRUE(row->other_builds) << line;
    }
    // Each of these lines reaches a row, but one that is refused on another build.
    for (const char *line : { "spawn", "peek 0x140000000", "despawn", "cam w2s", "collide on", "model list",
                              "job list", "hook on", "flags off" }) {
        const char *rest;
        const cmd_row *row = match(line, false, &rest);
        ASSERT_TRUE(row != nullptr) << line;
        EXPECT_FALSE(row->other_builds) << line;
    }
    // None of these lines reaches any row. "build x" shows the build row takes nothing after its
    // word, "ne" shows a partial word is not enough, and "Net" shows case matters.
    for (const char *line : { "netx", "configure", "updatex", "ping ", "pinger", "build x", "ne", "Net" }) {
        const char *rest;
        EXPECT_TRUE(match(line, false, &rest) == nullptr) << line;
    }
}

// The refusal on another game build names the rows that run there, and a
// line no row takes runs there when it begins with the word of a family
// that does (it is then an unknown command).
TEST(cmd_rows, OtherGameBuildsRefusal)
{
    // Fills a 128-byte buffer with the words of the other-build rows, joined by ", ".
    char text[128];
    cmd_other_builds_text(cmd_rows, cmd_row_count, text, sizeof text);
    EXPECT_STREQ(text, "ping, pos, build, threads, net, config, update");
    // "netx", "configure" and "updatex" match no row, so a null row is passed; they are still
    // allowed because they start with the word of the net, config or update family.
    for (const char *line : { "netx", "configure", "config x", "updatex", "net" }) {
        const char *rest;
        EXPECT_TRUE(cmd_other_build_allows(cmd_rows, cmd_row_count, match(line, false, &rest), line)) << line;
    }
    // The prefix allowance does not reach ping, pos, build or threads: "pinger", "posx" and
    // "threadsx" are refused. "spawn" and "model list" reach rows that do not run on another
    // build.
    for (const char *line : { "pinger", "ping ", "build x", "ne", "Net", "threadsx", "posx", "spawn", "model list" }) {
        const char *rest;
        EXPECT_FALSE(cmd_other_build_allows(cmd_rows, cmd_row_count, match(line, false, &rest), line)) << line;
    }
}

namespace {

/* A family's rows as cmd_run_family reads a text: leading blanks and tabs
 * skipped, then the first match. Each case names the row's word (null: no
 * row, the family's usage or unknown line) and the rest its handler gets;
 * every row must have a case. */
struct family_case {
    // text is the family's text before blanks are skipped, word is the expected row word or null,
    // and rest is the expected rest in rest_text form.
    const char *text, *word, *rest;
};
// Runs the cases of one family table and then checks every row of that table for coverage, a
// handler and the build marker.
void check_family(const char *family, const cmd_row *rows, int count, const std::vector<family_case> &cases)
{
    std::vector<bool> seen((size_t)count);
    for (auto &c : cases) {
        const char *rest = nullptr;
        // Leading blanks and tabs are skipped before matching, so " status" and "\tsync on" match
        // as "status" and "sync on" would; spawned is always false here.
        const cmd_row *row = cmd_match(rows, count, text_skip_blanks(c.text), false, &rest);
        EXPECT_STREQ(row ? row->word : nullptr, c.word) << family << " '" << c.text << "'";
        if (row && c.word && strcmp(row->word, c.word) == 0) {
            EXPECT_EQ(rest_text(rest), c.rest) << family << " '" << c.text << "'";
        }
        if (row)
            seen[(size_t)(row - rows)] = true;
    }
    for (int i = 0; i < count; i++) {
        EXPECT_TRUE(seen[(size_t)i]) << family << ": row without a case: '" << rows[i].word << "'";
        EXPECT_TRUE(rows[i].handler != nullptr) << family << " " << rows[i].word;
        // Each family row must carry CMD_SUPPORTED_BUILD; whether a family runs on another build
        // is decided by its row in the console table.
        EXPECT_EQ(rows[i].other_builds, CMD_SUPPORTED_BUILD) << family << " " << rows[i].word;
    }
}

} // namespace

// Words with a trailing space, such as "spawn ", need text after that space: "spawn" alone matches
// nothing, and the rest excludes the space. "ray" accepts "ray 20" but not "ray\t20". The "" row
// takes the bare family text.
TEST(cmd_rows, ModelSubCommands)
{
    check_family("model", cmd_model_rows, cmd_model_row_count, {
        { "", "", "[]" }, { "   list", "list", "[]" }, { "list x", nullptr, "null" },
        { "spawn /a.pmd 5", "spawn ", "[/a.pmd 5]" }, { "spawn", nullptr, "null" },
        { "despawn all", "despawn ", "[all]" }, { "despawn all 2", "despawn ", "[all 2]" },
        { "despawn 3", "despawn ", "[3]" }, { "nudge 1 0 0 1", "nudge ", "[1 0 0 1]" },
        { "search cone", "search ", "[cone]" }, { "move 1 2", "move ", "[1 2]" }, { "rot 1 90", "rot ", "[1 90]" },
        { "here last", "here ", "[last]" }, { "ray", "ray", "null" }, { "ray 20", "ray", "[20]" },
        { "ray\t20", nullptr, "null" }, { "raymask 0", "raymask ", "[0]" }, { "rays", nullptr, "null" },
        { "snap 2", "snap ", "[2]" }, { "level last", "level ", "[last]" }, { "bounds 1", "bounds ", "[1]" },
        { "attach 1 roof", "attach ", "[1 roof]" }, { "detach 1", "detach ", "[1]" },
        { "light 1 on", "light ", "[1 on]" }, { "hookups 1", "hookups ", "[1]" },
        { "exists /a.pmd", "exists ", "[/a.pmd]" }, { "collide on", "collide on", "[]" },
        { "collide off", "collide off", "[]" }, { "collide maybe", nullptr, "null" },
        { "autosnap on", "autosnap on", "[]" }, { "autosnap off", "autosnap off", "[]" },
        { "save base", "save ", "[base]" }, { "load base", "load ", "[base]" }, { "layouts", "layouts", "[]" },
        { "delete base", "delete ", "[base]" }, { "draw on", "draw on", "[]" }, { "draw off", "draw off", "[]" },
        { "Draw on", nullptr, "null" },
    });
}

// " \t" is skipped down to the empty text and so reaches the "" row. "net  on" with two blanks,
// "dump " and "Off" match nothing, because words are compared character by character.
TEST(cmd_rows, TrafficSubCommands)
{
    check_family("traffic", cmd_traffic_rows, cmd_traffic_row_count, {
        { "", "", "[]" }, { " \t", "", "[]" }, { " dump", "dump", "[]" }, { "remote", "remote", "[]" },
        { "off", "off", "[]" }, { "on", "on", "[]" }, { "local", "local", "[]" }, { "mode", "mode", "[]" },
        { "net off", "net off", "[]" }, { " net on", "net on", "[]" }, { "net  on", nullptr, "null" },
        { "net", nullptr, "null" }, { "dump ", nullptr, "null" }, { "Off", nullptr, "null" },
    });
}

// "mark clear" matches only when nothing follows it; "mark clear x" falls back to the "mark" row
// with the rest " clear x". A tab also separates a word from its rest, as "where\t3" shows.
TEST(cmd_rows, JobSubCommands)
{
    check_family("job", cmd_job_rows, cmd_job_row_count, {
        { "", "", "[]" }, { " status", "status", "[]" }, { "status x", "status", "[ x]" },
        { "where\t3", "where", "[\t3]" }, { "offer a b c d e", "offer", "[ a b c d e]" },
        { "mark clear", "mark clear", "[]" }, { "mark clear x", "mark", "[ clear x]" },
        { "mark a b", "mark", "[ a b]" }, { "offers a b", "offers", "[ a b]" }, { "server", "server", "[]" },
        { "get a", "get", "[ a]" }, { "take a b c d", "take", "[ a b c d]" }, { "statusx", nullptr, "null" },
        { "list", nullptr, "null" }, { "Status", nullptr, "null" },
    });
}

// The net family has no "" row, so an empty text reaches no row, and "collide" needs "on" or "off"
// after it.
TEST(cmd_rows, NetSubCommands)
{
    check_family("net", cmd_net_rows, cmd_net_row_count, {
        { "connect h 1 name", "connect", "[ h 1 name]" }, { "connect\th", "connect", "[\th]" },
        { "disconnect", "disconnect", "[]" }, { "info", "info", "[]" }, { " status", "status", "[]" },
        { "sync 2", "sync", "[ 2]" }, { "trailers on", "trailers", "[ on]" }, { "record f.bin", "record", "[ f.bin]" },
        { "collide on", "collide on", "[]" }, { "collide off", "collide off", "[]" }, { "collide", nullptr, "null" },
        { "", nullptr, "null" }, { "connects", nullptr, "null" },
    });
}

// "set" without a following space matches nothing, because the row's word is "set " with its
// space.
TEST(cmd_rows, WeatherSubCommands)
{
    check_family("weather", cmd_weather_rows, cmd_weather_row_count, {
        { "", "", "[]" }, { " sync on", "sync on", "[]" }, { "sync off", "sync off", "[]" },
        { "set 1 i", "set ", "[1 i]" }, { "apply 1 2 3 4 5 6 7 8", "apply ", "[1 2 3 4 5 6 7 8]" },
        { "sync", nullptr, "null" }, { "set", nullptr, "null" }, { "rain", nullptr, "null" },
    });
}

// A bare time such as "12" reaches no row; the time must follow "set ".
TEST(cmd_rows, ClockSubCommands)
{
    check_family("clock", cmd_clock_rows, cmd_clock_row_count, {
        { "", "", "[]" }, { "\tsync on", "sync on", "[]" }, { "sync off", "sync off", "[]" },
        { "set 12:30", "set ", "[12:30]" }, { "set", nullptr, "null" }, { "12", nullptr, "null" },
    });
}

// "defs" takes nothing after it, while "remove " takes its argument as the rest without checking
// it, as "1f" shows.
TEST(cmd_rows, RoadEventsSubCommands)
{
    check_family("roadevents", cmd_roadevents_rows, cmd_roadevents_row_count, {
        { "", "", "[]" }, { " defs", "defs", "[]" }, { "near", "near", "[]" },
        { "apply a 1 2 3 4 5 6", "apply ", "[a 1 2 3 4 5 6]" }, { "remove 1f", "remove ", "[1f]" },
        { "defs x", nullptr, "null" }, { "remove", nullptr, "null" },
    });
}

// Only the exact words "mode clone" and "mode rv" match; "mode" alone and "mode RV" reach no row.
TEST(cmd_rows, RemoteSubCommands)
{
    check_family("remote", cmd_remote_rows, cmd_remote_row_count, {
        { "", "", "[]" }, { " mode clone", "mode clone", "[]" }, { "mode rv", "mode rv", "[]" },
        { "mode", nullptr, "null" }, { "mode RV", nullptr, "null" },
    });
}

// rvmove has no "" row, so empty text and unknown words such as "foo" match nothing.
TEST(cmd_rows, RvmoveSubCommands)
{
    check_family("rvmove", cmd_rvmove_rows, cmd_rvmove_row_count, {
        { " circle 1 3", "circle", "[ 1 3]" }, { "net 2", "net", "[ 2]" }, { "stop", "stop", "[]" },
        { "", nullptr, "null" }, { "foo", nullptr, "null" },
    });
}

// " to mark" reaches the exact "to mark" row, but " to mark x" reaches the "to " row with the rest
// "mark x", so the exact row wins only when nothing follows.
TEST(cmd_rows, GpsSubCommands)
{
    check_family("gps", cmd_gps_rows, cmd_gps_row_count, {
        { "", "", "[]" }, { "   ", "", "[]" }, { " mark", "mark", "[]" }, { "clear", "clear", "[]" },
        { " to 1 2", "to ", "[1 2]" }, { " to mark", "to mark", "[]" }, { " add mark", "add mark", "[]" },
        { " add 1 2 3", "add ", "[1 2 3]" }, { " to mark x", "to ", "[mark x]" }, { " tox", nullptr, "null" },
        { " clear now", nullptr, "null" }, { " Mark", nullptr, "null" },
    });
}

// Words must match in full: " w2" does not reach "w2s", and the "dump" row takes both "dump" alone
// and "dump" with arguments.
TEST(cmd_rows, CamSubCommands)
{
    check_family("cam", cmd_cam_rows, cmd_cam_row_count, {
        { " dump 40 +960", "dump", "[ 40 +960]" }, { "dump", "dump", "[]" }, { "  w2s", "w2s", "[]" },
        { " w2", nullptr, "null" }, { "", nullptr, "null" }, { " pump", nullptr, "null" },
    });
}

// " of" and " onward" reach no row, so "off" and "on" need their full word with nothing after it.
TEST(cmd_rows, NametagsSubCommands)
{
    check_family("nametags", cmd_nametags_rows, cmd_nametags_row_count, {
        { "", "", "[]" }, { " off", "off", "[]" }, { "  on", "on", "[]" }, { " dist 50", "dist ", "[50]" },
        { " dist", nullptr, "null" }, { " of", nullptr, "null" }, { " onward", nullptr, "null" },
    });
}

// A bare "stop" matches, but "stops" and "Stop" do not; "park" passes its tab-led rest on
// unchanged.
TEST(cmd_rows, MoveSubCommands)
{
    check_family("move", cmd_move_rows, cmd_move_row_count, {
        { "circle 5 2", "circle", "[ 5 2]" }, { " follow", "follow", "[]" }, { "park\t1 2", "park", "[\t1 2]" },
        { "stop", "stop", "[]" }, { "", nullptr, "null" }, { "stops", nullptr, "null" }, { "Stop", nullptr, "null" },
    });
}

// "check" and "install" take nothing after them, so " check now" reaches no row on another build
// or the supported one.
TEST(cmd_rows, UpdateSubCommands)
{
    check_family("update", cmd_update_rows, cmd_update_row_count, {
        { "", "", "[]" }, { "   ", "", "[]" }, { " check", "check", "[]" }, { " install", "install", "[]" },
        { " checkx", nullptr, "null" }, { " check now", nullptr, "null" }, { " off", nullptr, "null" },
        { " Install", nullptr, "null" },
    });
}

namespace {

/* A row's arguments as the parser reads them: optional ones last, one that
 * takes the rest last of all, ranges the right way round, choices with
 * their words; none on a row whose rest is always empty. */
void check_declared(const char *table, const cmd_row *rows, int count)
{
    for (int r = 0; r < count; r++) {
        const cmd_row &row = rows[r];
        // The number of arguments the row declares, as cmd_args_count reads row.args.
        int n = cmd_args_count(row.args);
        bool optional = false;
        for (int i = 0; i < n; i++) {
            const cmd_arg &a = row.args[i];
            // Once one argument is optional, every later one must be too; a required argument
            // after an optional one fails here.
            EXPECT_TRUE(!optional || (a.flags & CMD_OPTIONAL)) << table << " '" << row.word << "' argument " << i;
            optional = optional || (a.flags & CMD_OPTIONAL);
            // Text, family and offsets arguments take the rest of the line, so any argument after
            // them could never be read.
            if (a.kind == CMD_ARG_TEXT || a.kind == CMD_ARG_FAMILY || a.kind == CMD_ARG_OFFSETS) {
                EXPECT_EQ(i, n - 1) << table << " '" << row.word << "' argument " << i << " takes the rest";
            }
            EXPECT_LE(a.min, a.max) << table << " '" << row.word << "'";
            // A choice argument needs a word list whose first entry is set, so at least one word
            // can be chosen.
            EXPECT_TRUE(a.kind != CMD_ARG_CHOICE || (a.words && a.words[0])) << table << " '" << row.word << "'";
        }
        // An exact row accepts nothing after its word, so any argument it declared could never be
        // filled.
        EXPECT_TRUE(n == 0 || row.kind != CMD_EXACT) << table << " '" << row.word << "': an exact row has no rest";
    }
}

} // namespace

// Every table's rows declare their arguments so that the parser can read
// them.
TEST(cmd_rows, EveryRowDeclaresItsArgumentsWell)
{
    // The console table and fourteen family tables, each with its printed name for failure
    // messages.
    struct { const char *name; const cmd_row *rows; int count; } tables[] = {
        { "console", cmd_rows, cmd_row_count }, { "net", cmd_net_rows, cmd_net_row_count },
        { "model", cmd_model_rows, cmd_model_row_count }, { "traffic", cmd_traffic_rows, cmd_traffic_row_count },
        { "job", cmd_job_rows, cmd_job_row_count }, { "weather", cmd_weather_rows, cmd_weather_row_count },
        { "clock", cmd_clock_rows, cmd_clock_row_count }, { "roadevents", cmd_roadevents_rows, cmd_roadevents_row_count },
        { "remote", cmd_remote_rows, cmd_remote_row_count }, { "rvmove", cmd_rvmove_rows, cmd_rvmove_row_count },
        { "gps", cmd_gps_rows, cmd_gps_row_count }, { "cam", cmd_cam_rows, cmd_cam_row_count },
        { "nametags", cmd_nametags_rows, cmd_nametags_row_count }, { "update", cmd_update_rows, cmd_update_row_count },
        { "move", cmd_move_rows, cmd_move_row_count },
    };
    for (auto &t : tables)
        check_declared(t.name, t.rows, t.count);
}
