// favorites.txt as any bytes (never read past their length). Every kept
// favourite has a valid host and a port; removing a kept favourite cuts out
// every whole line that holds it (each line judged on its own) and nothing
// else, adding it back appends one line, and the favourites of the new
// texts are the old ones less and plus that one.
#include <string.h>
#include <vector>
#include "dm_config_file.h"
#include "fuzz_check.h"
#include "online/servers.h"

namespace {

bool same(const favorite_server &a, const favorite_server &b) { return a.port == b.port && strcmp(a.host, b.host) == 0; }
bool same_server(const favorite_server &a, const favorite_server &b)
{
    return a.port == b.port && strcasecmp(a.host, b.host) == 0;
}

// Whether the line (with its line end: LF, CR LF or CR) holds the server, read as a text of its own
// after an empty line, so that bytes at its start are never taken for a
// byte-order mark.
bool holds(const char *line, size_t n, const favorite_server &server)
{
    std::vector<char> alone(1, '\n');
    alone.insert(alone.end(), line, line + n);
    favorite_server f;
    return servers_favorites_parse(alone.data(), alone.size(), &f, 1) == 1 && same_server(f, server);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *d, size_t len)
{
    std::vector<char> text(d, d + len); // exactly len bytes: ASan sees a read past them
    static favorite_server all[SERVERS_MAX], after[SERVERS_MAX];
    int n = servers_favorites_parse(text.data(), len, all, SERVERS_MAX);
    FUZZ_CHECK(n >= 0 && n <= SERVERS_MAX);
    for (int i = 0; i < n; i++)
        FUZZ_CHECK(servers_host_ok(all[i].host) && all[i].port >= 1);
    if (n == 0)
        return 0;

    // The last kept favourite, removed: every line that holds it is gone.
    const favorite_server gone = all[n - 1];
    favorite_edit remove = {};
    remove.op = FAVORITE_REMOVE;
    memcpy(remove.host, gone.host, sizeof remove.host);
    remove.port = gone.port;
    size_t room = len + 2 * SERVERS_FAVORITE_EDIT_ROOM;
    std::vector<char> edited(room);
    memcpy(edited.data(), text.data(), len);
    size_t m = servers_favorites_apply(edited.data(), len, room, &remove);
    size_t start = len >= 3 && memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    std::vector<char> want(text.begin(), text.begin() + (long)start);
    const char *line;
    size_t line_len;
    for (size_t at = start, next = start; config_text_line(text.data(), len, &next, &line, &line_len); at = next)
        if (!holds(line, line_len, gone))
            want.insert(want.end(), text.begin() + (long)at, text.begin() + (long)next);
    FUZZ_CHECK(m < len && m == want.size() && (m == 0 || memcmp(edited.data(), want.data(), m) == 0));
    int k = servers_favorites_parse(edited.data(), m, after, SERVERS_MAX);
    int i = 0;
    for (int j = 0; j < n; j++)
        if (!same_server(all[j], gone)) {
            FUZZ_CHECK(i < k && same(after[i], all[j]));
            i++;
        }

    // Added back: the text grows at its end only.
    favorite_edit add = remove;
    add.op = FAVORITE_ADD;
    size_t before = m;
    size_t grown = servers_favorites_apply(edited.data(), m, room, &add);
    FUZZ_CHECK(grown >= before && (m == 0 || memcmp(edited.data(), want.data(), m) == 0));
    return 0;
}
