// cmd.txt as any bytes: each line as the core's command poll takes it (the
// file's text as dm_config_file.h makes it, each line as a list file's line
// without its line end and the blanks at both ends, at most CMD_LINE_MAX
// characters; empty lines, comments, a lone 0x1A and a line holding a NUL
// byte never run)
// through the console's own table (the rows of runtime/console_rows.h),
// with and without a spawned vehicle, and the arguments of the commands
// whose parsing is pure (peek, memrec, and spawn, move, flags, spawnlist
// and defdump's path), each checked by its row's handler.
// What the other commands do with their arguments happens in their handlers,
// which live in windows.h files.
//
// In order:
// - check_*: the pure argument parsers, one row handler each
// - rows: the console's rows with those checks as handlers
// - check_line: the table match and its rest
// - LLVMFuzzerTestOneInput: the lines of the file
#include "base/cmd_table.h"
#include "runtime/console_rows.h"
#include "base/plain_text.h"
#include <string.h>
#include <math.h>
#include "runtime/diag_text.h"
#include "runtime/state_files.h"
#include "dm_own_files.h"
#include "vehicles/vehicle_args.h"
#include "dm_config_file.h"
#include "fuzz_check.h"

namespace {

void check_peek(const cmd_call &c)
{
    peek_args peek;
    peek_parse(text_skip_blanks(c.rest), &peek);
    FUZZ_CHECK(peek.hops >= 0 && peek.hops <= PEEK_MAX_HOPS);
}

void check_memrec(const cmd_call &c)
{
    double seconds;
    char name[MEMREC_NAME_MAX + 1];
    if (memrec_parse(text_skip_blanks(c.rest), &seconds, name, sizeof name)) {
        FUZZ_CHECK(seconds >= MEMREC_SECONDS_MIN && seconds <= MEMREC_SECONDS_MAX && strlen(name) <= MEMREC_NAME_MAX && !strpbrk(name, "\\/:"));
        dm_recording_path_allowed(name);
    }
}

void check_spawn(const cmd_call &c)
{
    float metres;
    if (vcmd_parse_spawn(c.rest, &metres))
        FUZZ_CHECK(isfinite(metres));
}

void check_move(const cmd_call &c)
{
    vcmd_move_args m;
    if (vcmd_parse_move(c.rest, &m))
        FUZZ_CHECK(m.given >= 0 && m.given <= 2 && isfinite(m.a) && isfinite(m.b) &&
                   strlen(m.word) <= VCMD_MOVE_WORD_MAX);
}

void check_flags(const cmd_call &c)
{
    uint32_t word;
    vcmd_parse_flags(text_skip_blanks(c.rest), &word);
}

void check_spawnlist(const cmd_call &c)
{
    char file[VCMD_FILE_MAX + 1];
    float metres;
    if (vcmd_parse_spawnlist(text_skip_blanks(c.rest), file, sizeof file, &metres))
        FUZZ_CHECK(isfinite(metres) && file[0] && strlen(file) <= VCMD_FILE_MAX);
}

void check_defdump(const cmd_call &c)
{
    char path[VCMD_FILE_MAX + 8];
    if (c.rest && vcmd_path(path, sizeof path, "C:\\base\\", c.rest)) {
        FUZZ_CHECK(strlen(path) <= VCMD_FILE_MAX);
        vcmd_is_own_file(path, "C:\\base\\");
    }
}

void no_check(const cmd_call &) {}

// The check of each console row whose arguments pure code parses, by the
// row's word; every other row checks nothing beyond its match.
const struct {
    const char *word;
    cmd_handler check;
} checks[] = {
    { "spawn", check_spawn }, { "peek", check_peek },       { "memrec", check_memrec },       { "flags", check_flags },
    { "move", check_move },   { "defdump", check_defdump }, { "spawnlist", check_spawnlist },
};

cmd_handler check_of(const char *word)
{
    for (auto &c : checks)
        if (strcmp(c.word, word) == 0)
            return c.check;
    return no_check;
}

// The console's own rows (core/runtime/console_rows.h), in its order, each
// with the check of its word.
#define CMD_ROW(word, kind, handler, usage, builds) { word, kind, check_of(word), usage, builds },
const cmd_row rows[] = { CMD_CONSOLE_ROWS };
#undef CMD_ROW
const int row_count = (int)(sizeof rows / sizeof rows[0]);

/* Each check belongs to a row: a renamed row would leave its parser unchecked. */
void check_rows_once()
{
    static bool checked;
    if (checked)
        return;
    checked = true;
    for (auto &c : checks) {
        bool found = false;
        for (int i = 0; i < row_count && !found; i++)
            found = rows[i].handler == c.check;
        FUZZ_CHECK(found);
    }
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
    row->handler({ line, rest, nullptr });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *d, size_t len)
{
    check_rows_once();
    config_file f;
    FUZZ_CHECK(config_file_decode(d, len, &f));
    size_t pos = 0, n;
    const char *p;
    int number = 0, kind;
    while (config_list_next(f.text, f.len, &pos, &number, &p, &n, &kind)) {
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
    }
    config_file_free(&f);
    return 0;
}
