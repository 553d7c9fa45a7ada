// The props texts as any input: the first line is what a "model"
// sub-command's row leaves its handler (a model path, a search), every
// further line a models.txt line as fgets reads it. Catalog fields lie
// inside their line; the path rules read at most 160 bytes and accept only
// a terminated path. (The sub-command words are matched by cmd_match and
// their arguments checked by cmd_args_check, the cmd_line target's.)
#include <string>
#include "fuzz_check.h"
#include "props/props_math.h"
#include "props/props_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *d, size_t len)
{
    const uint8_t *at = d, *end = d + len;
    char line[PROPS_CATALOG_LINE_MAX];
    if (!fuzz_line(&at, end, line, sizeof line))
        return 0;
    const char *rest = line;
    if (props_path_text_ok(rest)) {
        FUZZ_CHECK(rest[0] == '/' && strnlen(rest, PROPS_PATH_MAX) < PROPS_PATH_MAX && !strstr(rest, ".."));
        char pmc[PROPS_PATH_MAX + 1];
        FUZZ_CHECK(props_collision_path(rest, pmc));
    }
    while (fuzz_line(&at, end, line, sizeof line)) {
        props_catalog_fields f;
        if (!props_catalog_line(line, &f))
            continue;
        size_t ln = strlen(line);
        for (int i = 0; i < 4; i++) {
            FUZZ_CHECK(f.field[i] >= line && f.field[i] + f.length[i] <= line + ln);
            FUZZ_CHECK(!memchr(f.field[i], '\t', f.length[i]));
        }
        FUZZ_CHECK(!memchr(f.field[3], '\r', f.length[3]) && !memchr(f.field[3], '\n', f.length[3]));
        std::string t(f.field[0], f.length[0]), nm(f.field[1], f.length[1]), p(f.field[3], f.length[3]);
        if (props_catalog_matches(rest, t.c_str(), nm.c_str(), p.c_str()))
            FUZZ_CHECK(strspn(rest, " ") < strlen(rest));
    }
    return 0;
}
