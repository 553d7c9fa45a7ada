// A row's arguments checked against a line (cmd_args.h).
//
// Index of this file:
//   words     the word at a place, a word among "a|b|c"
//   rules     the rule a refused word is told
//   kinds     each kind's reading of a word
//   parser    cmd_args_check, cmd_args_count
#include "base/cmd_args.h"
#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "base/dm_token.h"
#include "base/plain_text.h"

namespace {

/* ---- words ---- */

/* The length of the word at p: up to a blank or the end, and up to a "+"
 * as well when "+" offsets follow it ("0x140000000+8"). */
size_t word_length(const char *p, bool stop_at_plus)
{
    size_t n = 0;
    while (p[n] && !text_is_blank(p[n]) && !(stop_at_plus && p[n] == '+'))
        n++;
    return n;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

/* The index of the n characters at w among the words "a|b|c", -1 when none. */
int word_index(const char *words, const char *w, size_t n, bool any_case)
{
    if (!words)
        return -1;
    int index = 0;
    for (const char *p = words;; index++) {
        size_t m = strcspn(p, "|");
        bool same = m == n;
        for (size_t i = 0; same && i < n; i++)
            same = any_case ? lower(p[i]) == lower(w[i]) : p[i] == w[i];
        if (same)
            return index;
        if (!p[m])
            return -1;
        p += m + 1;
    }
}

/* ---- rules ---- */

/* A bounded text being written: what does not fit is cut. */
struct text_out {
    char *p;
    size_t size, used;
};

void put(text_out *o, const char *format, ...) __attribute__((format(printf, 2, 3)));
void put(text_out *o, const char *format, ...)
{
    if (o->used + 1 >= o->size)
        return;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(o->p + o->used, o->size - o->used, format, ap);
    va_end(ap);
    if (n > 0)
        o->used = (size_t)n < o->size - o->used ? o->used + (size_t)n : o->size - 1;
}

/* A whole number as digits, any other as %g. */
void put_number(text_out *o, double v)
{
    if (v == floor(v) && fabs(v) < 1e15)
        put(o, "%.0f", v);
    else
        put(o, "%g", v);
}

void put_hex(text_out *o, double v)
{
    put(o, "0x%llX", v >= 18446744073709551615.0 ? ~0ull : (unsigned long long)v);
}

/* "a|b|c" as "a, b or c"; with a value after them (more), as "a, b, c or ". */
void put_words(text_out *o, const char *words, bool more = false)
{
    for (const char *p = words; *p;) {
        size_t m = strcspn(p, "|");
        bool last = !p[m], before_last = !last && !strchr(p + m + 1, '|');
        put(o, "%.*s%s", (int)m, p, last ? (more ? " or " : "") : before_last && !more ? " or " : ", ");
        p += last ? m : m + 1;
    }
}

enum rule_side { RULE_ALL, RULE_BELOW, RULE_ABOVE };

void put_bound(text_out *o, const cmd_arg &a, double v)
{
    if (a.kind == CMD_ARG_HEX)
        put_hex(o, v);
    else
        put_number(o, v);
}

/* The range of a number, as a whole or the side a value left it by. */
void put_range(text_out *o, const cmd_arg &a, rule_side side)
{
    const char *unit = a.unit ? a.unit : "";
    if (a.kind == CMD_ARG_INT && a.max - a.min <= 1) {
        put_number(o, a.min);
        if (a.max > a.min) {
            put(o, " or ");
            put_number(o, a.max);
        }
        put(o, "%s", unit);
        return;
    }
    bool above = a.flags & CMD_ABOVE;
    if (side == RULE_BELOW || (side == RULE_ALL && above)) {
        put(o, above ? "more than " : "at least ");
        put_bound(o, a, a.min);
        if (side == RULE_BELOW) {
            put(o, "%s", unit);
            return;
        }
        put(o, " and at most ");
    } else if (side == RULE_ABOVE || (a.kind == CMD_ARG_HEX && a.min == 0)) {
        put(o, "at most ");
    } else {
        put(o, "from ");
        put_bound(o, a, a.min);
        put(o, " to ");
    }
    put_bound(o, a, a.max);
    put(o, "%s", unit);
}

/* What a word of the argument must be, whole. */
void put_rule(text_out *o, const cmd_arg &a)
{
    if (a.words && a.kind != CMD_ARG_CHOICE)
        put_words(o, a.words, true);
    switch (a.kind) {
    case CMD_ARG_INT:
        put(o, a.max - a.min <= 1 && !a.words ? "" : "a whole number ");
        put_range(o, a, RULE_ALL);
        break;
    case CMD_ARG_FLOAT:
        put(o, "a number ");
        put_range(o, a, RULE_ALL);
        break;
    case CMD_ARG_HEX:
        put(o, "hexadecimal digits, ");
        put_range(o, a, RULE_ALL);
        break;
    case CMD_ARG_CHOICE:
        put_words(o, a.words);
        if (a.flags & CMD_AT_PLAYER)
            put(o, ", with @<player> from 1 to 65535 for another player's");
        break;
    case CMD_ARG_TOKEN:
        put(o, "a name of %s, at most 12 characters",
            a.flags & CMD_ANY_CASE ? "letters, digits and _" : "a-z, 0-9 and _");
        break;
    case CMD_ARG_WORD:
    case CMD_ARG_TEXT:
        put(o, "%sat most ", a.flags & CMD_BARE ? "a file name without \\, / or :, " : "");
        put_number(o, a.max);
        put(o, " characters");
        break;
    case CMD_ARG_OFFSETS:
        put(o, "+ and hexadecimal digits, at most ");
        put_number(o, a.max);
        put(o, " of them");
        break;
    case CMD_ARG_TIME: put(o, "HH:MM from 00:00 to 23:59"); break;
    case CMD_ARG_NONE:
    case CMD_ARG_FAMILY: break;
    }
}

/* "'<word>' refused (<rule>)": the word cut at 60 characters, control
 * bytes shown as '?'; side picks a number's range side, RULE_ALL the whole
 * rule of the kind; note, when given, stands for the rule. */
void refuse(char *why, size_t size, const char *w, size_t n, const cmd_arg &a, rule_side side,
            const char *note = nullptr)
{
    text_out o = { why, size, 0 };
    char shown[64];
    text_clean(shown, sizeof shown, w, n < 60 ? n : 60);
    put(&o, "'%s%s' refused (", shown, n > 60 ? "..." : "");
    if (note)
        put(&o, "%s", note);
    else if (side == RULE_ALL)
        put_rule(&o, a);
    else
        put_range(&o, a, side);
    put(&o, ")");
}

/* ---- kinds ---- */

enum word_fault { WORD_OK, WORD_KIND, WORD_NOT_FINITE, WORD_BELOW, WORD_ABOVE };

/* Whether the n characters at w, with a sign allowed first, are all digits. */
bool all_digits(const char *w, size_t n, bool sign)
{
    size_t i = sign && n && (w[0] == '-' || w[0] == '+') ? 1 : 0;
    if (i == n)
        return false;
    for (; i < n; i++)
        if (!isdigit((unsigned char)w[i]))
            return false;
    return true;
}

word_fault in_range(const cmd_arg &a, double v)
{
    if (v < a.min || ((a.flags & CMD_ABOVE) && v <= a.min))
        return WORD_BELOW;
    return v > a.max ? WORD_ABOVE : WORD_OK;
}

/* "nan", "inf" and "infinity", with a sign or not, in any case. */
bool names_no_finite_number(const char *w, size_t n)
{
    if (n && (w[0] == '-' || w[0] == '+'))
        w++, n--;
    const char *names[] = { "nan", "inf", "infinity" };
    for (const char *name : names)
        if (word_index(name, w, n, true) == 0)
            return true;
    return false;
}

/* Each reader takes one NUL-terminated word of n characters. */

word_fault read_int(const char *w, size_t n, const cmd_arg &a, cmd_value *v)
{
    if (!all_digits(w, n, true))
        return names_no_finite_number(w, n) ? WORD_NOT_FINITE : WORD_KIND;
    errno = 0;
    long long x = strtoll(w, nullptr, 10);
    if (errno == ERANGE) // past 64 bits: past any range
        return w[0] == '-' ? WORD_BELOW : WORD_ABOVE;
    v->integer = x;
    v->number = (double)x;
    return in_range(a, (double)x);
}

word_fault read_float(const char *w, size_t n, const cmd_arg &a, cmd_value *v)
{
    // Decimal digits, a sign, a point and an exponent: never a hexadecimal
    // float, never "nan" or "inf" (strtod takes them all).
    if (names_no_finite_number(w, n))
        return WORD_NOT_FINITE;
    if (strspn(w, "0123456789+-.eE") < n || !strpbrk(w, "0123456789"))
        return WORD_KIND;
    char *end = nullptr;
    double x = strtod(w, &end);
    if (*end)
        return WORD_KIND;
    if (!isfinite(x)) // 1e309
        return WORD_NOT_FINITE;
    v->number = x;
    return in_range(a, x);
}

word_fault read_hex(const char *w, size_t n, const cmd_arg &a, uint64_t *out)
{
    if (n >= 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X'))
        w += 2, n -= 2;
    if (n == 0)
        return WORD_KIND;
    uint64_t x = 0;
    size_t digits = 0;
    for (size_t i = 0; i < n; i++) {
        if (!isxdigit((unsigned char)w[i]))
            return WORD_KIND;
        if (x == 0 && w[i] == '0')
            continue; // leading zeros count for nothing
        if (++digits > 16)
            return WORD_ABOVE; // past 64 bits
        x = x * 16 + (uint64_t)(isdigit((unsigned char)w[i]) ? w[i] - '0' : lower(w[i]) - 'a' + 10);
    }
    *out = x;
    return in_range(a, (double)x);
}

bool read_token(const char *w, size_t n, const cmd_arg &a, uint64_t *out)
{
    char text[DM_TOKEN_TEXT_SIZE];
    if (n == 0 || n >= sizeof text)
        return false;
    for (size_t i = 0; i <= n; i++)
        text[i] = a.flags & CMD_ANY_CASE ? lower(w[i]) : w[i];
    return token_from_text(text, out) && *out != 0;
}

/* A time of day: 1 or 2 digits of hours, then ":" and 0 to 2 of minutes. */
bool read_time(const char *w, size_t n, int64_t *minutes)
{
    size_t h = strspn(w, "0123456789");
    if (h < 1 || h > 2)
        return false;
    int hours = atoi(w), mins = 0;
    if (h < n) {
        size_t m = n - h - 1;
        if (w[h] != ':' || m > 2 || strspn(w + h + 1, "0123456789") != m)
            return false;
        mins = m ? atoi(w + h + 1) : 0;
    }
    if (hours > 23 || mins > 59)
        return false;
    *minutes = hours * 60 + mins;
    return true;
}

/* A choice's word, and with CMD_AT_PLAYER its "@<player>". */
bool read_choice(const char *w, size_t n, const cmd_arg &a, cmd_value *v)
{
    size_t word = n;
    if (a.flags & CMD_AT_PLAYER) {
        const char *at = (const char *)memchr(w, '@', n);
        if (at) {
            word = (size_t)(at - w);
            size_t digits = n - word - 1;
            if (digits < 1 || digits > 5 || !all_digits(at + 1, digits, false))
                return false;
            long id = strtol(at + 1, nullptr, 10);
            if (id < 1 || id > 65535)
                return false;
            v->integer = id;
        }
    }
    v->word = word_index(a.words, w, word, a.flags & CMD_ANY_CASE);
    return v->word >= 0;
}

/* One word (TEXT: the text) of its argument's kind; why is set when it is
 * refused. */
bool read_word(const cmd_arg &a, const char *word, size_t n, cmd_value *v, char *why, size_t size)
{
    if (a.kind != CMD_ARG_CHOICE) {
        v->word = word_index(a.words, word, n, a.flags & CMD_ANY_CASE);
        if (v->word >= 0)
            return true;
    }
    char w[CMD_LINE_MAX + 1];
    if (n >= sizeof w) {
        refuse(why, size, word, n, a, RULE_ALL);
        return false;
    }
    memcpy(w, word, n);
    w[n] = 0;
    bool bare_fault = (a.flags & CMD_BARE) && strpbrk(w, "\\/:");
    word_fault f = WORD_OK;
    switch (a.kind) {
    case CMD_ARG_INT: f = read_int(w, n, a, v); break;
    case CMD_ARG_FLOAT: f = read_float(w, n, a, v); break;
    case CMD_ARG_HEX:
        f = read_hex(w, n, a, &v->bits);
        v->number = (double)v->bits;
        break;
    case CMD_ARG_CHOICE: f = read_choice(w, n, a, v) ? WORD_OK : WORD_KIND; break;
    case CMD_ARG_TOKEN: f = read_token(w, n, a, &v->bits) ? WORD_OK : WORD_KIND; break;
    case CMD_ARG_TIME: f = read_time(w, n, &v->integer) ? WORD_OK : WORD_KIND; break;
    case CMD_ARG_WORD:
    case CMD_ARG_TEXT: f = (double)n > a.max || bare_fault ? WORD_KIND : WORD_OK; break;
    case CMD_ARG_NONE:
    case CMD_ARG_OFFSETS:
    case CMD_ARG_FAMILY: break;
    }
    if (f == WORD_OK)
        return true;
    if (f == WORD_NOT_FINITE)
        refuse(why, size, w, n, a, RULE_ALL, "a finite number");
    else
        refuse(why, size, w, n, a, f == WORD_BELOW ? RULE_BELOW : f == WORD_ABOVE ? RULE_ABOVE : RULE_ALL);
    return false;
}

/* "+hex" offsets from p to the end of the text (blanks between allowed). */
bool read_offsets(const char *p, const cmd_arg &a, cmd_args *out, char *why, size_t size)
{
    static const cmd_arg offset = CMD_HEX64(0);
    for (p = text_skip_blanks(p); *p; p = text_skip_blanks(p)) {
        size_t n = *p == '+' ? 1 + word_length(p + 1, true) : word_length(p, false);
        uint64_t x = 0;
        if (*p != '+' || n == 1) {
            refuse(why, size, p, n ? n : 1, a, RULE_ALL);
            return false;
        }
        word_fault f = read_hex(p + 1, n - 1, offset, &x);
        if (f != WORD_OK) {
            if (f == WORD_ABOVE)
                refuse(why, size, p, n, offset, RULE_ABOVE);
            else
                refuse(why, size, p, n, a, RULE_ALL);
            return false;
        }
        if (out->offset_count >= (int)a.max || out->offset_count >= CMD_OFFSETS_MAX) {
            refuse(why, size, p, n, a, RULE_ALL);
            return false;
        }
        out->offsets[out->offset_count++] = x;
        p += n;
    }
    return true;
}

} // namespace

/* ---- parser ---- */

int cmd_args_count(const cmd_arg *args)
{
    int n = 0;
    while (n < CMD_ARGS_MAX && args[n].kind != CMD_ARG_NONE)
        n++;
    return n;
}

cmd_verdict cmd_args_check(const cmd_arg *args, const char *rest, cmd_args *out, char *why, size_t size)
{
    memset(out, 0, sizeof *out);
    if (size)
        why[0] = 0;
    int count = cmd_args_count(args);
    for (int i = 0; i < CMD_ARGS_MAX; i++) {
        out->v[i].word = -1;
        out->v[i].text = "";
    }
    const char *p = rest ? rest : "";
    if (count && args[0].kind == CMD_ARG_FAMILY)
        return CMD_ARGS_OK;
    size_t used = 0;
    for (int i = 0; i < count; i++) {
        const cmd_arg &a = args[i];
        bool offsets_next = i + 1 < count && args[i + 1].kind == CMD_ARG_OFFSETS;
        p = text_skip_blanks(p);
        if (!*p) {
            if (a.flags & CMD_OPTIONAL)
                continue;
            return CMD_ARGS_USAGE;
        }
        if (a.kind == CMD_ARG_OFFSETS) {
            if (!read_offsets(p, a, out, why, size))
                return CMD_ARGS_REFUSED;
            out->v[i].given = true;
            p += strlen(p);
            continue;
        }
        // An optional word left out before the offsets: the "+" is theirs.
        if (*p == '+' && offsets_next && (a.flags & CMD_OPTIONAL))
            continue;
        size_t n = a.kind == CMD_ARG_TEXT ? strlen(p) : word_length(p, offsets_next);
        while (n && text_is_blank(p[n - 1]))
            n--;
        if (n == 0) // "+8" where a word must stand
            n = word_length(p, false);
        cmd_value *v = &out->v[i];
        if (!read_word(a, p, n, v, why, size))
            return CMD_ARGS_REFUSED;
        if (used + n + 1 > sizeof out->store)
            return CMD_ARGS_USAGE; // a rest longer than any console line
        memcpy(out->store + used, p, n);
        out->store[used + n] = 0;
        v->text = out->store + used;
        v->given = true;
        used += n + 1;
        p += a.kind == CMD_ARG_TEXT ? strlen(p) : n;
    }
    return *text_skip_blanks(p) ? CMD_ARGS_USAGE : CMD_ARGS_OK;
}
