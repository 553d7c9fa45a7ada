// The pure parts of the damage, GPS and road-event commands: the GPS
// coordinate range, their arguments as their rows declare them, and their
// text forms.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <string>
#include <vector>
#include "world/world_text.h"

// The words "repair" takes (its row refuses any other, so a typo or a
// stray number never turns into a full repair: cmd_args_test.cpp).
TEST(world_damage, RepairWordsChooseParts)
{
    // Entries index DAMAGE_REPAIR_WORDS, and -1 entries count for nothing. Naming no part selects
    // all three parts, while naming any part selects only those named. The word "fixable" is a
    // separate flag, not a part. Repeating a word changes nothing, as {1, 1} shows.
    struct { std::vector<int> words; bool fixable, truck, trailer, cargo; } cases[] = {
        { {}, false, true, true, true },
        { { -1, -1 }, false, true, true, true },
        { { 0 }, true, true, true, true },
        { { 0, 3 }, true, false, false, true },
        { { 1, 0 }, true, true, false, false },
        { { 2, 3 }, false, false, true, true },
        { { 1, 1 }, false, true, false, false },
    };
    for (auto &c : cases) {
        damage_repair_sel s = damage_repair_of_words(c.words.data(), (int)c.words.size());
        EXPECT_EQ(s.fixable_only, c.fixable) << c.words.size();
        EXPECT_EQ(s.truck, c.truck) << c.words.size();
        EXPECT_EQ(s.trailer, c.trailer) << c.words.size();
        EXPECT_EQ(s.cargo, c.cargo) << c.words.size();
    }
    EXPECT_STREQ(DAMAGE_REPAIR_WORDS, "fixable|truck|trailer|cargo"); // the indexes above
}

// Each wheel prints as fixable+unfixable. Eighteen fixable values are given but only sixteen are
// printed. The unfixable list holds only two values, so from wheel 2 on its side reads 0.000.
TEST(world_damage, WheelListShowsSixteenWithinTheLine)
{
    char out[600];
    float fix[18], unfix[2] = { 0.5f, 0.25f };
    for (int i = 0; i < 18; i++)
        fix[i] = (float)i;
    damage_format_chassis_wheels(out, sizeof out, "truck", (void *)0x1234, 1.0f, 2.0f, fix, 18, unfix, 2);
    char pointer[32];
    // The pointer is formatted with the same %p, so the expected text matches however this
    // platform prints pointers.
    snprintf(pointer, sizeof pointer, "%p", (void *)0x1234);
    std::string want = "[core] damage: truck " + std::string(pointer) +
                       " chassis 1.000+2.000 wheels [0.000+0.500 1.000+0.250";
    for (int i = 2; i < 16; i++)
        want += " " + std::to_string(i) + ".000+0.000";
    want += "] (fixable+unfixable)";
    EXPECT_EQ(std::string(out), want);

    // With no wheels at all, the list shows a single "-".
    damage_format_chassis_wheels(out, sizeof out, "trailer(slave)", nullptr, 0, 0, nullptr, 0, nullptr, 0);
    snprintf(pointer, sizeof pointer, "%p", (void *)nullptr);
    EXPECT_EQ(std::string(out), "[core] damage: trailer(slave) " + std::string(pointer) +
                                    " chassis 0.000+0.000 wheels [-] (fixable+unfixable)");

    // Wide values reach the 255-character cut before the 16th wheel.
    float big[16];
    for (float &b : big)
        b = 123456789.0f;
    damage_format_chassis_wheels(out, sizeof out, "truck", nullptr, 0, 0, big, 16, big, 16);
    std::string line = out;
    // open is the index just past "wheels [" (8 characters), and close is the last ']'. Whatever
    // the values, the list between them is capped at 255 characters.
    size_t open = line.find("wheels [") + 8, close = line.rfind(']');
    EXPECT_EQ(close - open, 255u) << line;
}

