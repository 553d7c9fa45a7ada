// The pure parts of server jobs: name tokens and their texts, the tagged
// set, the median km ratio, the stored distance, the prefixed row text and
// the command's words.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "world/job_text.h"

TEST(job_tokens, EitherCaseGivesOneTokenAndBadTextsGiveZero)
{
    // "abc": a=11, b=12, c=13, first character least significant.
    const uint64_t abc = 11 + 12 * 38 + 13 * 38 * 38;
    EXPECT_EQ(job_token_from_text("abc"), abc);
    EXPECT_EQ(job_token_from_text("ABC"), abc);
    EXPECT_EQ(job_token_from_text("0"), 1u);
    EXPECT_EQ(job_token_from_text("_"), 37u);
    EXPECT_EQ(job_token_from_text("abcdefghijkl"), job_token_from_text("ABCDEFGHIJKL"));
    EXPECT_NE(job_token_from_text("abcdefghijkl"), 0u);
    for (const char *bad : { "", "abcdefghijklm", "a.b", "a b", "milk!", "\xc3\xa9" })
        EXPECT_EQ(job_token_from_text(bad), 0u) << bad;
}

TEST(job_tokens, NamesSplitAtTheFirstDotIntoShortParts)
{
    char co[32], city[32];
    ASSERT_TRUE(job_split_name("quarry.berlin", co, city));
    EXPECT_STREQ(co, "quarry");
    EXPECT_STREQ(city, "berlin");
    EXPECT_FALSE(job_split_name("quarry", co, city));
    std::string long_part(32, 'a');
    EXPECT_FALSE(job_split_name((long_part + ".b").c_str(), co, city));
    EXPECT_FALSE(job_split_name(("a." + long_part).c_str(), co, city));
    EXPECT_TRUE(job_split_name((std::string(31, 'a') + "." + std::string(31, 'b')).c_str(), co, city));
}

TEST(job_tags, TheThirtyThirdOfferPushesTheOldestOut)
{
    job_tags t = {};
    for (uint64_t i = 1; i <= 32; i++)
        job_tag_offer(&t, 0x1000 + i);
    job_tag_offer(&t, 0x1005); // already in: nothing moves
    EXPECT_EQ(t.offers[0], 0x1001u);
    job_tag_offer(&t, 0x2000);
    EXPECT_FALSE(job_is_tagged(&t, 0x1001));
    // every other offer kept, one place on, the new one last
    for (uint64_t i = 0; i < 31; i++)
        EXPECT_EQ(t.offers[i], 0x1002 + i) << i;
    EXPECT_EQ(t.offers[31], 0x2000u);
    // Untagging leaves a hole that the next offer fills.
    job_untag_offer(&t, 0x1010);
    EXPECT_FALSE(job_is_tagged(&t, 0x1010));
    job_tag_offer(&t, 0x3000);
    EXPECT_TRUE(job_is_tagged(&t, 0x1002));
    EXPECT_TRUE(job_is_tagged(&t, 0x3000));
    EXPECT_FALSE(job_is_tagged(&t, 0));
}

TEST(job_numbers, MedianAndStoredDistance)
{
    double none[1];
    EXPECT_EQ(job_median(none, 0), -1.0);
    double one[] = { 0.0013 };
    EXPECT_EQ(job_median(one, 1), 0.0013);
    double even[] = { 4, 1, 3, 2 };
    EXPECT_EQ(job_median(even, 4), 3.0); // the upper median
    double odd[] = { 5, 1, 9 };
    EXPECT_EQ(job_median(odd, 3), 5.0);
    struct { double metres, ratio; uint16_t km; } cases[] = {
        { 400, 0.001, 1 },        { 70000000, 0.001, 65000 }, { 65200000, 0.001, 65000 },
        { 65000000, 0.001, 65000 }, { 64999000, 0.001, 64999 }, { 20000, 0.0015, 30 }, { 1000, 0.0016, 2 },
        { 1000, -1.0, 1 },
    };
    for (auto &c : cases)
        EXPECT_EQ(job_km_from_metres(c.metres, c.ratio), c.km) << c.metres;
}

TEST(job_texts, RowTextFitsOrIsRefused)
{
    char out[JOB_ROW_TEXT_SIZE];
    size_t n = job_row_text(out, "gravel and more", 6);
    EXPECT_STREQ(out, "<color value=FF33DD33>[SERVER JOB] gravel");
    EXPECT_EQ(n, strlen(out));
    size_t prefix = strlen(JOB_ROW_PREFIX);
    std::string fits(511 - prefix, 'x'), too_long(512 - prefix, 'x');
    EXPECT_EQ(job_row_text(out, fits.c_str(), fits.size()), 511u);
    EXPECT_EQ(job_row_text(out, too_long.c_str(), too_long.size()), 0u);
}

