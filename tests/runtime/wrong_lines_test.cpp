// Every row of every command table, each wrong shape its declared arguments
// allow (a required word missing, a word more than it takes, a word of the
// wrong kind, not finite, too long, below and above its range), written
// into cmd.txt for the built DLLs: each line is answered with one line, the
// row's usage line or "'<word>' refused (<rule>)", and nothing is done
// (the settings, the connection, the props and the files are as before).
// The same lines answer the same with no world and with a profile's world
// and a spawned vehicle.
//
// The lines come from the rows as the core's objects hold them (linked
// in); their answers from the core in the game, read from its log.
//
// Index
//   families   the console's table and each family's, with their answers' prefixes
//   shapes     the wrong lines of a row, from its arguments
//   expected   the answer a wrong line gets, from its table
//   the test   both worlds, and the state before and after
#include <algorithm>
#include <map>
#include <math.h>
#include "runtime_fixture.h"
#include "base/cmd_table.h"
#include "net/net.h"
#include "online/online.h"
#include "props/props.h"
#include "runtime/runtime.h"
#include "sim/sim_world.h"
#include "ui/ui.h"
#include "vehicles/vehicles.h"
#include "world/world.h"

namespace {

/* ---- families ---- */

/* A table, the word that reaches it ("" for the console's own), and what
 * its answers begin with: a usage line, a refusal. */
struct family {
    const char *word;
    const cmd_row *rows;
    const int *count;
    const char *usage, *refusal;
};

const family families[] = {
    { "", cmd_rows, &cmd_row_count, "[core] usage: ", "[core] " },
    { "net", cmd_net_rows, &cmd_net_row_count, "[core] net: ", "[core] net " },
    { "update", cmd_update_rows, &cmd_update_row_count, "[update] usage: ", "[update] " },
    { "traffic", cmd_traffic_rows, &cmd_traffic_row_count, "[traffic] usage: ", "[traffic] " },
    { "remote", cmd_remote_rows, &cmd_remote_row_count, "[core] usage: ", "[core] remote " },
    { "rvmove", cmd_rvmove_rows, &cmd_rvmove_row_count, "[core] usage: ", "[core] rvmove " },
    { "weather", cmd_weather_rows, &cmd_weather_row_count, "[core] weather: usage ", "[core] weather " },
    { "roadevents", cmd_roadevents_rows, &cmd_roadevents_row_count, "[core] roadevents: usage ",
      "[core] roadevents " },
    { "clock", cmd_clock_rows, &cmd_clock_row_count, "[core] clock: usage ", "[core] clock " },
    { "model", cmd_model_rows, &cmd_model_row_count, "[props] usage: model ", "[props] model " },
    { "gps", cmd_gps_rows, &cmd_gps_row_count, "[core] gps: usage ", "[core] gps " },
    { "cam", cmd_cam_rows, &cmd_cam_row_count, "[cam] usage: ", "[cam] " },
    { "nametags", cmd_nametags_rows, &cmd_nametags_row_count, "[nametags] usage: ", "[nametags] " },
    { "job", cmd_job_rows, &cmd_job_row_count, "[core] job: usage: ", "[core] job " },
    { "move", cmd_move_rows, &cmd_move_row_count, "[core] move: ", "[core] move " },
};

const family *family_of(const char *word)
{
    for (const family &f : families)
        if (strcmp(f.word, word) == 0)
            return &f;
    return nullptr;
}

/* ---- shapes ---- */

enum shape_kind { SHAPE_MISSING, SHAPE_EXTRA, SHAPE_WRONG };

/* A wrong line of a row and what it is wrong by. */
struct wrong_line {
    std::string line;
    const family *f;
    const cmd_row *row;
    shape_kind shape;
    std::string word; /* SHAPE_WRONG: the word the row must refuse */
};

std::string number(double v)
{
    if (v == floor(v) && fabs(v) < 1e18)
        return rt::fmt("%.0f", v);
    return rt::fmt("%.17g", v);
}

/* A word its argument takes. */
std::string right_word(const cmd_arg &a)
{
    switch (a.kind) {
    case CMD_ARG_INT: return number(a.min);
    case CMD_ARG_FLOAT: return number((a.flags & CMD_ABOVE) ? (a.min + a.max) / 2 : a.min);
    case CMD_ARG_HEX: return rt::fmt("0x%llx", (unsigned long long)a.min);
    case CMD_ARG_CHOICE: return std::string(a.words, strcspn(a.words, "|"));
    case CMD_ARG_TOKEN: return "abc";
    case CMD_ARG_WORD:
    case CMD_ARG_TEXT: return "a";
    case CMD_ARG_OFFSETS: return "+8";
    case CMD_ARG_TIME: return "12:00";
    case CMD_ARG_NONE:
    case CMD_ARG_FAMILY: break;
    }
    return "";
}

/* Words its argument refuses: of another kind, not finite, too long,
 * past 64 bits, below and above its range. */
std::vector<std::string> wrong_words(const cmd_arg &a)
{
    std::vector<std::string> out;
    switch (a.kind) {
    case CMD_ARG_INT:
        out = { "x", "1.5", "nan", "99999999999999999999", "-99999999999999999999" };
        if (a.min > -9e18)
            out.push_back(number(a.min - 1));
        if (a.max < 9e18)
            out.push_back(number(a.max + 1));
        break;
    case CMD_ARG_FLOAT:
        out = { "x", "nan", "inf", "1e309", number((a.flags & CMD_ABOVE) ? a.min : a.min - 1),
                number(a.max + (a.max > 1e15 ? a.max : 1)) };
        break;
    case CMD_ARG_HEX:
        out = { "xyz", "1ffffffffffffffff" };
        if (a.min > 0)
            out.push_back(rt::fmt("0x%llx", (unsigned long long)a.min - 1));
        if (a.max < 1.8e19)
            out.push_back(rt::fmt("0x%llx", (unsigned long long)a.max + 1));
        break;
    case CMD_ARG_CHOICE: out = { "x" }; break;
    case CMD_ARG_TOKEN: out = { "a.b", "abcdefghijklm" }; break;
    case CMD_ARG_WORD:
    case CMD_ARG_TEXT:
        out = { std::string((size_t)a.max + 1, 'n') };
        if (a.flags & CMD_BARE)
            out.push_back("a/b");
        break;
    case CMD_ARG_OFFSETS: out = { "x", "+", "+1ffffffffffffffff" }; break;
    case CMD_ARG_TIME: out = { "24:00", "7:60", "x" }; break;
    case CMD_ARG_NONE:
    case CMD_ARG_FAMILY: break;
    }
    return out;
}

/* The line of a row of a family with the given words after the row's. */
std::string line_of(const family &f, const cmd_row &row, const std::vector<std::string> &words)
{
    std::string line = f.word[0] ? std::string(f.word) : "";
    std::string w = row.word;
    while (!w.empty() && w.back() == ' ')
        w.pop_back();
    if (!w.empty())
        line += (line.empty() ? "" : " ") + w;
    for (auto &x : words)
        line += " " + x;
    return line;
}

void add_shapes(const family &f, const cmd_row &row, std::vector<wrong_line> *out)
{
    int n = cmd_args_count(row.args);
    if (n && row.args[0].kind == CMD_ARG_FAMILY)
        return; // the family's own rows are walked
    std::vector<std::string> all;
    int required = 0;
    for (int i = 0; i < n; i++) {
        all.push_back(right_word(row.args[i]));
        required += !(row.args[i].flags & CMD_OPTIONAL);
    }
    if (required > 0)
        out->push_back({ line_of(f, row, std::vector<std::string>(all.begin(), all.begin() + required - 1)), &f,
                         &row, SHAPE_MISSING, "" });
    bool takes_rest = n && (row.args[n - 1].kind == CMD_ARG_TEXT || row.args[n - 1].kind == CMD_ARG_OFFSETS);
    if (!takes_rest) {
        std::vector<std::string> extra = all;
        extra.push_back("x");
        out->push_back({ line_of(f, row, extra), &f, &row, SHAPE_EXTRA, "" });
    }
    for (int i = 0; i < n; i++)
        for (auto &w : wrong_words(row.args[i])) {
            std::vector<std::string> words(all.begin(), all.begin() + i);
            words.push_back(w);
            std::string line = line_of(f, row, words);
            if (line.size() <= 255) // a longer line is refused whole by the cmd.txt reader
                out->push_back({ line, &f, &row, SHAPE_WRONG, w });
        }
}

/* ---- expected ---- */

/* The one line a wrong line gets, from the table that takes it: its row's
 * usage line or its refused word; "" when the line is a right line of
 * another row (the shape made a line that row takes). */
std::string expected(const wrong_line &w, std::string *why)
{
    const family &f = *w.f;
    std::string text = f.word[0] ? w.line.substr(strlen(f.word) + 1) : w.line;
    const char *rest = nullptr;
    const cmd_row *row = cmd_match(f.rows, *f.count, text.c_str(), false, &rest);
    char answer[400] = "";
    if (!row) {
        if (cmd_usage_of_word(f.rows, *f.count, text.c_str(), answer, sizeof answer))
            return f.usage + std::string(answer);
        *why = "a word no row has";
        if (!f.word[0])
            return "[core] unknown command";
        if (strcmp(f.word, "model") == 0) {
            cmd_words_text(f.rows, *f.count, answer, sizeof answer);
            return "[props] unknown: model " + text + " (" + answer + ")";
        }
        cmd_usage_text(f.rows, *f.count, answer, sizeof answer);
        return f.usage + std::string(answer);
    }
    const family *inner = row->args[0].kind == CMD_ARG_FAMILY ? family_of(row->word) : nullptr;
    if (inner && row != w.row) {
        *why = "another family's line";
        return "";
    }
    cmd_args args;
    switch (cmd_check(f.rows, *f.count, row, rest, &args, answer, sizeof answer)) {
    case CMD_ARGS_OK: *why = "a right line of row '" + std::string(row->word) + "'"; return "";
    case CMD_ARGS_USAGE:
        if (row == w.row && w.shape == SHAPE_WRONG)
            ADD_FAILURE() << w.line << ": a wrong word answered with the usage line";
        return f.usage + std::string(answer);
    case CMD_ARGS_REFUSED:
        if (row == w.row && w.shape == SHAPE_WRONG) {
            EXPECT_NE(std::string(answer).find("'" + w.word.substr(0, 60)), std::string::npos) << w.line << ": " << answer;
        }
        if (row == w.row && w.shape != SHAPE_WRONG)
            ADD_FAILURE() << w.line << ": a missing or extra word refused: " << answer;
        return f.refusal + std::string(answer);
    }
    return "";
}

/* ---- the test ---- */

class wrong_lines : public rt::core_test {
protected:
    /* The lines through cmd.txt, at most 50 at a time; the lines each one
     * logged after its echo. */
    std::vector<std::vector<std::string>> answers(const std::vector<std::string> &lines)
    {
        std::vector<std::vector<std::string>> out;
        for (size_t at = 0; at < lines.size(); at += 50) {
            size_t end = std::min(lines.size(), at + 50);
            std::string text;
            for (size_t i = at; i < end; i++)
                text += lines[i] + "\r\n";
            auto logged = run(text);
            size_t k = 0;
            for (size_t i = at; i < end; i++) {
                std::vector<std::string> said;
                std::string echo = "[core] cmd: " + lines[i];
                while (k < logged.size() && logged[k] != echo)
                    k++;
                for (k++; k < logged.size() && logged[k].rfind("[core] cmd: ", 0) != 0; k++)
                    said.push_back(logged[k]);
                out.push_back(said);
            }
        }
        return out;
    }

