// Plain text every floor reads and writes (see plain_text.h).
//
// Index
//   blanks
//   logged text
#include "base/plain_text.h"
#include <string.h>
#include "dm_config_line.h"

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
    return config_line_shown(out, cap, text, strnlen(text, len));
}
