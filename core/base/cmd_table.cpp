// Matching a console line against a table of command rows (cmd_table.h).
//
// Index of this file:
//   match          row_matches, cmd_match, cmd_run_family
//   other builds   cmd_other_build_allows, cmd_other_builds_text
#include "base/cmd_table.h"
#include "base/plain_text.h"
#include <stdio.h>
#include <string.h>

/* ---- match ---- */

static bool row_matches(const cmd_row &row, const char *line, const char **rest)
{
    size_t n = strlen(row.word);
    if (strncmp(line, row.word, n) != 0)
        return false;
    const char *after = line + n;
    switch (row.kind) {
    case CMD_EXACT:
        if (*after)
            return false;
        *rest = after;
        return true;
    case CMD_WORD:
        if (*after && *after != ' ')
            return false;
        *rest = after;
        return true;
    case CMD_WORD_TAB:
        if (*after && *after != ' ' && *after != '\t')
            return false;
        *rest = after;
        return true;
    case CMD_WORD_DEFAULT:
        if (!*after) {
            *rest = nullptr;
            return true;
        }
        if (*after != ' ')
            return false;
        *rest = after + 1;
        return true;
    case CMD_PREFIX:
    case CMD_PREFIX_SPAWNED:
        *rest = after;
        return true;
    }
    return false;
}

const cmd_row *cmd_match(const cmd_row *rows, int count, const char *line, bool vehicle_spawned, const char **rest)
{
    for (int i = 0; i < count; i++) {
        const cmd_row &row = rows[i];
        if (row.kind == CMD_PREFIX_SPAWNED && !vehicle_spawned)
            continue;
        const char *r = nullptr;
        if (row_matches(row, line, &r)) {
            *rest = r;
            return &row;
        }
    }
    *rest = nullptr;
    return nullptr;
}

bool cmd_run_family(const cmd_row *rows, int count, const char *text, const dm_frame_info *info)
{
    text = text_skip_blanks(text);
    const char *rest = nullptr;
    const cmd_row *row = cmd_match(rows, count, text, false, &rest);
    if (!row)
        return false;
    row->handler({ text, rest, info });
    return true;
}

/* ---- other builds ---- */

bool cmd_other_build_allows(const cmd_row *rows, int count, const cmd_row *row, const char *line)
{
    if (row)
        return row->other_builds != CMD_SUPPORTED_BUILD;
    for (int i = 0; i < count; i++)
        if (rows[i].other_builds == CMD_ANY_BUILD_FAMILY && strncmp(line, rows[i].word, strlen(rows[i].word)) == 0)
            return true;
    return false;
}

/* The length of a word's first word (up to a blank). */
static size_t first_word(const char *word) { return strcspn(word, " "); }

void cmd_other_builds_text(const cmd_row *rows, int count, char *out, size_t size)
{
    if (!size)
        return;
    out[0] = 0;
    size_t used = 0;
    for (int i = 0; i < count; i++) {
        if (rows[i].other_builds == CMD_SUPPORTED_BUILD)
            continue;
        size_t n = first_word(rows[i].word);
        bool listed = false;
        for (int k = 0; k < i && !listed; k++)
            listed = rows[k].other_builds != CMD_SUPPORTED_BUILD && first_word(rows[k].word) == n &&
                     strncmp(rows[k].word, rows[i].word, n) == 0;
        if (listed)
            continue;
        int w = snprintf(out + used, size - used, "%s%.*s", used ? ", " : "", (int)n, rows[i].word);
        if (w < 0 || (size_t)w >= size - used)
            return; // cut: out holds what fitted
        used += (size_t)w;
    }
}
