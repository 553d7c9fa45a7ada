// The vehicle commands' arguments, file paths and the spawn list reader.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "vehicles/vehicle_args.h"

namespace {

TEST(vehicle_args, PathsInTheBaseDirectoryOrAsGiven)
{
    const char *base = "C:\\users\\me\\drovemark\\";
    struct {
        std::string name;
        bool ok;
        std::string path;
    } cases[] = {
        { "list.txt", true, std::string(base) + "list.txt" },
        { "D:\\lists\\a.txt", true, "D:\\lists\\a.txt" },
        { "\\\\server\\a.txt", true, "\\\\server\\a.txt" },
        { "/tmp/a.txt", true, "/tmp/a.txt" },
        { "sub\\a.txt", true, std::string(base) + "sub\\a.txt" },
        { std::string(259 - strlen(base), 'n'), true, std::string(base) + std::string(259 - strlen(base), 'n') },
        { std::string(260 - strlen(base), 'n'), false, "" },
    };
    for (auto &c : cases) {
        char out[300];
        EXPECT_EQ(vcmd_path(out, sizeof out, base, c.name.c_str()), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(std::string(out), c.path);
        }
    }
}

TEST(vehicle_args, OwnFilesOfTheBaseDirectoryAreTold)
{
    const char *base = "C:\\users\\me\\drovemark\\";
    struct {
        const char *full;
        bool own;
    } cases[] = {
        { "C:\\users\\me\\drovemark\\config.ini", true },
        { "c:/Users/ME/Drovemark/CONFIG.INI", true },
        { "C:\\users\\me\\drovemark\\state.json.tmp", true },
        { "C:\\users\\me\\drovemark\\identity.key.", true },
        { "C:\\users\\me\\drovemark\\drovemark.log", true },
        { "C:\\users\\me\\drovemark\\core", true },
        { "C:\\users\\me\\drovemark\\truck.txt", false },
        { "C:\\users\\me\\drovemark\\sub\\config.ini", false },
        { "C:\\users\\me\\config.ini", false },
        { "D:\\lists\\cmd.txt", false },
    };
    for (auto &c : cases)
        EXPECT_EQ(vcmd_is_own_file(c.full, base), c.own) << c.full;
}

/* A file with those bytes, read by spawnlist_read. */
std::vector<std::string> read_list(const std::string &bytes, int *count, config_nul_lines *nuls = nullptr)
{
    config_file f;
    EXPECT_TRUE(config_file_decode((const uint8_t *)bytes.data(), bytes.size(), &f));
    static char list[LOOK_LIST_MAX * LOOK_ENTRY_SIZE];
    config_nul_lines none = {};
    *count = spawnlist_read(&f, list, nuls ? nuls : &none);
    config_file_free(&f);
    std::vector<std::string> out;
    const char *p = list;
    for (int i = 0; i < *count; i++) {
        out.push_back(p);
        p += strlen(p) + 1;
    }
    return out;
}

TEST(spawnlist_read, SkipsCommentsEmptyAndLongLinesWhole)
{
    std::string e223(223, 'e'), e224(224, 'f');
    // 300 characters whose rest after 255 would look like an entry.
    std::string overlong = std::string(255, 'x') + "/def/rest.sii";
    overlong += std::string(300 - overlong.size(), 'y');
    int n = 0;
    auto got = read_list("/def/a.sii\r\n\n# comment\n" + e223 + "\n" + e224 + "\n" + overlong + "\n/def/b.sii;o=2\r\n" +
                             std::string(255, 'z') + "\n/def/c.sii",
                         &n);
    std::vector<std::string> expect = { "/def/a.sii", e223, "/def/b.sii;o=2", "/def/c.sii" };
    EXPECT_EQ(got, expect);
    EXPECT_EQ(n, 4);
}

// A line as every list file takes it: blanks and tabs at both ends dropped,
// an indented comment, a line of blanks and a lone 0x1A byte (the end mark
// old DOS tools leave, also when it ends the file right after the last
// line) skipped; a line holding a NUL byte skipped whole
// (never its start as an entry), the first of them noted with its number.
TEST(spawnlist_read, TakesLinesAsEveryListFile)
{
    using namespace std::string_literals;
    struct {
        const char *what;
        std::string bytes;
        int nul_count, nul_first;
        const char *nul_shown;
    } cases[] = {
        { "indented comment", "  \t# /def/not.sii\r\n/def/a.sii\r\n/def/b.sii;o=2\r\n", 0, 0, "" },
        { "blanks at both ends", " \t/def/a.sii\t \n\t/def/b.sii;o=2\n", 0, 0, "" },
        { "a line of blanks", "/def/a.sii\n \t \n/def/b.sii;o=2\n", 0, 0, "" },
        { "a lone 0x1A last line (copy /a)", "/def/a.sii\r\n/def/b.sii;o=2\r\n\x1A", 0, 0, "" },
        { "a 0x1A ending the last line (copy /a)", "/def/a.sii\r\n/def/b.sii;o=2\x1A", 0, 0, "" },
        { "a lone 0x1A line after blanks", "/def/a.sii\r\n \x1A \r\n/def/b.sii;o=2\r\n", 0, 0, "" },
        { "a NUL byte in a line", "/def/a.sii\n/def/c\0.sii\n/def/b.sii;o=2\n"s, 1, 2, "/def/c?.sii" },
        { "NUL lines", "\0\n/def/a.sii\n# x\0y\n/def/b.sii;o=2\n/def/c.sii\0\n"s, 2, 1, "?" },
    };
    for (const auto &c : cases) {
        int n = 0;
        config_nul_lines nuls = {};
        EXPECT_EQ(read_list(c.bytes, &n, &nuls), (std::vector<std::string>{ "/def/a.sii", "/def/b.sii;o=2" }))
            << c.what;
        EXPECT_EQ(nuls.count, c.nul_count) << c.what;
        if (c.nul_count) {
            EXPECT_EQ(nuls.first, c.nul_first) << c.what;
            EXPECT_STREQ(nuls.shown, c.nul_shown) << c.what;
        }
    }
}

// A list as editors and shells save it: a mark, UTF-16, CR alone, a blank
// at a line's end.
TEST(spawnlist_read, ReadsEveryEncodingAndLineEnd)
{
    using namespace std::string_literals;
    struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        { "CR alone", "# mine\r/def/a.sii\r/def/b.sii;o=2\r" },
        { "UTF-8 mark", "\xEF\xBB\xBF/def/a.sii\r\n/def/b.sii;o=2" },
        { "cmd.exe echo (a blank before the line end)", "/def/a.sii \r\n/def/b.sii;o=2\t \r\n" },
        { "UTF-16 LE with its mark",
          "\xFF\xFE/\0d\0e\0f\0/\0a\0.\0s\0i\0i\0\r\0\n\0/\0d\0e\0f\0/\0b\0.\0s\0i\0i\0;\0o\0=\0\x32\0"s },
    };
    for (const auto &c : cases) {
        int n = 0;
        EXPECT_EQ(read_list(c.bytes, &n), (std::vector<std::string>{ "/def/a.sii", "/def/b.sii;o=2" })) << c.what;
    }
}

TEST(spawnlist_read, StopsAfter128Entries)
{
    std::string text;
    for (int i = 0; i < 200; i++)
        text += "/def/part" + std::to_string(i) + ".sii\n";
    int n = 0;
    auto got = read_list(text, &n);
    ASSERT_EQ(n, 128);
    EXPECT_EQ(got.front(), "/def/part0.sii");
    EXPECT_EQ(got.back(), "/def/part127.sii");
    // 128 entries of 223 characters fill the list exactly.
    text.clear();
    for (int i = 0; i < 130; i++)
        text += std::string(223, (char)('a' + i % 26)) + "\n";
    got = read_list(text, &n);
    ASSERT_EQ(n, 128);
    EXPECT_EQ(got.back(), std::string(223, (char)('a' + 127 % 26)));
}

} // namespace
