// The checked piecewise writer (common/dm_file_writer.h) on a real file:
// pieces that fit the buffer, pieces larger than it after buffered bytes,
// line ends written as CR LF, what a flush shows a reader, appending, and a
// file that cannot be opened. Expected bytes are written out by hand. (A
// full disk is tried through the recordings and the log, on the small disk.)
#include <gtest/gtest.h>
#include <stdio.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "dm_file_writer.h"

namespace {

std::string temp_path(const char *name)
{
    const char *dir = getenv("TMPDIR");
#ifdef _WIN32
    if (!dir)
        dir = getenv("TEMP");
    return std::string(dir ? dir : ".") + "\\" + name;
#else
    return std::string(dir ? dir : "/tmp") + "/" + name;
#endif
}

/* The file's bytes (an ASCII path), or none. */
std::string read_all(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace

TEST(file_writer, PiecesReachTheFileInOrderWhateverTheirSize)
{
    const std::string big(DM_WRITER_BUFFER * 2 + 5, 'b'), fits(DM_WRITER_BUFFER - 3, 'f');
    struct {
        const char *name;
        unsigned flags;
        std::vector<std::string> pieces;
        std::string file;
    } cases[] = {
        { "small", 0, { "ab", "", "c" }, "abc" },
        { "buffered then larger than the buffer", 0, { "xy", big, "z" }, "xy" + big + "z" },
        { "filling the buffer exactly, then one more", 0, { fits, "123", "4" }, fits + "1234" },
        { "line ends", DM_WRITER_CRLF, { "a\nb", "\n", "\n\nc" }, "a\r\nb\r\n\r\n\r\nc" },
        { "line ends across the buffer", DM_WRITER_CRLF, { fits, "\n\n" }, fits + "\r\n\r\n" },
    };
    for (auto &c : cases) {
        std::string path = temp_path("dm_writer_test.bin");
        dm_file_writer *w = new dm_file_writer;
        ASSERT_TRUE(dm_writer_open(w, path.c_str(), c.flags)) << c.name;
        for (auto &p : c.pieces)
            EXPECT_TRUE(dm_writer_put(w, p.data(), p.size())) << c.name;
        EXPECT_TRUE(dm_writer_close(w)) << c.name;
        EXPECT_EQ(w->error, 0ul) << c.name;
        EXPECT_TRUE(read_all(path) == c.file) << c.name << ": " << read_all(path).size() << " bytes";
        delete w;
        remove(path.c_str());
    }
}

TEST(file_writer, AFlushShowsWhatWasPutAndAnAppendKeepsWhatWasThere)
{
    std::string path = temp_path("dm_writer_append.txt");
    dm_file_writer *w = new dm_file_writer;
    ASSERT_TRUE(dm_writer_open(w, path.c_str(), 0));
    ASSERT_TRUE(dm_writer_put_text(w, "one\n"));
    EXPECT_EQ(read_all(path), "") << "held until a flush";
    ASSERT_TRUE(dm_writer_flush(w));
    EXPECT_EQ(read_all(path), "one\n");
    ASSERT_TRUE(dm_writer_close(w));

    ASSERT_TRUE(dm_writer_open(w, path.c_str(), DM_WRITER_APPEND | DM_WRITER_DENY_WRITE));
    ASSERT_TRUE(dm_writer_put_text(w, "two\n"));
    ASSERT_TRUE(dm_writer_close(w));
    EXPECT_EQ(read_all(path), "one\ntwo\n");

    // Opened again without appending: it starts empty.
    ASSERT_TRUE(dm_writer_open(w, path.c_str(), 0));
    ASSERT_TRUE(dm_writer_close(w));
    EXPECT_EQ(read_all(path), "");
    delete w;
    remove(path.c_str());
}

TEST(file_writer, AFileThatCannotBeOpenedTakesNothingAndSaysWhy)
{
    std::string path = temp_path("dm_writer_no_such_folder") +
#ifdef _WIN32
                       "\\x.txt";
#else
                       "/x.txt";
#endif
    dm_file_writer *w = new dm_file_writer;
    EXPECT_FALSE(dm_writer_open(w, path.c_str(), 0));
    EXPECT_NE(w->error, 0ul);
    EXPECT_FALSE(dm_writer_put_text(w, "x"));
    EXPECT_FALSE(dm_writer_flush(w));
    EXPECT_FALSE(dm_writer_close(w));
    delete w;
}
