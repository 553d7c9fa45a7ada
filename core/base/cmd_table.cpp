// Matching a console line against a table of command rows (cmd_table.h).
//
// Index of this file:
//   match          row_matches, cmd_match, cmd_check, cmd_run_family, cmd_run_family_answered
//   usage          cmd_usage_of_word, cmd_usage_text, cmd_words_text
//   other builds   cmd_other_build_allows, cmd_other_builds_text
#include "base/cmd_table.h"
#include "base/plain_text.h"
#include <stdio.h>
#include <string.h>

/* ---- match ---- */

static bool row_matches(const cmd_row &row, const char *line, const char **rest)
{
    // strncmp over the word's full length, any trailing blank included, checks only that the line
    // begins with the word; the switch then decides what may follow it.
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
    // With word "spawn": "spawn" gives rest null (the default), "spawn 5" gives rest "5" with the
    // blank skipped, and "spawn\t5" or "spawner" does not match.
    case CMD_WORD_DEFAULT:
        if (!*after) {
            *rest = nullptr;
            return true;
        }
        if (*after != ' ')
            return false;
        *rest = after + 1;
        return true;
    // A prefix row matches even in the middle of a word: word "spawn" takes "spawner" with rest
    // "er".
    case CMD_PREFIX:
    case CMD_PREFIX_SPAWNED:
        *rest = after;
        return true;
    }
    // Reached only by a kind value outside the listed cases.
    return false;
}

