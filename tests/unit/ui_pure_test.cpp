// The UI's pure logic: scale and layout maths, the command queue, toasts,
// avatars, text cutting and config.ini lines.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "ui/ui_pure.h"

TEST(ui_pure, ScaleFollowsTheScreenAboveFullHdAndTheUiSize)
{
    // The expected values match the UI size times the screen height over 1080 (never less than 1),
    // rounded to a step of 0.05: 1440 gives 1.333, shown as 1.35, and 1.37 at 1080 gives 1.35.
    struct {
        float h, size, want;
    } rows[] = { { 720, 1.0f, 1.0f }, { 1080, 1.0f, 1.0f }, { 1440, 1.0f, 1.35f },
                 { 2160, 0.6f, 1.2f }, { 2160, 2.0f, 4.0f }, { 1080, 1.37f, 1.35f } };
    for (auto &r : rows)
        EXPECT_FLOAT_EQ(ui_compute_scale(r.h, r.size), r.want) << r.h << " " << r.size;
}

TEST(ui_pure, UiScaleSettingIsClampedAndIgnoresNonsense)
{
    struct {
        const char *value;
        bool applies;
        float size;
    } rows[] = { { "0", false, 0 }, { "-20", false, 0 }, { "big", false, 0 }, { "", false, 0 },
                 { "250", true, 2.0f }, { "40", true, 0.6f }, { "135", true, 1.35f },
                 // Digits only: a percent sign or a fraction is not understood.
                 { "100%", false, 0 }, { "1.25", false, 0 }, { "+100", false, 0 },
                 // Beyond the range of an int: still the largest size, never wrapped to a negative one.
                 { "3000000000", true, 2.0f }, { "99999999999999999999", true, 2.0f } };
    for (auto &r : rows) {
        // size starts at -1 and is read only when the call says the value applies; "250" and "40"
        // apply at the ends 2.0 and 0.6, the same bounds ui_clamp_size keeps below.
        float size = -1;
        EXPECT_EQ(ui_parse_scale_percent(r.value, &size), r.applies) << r.value;
        if (r.applies) {
            EXPECT_FLOAT_EQ(size, r.size) << r.value;
        }
    }
    EXPECT_FLOAT_EQ(ui_clamp_size(0.1f), 0.6f);
    EXPECT_FLOAT_EQ(ui_clamp_size(9), 2.0f);
}

// ui_scale as config.ini's line gives it: both ends of the range taken as
// they are, one past an end taken at that end and said with it, anything
// else said with the size before it, which stays.
TEST(ui_pure, UiScaleLineIsTakenOrRefusedWithWhatIsKept)
{
    struct {
        const char *value;
        bool taken;
        float size;       /* after the line, from 1.5 */
        const char *used; /* said when refused */
    } rows[] = { { "60", true, 0.6f, "" },      { "200", true, 2.0f, "" },     { "135", true, 1.35f, "" },
                 { "59", false, 0.6f, "60" },   { "201", false, 2.0f, "200" }, { "3000000000", false, 2.0f, "200" },
                 { "0", false, 1.5f, "150" },   { "", false, 1.5f, "150" },    { "1.25", false, 1.5f, "150" } };
    // Unlike the percent parser, where "40" simply applies as 0.6, a value past an end here is
    // refused yet still moves size to that end ("59" gives 0.6 and used "60"); a refused value
    // with no meaning keeps 1.5, and used gives it back as "150".
    for (auto &r : rows) {
        float size = 1.5f;
        config_refusal why = {};
        EXPECT_EQ(ui_scale_apply(&size, r.value, &why), r.taken) << r.value;
        EXPECT_FLOAT_EQ(size, r.size) << r.value;
        if (!r.taken) {
            EXPECT_STREQ(why.rule, DM_UI_SCALE_RULE) << r.value;
            EXPECT_STREQ(why.used, r.used) << r.value;
        }
    }
    EXPECT_EQ(ui_size_percent(1.35f), 135);
    EXPECT_EQ(ui_size_percent(0.6f), 60);
}

// The rows show a stamp of 0 is never fresh, and a stamp is fresh while fewer than 1500 units have
// passed: 2499 - 1000 = 1499 is fresh, 2500 - 1000 = 1500 is not.
TEST(ui_pure, MenuSizeAndFreshness)
{
    float w, h;
    ui_menu_size(1280, 720, 1.0f, &w, &h);
    EXPECT_FLOAT_EQ(w, 1060);
    EXPECT_FLOAT_EQ(h, 640);
    ui_menu_size(800, 500, 1.0f, &w, &h);
    EXPECT_FLOAT_EQ(w, 760);
    EXPECT_FLOAT_EQ(h, 480);
    EXPECT_FALSE(ui_fresh(0, 100));
    EXPECT_TRUE(ui_fresh(1000, 2499));
    EXPECT_FALSE(ui_fresh(1000, 2500));
}

