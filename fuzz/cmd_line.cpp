// cmd.txt as any bytes: each line as the core's command poll takes it (the
// file's text as dm_config_file.h makes it, each line as a list file's line
// without its line end and the blanks at both ends, at most CMD_LINE_MAX
// characters; empty lines, comments, a lone 0x1A and a line holding a NUL
// byte never run)
// through the console's own table (the rows of runtime/console_rows.h),
// with and without a spawned vehicle, and through the one parser of a
// row's arguments (base/cmd_args.h): the console row's own list, and a
// list of every kind and flag the families' rows use. A line taken gives
// only values its list allows; one refused names its word and its rule.
// What a handler does with its values happens in the handlers, which live
// in windows.h files; the file checks of defdump and memrec are pure and
// are run on the values taken.
//
// In order:
// - rows: the console's rows, their handlers left out
// - lists: a list of each kind the families use
// - check_values: what a taken line's values must be
// - check_line: the table match, its rest and its arguments
// - LLVMFuzzerTestOneInput: the lines of the file
#include "base/cmd_table.h"
#include "runtime/console_rows.h"
#include <ctype.h>
#include <math.h>
#include <string.h>
#include "base/dm_token.h"
#include "base/game_mem.h"
#include "base/plain_text.h"
#include "runtime/diag_text.h"
#include "runtime/state_files.h"
#include "dm_own_files.h"
#include "vehicles/vehicle_args.h"
#include "vehicles/vehicles.h"
#include "world/world_text.h"
#include "dm_config_file.h"
#include "fuzz_check.h"

