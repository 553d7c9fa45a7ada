// favorites.txt as text: what it holds, and edits that change only the line
// of the favourite they edit.
#include <gtest/gtest.h>
#include <algorithm>
#include <string.h>
#include <string>
#include <vector>
#include "dm_config_file.h"
#include "online/servers.h"

namespace {

const std::string header = "# drovemark favourite servers: host port (edited by the in-game server browser)";

std::string favs(const std::string &text)
{
    favorite_server out[SERVERS_MAX];
    int n = servers_favorites_parse(text.data(), text.size(), out, SERVERS_MAX);
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::string(out[i].host) + ":" + std::to_string(out[i].port) + " ";
    return s;
}

// The text after the edits, made in a buffer with just the room they may
// use; *full_at, when given, is the index of the last edit refused because
// 48 favourites are kept (-1 for none).
std::string edited(const std::string &text, const std::vector<favorite_edit> &edits, int *full_at = nullptr)
{
    size_t room = text.size() + edits.size() * SERVERS_FAVORITE_EDIT_ROOM;
    std::vector<char> buf(room ? room : 1);
    memcpy(buf.data(), text.data(), text.size());
    size_t n = text.size();
    if (full_at)
        *full_at = -1;
    for (size_t i = 0; i < edits.size(); i++) {
        bool full = true; // set either way
        n = servers_favorites_apply(buf.data(), n, room, &edits[i], &full);
        if (full && full_at)
            *full_at = (int)i;
    }
    return std::string(buf.data(), n);
}

favorite_edit add(const char *host, uint16_t port)
{
    favorite_edit e = {};
    e.op = FAVORITE_ADD;
    snprintf(e.host, sizeof e.host, "%s", host);
    e.port = port;
    return e;
}

favorite_edit remove(const char *host, uint16_t port)
{
    favorite_edit e = add(host, port);
    e.op = FAVORITE_REMOVE;
    return e;
}

} // namespace

TEST(servers_favorites, LinesThatHoldAFavourite)
{
    EXPECT_EQ(favs("# mine\n"
                   "a.example 1\n"
                   "  b.example\t65535  \r\n"
                   "c.example\n"
                   "d.example 2 the one with friends\n"
                   "  # e.example 3\n"
                   "bad;host 5\n"
                   "f.example 0\n"
                   "f.example 65536\n"
                   "f.example 12x\n"
                   "\n" +
                   std::string(160, 'g') + " 5\n" +
                   "h.example " + std::string(148, '0') + "7\n" + // 159 characters
                   "j.example " + std::string(149, '0') + "8\n" + // 160
                   "i.example 4"),
              "a.example:1 b.example:65535 c.example:42870 d.example:2 h.example:7 i.example:4 ");
    // A UTF-8 byte-order mark is no part of the first line; elsewhere it is.
    EXPECT_EQ(favs("\xEF\xBB\xBF" "a.example 1\n\xEF\xBB\xBF" "b.example 2\n"), "a.example:1 ");
    EXPECT_EQ(favs("\xEF\xBB\xBF"), "");
}

// A line holding a NUL byte holds no favourite, never its start ("12" of
// "12<NUL>7.0.0.8"), and is noted with its number; a lone 0x1A line and an
// indented comment hold none either.
TEST(servers_favorites, ALineWithANulByteHoldsNoneAndIsNoted)
{
    using namespace std::string_literals;
    const std::string text = "\t# 9.example\r\n12\0" "7.0.0.8 5555\r\na.example 1\r\nb.exa\0mple\r\n \x1A\r\n"s;
    favorite_server out[SERVERS_MAX];
    config_nul_lines nuls = {};
    int n = servers_favorites_parse(text.data(), text.size(), out, SERVERS_MAX, &nuls);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(out[0].host, "a.example");
    EXPECT_EQ(nuls.count, 2);
    EXPECT_EQ(nuls.first, 2);
    EXPECT_STREQ(nuls.shown, "12?7.0.0.8 5555");
    char said[160];
    ASSERT_GT(config_nul_text(&nuls, "favorites.txt", said, sizeof said), 0);
    EXPECT_STREQ(said, "favorites.txt line 2 holds a NUL byte; skipped: '12?7.0.0.8 5555' (2 such lines in all)");
    // Never edited: a remove of "12" finds no line of it, and the line stays.
    EXPECT_EQ(edited(text, { remove("12", 5555) }), text);
    EXPECT_EQ(edited(text, { remove("a.example", 1) }),
              "\t# 9.example\r\n12\0" "7.0.0.8 5555\r\nb.exa\0mple\r\n \x1A\r\n"s);
}

