// favorites.txt as text: the favourites it holds, and the edits of the
// server browser made to the text itself, so that an edit changes only the
// line of the favourite it edits. Comments, lines that hold no favourite,
// favourites beyond the 48 kept and the file's own line ends all stay as the
// player wrote them. Pure: the worker reads and writes the file
// (servers_list.cpp).
//
// Index of this file:
//   lines
//   reading
//   editing
//
// The text, as read (UTF-8, as the shared reader of a player's file gives
// it, dm_config_file.h):
// - A UTF-8 byte-order mark at the start is no part of the first line (it
//   stays where it is when the text is edited).
// - Lines end at LF, CR LF or CR alone; a line's end is no part of it. A
//   line of more than 159 characters holds no favourite (its rest never
//   reads as a line of its own).
// - A line is taken as every list file's (dm_config_file.h): one whose
//   first non-blank character is "#", an empty one and a lone 0x1A byte
//   are skipped, and one holding a NUL byte holds no favourite (the reader
//   says it). Otherwise its first word is the host (a valid host,
//   servers_host_ok) and a following number, when there is one, the port
//   (1 to 65535; 42870 when missing); a port that is not such a number
//   makes the line hold no favourite, words after a blank are ignored.
// - The first 48 servers are kept, in file order. A server may be listed
//   more than once (the host without regard to case): it is one favourite,
//   and counts once toward the 48.
#include <stdio.h>
#include <string.h>
#include "dm_config_file.h"
#include "base/plain_text.h"
#include "online/servers.h"

namespace {

const char FAVORITES_HEADER[] = "# drovemark favourite servers: host port (edited by the in-game server browser)";
const size_t FAVORITE_LINE_MAX = 159;

/* ---- lines ---- */

// One line of the text: [start, start + length) without its line end; next
// is where the following line starts.
struct text_line {
    size_t start, length, next;
};

// Where the first line starts: after a UTF-8 byte-order mark.
size_t first_line(const char *text, size_t size)
{
    return size >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

bool next_line(const char *text, size_t size, size_t at, text_line *out)
{
    size_t pos = at, n;
    const char *line;
    if (!config_text_line(text, size, &pos, &line, &n))
        return false;
    out->start = at;
    out->length = config_line_text_len(line, n);
    out->next = pos;
    return true;
}

// "host [port]" of a line a list file takes (neither empty nor a comment:
// line_favorite); false when the line holds no favourite.
bool favorite_line(const char *line, favorite_server *out)
{
    const char *p = text_skip_blanks(line);
    size_t n = strcspn(p, " \t");
    if (n >= sizeof out->host)
        return false;
    memcpy(out->host, p, n);
    out->host[n] = 0;
    if (!servers_host_ok(out->host))
        return false;
    p = text_skip_blanks(p + n);
    if (!*p) {
        out->port = CONFIG_DEFAULT_PORT;
        return true;
    }
    unsigned long port = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if ((port = port * 10 + (unsigned long)(*p - '0')) > 65535)
            return false;
    if ((*p && *p != ' ' && *p != '\t') || port < 1)
        return false;
    out->port = (uint16_t)port;
    return true;
}

// The favourite a line of the text holds; false when it holds none: a line
// a list file skips (dm_config_file.h: empty, a comment, a lone 0x1A) or
// one holding a NUL byte (*nul set, when given).
bool line_favorite(const char *text, const text_line &l, favorite_server *out, bool *nul = nullptr)
{
    char line[FAVORITE_LINE_MAX + 1];
    int kind = config_list_kind(text + l.start, l.length);
    if (nul)
        *nul = kind == CONFIG_LIST_NUL;
    if (kind != CONFIG_LIST_ENTRY || l.length > FAVORITE_LINE_MAX)
        return false;
    memcpy(line, text + l.start, l.length);
    line[l.length] = 0;
    return favorite_line(line, out);
}

bool same_server(const favorite_server &f, const char *host, uint16_t port)
{
    return f.port == port && strcasecmp(f.host, host) == 0;
}

// Whether the server is among the first n favourites.
bool listed(const favorite_server *list, int n, const favorite_server &f)
{
    for (int i = 0; i < n; i++)
        if (same_server(list[i], f.host, f.port))
            return true;
    return false;
}

} // namespace

/* ---- reading ---- */

int servers_favorites_parse(const char *text, size_t size, favorite_server *out, int capacity, config_nul_lines *nuls)
{
    int n = 0;
    text_line l;
    bool nul;
    for (size_t at = first_line(text, size); n < capacity && next_line(text, size, at, &l); at = l.next) {
        if (line_favorite(text, l, &out[n], &nul) && !listed(out, n, out[n]))
            n++;
        if (nuls)
            config_nul_count(nuls, nul, text + l.start, l.length);
    }
    return n;
}

/* ---- editing ---- */

size_t servers_favorites_apply(char *text, size_t size, size_t room, const favorite_edit *edit, bool *full)
{
    if (full)
        *full = false;
    // The kept favourites: how many servers, and whether the edited one is one.
    size_t start = first_line(text, size);
    favorite_server kept_list[SERVERS_MAX];
    int kept = servers_favorites_parse(text, size, kept_list, SERVERS_MAX);
    bool found = false;
    for (int i = 0; i < kept; i++)
        found = found || same_server(kept_list[i], edit->host, edit->port);
    text_line l;
    favorite_server f;
    if (edit->op == FAVORITE_REMOVE) {
        if (!found)
            return size;
        // Every line of it goes, beyond the 48 kept too: a line left behind
        // would bring it back. The lines that stay move up in place.
        size_t w = start;
        for (size_t at = start; next_line(text, size, at, &l); at = l.next) {
            if (line_favorite(text, l, &f) && same_server(f, edit->host, edit->port))
                continue;
            memmove(text + w, text + l.start, l.next - l.start);
            w += l.next - l.start;
        }
        return w;
    }
    if (found || !servers_host_ok(edit->host) || edit->port == 0)
        return size;
    if (kept >= SERVERS_MAX) {
        if (full)
            *full = true;
        return size;
    }
    // The line end the file's first line has (CR LF for a new file).
    const char *eol = "\r\n";
    if (next_line(text, size, start, &l) && l.next > l.start + l.length) {
        const char *end = text + l.start + l.length;
        eol = end[0] == '\n' ? "\n" : l.next - (l.start + l.length) == 2 ? "\r\n" : "\r";
    }
    char add[2 * sizeof FAVORITES_HEADER + SERVERS_HOST_MAX + 16];
    int n = 0;
    if (size == start)
        n = snprintf(add, sizeof add, "%s%s", FAVORITES_HEADER, eol);
    else if (text[size - 1] != '\n' && text[size - 1] != '\r')
        n = snprintf(add, sizeof add, "%s", eol); // the last line ends before one is added
    n += snprintf(add + n, sizeof add - (size_t)n, "%s %u%s", edit->host, (unsigned)edit->port, eol);
    if (room < size || (size_t)n > room - size)
        return size;
    memcpy(text + size, add, (size_t)n);
    return size + (size_t)n;
}
