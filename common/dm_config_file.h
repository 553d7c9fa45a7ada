/* A player's text file (config.ini, cmd.txt, favorites.txt, models.txt, a
 * spawn list, imgui.ini) as every reader takes it: the file's bytes read
 * whole (never in text mode, where a 0x1A byte ends the read and line ends
 * are rewritten), turned into UTF-8 text, and split into lines. Pure (no
 * windows.h): the plug-in, the core and the native unit tests share it; the
 * ANSI code page's conversion is handed in by the Windows side
 * (dm_player_file.h, which reads a file by its path).
 *
 * Index:
 *   the text        config_file, config_encoding, config_ansi_fn
 *   decoding        config_file_decode, config_file_decode_with,
 *                   config_file_free: the bytes of a file as UTF-8 text
 *   a file by path  config_file_read_bytes
 *   lines           config_text_line, config_line_text_len,
 *                   config_line_trimmed_len, config_text_trimmed_line,
 *                   config_file_whole_len, config_line_has_nul,
 *                   config_file_next: the lines of a text and of a file
 *   NUL lines       config_nul_lines, config_nul_count, config_nul_text,
 *                   config_nul_say: the lines of a read counted, a line
 *                   with a NUL byte skipped whole and said
 *   list files      config_list_kind, config_list_next: the line rule of
 *                   cmd.txt, favorites.txt, models.txt and spawn lists
 *                   (comments, blanks, a lone 0x1A)
 *   ANSI lines      config_file_ansi_lines, config_file_line_ansi: the
 *                   lines that are not UTF-8, converted
 *
 * Encodings: a UTF-8 byte-order mark is skipped (the writer puts it back);
 * UTF-16 with its byte-order mark (little- or big-endian, as a Windows shell
 * writes text) is converted whole to UTF-8, and so is UTF-16 without one,
 * which shows itself by its 0 bytes (UTF-8 and ANSI text hold none): every
 * character below U+0100 (a line end, a blank, "=", a digit) is a unit with
 * one byte 0 and the other not, the 0 second (little-endian) or first
 * (big-endian). A line of any other bytes that is not UTF-8 is text of the
 * system's ANSI code page (an editor's "ANSI"), converted to UTF-8 when a
 * converter is given; without one its bytes are taken as they are.
 *
 * Line ends: LF, CR LF and CR alone (as an old Mac editor writes) each end a
 * line. A 0x1A byte is a byte like any other (a list file skips a line of
 * nothing else); a line holding a NUL byte is skipped whole by every
 * reader, and said. */
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "dm_api.h"
#include "dm_config_line.h"
#include "dm_file_stream.h"
#include "dm_utf8.h"

/* ---- the text ---- */

/* More of a file than this is not read (its first bytes are). */
#define CONFIG_FILE_MAX (1u << 20)

enum config_encoding {
    CONFIG_UTF8,     /* no byte-order mark */
    CONFIG_UTF8_BOM, /* EF BB BF, skipped */
    CONFIG_UTF16LE,  /* FF FE, or no mark and its 0 bytes so; converted */
    CONFIG_UTF16BE,  /* FE FF, or no mark and its 0 bytes so; converted */
};

/* The lines converted from the ANSI code page whose starts are kept (more
 * are counted). */
#define CONFIG_ANSI_KEPT 16

/* One line's n bytes (not UTF-8) of the ANSI code page as UTF-8 into out
 * (room bytes, 3 * n + 1 always do, NUL-terminated); the byte count, or -1. */
typedef long (*config_ansi_fn)(const char *line, size_t n, char *out, size_t room);

/* A file's text: UTF-8 bytes (NUL bytes of the file kept), NUL-terminated
 * at len; text is malloc'd (config_file_free). */
typedef struct config_file {
    char *text;
    size_t len;
    int encoding;   /* config_encoding */
    bool cut;       /* the file is longer than CONFIG_FILE_MAX */
    int ansi_lines; /* lines converted from the ANSI code page */
    size_t ansi_at[CONFIG_ANSI_KEPT]; /* the first ones' starts in text */
} config_file;

static inline const char *config_encoding_name(int encoding)
{
    return encoding == CONFIG_UTF16LE ? "UTF-16 LE" : encoding == CONFIG_UTF16BE ? "UTF-16 BE" : "UTF-8";
}

/* ---- decoding ---- */