TEST(servers_favorites, AnEditChangesOnlyTheLineItEdits)
{
    const std::string mixed = "# mine\r\nA.example 1\r\n; not ours\r\nb.example 2 friends\r\n#b.example 2\r\n"
                              "c.example\r\nnot a favourite line\r\n";
    struct {
        const char *what;
        std::string text;
        std::vector<favorite_edit> edits;
        std::string want;
    } rows[] = {
        { "remove: the host without regard to case", mixed, { remove("a.EXAMPLE", 1) },
          "# mine\r\n; not ours\r\nb.example 2 friends\r\n#b.example 2\r\nc.example\r\nnot a favourite line\r\n" },
        { "remove the default port", mixed, { remove("c.example", 42870) },
          "# mine\r\nA.example 1\r\n; not ours\r\nb.example 2 friends\r\n#b.example 2\r\nnot a favourite line\r\n" },
        { "remove: a comment naming it is no favourite", mixed, { remove("b.example", 2) },
          "# mine\r\nA.example 1\r\n; not ours\r\n#b.example 2\r\nc.example\r\nnot a favourite line\r\n" },
        { "remove what is not there", mixed, { remove("b.example", 3), remove("z.example", 1) }, mixed },
        { "add: the file's own line end", mixed, { add("d.example", 4) }, mixed + "d.example 4\r\n" },
        { "add what is there", mixed, { add("a.example", 1), add("C.EXAMPLE", 42870) }, mixed },
        { "add, remove, add again: it goes last", mixed, { remove("a.example", 1), add("a.example", 1) },
          "# mine\r\n; not ours\r\nb.example 2 friends\r\n#b.example 2\r\nc.example\r\nnot a favourite line\r\n"
          "a.example 1\r\n" },
        { "LF line ends", "x.example 5\nlast words", { add("y.example", 6) },
          "x.example 5\nlast words\ny.example 6\n" },
        { "a last line without its end", "x.example 5", { add("y.example", 6) }, "x.example 5\r\ny.example 6\r\n" },
        { "a last line without its end, removed", "# a\nx.example 5", { remove("x.example", 5) }, "# a\n" },
        { "one remove takes every line of the favourite", "x.example 5\n# between\nX.EXAMPLE 5\ny.example 6\n",
          { remove("x.example", 5) }, "# between\ny.example 6\n" },
        { "a byte-order mark before the first favourite stays", "\xEF\xBB\xBF" "x.example 5\r\ny.example 6\r\n",
          { remove("x.example", 5) }, "\xEF\xBB\xBF" "y.example 6\r\n" },
        { "a file of a byte-order mark alone gets the header", "\xEF\xBB\xBF", { add("x.example", 5) },
          "\xEF\xBB\xBF" + header + "\r\nx.example 5\r\n" },
        { "a new file starts with the header", "", { add("x.example", 5) }, header + "\r\nx.example 5\r\n" },
        { "a host that may not stand there", "", { add("bad host", 5), add("x\nping", 5), add("x.example", 0) },
          "" },
    };
    for (auto &r : rows)
        EXPECT_EQ(edited(r.text, r.edits), r.want) << r.what;
}