TEST(world_gps, CoordinatesScaleInRangeOnly)
{
    // Values are scaled by 256 and rounded half away from zero. For example, 1.5 becomes 384 and
    // -100.25 becomes -25664. At the edge, ±8388607 becomes ±2147483392.
    struct { double v; bool ok; int32_t scaled; } cases[] = {
        { 1.5, true, 384 },
        { 0.5 / 256, true, 1 },    // halves away from zero
        { -0.5 / 256, true, -1 },
        { 0.49 / 256, true, 0 },
        { -100.25, true, -25664 },
        { 8388607.0, true, 2147483392 },
        { -8388607.0, true, -2147483392 },
        { 8388607.5, false, 0 },   // would pass i32 after the scale
        { 1e12, false, 0 },
        { NAN, false, 0 },
        { INFINITY, false, 0 },
        { -INFINITY, false, 0 },
    };
    for (auto &c : cases) {
        // Refused values must leave this 7 untouched.
        int32_t out = 7;
        EXPECT_EQ(gps_scale_coord(c.v, &out), c.ok) << c.v;
        EXPECT_EQ(out, c.ok ? c.scaled : 7) << c.v;
    }
}

// The point "gps to" and "gps add" take: x z or x y z, finite metres
// within the scale's reach; "mark" is a row of its own (cmd_rows_test.cpp).
TEST(world_gps, TargetsAndModes)
{
    // The row's numbers fill the slots in order. With two numbers, v[1] holds the second one and
    // v[2] is not given. With three numbers, v[2] holds the last one. A wrong count yields USAGE,
    // while a value that isn't a finite, in-range number yields REFUSED.
    const cmd_arg point[CMD_ARGS_MAX] = GPS_POINT_ARGS;
    struct { const char *text; cmd_verdict verdict; double x, y, z; bool y_given; } targets[] = {
        { "10 20", CMD_ARGS_OK, 10, 20, 0, false },
        { " 1 2 3 ", CMD_ARGS_OK, 1, 2, 3, true },
        { "-8388607 0 8388607", CMD_ARGS_OK, -8388607, 0, 8388607, true },
        { "mark", CMD_ARGS_REFUSED, 0, 0, 0, false },
        { "1", CMD_ARGS_USAGE, 0, 0, 0, false },
        { "1 2 3 4", CMD_ARGS_USAGE, 0, 0, 0, false },
        { "1 nan 2", CMD_ARGS_REFUSED, 0, 0, 0, false },
        { "inf 2", CMD_ARGS_REFUSED, 0, 0, 0, false },
        { "1 2 x", CMD_ARGS_REFUSED, 0, 0, 0, false },
        { "8388607.5 2", CMD_ARGS_REFUSED, 0, 0, 0, false }, // would pass i32 after the scale
    };
    for (auto &c : targets) {
        cmd_args a;
        char why[200];
        EXPECT_EQ(cmd_args_check(point, c.text, &a, why, sizeof why), c.verdict) << c.text;
        if (c.verdict != CMD_ARGS_OK)
            continue;
        EXPECT_EQ(a.v[0].number, c.x) << c.text;
        EXPECT_EQ(a.v[1].number, c.y) << c.text;
        EXPECT_EQ(a.v[2].given, c.y_given) << c.text;
        if (c.y_given) {
            EXPECT_EQ(a.v[2].number, c.z) << c.text;
        }
    }
    // names is offset by one so that mode -1 reads names[0]. Modes -1 and 8 name "?", and only 1
    // to 7 count as an active route.
    const char *names[] = { "?", "none", "job", "dock", "service", "garage", "custom", "job2", "mode7", "?" };
    for (int mode = -1; mode <= 8; mode++) {
        EXPECT_STREQ(gps_mode_name(mode), names[mode + 1]) << mode;
        EXPECT_EQ(gps_route_active(mode), mode >= 1 && mode <= 7) << mode;
    }
}