/* Whether the n bytes, without a mark, are UTF-16 of the given order: its
 * units with one byte 0 and the other not lean that way (the 0 second for
 * little-endian, first for big-endian), more of them than the other way and
 * at least a quarter of all its units (a stray NUL in UTF-8 text is none);
 * after an odd count of bytes, two of them at least. */
static inline bool config_utf16_unmarked(const uint8_t *bytes, size_t n, bool big)
{
    size_t units = n / 2, ours = 0, theirs = 0;
    for (size_t i = 0; i + 1 < n; i += 2) {
        uint8_t a = bytes[i], b = bytes[i + 1];
        if ((a != 0) != (b != 0))
            ((b == 0) != big ? ours : theirs)++;
    }
    return ours > theirs && 4 * ours >= units && (n % 2 == 0 || ours >= 2);
}

static inline bool config_file_ansi_lines(config_file *f, config_ansi_fn ansi);

/* The n bytes of a file as text into out, the lines in the ANSI code page
 * converted by ansi when it is given; false (out empty) without memory. */
static inline bool config_file_decode_with(const uint8_t *bytes, size_t n, config_ansi_fn ansi, config_file *out)
{
    memset(out, 0, sizeof *out);
    size_t skip = 0;
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        out->encoding = CONFIG_UTF8_BOM, skip = 3;
    else if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        out->encoding = CONFIG_UTF16LE, skip = 2;
    else if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        out->encoding = CONFIG_UTF16BE, skip = 2;
    else if (config_utf16_unmarked(bytes, n, false))
        out->encoding = CONFIG_UTF16LE;
    else if (config_utf16_unmarked(bytes, n, true))
        out->encoding = CONFIG_UTF16BE;
    bytes += skip;
    n -= skip;
    bool utf16 = out->encoding == CONFIG_UTF16LE || out->encoding == CONFIG_UTF16BE;
    size_t size = utf16 ? 3 * (n + 1) / 2 + 1 : n + 1;
    out->text = (char *)malloc(size);
    if (!out->text)
        return false;
    if (utf16) {
        long k = dm_utf8_from_utf16_bytes(bytes, n, out->encoding == CONFIG_UTF16BE, out->text, size);
        out->len = k < 0 ? 0 : (size_t)k;
    } else {
        if (n)
            memcpy(out->text, bytes, n);
        out->text[n] = 0;
        out->len = n;
        if (ansi && !config_file_ansi_lines(out, ansi)) {
            free(out->text);
            memset(out, 0, sizeof *out);
            return false;
        }
    }
    return true;
}

/* The n bytes of a file as text into out, every byte of a line that is not
 * UTF-8 taken as it is; false (out empty) without memory. */
static inline bool config_file_decode(const uint8_t *bytes, size_t n, config_file *out)
{
    return config_file_decode_with(bytes, n, nullptr, out);
}

static inline void config_file_free(config_file *f)
{
    free(f->text);
    f->text = nullptr;
    f->len = 0;
}

/* ---- a file by path ---- */

/* Reads the file at path (UTF-8) as text, at most its first max bytes
 * (cut set when it is longer), the lines in the ANSI code page converted by
 * ansi when it is given. False when it cannot be opened or read (out empty;
 * free it all the same). */
static inline bool config_file_read_bytes(const char *path, size_t max, config_ansi_fn ansi, config_file *out)
{
    memset(out, 0, sizeof *out);
    FILE *f = dm_file_open(path, "rb");
    if (!f)
        return false;
    // Room for the file as its size says (one byte more shows a longer one).
    long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
    size_t room = size >= 0 && (unsigned long)size < max ? (size_t)size + 1 : max + 1;
    uint8_t *bytes = fseek(f, 0, SEEK_SET) == 0 ? (uint8_t *)malloc(room) : nullptr;
    size_t n = bytes ? fread(bytes, 1, room, f) : 0;
    bool ok = bytes && !ferror(f);
    fclose(f);
    bool cut = n > max;
    if (ok)
        ok = config_file_decode_with(bytes, cut ? max : n, ansi, out);
    out->cut = cut;
    free(bytes);
    return ok;
}

/* ---- lines ---- */

/* The line at *pos of the len bytes of text (advanced past it): its bytes
 * from *start, *n of them with the line end that ends it (LF, CR LF or CR;
 * the last line may have none). False at the end. A NUL byte ends no line. */
