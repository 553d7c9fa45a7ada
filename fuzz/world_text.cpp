// The world commands' arguments as their rows declare them, on any text (up
// to its first NUL): a "roadevents apply" line taken is written back as the
// replay line, which is taken to the same values; a GPS point taken always
// scales into the game's i32; repair's words always choose a part.
#include <string>
#include "fuzz_check.h"
#include "world/world_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *d, size_t len)
{
    std::string s((const char *)d, len);
    const char *text = s.c_str();
    cmd_args a, b;
    char why[200];

    const cmd_arg point[CMD_ARGS_MAX] = GPS_POINT_ARGS;
    if (cmd_args_check(point, text, &a, why, sizeof why) == CMD_ARGS_OK)
        for (int i = 0; i < 3; i++) {
            int32_t scaled;
            FUZZ_CHECK(!a.v[i].given || gps_scale_coord(a.v[i].number, &scaled));
        }

    const cmd_arg repair[CMD_ARGS_MAX] = CMD_ARGS(CMD_CHOICE(CMD_OPTIONAL, DAMAGE_REPAIR_WORDS),
                                                  CMD_CHOICE(CMD_OPTIONAL, DAMAGE_REPAIR_WORDS),
                                                  CMD_CHOICE(CMD_OPTIONAL, DAMAGE_REPAIR_WORDS),
                                                  CMD_CHOICE(CMD_OPTIONAL, DAMAGE_REPAIR_WORDS));
    if (cmd_args_check(repair, text, &a, why, sizeof why) == CMD_ARGS_OK) {
        int words[DAMAGE_REPAIR_WORDS_MAX];
        for (int i = 0; i < DAMAGE_REPAIR_WORDS_MAX; i++)
            words[i] = a.v[i].given ? a.v[i].word : -1;
        damage_repair_sel sel = damage_repair_of_words(words, DAMAGE_REPAIR_WORDS_MAX);
        FUZZ_CHECK(sel.truck || sel.trailer || sel.cargo);
    }

    const cmd_arg apply[CMD_ARGS_MAX] = ROADEVENTS_APPLY_ARGS;
    if (cmd_args_check(apply, text, &a, why, sizeof why) == CMD_ARGS_OK) {
        roadevent_view v = {};
        v.token = a.v[0].bits;
        v.seed = (uint32_t)a.v[1].bits;
        for (int i = 0; i < 3; i++)
            v.block[i] = (uint32_t)a.v[2 + i].bits;
        v.road = a.v[5].bits;
        v.uid = a.v[6].bits;
        FUZZ_CHECK(v.token != 0);
        char line[256];
        roadevent_format_replay(line, sizeof line, &v);
        const char *cmd = strstr(line, "roadevents apply ");
        FUZZ_CHECK(cmd);
        FUZZ_CHECK(cmd_args_check(apply, cmd + 17, &b, why, sizeof why) == CMD_ARGS_OK);
        for (int i = 0; i < 7; i++)
            FUZZ_CHECK(b.v[i].bits == a.v[i].bits);
    }
    return 0;
}
