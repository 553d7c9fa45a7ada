// Plain text every floor reads and writes (see plain_text.h).
//
// Index
//   blanks
//   logged text
#include "base/plain_text.h"

/* ---- blanks ---- */

bool text_is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char *text_skip_blanks(const char *p)
{
    while (text_is_blank(*p))
        p++;
    return p;
}

/* ---- logged text ---- */

const char *text_clean(char *out, size_t cap, const char *text, size_t len)
{
    if (cap == 0)
        return out;
    size_t n = 0;
    for (; n + 1 < cap && n < len && text[n]; n++) {
        unsigned char c = (unsigned char)text[n];
        out[n] = (c < 0x20 || c == 0x7F) ? '?' : (char)c;
    }
    out[n] = 0;
    return out;
}
