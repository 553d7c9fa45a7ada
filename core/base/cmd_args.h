/* A command row's arguments, as the row declares them, and the one parser
 * that checks a line's rest against them before the row's handler runs:
 * how many there are, which may be left out, and each one's kind (a number
 * with its range, a hexadecimal word, a choice of words, a name token, a
 * word or a text to the end of the line, "+" offsets, a time of day). A
 * line is taken whole or not at all: a missing or an extra word answers
 * with the row's usage line, a word of the wrong kind, out of its range,
 * not finite or too long for its kind with "'<word>' refused (<rule>)",
 * and the handler never runs. The handler then reads checked values only.
 * Pure logic: no log, no game.
 *
 * A row's list is CMD_ARGS(...) of the makers below, in the line's order,
 * held in an array of CMD_ARGS_MAX; the optional ones come last, and one
 * that takes the rest of the line (a text, offsets) comes last of all.
 * Words are matched as written (commands are case-sensitive) unless
 * CMD_ANY_CASE is given.
 *
 * Index
 *   kinds     cmd_arg_kind, the flags, cmd_arg and its makers
 *   values    cmd_value, cmd_args
 *   parser    cmd_args_check, cmd_args_count
 */
#pragma once
#include <stddef.h>
#include <stdint.h>

/* ---- kinds ---- */

#define CMD_ARGS_MAX 8       /* arguments of one row */
#define CMD_OFFSETS_MAX 32   /* "+offset" words of one line */
/* The longest console line, in characters: room for a command with a file
 * name of 259 characters (a full Windows path) and its arguments; cmd.txt
 * refuses a longer line whole. */
#define CMD_LINE_MAX 511

enum cmd_arg_kind {
    CMD_ARG_NONE,     /* the end of the list */
    CMD_ARG_INT,      /* a decimal whole number within [min, max] */
    CMD_ARG_FLOAT,    /* a finite decimal number within [min, max] */
    CMD_ARG_HEX,      /* hexadecimal digits ("0x" allowed) within [min, max]; 16 digits at most */
    CMD_ARG_CHOICE,   /* one of the words ("on|off") */
    CMD_ARG_TOKEN,    /* a game name token: 1 to 12 of a-z, 0-9 and _ */
    CMD_ARG_WORD,     /* one word of at most max characters */
    CMD_ARG_TEXT,     /* the rest of the line, blanks inside kept, at most max characters */
    CMD_ARG_OFFSETS,  /* "+hex" offsets to the end of the line, at most max of them */
    CMD_ARG_TIME,     /* a time of day: H, H:, H:M (hours 0-23, minutes 0-59) */
    CMD_ARG_FAMILY,   /* the rest is a sub-command of a family, checked by the family's rows */
};

enum cmd_arg_flags {
    CMD_OPTIONAL = 1,  /* may be left out (then every argument after it may be too) */
    CMD_ABOVE = 2,     /* a number must be more than min, not min itself */
    CMD_ANY_CASE = 4,  /* CHOICE and TOKEN words in any case */
    CMD_BARE = 8,      /* WORD and TEXT: a file name without "\", "/" or ":" */
    CMD_AT_PLAYER = 16 /* CHOICE: the word may go on with "@" and a player id 1..65535 */
};

/* One argument. words: CHOICE's words; for the other kinds, words taken in
 * place of the value ("last" for a prop id, "off" for a file name). unit:
 * what a number's rule ends with (" m"). */
typedef struct cmd_arg {
    cmd_arg_kind kind;
    unsigned flags;
    double min, max; /* INT, FLOAT, HEX: the range; TOKEN, WORD, TEXT: max characters; OFFSETS: max of them */
    const char *words;
    const char *unit;
} cmd_arg;

/* The makers, one per kind, each with its flags (CMD_OPTIONAL and the
 * others above); words: words taken in its place, or nullptr. */
#define CMD_ARGS(...) { __VA_ARGS__ }
#define CMD_INT(flags, min, max, words) { CMD_ARG_INT, (flags), (double)(min), (double)(max), (words), nullptr }
#define CMD_FLOAT(flags, min, max, unit) { CMD_ARG_FLOAT, (flags), (min), (max), nullptr, (unit) }
#define CMD_HEX(flags, min, max, words) { CMD_ARG_HEX, (flags), (double)(min), (double)(max), (words), nullptr }
#define CMD_HEX32(flags) CMD_HEX((flags), 0, 0xFFFFFFFFull, nullptr)
#define CMD_HEX64(flags) CMD_HEX((flags), 0, 18446744073709551615.0, nullptr)
#define CMD_CHOICE(flags, words) { CMD_ARG_CHOICE, (flags), 0, 0, (words), nullptr }
#define CMD_ONOFF(flags) CMD_CHOICE((flags), "on|off")
#define CMD_TOKEN(flags, words) { CMD_ARG_TOKEN, (flags), 1, 12, (words), nullptr }
#define CMD_NAME(flags, max) { CMD_ARG_WORD, (flags), 1, (max), nullptr, nullptr }
#define CMD_TEXT(flags, max, words) { CMD_ARG_TEXT, (flags), 1, (max), (words), nullptr }
#define CMD_OFFSETS(max) { CMD_ARG_OFFSETS, CMD_OPTIONAL, 0, (max), nullptr, nullptr }
#define CMD_TIME() { CMD_ARG_TIME, 0, 0, 0, nullptr, nullptr }
#define CMD_FAMILY() { CMD_ARG_FAMILY, 0, 0, 0, nullptr, nullptr }

/* ---- values ---- */

/* One argument as the line gave it. */
typedef struct cmd_value {
    bool given;
    int word;         /* the index of the word in the argument's words it was, else -1 */
    int64_t integer;  /* INT; TIME: minutes of the day; CHOICE with CMD_AT_PLAYER: the player (0: none) */
    double number;    /* INT and FLOAT */
    uint64_t bits;    /* HEX; TOKEN: the token */
    const char *text; /* the word (TEXT: the text) as written; "" when not given */
} cmd_value;

/* The checked arguments of one line: v[i] for the row's i-th argument, the
 * "+" offsets of an OFFSETS argument, and the store of the texts. */
typedef struct cmd_args {
    cmd_value v[CMD_ARGS_MAX];
    int offset_count;
    uint64_t offsets[CMD_OFFSETS_MAX];
    char store[CMD_LINE_MAX + 1 + CMD_ARGS_MAX];
} cmd_args;

/* ---- parser ---- */

enum cmd_verdict {
    CMD_ARGS_OK,      /* every argument checked: the handler may run */
    CMD_ARGS_USAGE,   /* missing or extra words: the row's usage line */
    CMD_ARGS_REFUSED, /* a word refused: why holds "'<word>' refused (<rule>)" */
};

/* Checks rest (null: nothing after the row's word) against the row's
 * arguments (CMD_ARGS_MAX of them, the list ending at the first
 * CMD_ARG_NONE) and fills out. A CMD_ARG_FAMILY list takes any rest. why
 * is "" unless the verdict is CMD_ARGS_REFUSED (cut to size). */
cmd_verdict cmd_args_check(const cmd_arg *args, const char *rest, cmd_args *out, char *why, size_t size);

/* The number of arguments in the row's list. */
int cmd_args_count(const cmd_arg *args);