TEST(servers_favorites, FortyEightAreKeptAndTheRestOfTheFileStays)
{
    // 60 favourites with a comment and three lines of other things: 64 lines.
    std::string text = "# my servers\nsomething else\n";
    for (int i = 0; i < 60; i++) {
        text += "h" + std::to_string(i) + ".example " + std::to_string(1000 + i) + "\n";
        if (i == 29)
            text += "[unknown]\nmore = text\n";
    }
    std::string kept = favs(text);
    EXPECT_EQ(kept.find("h47.example:1047 "), kept.size() - 17) << kept;
    // Removing one takes out its line only; the 49th comes into the list.
    std::string after = edited(text, { remove("h3.example", 1003) });
    std::string want = text;
    want.erase(want.find("h3.example 1003\n"), 16);
    EXPECT_EQ(after, want);
    EXPECT_NE(favs(after).find("h48.example:1048 "), std::string::npos);
    // With 48 kept, an add does not fit, and says so unless the server is one
    // of them; the ones beyond 48 are no favourites of the list, so removing
    // one of them changes nothing.
    int full_at = 0;
    EXPECT_EQ(edited(text, { add("new.example", 1), remove("h55.example", 1055) }, &full_at), text);
    EXPECT_EQ(full_at, 0);
    EXPECT_EQ(edited(text, { add("h2.example", 1002), add("h55.example", 1055) }, &full_at), text);
    EXPECT_EQ(full_at, 1) << "h2 is there already; h55 is beyond the 48";
    std::string forty_eight;
    for (int i = 0; i < 48; i++)
        forty_eight += "h" + std::to_string(i) + ".example " + std::to_string(1000 + i) + "\n";
    EXPECT_EQ(edited(forty_eight, { add("new.example", 1) }, &full_at), forty_eight);
    EXPECT_EQ(full_at, 0);
    std::string room_made = edited(forty_eight, { remove("h3.example", 1003), add("new.example", 1) }, &full_at);
    EXPECT_EQ(room_made.substr(room_made.size() - 14), "new.example 1\n");
    EXPECT_EQ(full_at, -1);
    // A kept favourite listed again beyond the 48: one remove takes both
    // lines, so that it does not come back as the 48th.
    std::string twice = text + "h3.example 1003\n";
    EXPECT_EQ(edited(twice, { remove("h3.example", 1003) }), want);
}

// Lines end as any editor ends them: CR alone too, kept for a line added.
TEST(servers_favorites, CrAloneEndsALine)
{
    EXPECT_EQ(favs("# mine\ra.example 1\rb.example 2\r\nc.example 3"), "a.example:1 b.example:2 c.example:3 ");
    EXPECT_EQ(edited("# mine\ra.example 1\r", { add("b.example", 2) }), "# mine\ra.example 1\rb.example 2\r");
    EXPECT_EQ(edited("a.example 1\rb.example 2", { add("c.example", 3) }), "a.example 1\rb.example 2\rc.example 3\r");
    EXPECT_EQ(edited("a.example 1\rb.example 2\r", { remove("a.example", 1) }), "b.example 2\r");
}

// The limit counts servers, not lines: a server listed twice is one of the
// 48, and the list shows it once.
TEST(servers_favorites, TheLimitCountsServersNotLines)
{
    std::string text;
    for (int i = 0; i < 47; i++)
        text += "h" + std::to_string(i) + ".example " + std::to_string(1000 + i) + "\n";
    text += "H5.EXAMPLE 1005\n"; // 48 lines, 47 servers
    std::string kept = favs(text);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), ' '), 47) << kept;
    int full_at = 0;
    std::string after = edited(text, { add("new.example", 1) }, &full_at);
    EXPECT_EQ(full_at, -1);
    EXPECT_EQ(after, text + "new.example 1\n");
    EXPECT_EQ(edited(after, { add("newer.example", 2) }, &full_at), after);
    EXPECT_EQ(full_at, 0) << "48 servers now";
}