TEST(world_gps, PointsGoBeforeTheDestinationOrLast)
{
    // The arrays have room for the growth, and the count returned is the new length. With true,
    // the point goes in before the last node (the destination). With false, it goes at the end. On
    // an empty list, both end up at slot 0.
    gps_node nodes[4] = { { 1, 10, 0, 0, 0 }, { 1, 20, 0, 0, 0 } };
    gps_node n = { 1, 99, 0, 0, 0 };
    EXPECT_EQ(gps_insert_point(nodes, 2, &n, true), 3u);
    EXPECT_EQ(nodes[0].index, 10u);
    EXPECT_EQ(nodes[1].index, 99u);
    EXPECT_EQ(nodes[2].index, 20u);
    EXPECT_EQ(gps_insert_point(nodes, 3, &n, false), 4u);
    EXPECT_EQ(nodes[3].index, 99u);
    gps_node empty[1];
    EXPECT_EQ(gps_insert_point(empty, 0, &n, true), 1u);
    EXPECT_EQ(empty[0].index, 99u);
}

// "roadevents apply" as its row declares it: the replay line of a listed
// event is taken back whole, each field where it was written.
TEST(world_road_events, ApplyFieldsAndTheirRefusals)
{
    const cmd_arg apply[CMD_ARGS_MAX] = ROADEVENTS_APPLY_ARGS;
    cmd_args a;
    char why[200];
    // "ab": a (index 10) -> 11, b (index 11) -> 12 x 38.
    ASSERT_EQ(cmd_args_check(apply, "ab 1a 3f800000 0 ffffffff bc614e 7", &a, why, sizeof why), CMD_ARGS_OK) << why;
    EXPECT_STREQ(a.v[0].text, "ab");
    EXPECT_EQ(a.v[0].bits, 11u + 12u * 38u);
    EXPECT_EQ(a.v[1].bits, 0x1au);
    EXPECT_EQ(a.v[2].bits, 0x3f800000u);
    EXPECT_EQ(a.v[3].bits, 0u);
    EXPECT_EQ(a.v[4].bits, 0xffffffffu);
    EXPECT_EQ(a.v[5].bits, 0xbc614eu);
    EXPECT_EQ(a.v[6].bits, 7u);
    // Exactly seven fields are needed, so fewer, more or none give USAGE. The name must be lower
    // case with at most 12 characters and no '.'. Nine hex digits are past 32 bits. Negative and
    // NaN fields are refused.
    struct { const char *text; cmd_verdict verdict; } bad[] = {
        { "ab 1 2 3 4 5", CMD_ARGS_USAGE },                 // six fields
        { "Ab 1 2 3 4 5 6", CMD_ARGS_REFUSED },             // upper case
        { "abcdefghijklm 1 2 3 4 5 6", CMD_ARGS_REFUSED },  // 13 characters
        { "a.b 1 2 3 4 5 6", CMD_ARGS_REFUSED },
        { "ab 100000000 2 3 4 5 6", CMD_ARGS_REFUSED },     // seed past u32
        { "ab 1 2 3 4 nan 6", CMD_ARGS_REFUSED },
        { "ab 1 2 3 4 5 -6", CMD_ARGS_REFUSED },
        { "ab 1 2 3 4 5 6 7", CMD_ARGS_USAGE },
        { "", CMD_ARGS_USAGE },
    };
    for (auto &c : bad)
        EXPECT_EQ(cmd_args_check(apply, c.text, &a, why, sizeof why), c.verdict) << c.text;
    // Round trip: whatever the replay line prints must be read back into the same bits by the
    // apply row.
    roadevent_view v = {};
    v.token = 11u + 37u * 38u; // "a_"
    v.seed = 0xbeef;
    v.block[0] = 0x3fc00000;
    v.block[2] = 0xffffffff;
    v.road = 0x1234;
    v.uid = ~0ull;
    char line[512];
    roadevent_format_replay(line, sizeof line, &v);
    // Adding 17 skips "roadevents apply " (10 + 1 + 5 + 1 characters), leaving only the fields.
    const char *cmd = strstr(line, "roadevents apply ");
    ASSERT_TRUE(cmd != nullptr) << line;
    ASSERT_EQ(cmd_args_check(apply, cmd + 17, &a, why, sizeof why), CMD_ARGS_OK) << line << ": " << why;
    EXPECT_EQ(a.v[0].bits, v.token);
    EXPECT_EQ(a.v[1].bits, v.seed);
    EXPECT_EQ(a.v[2].bits, v.block[0]);
    EXPECT_EQ(a.v[4].bits, v.block[2]);
    EXPECT_EQ(a.v[5].bits, v.road);
    EXPECT_EQ(a.v[6].bits, v.uid);
}