static inline bool config_text_line(const char *text, size_t len, size_t *pos, const char **start, size_t *n)
{
    if (*pos >= len)
        return false;
    const char *p = text + *pos;
    size_t rest = len - *pos, k = 0;
    while (k < rest && p[k] != '\n' && p[k] != '\r')
        k++;
    if (k < rest)
        k += p[k] == '\r' && k + 1 < rest && p[k + 1] == '\n' ? 2 : 1;
    *start = p;
    *n = k;
    *pos += k;
    return true;
}

/* The length of a line of config_text_line without its line end. */
static inline size_t config_line_text_len(const char *line, size_t n)
{
    if (n > 0 && line[n - 1] == '\n')
        n--;
    if (n > 0 && line[n - 1] == '\r')
        n--;
    return n;
}

/* The length of a line of config_text_line without its line end and the
 * blanks and tabs at its end (cmd.exe's echo leaves one there). */
static inline size_t config_line_trimmed_len(const char *line, size_t n)
{
    n = config_line_text_len(line, n);
    while (n > 0 && config_is_blank(line[n - 1]))
        n--;
    return n;
}

/* The next line's text without its line end and without the blanks and
 * tabs at both ends (*start, *n), as a command line is taken. False at the
 * end. */
static inline bool config_text_trimmed_line(const char *text, size_t len, size_t *pos, const char **start, size_t *n)
{
    const char *p;
    size_t k;
    if (!config_text_line(text, len, pos, &p, &k))
        return false;
    k = config_line_trimmed_len(p, k);
    while (k > 0 && config_is_blank(*p))
        p++, k--;
    *start = p;
    *n = k;
    return true;
}

/* The length of f's text up to the end of its last whole line: all of it,
 * unless the file was cut, when the line the cut falls in is left out. */
static inline size_t config_file_whole_len(const config_file *f)
{
    size_t n = f->len;
    if (f->cut)
        while (n > 0 && f->text[n - 1] != '\n' && f->text[n - 1] != '\r')
            n--;
    return n;
}

/* Whether the n bytes of a line hold a NUL byte: no reader takes such a
 * line (it is skipped whole, and said). */
static inline bool config_line_has_nul(const char *line, size_t n) { return n > 0 && memchr(line, 0, n) != nullptr; }

/* The next line as a C string into buf: its first size - 1 bytes, the rest
 * of a longer line left off. *nul is set when the line holds a NUL byte: no
 * reader takes it as a setting, and buf then holds its bytes with each NUL
 * byte as '?' (to say it). False at the end. */
static inline bool config_file_next(const config_file *f, size_t *pos, char *buf, size_t size, bool *nul)
{
    const char *p;
    size_t n;
    if (!config_text_line(f->text, f->len, pos, &p, &n))
        return false;
    size_t k = n < size - 1 ? n : size - 1;
    memcpy(buf, p, k);
    buf[k] = 0;
    *nul = config_line_has_nul(p, n);
    for (size_t i = 0; *nul && i < k; i++)
        if (!buf[i])
            buf[i] = '?';
    return true;
}

/* ---- NUL lines ---- */

/* The lines of one read of a file, counted, and those of them that held a
 * NUL byte: every reader skips such a line whole and says it in one line,
 * the first of them shown. */
typedef struct config_nul_lines {
    int lines;      /* the lines counted: the number of the last, from 1 */
    int count;      /* of them, the lines noted */
    int first;      /* the first noted one's number */
    char shown[64]; /* its start, as config_line_shown gives it */
} config_nul_lines;

/* Counts the next line of the file (n bytes, its line end no part of what
 * is shown), noted when nul: it held a NUL byte and was skipped for it. */
static inline void config_nul_count(config_nul_lines *s, bool nul, const char *line, size_t n)
{
    s->lines++;
    if (nul && s->count++ == 0) {
        s->first = s->lines;
        config_line_shown(s->shown, sizeof s->shown, line, config_line_text_len(line, n));
    }
}

/* "<file> line N holds a NUL byte; skipped: '<its start>'", with " (K such
 * lines in all)" when there were more, into out; its length, or -1 when
 * there was none or it does not fit. */
static inline int config_nul_text(const config_nul_lines *s, const char *file, char *out, size_t size)
{
    if (s->count == 0)
        return -1;
    int n = snprintf(out, size, "%s line %d holds a NUL byte; skipped: '%s'", file, s->first, s->shown);
    if (n >= 0 && (size_t)n < size && s->count > 1)
        n += snprintf(out + n, size - (size_t)n, " (%d such lines in all)", s->count);
    return n >= 0 && (size_t)n < size ? n : -1;
}