TEST(ui_pure, CommandQueueKeepsOrderDropsWhenFullAndJoinsWhole)
{
    // Static keeps the ring and the output table off the test's stack; the memset gives the test
    // an empty ring.
    static ui_command_ring q;
    memset(&q, 0, sizeof q);
    for (int i = 0; i < 16; i++)
        EXPECT_TRUE(ui_ring_push(&q, ("line " + std::to_string(i)).c_str()));
    // The seventeenth push fails rather than overwriting: a full ring drops the new line and keeps
    // the 16 it has.
    EXPECT_FALSE(ui_ring_push(&q, "seventeenth"));
    static char out[DM_UI_QUEUE_SLOTS][DM_UI_LINE_MAX];
    // ui_ring_take copies out every queued line in push order and empties the ring, which is why
    // the long line below lands in slot 0.
    ASSERT_EQ(ui_ring_take(&q, out), 16);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(std::string(out[i]), "line " + std::to_string(i));
    EXPECT_EQ(q.count, 0);

    // A long line is cut to 255 characters.
    std::string longer(400, 'x');
    ui_ring_push(&q, longer.c_str());
    EXPECT_EQ(strlen(q.lines[0]), 255u);

    // A join of three lines goes in whole or not at all.
    for (int i = 1; i < 14; i++)
        ui_ring_push(&q, "filler");
    ASSERT_EQ(q.count, 14);
    const char *join[3] = { "net disconnect", "net connect h 1 me", "config refresh" };
    EXPECT_FALSE(ui_ring_push_all(&q, join, 3));
    EXPECT_EQ(q.count, 14) << "no half-posted join";
    EXPECT_TRUE(ui_ring_push_all(&q, join + 1, 2));
    EXPECT_EQ(std::string(q.lines[15]), "config refresh");
}

TEST(ui_pure, ToastRingDropsTheOldestAndExpires)
{
    // The ring keeps 5 toasts: the sixth add drops t0, the oldest, so items run t1 to t5.
    ui_toast_ring r = {};
    for (int i = 0; i < 6; i++)
        ui_toast_add(&r, 0, nullptr, ("t" + std::to_string(i)).c_str(), i * 0.5);
    ASSERT_EQ(r.count, 5);
    EXPECT_STREQ(r.items[0].text, "t1");
    EXPECT_STREQ(r.items[4].text, "t5");
    // t3, added at 1.5, is 4.5 old at 6.0 and stays, while t2 at exactly 5.0 goes, so a toast
    // expires once its age reaches 5.
    ui_toast_expire(&r, 6.0); // t1 (0.5) and t2 (1.0) are 5 s old
    ASSERT_EQ(r.count, 3);
    EXPECT_STREQ(r.items[0].text, "t3");
    // The alpha rises from 0 at age 0 through 0.5 at 0.175 to 1, and falls back through 0.5 at
    // 4.825 to 0 by 5.5, the fade out mirroring the fade in; the 4.825 check allows for
    // floating-point error.
    EXPECT_FLOAT_EQ(ui_toast_alpha(0), 0);
    EXPECT_FLOAT_EQ(ui_toast_alpha(0.175), 0.5f);
    EXPECT_FLOAT_EQ(ui_toast_alpha(2), 1);
    EXPECT_NEAR(ui_toast_alpha(4.825), 0.5f, 1e-5);
    EXPECT_FLOAT_EQ(ui_toast_alpha(5.5), 0);
    std::string big(300, 'y');
    ui_toast_add(&r, 0, nullptr, big.c_str(), 0);
    // The 300-byte text is kept as 119 bytes in the toast added last.
    EXPECT_EQ(strlen(r.items[r.count - 1].text), 119u);
}