TEST(world_road_events, ListingLinesAndTheReplayLine)
{
    roadevent_view v = {};
    v.index = 3;
    // 11 + 37 * 38 = 1417, which is 0x589: 'a' comes first, and the second character is the one
    // index 37 codes for.
    v.token = 11u + 37u * 38u; // "a_"
    v.road = 0x1234;
    v.type = 3;
    v.loaded = 1;
    v.seed = 0xbeef;
    v.block[0] = 0x3fc00000; // 1.5
    v.block[1] = 2;
    v.block[2] = 0xffffffff;
    v.uid = 42;
    v.set = -1;
    v.flag = 1;
    char out[512];
    roadevent_format_line(out, sizeof out, &v);
    // The listing gives the road and uid in decimal and the seed padded to eight hex digits, and
    // it also reads block[0] as a float. The replay gives them all as bare hex (4660 is 0x1234, 42
    // is 0x2a).
    EXPECT_STREQ(out, "[core] roadevent 3: 'a_' (token 0000000000000589) road 4660 (type 3, loaded 1) seed 0000beef "
                      "block 3fc00000 00000002 ffffffff (f 1.500) uid 42 set -1 flag 1");
    roadevent_format_replay(out, sizeof out, &v);
    EXPECT_STREQ(out, "[core] roadevent 3: as command: roadevents apply a_ beef 3fc00000 2 ffffffff 1234 2a");
    // A zero digit prints "?" in its place; the rest of the name stays.
    v.token = 11u + 0u * 38u + 12u * 38u * 38u; // a, digit 0, b
    roadevent_format_line(out, sizeof out, &v);
    EXPECT_STREQ(out, "[core] roadevent 3: 'a?b' (token 00000000000043bb) road 4660 (type 3, loaded 1) seed 0000beef "
                      "block 3fc00000 00000002 ffffffff (f 1.500) uid 42 set -1 flag 1");
    roadevent_format_replay(out, sizeof out, &v);
    EXPECT_STREQ(out, "[core] roadevent 3: as command: roadevents apply a?b beef 3fc00000 2 ffffffff 1234 2a");
    // Thirteen bytes hold the 12 characters a name may have plus the terminator. A token of 0
    // names just "?".
    char name[13];
    roadevents_token_name(0, name);
    EXPECT_STREQ(name, "?");
}

TEST(world_road_events, BoxCentreAndHorizontalDistance)
{
    const float min[3] = { 100, 10, 200 }, max[3] = { 140, 14, 260 };
    // The centre is the box's midpoint, (120, 12, 230). The distance is horizontal only, from (90,
    // 270): dx 30 and dz 40 give 50. The widths are 40 along x and 60 along z.
    roadevents_box b = roadevents_box_from(min, max, 120 - 30, 230 + 40);
    EXPECT_EQ(b.centre[0], 120);
    EXPECT_EQ(b.centre[1], 12);
    EXPECT_EQ(b.centre[2], 230);
    EXPECT_EQ(b.distance, 50);
    EXPECT_EQ(b.width_x, 40);
    EXPECT_EQ(b.width_z, 60);
}