    /* What a player can ask of the core's state, and the files of the base
     * directory: a wrong line changes none of it. */
    std::vector<std::string> state()
    {
        std::vector<std::string> out;
        for (const char *line : { "config", "nametags", "remote", "model list", "rvinfo", "net status", "job server",
                                  "traffic mode", "update" }) {
            for (auto &l : command(line))
                if (l.find(" s ago") == std::string::npos)
                    out.push_back(l);
        }
        dm_find_data fd;
        HANDLE h = dm_find_first((base + "*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::string n = fd.name;
                if (n != "drovemark.log" && n != "state.json" && n != "." && n != "..")
                    out.push_back("file " + n);
            } while (dm_find_next(h, &fd));
            FindClose(h);
        }
        return out;
    }
};

} // namespace

// Each console row that hands its rest to a family has the family's table
// here, so that no table is left out of the walk.
TEST(wrong_lines_tables, EveryFamilyIsWalked)
{
    for (int i = 0; i < cmd_row_count; i++)
        if (cmd_args_count(cmd_rows[i].args) && cmd_rows[i].args[0].kind == CMD_ARG_FAMILY) {
            EXPECT_TRUE(family_of(cmd_rows[i].word) != nullptr) << "no table for the family " << cmd_rows[i].word;
        }
}