/* Says config_nul_text in a line of the log (core_log, host_log, ...)
 * after the prefix ("[core] config: "), when a line was noted; room for a
 * file named by its full path. */
static inline void config_nul_say(const config_nul_lines *s, const char *file, dm_log_fn log, const char *prefix)
{
    char said[DM_PATH_MAX + 160];
    if (config_nul_text(s, file, said, sizeof said) > 0)
        log("%s%s", prefix, said);
}

/* ---- list files ---- */

/* How every list file a player writes (cmd.txt, favorites.txt, models.txt,
 * a spawn list) takes a line, once its line end and the blanks and tabs at
 * both its ends are dropped (config.ini's lines are dm_config_line.h's): */
enum config_list_kind {
    CONFIG_LIST_ENTRY, /* a line the file's own format reads */
    CONFIG_LIST_SKIP,  /* an empty line, a comment (its first character "#"),
                          or a lone 0x1A byte (the end mark old DOS tools
                          leave): skipped, nothing said */
    CONFIG_LIST_NUL,   /* a line holding a NUL byte: skipped whole, and said */
};

/* The kind of the n bytes of a line (its line end and blanks at its ends
 * may be there: they are no part of it). */
static inline int config_list_kind(const char *line, size_t n)
{
    n = config_line_trimmed_len(line, n);
    while (n > 0 && config_is_blank(*line))
        line++, n--;
    if (n == 0 || line[0] == '#' || (n == 1 && line[0] == '\x1A'))
        return CONFIG_LIST_SKIP;
    return config_line_has_nul(line, n) ? CONFIG_LIST_NUL : CONFIG_LIST_ENTRY;
}

/* The next line of a list file's len bytes of text at *pos (advanced past
 * it): its text without the line end and the blanks and tabs at both ends
 * (*start, *n) and its kind (config_list_kind); the line is counted in
 * *nuls, and noted there when it holds a NUL byte (nuls may be null). A
 * 0x1A byte that ends the text is the end mark too (copy /a puts it right
 * after a last line without its end): no part of that line. False at the
 * end. */
static inline bool config_list_next(const char *text, size_t len, size_t *pos, config_nul_lines *nuls,
                                    const char **start, size_t *n, int *kind)
{
    if (!config_text_trimmed_line(text, len, pos, start, n))
        return false;
    if (*pos >= len && *n > 1 && (*start)[*n - 1] == '\x1A')
        *n = config_line_trimmed_len(*start, *n - 1);
    *kind = config_list_kind(*start, *n);
    if (nuls)
        config_nul_count(nuls, *kind == CONFIG_LIST_NUL, *start, *n);
    return true;
}

/* ---- ANSI lines ---- */

/* The lines of f's text that are not UTF-8 converted by ansi, each line end
 * kept; their starts kept in ansi_at. False without memory (f as it was). */
static inline bool config_file_ansi_lines(config_file *f, config_ansi_fn ansi)
{
    size_t pos = 0, n;
    const char *line;
    bool any = false;
    while (!any && config_text_line(f->text, f->len, &pos, &line, &n))
        any = !dm_utf8_valid_n(line, n);
    if (!any)
        return true;
    size_t room = 3 * f->len + 1;
    char *out = (char *)malloc(room);
    if (!out)
        return false;
    size_t len = 0;
    pos = 0;
    while (config_text_line(f->text, f->len, &pos, &line, &n)) {
        if (dm_utf8_valid_n(line, n)) {
            memcpy(out + len, line, n);
            len += n;
            continue;
        }
        size_t text = config_line_text_len(line, n);
        long k = ansi(line, text, out + len, room - len);
        if (k < 0) { // kept as it is: what cannot be converted is not lost
            memcpy(out + len, line, text);
            k = (long)text;
        } else {
            if (f->ansi_lines < CONFIG_ANSI_KEPT)
                f->ansi_at[f->ansi_lines] = len;
            f->ansi_lines++;
        }
        len += (size_t)k;
        memcpy(out + len, line + text, n - text);
        len += n - text;
    }
    out[len] = 0;
    free(f->text);
    f->text = out;
    f->len = len;
    return true;
}

/* Whether the line that starts at pos of f's text was converted from the
 * ANSI code page (of the first CONFIG_ANSI_KEPT converted). */
static inline bool config_file_line_ansi(const config_file *f, size_t pos)
{
    for (int i = 0; i < f->ansi_lines && i < CONFIG_ANSI_KEPT; i++)
        if (f->ansi_at[i] == pos)
            return true;
    return false;
}
