/* The forms a player's text file comes in, as editors and shells save it:
 * one table that every reader of such a file is tried against (config.ini,
 * cmd.txt, favorites.txt, models.txt, a spawn list, imgui.ini). A form turns
 * the lines of a text (UTF-16, as the test writes them) into a file's bytes.
 *
 * A test gives each file its lines holding a NUL byte too: only the forms
 * with nul_lines keep them (every reader skips such a line whole and says
 * it); the other forms leave them out.
 *
 * The ANSI form writes code page 1252 (the tests' system code page): each
 * character below U+0100 as its own byte (the letters the tests use are the
 * same in Latin-1 and 1252), any other as "?". */
#pragma once
#include <string>
#include <vector>
#include "sim/fixture.h"

namespace fx {

enum form_encoding { FORM_UTF8, FORM_UTF8_MARK, FORM_UTF16LE, FORM_UTF16LE_MARK, FORM_UTF16BE, FORM_UTF16BE_MARK, FORM_ANSI };

struct player_form {
    const char *what;
    form_encoding encoding;
    const char16_t *eol;
    bool blank_at_end; /* a blank before each line end, as cmd.exe's echo writes */
    bool ctrl_z;       /* a 0x1A byte at the end of the first line, as old DOS tools leave one */
    bool list_marks;   /* every line indented by a blank and a tab, a line of blanks after the
                          first, and a lone 0x1A after the last line (copy /a's end mark) */
    bool nul_lines;    /* the lines holding a NUL byte are kept */
};

inline const std::vector<player_form> &player_forms()
{
    static const std::vector<player_form> forms = {
        { "UTF-8, CR LF (Notepad)", FORM_UTF8, u"\r\n", false, false },
        { "UTF-8 with its mark, LF", FORM_UTF8_MARK, u"\n", false, false },
        { "UTF-8, CR alone, a blank at each line's end", FORM_UTF8, u"\r", true, false },
        { "UTF-16 LE with its mark (PowerShell 5)", FORM_UTF16LE_MARK, u"\r\n", false, false },
        { "UTF-16 LE without a mark", FORM_UTF16LE, u"\r\n", false, false },
        { "UTF-16 BE with its mark", FORM_UTF16BE_MARK, u"\n", false, false },
        { "UTF-16 BE without a mark, CR alone", FORM_UTF16BE, u"\r", false, false },
        { "ANSI (code page 1252), CR LF, blanks (cmd.exe echo)", FORM_ANSI, u"\r\n", true, false },
        { "UTF-8, a 0x1A byte in the first line", FORM_UTF8, u"\r\n", false, true },
        { "UTF-8, lines indented, a line of blanks, a lone 0x1A at the end (copy /a)", FORM_UTF8, u"\r\n", false,
          false, true },
        { "UTF-16 LE with its mark, lines indented, a line of blanks, a lone 0x1A at the end", FORM_UTF16LE_MARK,
          u"\r\n", false, false, true },
        { "UTF-8, lines holding a NUL byte", FORM_UTF8, u"\n", false, false, false, true },
        { "UTF-16 LE without a mark, lines holding a NUL byte", FORM_UTF16LE, u"\r\n", false, false, false, true },
    };
    return forms;
}

/* The UTF-16 text as UTF-8 bytes. */
inline std::string utf8_of(const std::u16string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | c >> 12);
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | c >> 18);
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/* Whether a line holds a NUL. */
inline bool has_nul(const std::u16string &line) { return line.find(u'\0') != std::u16string::npos; }

/* The lines in the form: each with its line end (the last one too). */
inline std::string form_bytes(const player_form &form, const std::vector<std::u16string> &lines)
{
    std::u16string text;
    bool first = true;
    for (const std::u16string &line : lines) {
        if (has_nul(line) && !form.nul_lines)
            continue;
        if (form.list_marks)
            text += u" \t";
        text += line;
        if (first && form.ctrl_z)
            text += u"\x1A";
        if (form.blank_at_end)
            text += u" ";
        text += form.eol;
        if (first && form.list_marks)
            text += u"  \t " + std::u16string(form.eol);
        first = false;
    }
    if (form.list_marks)
        text += u"\x1A";
    switch (form.encoding) {
    case FORM_UTF8:
        return utf8_of(text);
    case FORM_UTF8_MARK:
        return "\xEF\xBB\xBF" + utf8_of(text);
    case FORM_UTF16LE:
    case FORM_UTF16LE_MARK:
        return utf16_bytes(text, false, form.encoding == FORM_UTF16LE_MARK);
    case FORM_UTF16BE:
    case FORM_UTF16BE_MARK:
        return utf16_bytes(text, true, form.encoding == FORM_UTF16BE_MARK);
    case FORM_ANSI: {
        std::string out;
        for (char16_t c : text)
            out += c < 0x100 ? (char)c : '?';
        return out;
    }
    }
    return {};
}

} // namespace fx