TEST_F(wrong_lines, EveryRowAnswersEveryWrongShapeAndDoesNothing)
{
    std::vector<wrong_line> wrong;
    for (const family &f : families)
        for (int i = 0; i < *f.count; i++)
            add_shapes(f, f.rows[i], &wrong);
    std::vector<std::string> lines, expect;
    int skipped = 0;
    for (auto &w : wrong) {
        std::string why;
        std::string e = expected(w, &why);
        if (e.empty()) {
            skipped++;
            continue;
        }
        lines.push_back(w.line);
        expect.push_back(e);
    }
    ASSERT_GT(lines.size(), 500u);
    EXPECT_LT(skipped, 20) << "wrong lines that another row takes as right ones";

    // With no profile loaded (no player, no economy, no environment, nothing
    // spawned), then with a profile's world and a spawned vehicle.
    std::map<std::string, std::vector<std::string>> first;
    for (int world = 0; world < 2; world++) {
        SCOPED_TRACE(world ? "a world and a spawned vehicle" : "no profile");
        if (world) {
            restart();
            player = sim::game_player_create();
            sim::vehicle_world_install();
            sim::token_to_text_install();
            const char *chassis = "/def/truck/chassis.sii", *wheel = "/def/truck/wheel.sii";
            sim::data_new(chassis, sim::game_at(sim::veh_off::part_data_class));
            sim::data_new(wheel, sim::game_at(sim::veh_off::wheel_data_class));
            uint8_t *def = sim::def_new(sim::def_kind::vehicle, "AB 123");
            sim::def_push(def, sim::accessory_new(sim::accessory_kind::part, chassis));
            uint8_t *w = sim::accessory_new(sim::accessory_kind::wheel, wheel);
            sim::put<uint16_t>(w, sim::acc::wheel_offset, 4);
            sim::def_push(def, w);
            sim::player_truck_def(player, def);
            sim::placement32 at = { 100, 10, 50, 0, 0, 1, 0, 0, 0 };
            sim::player_set_placement(&at);
            sim::world_create(player);
        } else {
            sim::game_player_remove();
        }
        start();
        if (world) {
            command("spawn");
            sim::frames(40, 0.05);
            ASSERT_GE(log_find("[core] spawn complete"), 0) << log_text();
        }
        auto before = state();
        auto said = answers(lines);
        ASSERT_EQ(said.size(), lines.size());
        int wrong_answers = 0;
        std::string table;
        for (size_t i = 0; i < lines.size(); i++) {
            std::vector<std::string> want{ expect[i] };
            bool same = said[i] == want;
            // the nametags refusal says the range it keeps
            if (!same && said[i].size() == 1 && expect[i].rfind("[nametags] ", 0) == 0 &&
                said[i][0].rfind(expect[i] + "; using ", 0) == 0)
                same = true;
            if (!same && wrong_answers++ < 400) {
                std::string got;
                for (auto &l : said[i])
                    got += (got.empty() ? "" : " / ") + l;
                table += lines[i] + "\n    want " + expect[i] + "\n    got  " + (got.empty() ? "(nothing)" : got) + "\n";
            }
            if (world == 0) {
                first[lines[i]] = said[i];
            } else {
                EXPECT_EQ(said[i], first[lines[i]]) << lines[i] << ": answered otherwise in a world";
            }
        }
        EXPECT_EQ(wrong_answers, 0) << wrong_answers << " of " << lines.size() << " lines answered wrongly:\n" << table;
        EXPECT_EQ(state(), before) << "a wrong line changed something";
    }
}
