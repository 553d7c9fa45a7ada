/* How a console line is matched against a table of command rows, each row
 * holding its word, how the word is matched, its handler and whether it
 * runs on a game build other than the supported one. One row shape serves
 * the console and every family below one of its rows (the sub-commands of
 * "net", "model", "job", "weather" and the others). Pure logic: the
 * console's own rows, which name every floor's handlers, are the list in
 * core/runtime/console_rows.h; a family's rows are in its subsystem,
 * beside their handlers.
 *
 * Handlers are named cmd_ and the words of the line they take, blanks as
 * underscores: "rvspawn" is cmd_rvspawn, "steer flip" cmd_steer_flip, the
 * "model" family cmd_model and its "model attach" cmd_model_attach. A
 * handler of several rows names the word they share ("watch on" and "watch
 * off": cmd_watch).
 *
 * A row also holds its form for the usage line ("spawn [metres]"), so that
 * a table's usage line is built from its rows and names every word they
 * take, and its arguments (cmd_args.h), which the one parser checks before
 * the handler runs: a handler reads checked values only (cmd_number,
 * cmd_text, ...), and a wrong line is answered by the table's caller with
 * the row's usage line or the refused word, before anything is done.
 *
 * Index
 *   match         cmd_match, cmd_check, cmd_run_family, cmd_run_family_answered
 *   values        cmd_given, cmd_word, cmd_is_value, cmd_number, cmd_bits, cmd_integer, cmd_text
 *   usage         cmd_usage_of_word, cmd_usage_text, cmd_words_text
 *   other builds  cmd_other_build_allows, cmd_other_builds_text
 */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "base/cmd_args.h"

struct dm_frame_info;

enum cmd_kind {
    CMD_EXACT,        /* the whole line equals the word; rest "" */
    CMD_WORD,         /* the word, then a blank or the end; rest from the blank on */
    CMD_WORD_TAB,     /* the word, then a blank, a tab or the end; rest from there on */
    CMD_WORD_DEFAULT, /* the word, then the end (rest null: the default) or a blank (rest after it) */
    CMD_PREFIX,       /* the line begins with the word; rest after it */
    CMD_PREFIX_SPAWNED, /* as CMD_PREFIX, only while the spawned vehicle is in state 2 */
};

/* Whether a row's lines run on a game build other than the supported one
 * (a family's rows leave it out: their console row decides). */
enum cmd_builds {
    CMD_SUPPORTED_BUILD,  /* on the supported build only */
    CMD_ANY_BUILD,        /* on any build */
    CMD_ANY_BUILD_FAMILY, /* on any build, and so does every line that begins
                             with the word and no row takes (it is then an
                             unknown command there as well) */
};

/* What a handler is given: the line its table matched (the console's whole
 * line; a family's text from the sub-command's word on), the rest its row's
 * kind leaves (see cmd_kind), the frame the line runs in (null where the
 * family is not given one) and the row's arguments, checked. */
typedef struct cmd_call {
    const char *line;
    const char *rest;
    const dm_frame_info *info;
    const cmd_args *args;
} cmd_call;
typedef void (*cmd_handler)(const cmd_call &call);

/* usage: the row's form in its table's usage line, arguments included
 * ("model spawn <name> [metres ahead]"); null is the word without its
 * trailing blank, "" leaves the row out (a row another row's form already
 * names, as "collide off" beside "collide on|off"). args: what its form
 * names, in its order (none given: the row takes no arguments). */
typedef struct cmd_row {
    const char *word;
    cmd_kind kind;
    cmd_handler handler;
    const char *usage;
    cmd_arg args[CMD_ARGS_MAX];
    cmd_builds other_builds;
} cmd_row;

/* ---- match ---- */

/* The first of the rows that matches the line (null when none does), with
 * the rest its handler gets (null when none matches). vehicle_spawned: the
 * spawned vehicle is in state 2 (CMD_PREFIX_SPAWNED rows need it). */
const cmd_row *cmd_match(const cmd_row *rows, int count, const char *line, bool vehicle_spawned, const char **rest);

/* The row's arguments in the rest: CMD_ARGS_OK, or the answer a wrong line
 * gets, after the prefix its table's caller logs: the forms of the row's
 * word for CMD_ARGS_USAGE, "<word> '<word given>' refused (<rule>)" for
 * CMD_ARGS_REFUSED (the row's first word). */
