// How a source file is divided: one section marker, "/* ---- name ---- */",
// and a file of several sections opens with an index ("Index", then an entry
// a line, each its section's name and two blanks before what it holds) whose
// entries name its sections in order; a file of the two libraries of more
// than 250 lines is divided into sections. Read from the sources of the tree.
#include <gtest/gtest.h>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>
#include "source_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path source_root = DM_SOURCE_ROOT;
const size_t long_file_lines = 250;

struct file_sections {
    std::vector<std::string> markers; /* the names of "/ * ---- name ---- * /" in order */
    std::vector<std::string> other;   /* "line: text" of markers of another form */
    bool has_index = false;
    std::vector<std::string> index;   /* the index's entries in order */
    size_t lines = 0;
};

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
        at = end + 1;
    }
    if (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

/* The text of a comment line after its leader ("//" or the " *" of a block
 * comment), with its leading blanks; false for a line that is neither. */
bool comment_text(const std::string &line, std::string *out)
{
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos)
        return false;
    if (line.compare(i, 2, "//") == 0)
        *out = line.substr(i + 2);
    else if (line.compare(i, 2, "/*") == 0)
        *out = line.substr(i + 2);
    else if (line[i] == '*' && line.compare(i, 2, "*/") != 0)
        *out = line.substr(i + 1);
    else
        return false;
    if (out->size() >= 2 && out->compare(out->size() - 2, 2, "*/") == 0)
        out->resize(out->size() - 2);
    return true;
}

std::string trimmed(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

file_sections sections_of(const std::string &text)
{
    static const std::regex marker(R"(^\s*/\* ---- (.+) ---- \*/\s*$)");
    static const std::regex other(R"(^\s*(//\s*-{4,}|//\s*\[SECTION\]|/\*\s*-{4,}|//-{4,}))");
    file_sections f;
    std::vector<std::string> lines = lines_of(text);
    f.lines = lines.size();
    for (size_t i = 0; i < lines.size(); i++) {
        std::smatch m;
        if (std::regex_match(lines[i], m, marker))
            f.markers.push_back(m[1].str());
        else if (std::regex_search(lines[i], other))
            f.other.push_back(std::to_string(i + 1) + ": " + trimmed(lines[i]));
    }
    // The index: a comment line "Index" (or "Index of this file", a colon
    // after either), then its entries at one indent; a line indented more
    // goes on with the entry before it.
    for (size_t i = 0; i < lines.size() && !f.has_index; i++) {
        std::string c;
        if (!comment_text(lines[i], &c))
            continue;
        std::string t = trimmed(c);
        if (t != "Index" && t != "Index:" && t != "Index of this file" && t != "Index of this file:")
            continue;
        f.has_index = true;
        size_t indent = std::string::npos;
        for (size_t k = i + 1; k < lines.size() && comment_text(lines[k], &c); k++) {
            size_t at = c.find_first_not_of(" \t");
            if (at == std::string::npos || (indent != std::string::npos && at < indent))
                break;
            if (indent == std::string::npos)
                indent = at;
            if (at > indent)
                continue;
            std::string entry = c.substr(at);
            size_t gap = entry.find("  ");
            f.index.push_back(trimmed(gap == std::string::npos ? entry : entry.substr(0, gap)));
        }
    }
    return f;
}

std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &x : v)
        s += (s.empty() ? "" : " | ") + x;
    return s;
}

/* What is wrong with a file's sections, "" when nothing is; long_ones: a
 * long file must be divided (the libraries' files). */
std::string check(const file_sections &f, bool long_ones = true)
{
    if (!f.other.empty())
        return "a marker not of the form /* ---- name ---- */ at " + f.other[0];
    if (long_ones && f.lines > long_file_lines && f.markers.size() < 2)
        return std::to_string(f.lines) + " lines and not divided into sections";
    if ((f.markers.size() >= 2 || f.has_index) && f.index != f.markers)
        return "index [" + joined(f.index) + "] is not the sections [" + joined(f.markers) + "]";
    return "";
}

} // namespace

TEST(sections, TheReaderFindsMarkersAndTheIndex)
{
    const char *text = "// What this is.\n"
                       "//\n"
                       "// Index\n"
                       "//   the record    what it holds\n"
                       "//   the command   its rows, and a line that\n"
                       "//                 goes on\n"
                       "//   frame\n"
                       "#include <x.h>\n"
                       "/* ---- the record ---- */\n"
                       "int a; /* ---- not alone ---- */\n"
                       "  /* ---- the command ---- */\n"
                       "// ---------------------------------------- frame\n";
    file_sections f = sections_of(text);
    EXPECT_TRUE(f.has_index);
    EXPECT_EQ(f.index, (std::vector<std::string>{ "the record", "the command", "frame" }));
    EXPECT_EQ(f.markers, (std::vector<std::string>{ "the record", "the command" }));
    EXPECT_EQ(f.other, (std::vector<std::string>{ "12: // ---------------------------------------- frame" }));

    const char *block = "/* A header.\n"
                        " *\n"
                        " * Index\n"
                        " *   reads   the guarded family\n"
                        " *   calls\n"
                        " */\n"
                        "/* ---- reads ---- */\n"
                        "/* ---- calls ---- */\n";
    f = sections_of(block);
    EXPECT_EQ(f.index, (std::vector<std::string>{ "reads", "calls" }));
    EXPECT_EQ(check(f), "");
}

TEST(sections, WhatIsRefused)
{
    struct {
        const char *name, *text, *why;
    } rows[] = {
        { "markers without an index", "/* ---- a ---- */\n/* ---- b ---- */\n", "index [] is not the sections [a | b]" },
        { "an index in another order", "// Index\n//   b\n//   a\n/* ---- a ---- */\n/* ---- b ---- */\n",
          "index [b | a] is not the sections [a | b]" },
        { "an index naming a section that is gone", "// Index\n//   a\n//   gone\n/* ---- a ---- */\n",
          "index [a | gone] is not the sections [a]" },
        { "another marker form", "//-----\n// [SECTION] a\n//-----\n",
          "a marker not of the form /* ---- name ---- */ at 1: //-----" },
        { "one section and no index", "/* ---- a ---- */\nint a;\n", "" },
    };
    for (auto &r : rows)
        EXPECT_EQ(check(sections_of(r.text)), r.why) << r.name;
    std::string long_text;
    for (int i = 0; i < 251; i++)
        long_text += "int a" + std::to_string(i) + ";\n";
    EXPECT_EQ(check(sections_of(long_text)), "251 lines and not divided into sections");
}

TEST(sections, EveryFileOfTheTree)
{
    std::vector<std::string> bad;
    size_t read = 0;
    for (const char *folder : { "core", "plugin", "common", "include", "tests", "fuzz", "bench" })
        for (const auto &e : fs::recursive_directory_iterator(source_root / folder)) {
            std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c"))
                continue;
            read++;
            std::string f = folder;
            bool library = f == "core" || f == "plugin" || f == "common" || f == "include";
            std::string why = check(sections_of(source_read(e.path())), library);
            if (!why.empty())
                bad.push_back(fs::relative(e.path(), source_root).generic_string() + ": " + why);
        }
    EXPECT_GT(read, 300u);
    std::string all;
    for (const std::string &b : bad)
        all += "\n  " + b;
    EXPECT_TRUE(bad.empty()) << bad.size() << " files:" << all;
}
