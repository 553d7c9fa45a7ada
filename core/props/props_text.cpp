// The texts props read (props_text.h).
//
// Index of this file:
//   catalog        models.txt lines and the search match
#include "props/props_text.h"
#include <string.h>

/* ---- catalog ---- */

bool props_catalog_line(const char *line, props_catalog_fields *out)
{
    const char *p = line;
    // Fields 0 to 2 must each end at a tab, or the line is refused. The fourth ends at a tab, CR,
    // LF or the string's end, so strcspn cannot fail there. For "a\tb\tc\td\r\n" all four lengths
    // are 1, and each field points into line itself.
    for (int i = 0; i < 4; i++) {
        const char *end = i < 3 ? strchr(p, '\t') : p + strcspn(p, "\t\r\n");
        if (!end)
            return false;
        out->field[i] = p;
        out->length[i] = (size_t)(end - p);
        p = end + 1;
    }
    return true;
}

bool props_same_nocase(const char *a, const char *b)
{
    for (; *a && *b; a++, b++) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (char)(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    // The loop stops at the first end. The strings are equal only if both end there, so "ab"
    // against "abc" stops with 0 against 'c' and is false.
    return *a == *b;
}

static bool contains_nocase(const char *text, const char *word, size_t n)
{
    size_t len = strlen(text);
    // Only windows lying wholly inside text are tried. A word longer than text never matches, and
    // n == 0 matches at i = 0.
    for (size_t i = 0; i + n <= len; i++) {
        size_t k = 0;
        for (; k < n; k++) {
            char x = text[i + k], y = word[k];
            if (x >= 'A' && x <= 'Z')
                x = (char)(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z')
                y = (char)(y - 'A' + 'a');
            if (x != y)
                break;
        }
        if (k == n)
            return true;
    }
    return false;
}

bool props_catalog_matches(const char *query, const char *token, const char *name, const char *path)
{
    bool any = false;
    const char *p = query;
    // A word is a run of characters up to the next blank or the end. A query of blanks only leaves
    // any false, so it matches nothing.
    while (*p) {
        while (*p == ' ')
            p++;
        if (!*p)
            break;
        size_t n = strcspn(p, " ");
        any = true;
        // Each word must be found in at least one of the three texts; the first word found in none
        // ends the search with false.
        if (!contains_nocase(token, p, n) && !contains_nocase(name, p, n) && !contains_nocase(path, p, n))
            return false;
        p += n;
    }
    return any;
}