cmd_verdict cmd_check(const cmd_row *rows, int count, const cmd_row *row, const char *rest, cmd_args *args,
                      char *answer, size_t size);

/* What a family's text came to. */
enum cmd_outcome {
    CMD_RAN,     /* a row took it and its handler ran */
    CMD_UNKNOWN, /* its first word is no row's: answer holds every form (cmd_usage_text) */
    CMD_USAGE,   /* a row's word without what it takes: answer holds that word's forms */
    CMD_REFUSED, /* answer holds "<word> '<word given>' refused (<rule>)" */
};

/* A family's sub-command: the first of its rows that matches the text
 * (leading blanks skipped, text_skip_blanks), its arguments checked
 * (cmd_check), runs with that text as its line; any other outcome leaves
 * the answer to log after the family's own prefix in answer. */
cmd_outcome cmd_run_family(const cmd_row *rows, int count, const char *text, const dm_frame_info *info, char *answer,
                           size_t size);

/* cmd_run_family, and a text no row ran answered through the family's log
 * in one line: usage and the forms, or refusal and the refused word (as
 * "[core] clock: usage " and "[core] clock "). */
typedef void (*cmd_log_fn)(const char *format, ...);
cmd_outcome cmd_run_family_answered(const cmd_row *rows, int count, const char *text, const dm_frame_info *info,
                                    const char *usage, const char *refusal, cmd_log_fn log);

/* ---- values ---- */

/* A handler's checked argument i (cmd_value): whether the line gave it,
 * which of the argument's words it was (-1: none, or not given), and its
 * value, or the fallback when it was not given or was one of its words. */
inline bool cmd_given(const cmd_call &c, int i) { return c.args && c.args->v[i].given; }
inline int cmd_word(const cmd_call &c, int i) { return cmd_given(c, i) ? c.args->v[i].word : -1; }
inline bool cmd_is_value(const cmd_call &c, int i) { return cmd_given(c, i) && c.args->v[i].word < 0; }
inline double cmd_number(const cmd_call &c, int i, double fallback)
{
    return cmd_is_value(c, i) ? c.args->v[i].number : fallback;
}
inline uint64_t cmd_bits(const cmd_call &c, int i, uint64_t fallback)
{
    return cmd_is_value(c, i) ? c.args->v[i].bits : fallback;
}
/* INT and TIME: the value; a CHOICE with CMD_AT_PLAYER: the player after
 * "@" (the fallback without one). */
inline int64_t cmd_integer(const cmd_call &c, int i, int64_t fallback)
{
    return cmd_is_value(c, i) || (cmd_given(c, i) && c.args->v[i].integer) ? c.args->v[i].integer : fallback;
}
/* The word or text as written; "" when not given. */
inline const char *cmd_text(const cmd_call &c, int i) { return cmd_given(c, i) ? c.args->v[i].text : ""; }

/* ---- usage ---- */

/* The forms of the rows whose word begins with the text's first word (its
 * leading blanks skipped), each once, joined by " | " (cut to size); false
 * when no row shows a form for that word. A line no row takes answers with
 * these when its first word is a row's: the command is known, its
 * arguments are not. */
bool cmd_usage_of_word(const cmd_row *rows, int count, const char *text, char *out, size_t size);

/* The forms of every row, each once, joined by " | " (cut to size). */
void cmd_usage_text(const cmd_row *rows, int count, char *out, size_t size);

/* The first word of every row, each once, joined by "|" (cut to size). */
void cmd_words_text(const cmd_row *rows, int count, char *out, size_t size);

/* ---- other builds ---- */

/* Whether a line runs on a game build other than the supported one: its
 * row's setting (row: what cmd_match found for it), or, when no row took
 * it, whether it begins with the word of a CMD_ANY_BUILD_FAMILY row. */
bool cmd_other_build_allows(const cmd_row *rows, int count, const cmd_row *row, const char *line);

/* What runs there, for the refusal: the first word of each row that runs on
 * any build, once, in the rows' order, joined by ", " (cut to size). */
void cmd_other_builds_text(const cmd_row *rows, int count, char *out, size_t size);