namespace {

void no_handler(const cmd_call &) {}

// The console's own rows (core/runtime/console_rows.h), in its order.
#define CMD_ROW(word, kind, handler, usage, args, builds) { word, kind, no_handler, usage, args, builds },
const cmd_row rows[] = { CMD_CONSOLE_ROWS };
#undef CMD_ROW
const int row_count = (int)(sizeof rows / sizeof rows[0]);

// Lists of the kinds and flags the families' rows declare (a time, tokens
// in any case or as written, a part with its player, a bound left out, an
// optional word before offsets, a text with a word in its place), each
// tried on the line after its first word.
const cmd_arg lists[][CMD_ARGS_MAX] = {
    CMD_ARGS(CMD_TIME()),
    CMD_ARGS(CMD_TOKEN(CMD_ANY_CASE, "here"), CMD_TOKEN(CMD_OPTIONAL, "-|tp"), CMD_CHOICE(CMD_OPTIONAL, "tp")),
    CMD_ARGS(CMD_INT(0, 1, 4294967295.0, "last"), CMD_CHOICE(CMD_ANY_CASE | CMD_AT_PLAYER, "truck|cabin|roof|trailer"),
             CMD_FLOAT(CMD_OPTIONAL, -100.0, 100.0, " m"), CMD_FLOAT(CMD_OPTIONAL | CMD_ABOVE, 0.0, 1e6, nullptr)),
    CMD_ARGS(CMD_FLOAT(CMD_ABOVE, 10.0, 10000.0, " m")),
    CMD_ARGS(CMD_HEX(CMD_OPTIONAL, 0, 4096, nullptr), CMD_OFFSETS(32)),
    CMD_ARGS(CMD_TEXT(0, 259, "off")),
    CMD_ARGS(CMD_NAME(0, 63), CMD_INT(CMD_OPTIONAL, 1, 65535, nullptr), CMD_TEXT(CMD_OPTIONAL, 32, nullptr)),
    CMD_ARGS(CMD_INT(0, INT32_MIN, INT32_MAX, nullptr), CMD_FLOAT(0, 0.0, 1.0, nullptr)),
    ROADEVENTS_APPLY_ARGS,
    GPS_POINT_ARGS,
};

int words_in(const char *words)
{
    int n = 1;
    for (const char *p = words; *p; p++)
        n += *p == '|';
    return n;
}

/* What a taken line's values are: each within its argument's kind, range
 * and length; a word in place of a value one of the argument's words. */
void check_values(const cmd_arg *args, const cmd_args &a)
{
    int count = cmd_args_count(args);
    FUZZ_CHECK(a.offset_count >= 0 && a.offset_count <= CMD_OFFSETS_MAX);
    for (int i = 0; i < count; i++) {
        const cmd_arg &d = args[i];
        const cmd_value &v = a.v[i];
        if (d.kind == CMD_ARG_OFFSETS) {
            FUZZ_CHECK(a.offset_count <= (int)d.max);
            continue;
        }
        if (!v.given) {
            FUZZ_CHECK((d.flags & CMD_OPTIONAL) || d.kind == CMD_ARG_FAMILY);
            FUZZ_CHECK(v.text && !v.text[0]);
            continue;
        }
        size_t n = strlen(v.text);
        FUZZ_CHECK(n > 0 && !text_is_blank(v.text[0]) && !text_is_blank(v.text[n - 1]));
        if (d.kind != CMD_ARG_TEXT)
            FUZZ_CHECK(!strpbrk(v.text, " \t"));
        if (d.kind == CMD_ARG_CHOICE && (d.flags & CMD_AT_PLAYER))
            FUZZ_CHECK(v.integer >= 0 && v.integer <= 65535);
        if (v.word >= 0) {
            FUZZ_CHECK(d.words && v.word < words_in(d.words));
            continue;
        }
        switch (d.kind) {
        case CMD_ARG_INT:
            FUZZ_CHECK(v.number == (double)v.integer && v.number >= d.min && v.number <= d.max);
            break;
        case CMD_ARG_FLOAT:
            FUZZ_CHECK(isfinite(v.number) && v.number >= d.min && v.number <= d.max);
            FUZZ_CHECK(!(d.flags & CMD_ABOVE) || v.number > d.min);
            break;
        case CMD_ARG_HEX: FUZZ_CHECK((double)v.bits >= d.min && (double)v.bits <= d.max); break;
        case CMD_ARG_TOKEN: {
            char back[DM_TOKEN_TEXT_SIZE];
            FUZZ_CHECK(v.bits != 0 && token_to_text(v.bits, back, sizeof back) && strlen(back) == n);
            for (size_t k = 0; k < n; k++)
                FUZZ_CHECK(back[k] == ((d.flags & CMD_ANY_CASE) ? tolower((unsigned char)v.text[k]) : v.text[k]));
            break;
        }
        case CMD_ARG_WORD:
        case CMD_ARG_TEXT:
            FUZZ_CHECK((double)n <= d.max && (!(d.flags & CMD_BARE) || !strpbrk(v.text, "\\/:")));
            break;
        case CMD_ARG_TIME: FUZZ_CHECK(v.integer >= 0 && v.integer < 24 * 60); break;
        case CMD_ARG_CHOICE: FUZZ_CHECK(false); break; // a choice is always one of its words
        case CMD_ARG_NONE:
        case CMD_ARG_OFFSETS:
        case CMD_ARG_FAMILY: break;
        }
    }
}

/* A refusal names the word given and the rule: "'<word>' refused (<rule>)". */
void check_refusal(const char *why)
{
    size_t n = strlen(why);
    FUZZ_CHECK(n > 0 && why[0] == '\'' && strstr(why, "' refused (") && why[n - 1] == ')');
}

void check_line(const char *line, bool vehicle_spawned)
{
    const char *rest = nullptr;
    const cmd_row *row = cmd_match(rows, row_count, line, vehicle_spawned, &rest);
    if (!row) {
        FUZZ_CHECK(rest == nullptr);
        return;
    }
    // The rest lies within the line, after the row's word.
    size_t n = strlen(line), word = strlen(row->word);
    FUZZ_CHECK(strncmp(line, row->word, word) == 0);
    FUZZ_CHECK(rest == nullptr ? row->kind == CMD_WORD_DEFAULT && n == word
                               : rest >= line + word && rest <= line + n);
    FUZZ_CHECK(row->kind != CMD_PREFIX_SPAWNED || vehicle_spawned);
    cmd_args args;
    char answer[300];
    switch (cmd_check(rows, row_count, row, rest, &args, answer, sizeof answer)) {
    case CMD_ARGS_OK:
        check_values(row->args, args);
        if (strcmp(row->word, "defdump") == 0 && args.v[0].given) {
            char path[DM_PATH_LEN_MAX + 8];
            if (vcmd_path(path, sizeof path, "C:\\base\\", args.v[0].text)) {
                FUZZ_CHECK(strlen(path) <= DM_PATH_LEN_MAX);
                vcmd_is_own_file(path, "C:\\base\\");
            }
        }
        if (strcmp(row->word, "memrec") == 0)
            dm_recording_path_allowed(args.v[1].text);
        break;
    case CMD_ARGS_USAGE: FUZZ_CHECK(answer[0]); break;
    case CMD_ARGS_REFUSED:
        FUZZ_CHECK(strncmp(answer, row->word, strcspn(row->word, " ")) == 0);
        check_refusal(strchr(answer, '\''));
        break;
    }
}

/* The line after its first word through each list of the families' kinds. */
void check_lists(const char *line)
{
    const char *rest = line + strcspn(line, " \t");
    for (const auto &list : lists) {
        cmd_args args;
        char why[200];
        switch (cmd_args_check(list, rest, &args, why, sizeof why)) {
        case CMD_ARGS_OK: check_values(list, args); break;
        case CMD_ARGS_USAGE: FUZZ_CHECK(!why[0]); break;
        case CMD_ARGS_REFUSED: check_refusal(why); break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *d, size_t len)
{
    config_file f;
    FUZZ_CHECK(config_file_decode(d, len, &f));
    size_t pos = 0, n;
    const char *p;
    int kind;
    while (config_list_next(f.text, f.len, &pos, nullptr, &p, &n, &kind)) {
        FUZZ_CHECK(p >= f.text && p + n <= f.text + f.len && !memchr(p, '\n', n) && !memchr(p, '\r', n));
        FUZZ_CHECK(n == 0 || (!config_is_blank(p[0]) && !config_is_blank(p[n - 1])));
        FUZZ_CHECK((kind == CONFIG_LIST_NUL) == (memchr(p, 0, n) != nullptr && p[0] != '#'));
        if (kind != CONFIG_LIST_ENTRY || n > CMD_LINE_MAX)
            continue;
        char line[CMD_LINE_MAX + 1];
        memcpy(line, p, n);
        line[n] = 0;
        if (!line[0])
            continue;
        check_line(line, false);
        check_line(line, true);
        check_lists(line);
    }
    config_file_free(&f);
    return 0;
}