// Rows are tried in table order and the first match wins, so a CMD_PREFIX row takes every line
// beginning with its word before any later row is tried.
const cmd_row *cmd_match(const cmd_row *rows, int count, const char *line, bool vehicle_spawned, const char **rest)
{
    for (int i = 0; i < count; i++) {
        const cmd_row &row = rows[i];
        // Spawned-only rows are skipped unless vehicle_spawned is set; cmd_run_family always
        // passes false, so family tables never match them.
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

cmd_verdict cmd_check(const cmd_row *rows, int count, const cmd_row *row, const char *rest, cmd_args *args,
                      char *answer, size_t size)
{
    char why[160];
    cmd_verdict v = cmd_args_check(row->args, rest, args, why, sizeof why);
    // If none of the row's word's rows shows a form (all usage ""), the answer falls back to every
    // form of the table.
    if (v == CMD_ARGS_USAGE && !cmd_usage_of_word(rows, count, row->word, answer, size))
        cmd_usage_text(rows, count, answer, size); // a row without a form of its own
    if (v == CMD_ARGS_REFUSED)
        snprintf(answer, size, "%.*s %s", (int)strcspn(row->word, " \t"), row->word, why);
    return v;
}

cmd_outcome cmd_run_family(const cmd_row *rows, int count, const char *text, const dm_frame_info *info, char *answer,
                           size_t size)
{
    // A null text counts as empty, and leading blanks are skipped so the handler's line starts at
    // the sub-command's word.
    text = text_skip_blanks(text ? text : "");
    const char *rest = nullptr;
    const cmd_row *row = cmd_match(rows, count, text, false, &rest);
    // With rows "watch on" and "watch off" (CMD_EXACT), text "watch foo" matches neither; its
    // first word is theirs, so the answer is "watch on | watch off" with CMD_USAGE, while an
    // unknown first word gets every form.
    if (!row) {
        if (cmd_usage_of_word(rows, count, text, answer, size))
            return CMD_USAGE;
        cmd_usage_text(rows, count, answer, size);
        return CMD_UNKNOWN;
    }
    cmd_args args;
    // cmd_check has already written the answer for the two failing verdicts.
    switch (cmd_check(rows, count, row, rest, &args, answer, size)) {
    case CMD_ARGS_OK: break;
    case CMD_ARGS_USAGE: return CMD_USAGE;
    case CMD_ARGS_REFUSED: return CMD_REFUSED;
    }
    row->handler({ text, rest, info, &args });
    return CMD_RAN;
}

cmd_outcome cmd_run_family_answered(const cmd_row *rows, int count, const char *text, const dm_frame_info *info,
                                    const char *usage, const char *refusal, cmd_log_fn log)
{
    // Forms longer than 600 bytes are cut by the usage functions.
    char answer[600];
    cmd_outcome outcome = cmd_run_family(rows, count, text, info, answer, sizeof answer);
    if (outcome != CMD_RAN)
        log("%s%s", outcome == CMD_REFUSED ? refusal : usage, answer);
    return outcome;
}

/* ---- usage ---- */

namespace {

/* The length of a text's first word (up to a blank or a tab). */
size_t word_length(const char *text) { return strcspn(text, " \t"); }

/* A row's form: its usage text, or its word without the trailing blank. */
void row_form(const cmd_row &row, const char **form, size_t *n)
{
    // A usage of "" gives a form of length 0, which join_forms skips.
    if (row.usage) {
        *form = row.usage;
        *n = strlen(row.usage);
        return;
    }
    *form = row.word;
    *n = strlen(row.word);
    // Trailing blanks are trimmed: word "steer " shows as "steer".
    while (*n && row.word[*n - 1] == ' ')
        (*n)--;
}

/* Whether an earlier row shows the same form. */
bool form_shown(const cmd_row *rows, int i)
{
    const char *form, *other;
    size_t n, m;
    row_form(rows[i], &form, &n);
    // Each form is compared with the forms of every earlier row, so a duplicate is shown only at
    // its first row.
    for (int k = 0; k < i; k++) {
        row_form(rows[k], &other, &m);
        if (m == n && strncmp(form, other, n) == 0)
            return true;
    }
    return false;
}

/* Appends "sep" (not before the first) and n bytes of text; false once
 * out is full (it holds what fitted). */
bool append(char *out, size_t size, size_t *used, const char *sep, const char *text, size_t n)
{
    // snprintf returns the length it wanted; if that does not fit, used is set to size - 1 so
    // later appends find no room.
    int w = snprintf(out + *used, size - *used, "%s%.*s", *used ? sep : "", (int)n, text);
    if (w < 0 || (size_t)w >= size - *used) {
        *used = size - 1;
        return false;
    }
    *used += (size_t)w;
    return true;
}

/* The forms of the rows (only those of the word's rows when word is
 * given), joined by sep. */
size_t join_forms(const cmd_row *rows, int count, const char *word, size_t word_n, char *out, size_t size)
{
    size_t used = 0;
    for (int i = 0; i < count; i++) {
        // The row's first word must equal the given word in length and bytes, so "net" does not
        // select a "network" row.
        if (word && (word_length(rows[i].word) != word_n || strncmp(rows[i].word, word, word_n) != 0))
            continue;
        const char *form;
        size_t n;
        row_form(rows[i], &form, &n);
        if (n == 0 || form_shown(rows, i))
            continue;
        if (!append(out, size, &used, " | ", form, n))
            break;
    }
    return used;
}

} // namespace

bool cmd_usage_of_word(const cmd_row *rows, int count, const char *text, char *out, size_t size)
{
    if (!size)
        return false;
    out[0] = 0;
    text = text_skip_blanks(text ? text : "");
    size_t n = word_length(text);
    // False for a blank text (first word length 0) or when no row of that word shows a form.
    return n > 0 && join_forms(rows, count, text, n, out, size) > 0;
}

void cmd_usage_text(const cmd_row *rows, int count, char *out, size_t size)
{
    if (!size)
        return;
    out[0] = 0;
    join_forms(rows, count, nullptr, 0, out, size);
}

void cmd_words_text(const cmd_row *rows, int count, char *out, size_t size)
{
    if (!size)
        return;
    out[0] = 0;
    size_t used = 0;
    for (int i = 0; i < count; i++) {
        size_t n = word_length(rows[i].word);
        // A row whose word starts with a blank has a first word of length 0 and is counted as
        // already listed, so it is never written.
        bool listed = n == 0;
        for (int k = 0; k < i && !listed; k++)
            listed = word_length(rows[k].word) == n && strncmp(rows[k].word, rows[i].word, n) == 0;
        if (!listed && !append(out, size, &used, "|", rows[i].word, n))
            return;
    }
}

/* ---- other builds ---- */

bool cmd_other_build_allows(const cmd_row *rows, int count, const cmd_row *row, const char *line)
{
    // With a row found, CMD_ANY_BUILD and CMD_ANY_BUILD_FAMILY both allow the line.
    if (row)
        return row->other_builds != CMD_SUPPORTED_BUILD;
    // Without a row, only family rows count, and the line must begin with the row's full word,
    // trailing blank included.
    for (int i = 0; i < count; i++)
        if (rows[i].other_builds == CMD_ANY_BUILD_FAMILY && strncmp(line, rows[i].word, strlen(rows[i].word)) == 0)
            return true;
    return false;
}

void cmd_other_builds_text(const cmd_row *rows, int count, char *out, size_t size)
{
    if (!size)
        return;
    out[0] = 0;
    size_t used = 0;
    for (int i = 0; i < count; i++) {
        if (rows[i].other_builds == CMD_SUPPORTED_BUILD)
            continue;
        size_t n = word_length(rows[i].word);
        bool listed = false;
        // Duplicates are looked for only among earlier rows that also run on other builds.
        for (int k = 0; k < i && !listed; k++)
            listed = rows[k].other_builds != CMD_SUPPORTED_BUILD && word_length(rows[k].word) == n &&
                     strncmp(rows[k].word, rows[i].word, n) == 0;
        if (listed)
            continue;
        int w = snprintf(out + used, size - used, "%s%.*s", used ? ", " : "", (int)n, rows[i].word);
        if (w < 0 || (size_t)w >= size - used)
            return; // cut: out holds what fitted
        used += (size_t)w;
    }
}