TEST(ui_pure, ToastWatcherRaisesOneConnectAndRosterChanges)
{
    // The first update only records a snapshot; once own_id is set, one CONNECTED event stands for
    // the whole roster instead of a JOINED per player, and an update with an unchanged generation
    // raises nothing.
    static ui_toast_watch w;
    memset(&w, 0, sizeof w);
    static ui_status s;
    memset(&s, 0, sizeof s);
    ui_toast_event ev[65];
    EXPECT_EQ(ui_toast_watch_update(&w, &s, 1, ev, 65), 0) << "first snapshot: nothing";

    s.own_id = 9;
    s.player_count = 2;
    s.ids[0] = 1, s.ids[1] = 2;
    strcpy(s.names[0], "a");
    strcpy(s.names[1], "b");
    ASSERT_EQ(ui_toast_watch_update(&w, &s, 2, ev, 65), 1);
    EXPECT_EQ(ev[0].kind, DM_UI_EV_CONNECTED) << "the players already there raise none";
    EXPECT_EQ(ui_toast_watch_update(&w, &s, 2, ev, 65), 0) << "same generation";

    s.ids[0] = 3;
    strcpy(s.names[0], "c");
    // Replacing id 1 with id 3 raises JOINED before LEFT, and the LEFT event carries the name
    // recorded for id 1 earlier, since the status slot now holds "c".
    ASSERT_EQ(ui_toast_watch_update(&w, &s, 3, ev, 65), 2);
    EXPECT_EQ(ev[0].kind, DM_UI_EV_JOINED);
    EXPECT_STREQ(ev[0].name, "c");
    EXPECT_EQ(ev[1].kind, DM_UI_EV_LEFT);
    EXPECT_STREQ(ev[1].name, "a") << "the previous name";

    s.own_id = 0;
    ASSERT_EQ(ui_toast_watch_update(&w, &s, 4, ev, 65), 1);
    EXPECT_EQ(ev[0].kind, DM_UI_EV_DISCONNECTED);
}

TEST(ui_pure, AvatarInitialAndTextCutting)
{
    // Five bytes hold a UTF-8 character of up to four bytes and its terminator. A leading ASCII
    // letter comes back in upper case, a leading multi-byte character comes back whole and
    // unchanged, a digit as it is, and an empty name gives "?".
    char c[5];
    struct {
        const char *name, *want;
    } rows[] = { { "", "?" }, { "zoe", "Z" }, { "\xc3\xa9lise", "\xc3\xa9" }, { "\xe2\x82\xac" "x", "\xe2\x82\xac" },
                 { "9lives", "9" } };
    for (auto &r : rows) {
        ui_avatar_initial(r.name, c);
        EXPECT_STREQ(c, r.want) << r.name;
    }
    // The empty string gives the 32-bit FNV-1a offset basis unchanged.
    EXPECT_EQ(ui_fnv1a(""), 0x811C9DC5u);
    EXPECT_EQ(ui_fnv1a("a"), 0xE40C292Cu);

    // Width = bytes here; the cut never splits a UTF-8 character.
    auto bytes = [](const char *t, void *) { return (float)strlen(t); };
    char out[256];
    ui_clip_text("short", 10, bytes, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "short");
    // Width 8: "ab" plus one two-byte character plus "..." is 7 bytes, and the second character
    // would make 9, so the cut falls between the two characters; for "abcdef" at width 2 even
    // "..." does not fit, so the result is empty.
    ui_clip_text("ab\xc3\xa9\xc3\xa9xyz", 8, bytes, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "ab\xc3\xa9...");
    ui_clip_text("abcdef", 2, bytes, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "") << "nothing fits";
    // ui_rgb reorders 0xRRGGBB into alpha, blue, green, red from the top byte down, with alpha
    // 0xFF; ui_fade at 0.5 turns alpha 255 into 127.
    EXPECT_EQ(ui_rgb(0xFF8C1A), 0xFF1A8CFFu);
    EXPECT_EQ(ui_fade(0xFF123456, 0.5f) >> 24, 127u);
}

TEST(ui_pure, StatusLineText)
{
    // With nothing active the line reads "Single player"; net_active without an own id reads
    // "Connecting..."; once own_id is set the count shown is player_count plus one, so 0 gives "1
    // player" and 2 gives "3 players", in DM_UI_GREEN.
    ui_status s = {};
    char t[160];
    uint32_t col;
    ui_status_text(&s, "x", t, sizeof t, &col);
    EXPECT_STREQ(t, "Single player");
    EXPECT_EQ(col, DM_UI_MUTED);
    s.net_active = 1;
    ui_status_text(&s, "x", t, sizeof t, &col);
    EXPECT_STREQ(t, "Connecting...");
    s.own_id = 4;
    ui_status_text(&s, "srv", t, sizeof t, &col);
    EXPECT_STREQ(t, "srv  -  1 player");
    s.player_count = 2;
    ui_status_text(&s, "srv", t, sizeof t, &col);
    EXPECT_STREQ(t, "srv  -  3 players");
    EXPECT_EQ(col, DM_UI_GREEN);
}
