// The one parser of a row's arguments (base/cmd_args.h): each kind's words
// taken and refused with their rule, the shape of a line (missing, extra,
// optional words), and the console's own rows as it declares them.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "base/cmd_table.h"
#include "base/game_mem.h"
#include "runtime/console_rows.h"
#include "runtime/diag_text.h"
#include "vehicles/vehicle_args.h"
#include "vehicles/vehicles.h"
#include "world/world_text.h"

namespace {

/* One argument list and a rest: the verdict, and "why" for a refusal. */
struct shape_case {
    // The text after the row's word, exactly as cmd_args_check receives it; it may hold leading
    // blanks or several words.
    const char *rest;
    cmd_verdict verdict;
    const char *why; /* the refusal's text; null: not checked */
};

// Runs each case through cmd_args_check against one argument list. It compares the verdict, and
// the refusal text when the case gives one; "what" labels any failure.
void check_shapes(const char *what, const cmd_arg *args, const std::vector<shape_case> &cases)
{
    for (auto &c : cases) {
        cmd_args out;
        // Every refusal text this file checks fits in 200 bytes; cutting to a smaller buffer is
        // tested in TheRefusedWordAsLogged.
        char why[200];
        EXPECT_EQ(cmd_args_check(args, c.rest, &out, why, sizeof why), c.verdict) << what << " '" << c.rest << "'";
        if (c.why) {
            EXPECT_STREQ(why, c.why) << what << " '" << c.rest << "'";
        }
        // A verdict other than a refusal must leave why as an empty string, so an accepted or
        // usage line never carries an old refusal.
        if (c.verdict != CMD_ARGS_REFUSED) {
            EXPECT_STREQ(why, "") << what << " '" << c.rest << "'";
        }
    }
}

/* The value of the first argument of a list that takes the rest. */
cmd_value first_of(const cmd_arg *args, const char *rest)
{
    // Static, so it outlives each call; every call overwrites it, so read a returned value before
    // the next first_of.
    static cmd_args out;
    char why[200];
    // A verdict other than OK fails the test and shows why, but v[0] is still returned.
    EXPECT_EQ(cmd_args_check(args, rest, &out, why, sizeof why), CMD_ARGS_OK) << rest << ": " << why;
    return out.v[0];
}

} // namespace

// Whole numbers: digits with a sign, within the range; past 64 bits is past
// the range, never wrapped. Two values read "A or B".
TEST(cmd_args, WholeNumbers)
{
    // CMD_INT takes flags, the low and high bound, and a word allowed in place of a number. A
    // range refusal names the bound on the side that was crossed, even for 20 digits past 64 bits.
    // nan and infinity get "a finite number", and anything else not a whole number gets the full
    // rule.
    const cmd_arg byte[CMD_ARGS_MAX] = CMD_ARGS(CMD_INT(0, 0, 255, nullptr));
    check_shapes("byte", byte, {
        { "0", CMD_ARGS_OK, nullptr }, { "255", CMD_ARGS_OK, nullptr }, { "+7", CMD_ARGS_OK, nullptr },
        { "256", CMD_ARGS_REFUSED, "'256' refused (at most 255)" },
        { "-1", CMD_ARGS_REFUSED, "'-1' refused (at least 0)" },
        { "x", CMD_ARGS_REFUSED, "'x' refused (a whole number from 0 to 255)" },
        { "1x", CMD_ARGS_REFUSED, "'1x' refused (a whole number from 0 to 255)" },
        { "0x10", CMD_ARGS_REFUSED, "'0x10' refused (a whole number from 0 to 255)" },
        { "1.5", CMD_ARGS_REFUSED, "'1.5' refused (a whole number from 0 to 255)" },
        { "99999999999999999999", CMD_ARGS_REFUSED, "'99999999999999999999' refused (at most 255)" },
        { "-99999999999999999999", CMD_ARGS_REFUSED, "'-99999999999999999999' refused (at least 0)" },
        { "nan", CMD_ARGS_REFUSED, "'nan' refused (a finite number)" },
        { "-Infinity", CMD_ARGS_REFUSED, "'-Infinity' refused (a finite number)" },
    });
    // A leading '+' is taken as a sign, and the integer field holds the value.
    EXPECT_EQ(first_of(byte, "+7").integer, 7);
    // A whole number also fills the number field as a double.
    EXPECT_EQ(first_of(byte, "255").number, 255.0);
    // When the range holds just two values, every refusal reads "1 or 2", whether the value is out
    // of range (-1) or not a number (abc). An empty rest is accepted because the argument is
    // optional.
    const cmd_arg mode[CMD_ARGS_MAX] = CMD_ARGS(CMD_INT(CMD_OPTIONAL, 1, 2, nullptr));
    check_shapes("sync mode", mode, {
        { "", CMD_ARGS_OK, nullptr }, { "2", CMD_ARGS_OK, nullptr },
        { "3", CMD_ARGS_REFUSED, "'3' refused (1 or 2)" }, { "-1", CMD_ARGS_REFUSED, "'-1' refused (1 or 2)" },
        { "abc", CMD_ARGS_REFUSED, "'abc' refused (1 or 2)" },
    });
    // The word "all" is taken in place of a number, only as written ("All" is refused), and the
    // rule starts with "all or".
    const cmd_arg slot[CMD_ARGS_MAX] = CMD_ARGS(CMD_INT(CMD_OPTIONAL, 0, 7, "all"));
    check_shapes("slot", slot, {
        { "all", CMD_ARGS_OK, nullptr }, { "7", CMD_ARGS_OK, nullptr },
        { "99999999999", CMD_ARGS_REFUSED, "'99999999999' refused (at most 7)" },
        { "x", CMD_ARGS_REFUSED, "'x' refused (all or a whole number from 0 to 7)" },
        { "All", CMD_ARGS_REFUSED, "'All' refused (all or a whole number from 0 to 7)" },
    });
    // The word field is the index of the word that was given: "all" is 0. It is -1 when a number
    // was given, and then integer holds that number.
    cmd_value all = first_of(slot, "all"), seven = first_of(slot, "7");
    EXPECT_EQ(all.word, 0);
    EXPECT_EQ(seven.word, -1);
    EXPECT_EQ(seven.integer, 7);
}

// Decimal numbers: finite, within the range and its unit; a bound may be
// left out ("more than 10 m"); nan, inf and an overflow to inf are never a
// number; hexadecimal floats neither.
TEST(cmd_args, DecimalNumbers)
{
    // CMD_FLOAT takes flags, the bounds and a unit that follows each bound in the text. The
    // refused word is shown without its blanks; -0.0 is below 1. Exponents are read, but 1e309
    // overflows to infinity and counts as not finite, and hexadecimal floats get the full rule.
    const cmd_arg seconds[CMD_ARGS_MAX] = CMD_ARGS(CMD_FLOAT(0, 1.0, 86400.0, " s"));
    check_shapes("seconds", seconds, {
        { "12.5", CMD_ARGS_OK, nullptr }, { "1e3", CMD_ARGS_OK, nullptr }, { "1", CMD_ARGS_OK, nullptr },
        { "86400", CMD_ARGS_OK, nullptr }, { "  -0.0e0 ", CMD_ARGS_REFUSED, "'-0.0e0' refused (at least 1 s)" },
        { "0.999", CMD_ARGS_REFUSED, "'0.999' refused (at least 1 s)" },
        { "86400.01", CMD_ARGS_REFUSED, "'86400.01' refused (at most 86400 s)" },
        { "nan", CMD_ARGS_REFUSED, "'nan' refused (a finite number)" },
        { "NaN", CMD_ARGS_REFUSED, "'NaN' refused (a finite number)" },
        { "inf", CMD_ARGS_REFUSED, "'inf' refused (a finite number)" },
        { "-infinity", CMD_ARGS_REFUSED, "'-infinity' refused (a finite number)" },
        { "1e309", CMD_ARGS_REFUSED, "'1e309' refused (a finite number)" },
        { "-1e999", CMD_ARGS_REFUSED, "'-1e999' refused (a finite number)" },
        { "12x", CMD_ARGS_REFUSED, "'12x' refused (a number from 1 to 86400 s)" },
        { "0x1p3", CMD_ARGS_REFUSED, "'0x1p3' refused (a number from 1 to 86400 s)" },
        { "e", CMD_ARGS_REFUSED, "'e' refused (a number from 1 to 86400 s)" },
        { "-", CMD_ARGS_REFUSED, "'-' refused (a number from 1 to 86400 s)" },
    });
    // "1e3" is read as 1000.0.
    EXPECT_EQ(first_of(seconds, "1e3").number, 1000.0);
    // CMD_ABOVE makes the low bound exclusive: exactly 10 is refused as "more than 10 m". 1e308 is
    // finite, so it fails the high bound instead.
    const cmd_arg range[CMD_ARGS_MAX] = CMD_ARGS(CMD_FLOAT(CMD_ABOVE, 10.0, 10000.0, " m"));
    check_shapes("tag range", range, {
        { "10.5", CMD_ARGS_OK, nullptr }, { "10000", CMD_ARGS_OK, nullptr },
        { "10", CMD_ARGS_REFUSED, "'10' refused (more than 10 m)" },
        { "5", CMD_ARGS_REFUSED, "'5' refused (more than 10 m)" },
        { "1e308", CMD_ARGS_REFUSED, "'1e308' refused (at most 10000 m)" },
        { "x", CMD_ARGS_REFUSED, "'x' refused (a number more than 10 and at most 10000 m)" },
    });
    EXPECT_EQ(first_of(range, "10.5").number, 10.5);
}

// Hexadecimal words: digits, "0x" allowed, no sign; 16 digits at most
// (leading zeros aside), and within the range.
TEST(cmd_args, HexadecimalWords)
{
    // CMD_HEX32 takes hexadecimal digits with an optional "0x" and at most 0xFFFFFFFF. Leading
    // zeros past 16 digits are allowed. A sign, a bare "0x" or a non-hex digit gets the full rule,
    // while 0x100000000 only crosses the bound.
    const cmd_arg word32[CMD_ARGS_MAX] = CMD_ARGS(CMD_HEX32(0));
    check_shapes("32 bits", word32, {
        { "ff", CMD_ARGS_OK, nullptr }, { "0x10", CMD_ARGS_OK, nullptr }, { "FFFFFFFF", CMD_ARGS_OK, nullptr },
        { "0000000000000000000001", CMD_ARGS_OK, nullptr },
        { "100000000", CMD_ARGS_REFUSED, "'100000000' refused (at most 0xFFFFFFFF)" },
        { "-1", CMD_ARGS_REFUSED, "'-1' refused (hexadecimal digits, at most 0xFFFFFFFF)" },
        { "+1", CMD_ARGS_REFUSED, "'+1' refused (hexadecimal digits, at most 0xFFFFFFFF)" },
        { "0x", CMD_ARGS_REFUSED, "'0x' refused (hexadecimal digits, at most 0xFFFFFFFF)" },
        { "12g", CMD_ARGS_REFUSED, "'12g' refused (hexadecimal digits, at most 0xFFFFFFFF)" },
    });
    // The bits field holds the value read.
    EXPECT_EQ(first_of(word32, "0x3f").bits, 0x3Fu);
    // Seventeen significant digits are refused as past the bound, with or without "0x".
    const cmd_arg word64[CMD_ARGS_MAX] = CMD_ARGS(CMD_HEX64(0));
    check_shapes("64 bits", word64, {
        { "ffffffffffffffff", CMD_ARGS_OK, nullptr },
        { "1ffffffffffffffff", CMD_ARGS_REFUSED, "'1ffffffffffffffff' refused (at most 0xFFFFFFFFFFFFFFFF)" },
        { "0xFFFFFFFFFFFFFFFFFF", CMD_ARGS_REFUSED, "'0xFFFFFFFFFFFFFFFFFF' refused (at most 0xFFFFFFFFFFFFFFFF)" },
    });
    // Sixteen f digits fill all 64 bits.
    EXPECT_EQ(first_of(word64, "ffffffffffffffff").bits, ~0ull);
}

// A choice of words, as written or in any case, and a part with its player.
TEST(cmd_args, ChoicesOfWords)
{
    // CMD_ONOFF takes only "on" or "off" as written: upper case and a bare prefix such as "o" are
    // refused.
    const cmd_arg onoff[CMD_ARGS_MAX] = CMD_ARGS(CMD_ONOFF(0));
    check_shapes("on/off", onoff, {
        { "on", CMD_ARGS_OK, nullptr }, { "off", CMD_ARGS_OK, nullptr },
        { "maybe", CMD_ARGS_REFUSED, "'maybe' refused (on or off)" },
        { "ON", CMD_ARGS_REFUSED, "'ON' refused (on or off)" }, { "o", CMD_ARGS_REFUSED, "'o' refused (on or off)" },
    });
    // The word field is the position in the choice: on is 0, off is 1.
    EXPECT_EQ(first_of(onoff, "off").word, 1);
    // CMD_CHOICE lists its words separated by '|'. With CMD_ANY_CASE, case is ignored, and word is
    // the index in the list: headlights is 3 and !beacons is 6. A refusal joins the words with
    // commas and "or".
    const cmd_arg light[CMD_ARGS_MAX] = CMD_ARGS(CMD_CHOICE(CMD_ANY_CASE, "default|on|off|headlights|!headlights|beacons|!beacons"));
    EXPECT_EQ(first_of(light, "HEADLIGHTS").word, 3);
    EXPECT_EQ(first_of(light, "!Beacons").word, 6);
    check_shapes("light", light, {
        { "blink", CMD_ARGS_REFUSED,
          "'blink' refused (default, on, off, headlights, !headlights, beacons or !beacons)" },
    });
    // CMD_AT_PLAYER allows an "@<player>" suffix whose number goes to integer: "Truck@7" gives
    // word 0 and integer 7. Without a suffix, integer is 0.
    const cmd_arg part[CMD_ARGS_MAX] = CMD_ARGS(CMD_CHOICE(CMD_ANY_CASE | CMD_AT_PLAYER, "truck|cabin|roof|trailer"));
    cmd_value p = first_of(part, "Truck@7");
    EXPECT_EQ(p.word, 0);
    EXPECT_EQ(p.integer, 7);
    p = first_of(part, "roof");
    EXPECT_EQ(p.word, 2);
    EXPECT_EQ(p.integer, 0);
    EXPECT_EQ(first_of(part, "trailer@65535").integer, 65535);
    const char *rule = "(truck, cabin, roof or trailer, with @<player> from 1 to 65535 for another player's)";
    // The player number must be 1 to 65535, in plain digits, with no sign, no leading zeros and a
    // single '@'. The choice itself must be a whole word from the list.
    for (const char *bad : { "truck@0", "truck@65536", "truck@", "truck@x", "truck@+5", "van", "truck@1@2",
                             "truck@000001" }) {
        cmd_args out;
        char why[200];
        EXPECT_EQ(cmd_args_check(part, bad, &out, why, sizeof why), CMD_ARGS_REFUSED) << bad;
        EXPECT_EQ(std::string(why), std::string("'") + bad + "' refused " + rule) << bad;
    }
}

// Name tokens (as written or in any case), words and texts to the end of
// the line with their length, and bare file names.
TEST(cmd_args, NamesWordsAndTexts)
{
    // CMD_TOKEN packs a name into bits; the test pins the packed value of "ab", which the any-case
    // list below must give too.
    const cmd_arg token[CMD_ARGS_MAX] = CMD_ARGS(CMD_TOKEN(0, nullptr));
    EXPECT_EQ(first_of(token, "ab").bits, 11u + 12u * 38u);
    const char *token_rule = "a name of a-z, 0-9 and _, at most 12 characters";
    // Without CMD_ANY_CASE, upper case is refused. Twelve characters are the most allowed, and a
    // '.' is refused.
    check_shapes("token", token, {
        { "Ab", CMD_ARGS_REFUSED, nullptr }, { "abcdefghijklm", CMD_ARGS_REFUSED, nullptr },
        { "a.b", CMD_ARGS_REFUSED, nullptr }, { "abcdefghijkl", CMD_ARGS_OK, nullptr },
    });
    cmd_args out;
    char why[200];
    cmd_args_check(token, "a.b", &out, why, sizeof why);
    EXPECT_EQ(std::string(why), std::string("'a.b' refused (") + token_rule + ")");
    // With CMD_ANY_CASE, "AB" packs the same as "ab". "here" is taken as word 0, and the rule text
    // speaks of letters rather than a-z.
    const cmd_arg any_case[CMD_ARGS_MAX] = CMD_ARGS(CMD_TOKEN(CMD_ANY_CASE, "here"));
    EXPECT_EQ(first_of(any_case, "AB").bits, 11u + 12u * 38u);
    EXPECT_EQ(first_of(any_case, "here").word, 0);
    check_shapes("any case", any_case, {
        { "a-b", CMD_ARGS_REFUSED, "'a-b' refused (here or a name of letters, digits and _, at most 12 characters)" },
    });

    // CMD_NAME takes one word of at most 5 characters. A refusal names the word that failed, here
    // the second one ("b").
    const cmd_arg word[CMD_ARGS_MAX] = CMD_ARGS(CMD_NAME(0, 5), CMD_FLOAT(CMD_OPTIONAL, -9, 9, nullptr));
    check_shapes("word", word, {
        { "abcde 1", CMD_ARGS_OK, nullptr },
        { "abcdef", CMD_ARGS_REFUSED, "'abcdef' refused (at most 5 characters)" },
        { "a b", CMD_ARGS_REFUSED, "'b' refused (a number from -9 to 9)" },
    });
    // CMD_TEXT takes the rest of the line up to its length. Its word counts only when it is the
    // whole rest: "off now" is accepted as text, not as the word.
    const cmd_arg file[CMD_ARGS_MAX] = CMD_ARGS(CMD_TEXT(0, 20, "off"));
    check_shapes("file", file, {
        { "my rec.csv", CMD_ARGS_OK, nullptr }, { "off", CMD_ARGS_OK, nullptr }, { "off now", CMD_ARGS_OK, nullptr },
        { "a23456789012345678901", CMD_ARGS_REFUSED, "'a23456789012345678901' refused (off or at most 20 characters)" },
    });
    // Blanks and tabs around the text are trimmed and inner blanks kept; word -1 means the text
    // was not the word.
    cmd_value v = first_of(file, "  my rec.csv \t ");
    EXPECT_STREQ(v.text, "my rec.csv");
    EXPECT_EQ(v.word, -1);
    EXPECT_EQ(first_of(file, "off").word, 0);
    EXPECT_EQ(first_of(file, "off now").word, -1);
    // Without CMD_BARE, a backslash is kept in the text.
    const cmd_arg bare[CMD_ARGS_MAX] = CMD_ARGS(CMD_TEXT(0, 127, nullptr));
    EXPECT_STREQ(first_of(bare, "a\\b").text, "a\\b");
    const cmd_arg bare_name[CMD_ARGS_MAX] = CMD_ARGS(CMD_TEXT(CMD_BARE, 127, nullptr));
    // With CMD_BARE, \, / or : anywhere in the text is refused, even after a blank.
    for (const char *bad : { "a\\b", "a/b", "c:x", "x y/z" }) {
        cmd_args_check(bare_name, bad, &out, why, sizeof why);
        EXPECT_EQ(std::string(why),
                  std::string("'") + bad + "' refused (a file name without \\, / or :, at most 127 characters)");
    }
}

// "+" offsets after a word, glued to it or apart, and up to their count.
TEST(cmd_args, Offsets)
{
    // A hex word from 0x140000000 to the largest 64-bit value, then up to 3 "+hex" offsets.
    // CMD_HEX takes flags, bounds as doubles and an optional word.
    const cmd_arg peek[CMD_ARGS_MAX] = CMD_ARGS(CMD_HEX(0, 0x140000000ull, 18446744073709551615.0, nullptr), CMD_OFFSETS(3));
    cmd_args out;
    char why[200];
    // The offsets are separated by blanks, even two of them; "+0" is a real offset, so the count
    // is 3.
    ASSERT_EQ(cmd_args_check(peek, "0x1436B8D70 +31b0 +18  +0", &out, why, sizeof why), CMD_ARGS_OK) << why;
    EXPECT_EQ(out.v[0].bits, 0x1436B8D70ull);
    ASSERT_EQ(out.offset_count, 3);
    EXPECT_EQ(out.offsets[0], 0x31B0u);
    EXPECT_EQ(out.offsets[1], 0x18u);
    EXPECT_EQ(out.offsets[2], 0u);
    // Glued offsets split at each '+': base 0x140000000, offsets 0x8 and 0x10.
    ASSERT_EQ(cmd_args_check(peek, "0x140000000+8+10", &out, why, sizeof why), CMD_ARGS_OK) << why;
    EXPECT_EQ(out.v[0].bits, 0x140000000ull);
    EXPECT_EQ(out.offset_count, 2);
    // Digits without "0x" are still read as hexadecimal, and no offsets leave offset_count at 0.
    ASSERT_EQ(cmd_args_check(peek, "142256940", &out, why, sizeof why), CMD_ARGS_OK) << why;
    EXPECT_EQ(out.offset_count, 0);
    // An empty rest is a usage answer because the base is required. A bare "+8" or a lone '+' is
    // refused, and so are a fourth offset and an offset past 64 bits.
    check_shapes("peek", peek, {
        { "", CMD_ARGS_USAGE, nullptr },
        { "0x1000", CMD_ARGS_REFUSED, "'0x1000' refused (at least 0x140000000)" },
        { "zz", CMD_ARGS_REFUSED, "'zz' refused (hexadecimal digits, from 0x140000000 to 0xFFFFFFFFFFFFFFFF)" },
        { "+8", CMD_ARGS_REFUSED, nullptr },
        { "0x140001000 x +8", CMD_ARGS_REFUSED, "'x' refused (+ and hexadecimal digits, at most 3 of them)" },
        { "0x140001000 + 18", CMD_ARGS_REFUSED, "'+' refused (+ and hexadecimal digits, at most 3 of them)" },
        { "0x140001000 +1 +2 +3 +4", CMD_ARGS_REFUSED, "'+4' refused (+ and hexadecimal digits, at most 3 of them)" },
        { "0x140001000 +1ffffffffffffffff", CMD_ARGS_REFUSED,
          "'+1ffffffffffffffff' refused (at most 0xFFFFFFFFFFFFFFFF)" },
        { "0x140001000 +1g", CMD_ARGS_REFUSED, nullptr },
    });
    // An optional word before the offsets may be left out.
    const cmd_arg dump[CMD_ARGS_MAX] = CMD_ARGS(CMD_HEX(CMD_OPTIONAL, 0, 4096, nullptr), CMD_OFFSETS(3));
    // When the base is optional, a rest that starts with '+' goes straight to the offsets, and
    // v[0].given stays false.
    ASSERT_EQ(cmd_args_check(dump, "+960", &out, why, sizeof why), CMD_ARGS_OK) << why;
    EXPECT_FALSE(out.v[0].given);
    EXPECT_EQ(out.offsets[0], 0x960u);
    ASSERT_EQ(cmd_args_check(dump, "40 +960", &out, why, sizeof why), CMD_ARGS_OK) << why;
    EXPECT_EQ(out.v[0].bits, 0x40u);
    // "1000" is hex 0x1000 = 4096, exactly the high bound, so it is taken, while 0x1001 is
    // refused.
    check_shapes("cam dump", dump, {
        { "", CMD_ARGS_OK, nullptr }, { "1000", CMD_ARGS_OK, nullptr },
        { "1001", CMD_ARGS_REFUSED, "'1001' refused (at most 0x1000)" },
    });
}

// A time of day: hours, then ":" and minutes (none: 0).
TEST(cmd_args, TimesOfDay)
{
    // CMD_TIME gives minutes after midnight in integer: "07:30" is 7*60+30 = 450. "7" and "7:"
    // both mean minute 0.
    const cmd_arg time[CMD_ARGS_MAX] = CMD_ARGS(CMD_TIME());
    struct { const char *text; int64_t minutes; } right[] = {
        { "7", 420 }, { "07:30", 450 }, { "23:59", 1439 }, { "0:0", 0 }, { "7:", 420 }, { "7:5", 425 },
    };
    for (auto &c : right)
        EXPECT_EQ(first_of(time, c.text).integer, c.minutes) << c.text;
    // Hours run 0-23 and minutes 0-59, with at most two digits each ("123" and "7:005" are
    // refused). No sign, decimal point, nan or infinity is allowed.
    for (const char *bad : { "24", "7:60", "-1", "7:-1", "x", "nan", "inf:3", "4294967303", "7:xx", "123", "7:005",
                             "7.5" }) {
        cmd_args out;
        char why[200];
        EXPECT_EQ(cmd_args_check(time, bad, &out, why, sizeof why), CMD_ARGS_REFUSED) << bad;
        EXPECT_EQ(std::string(why), std::string("'") + bad + "' refused (HH:MM from 00:00 to 23:59)") << bad;
    }
    // "7: 5" is two words for a one-word list, so it gets the usage answer rather than a refusal.
    check_shapes("time", time, { { "7: 5", CMD_ARGS_USAGE, nullptr }, { "", CMD_ARGS_USAGE, nullptr } });
}

// A line's shape: a required word missing or a word more than the row
// takes is the usage line; optional words may be left out; a family's rest
// is its rows'.
TEST(cmd_args, MissingAndExtraWords)
{
    // Two required numbers and an optional third, with blanks or tabs between them. Too few or too
    // many words get the usage answer, but a bad word comes first: in "1 x 3 4" the 'x' is
    // refused.
    const cmd_arg three[CMD_ARGS_MAX] = CMD_ARGS(CMD_FLOAT(0, -9, 9, nullptr), CMD_FLOAT(0, -9, 9, nullptr),
                                     CMD_FLOAT(CMD_OPTIONAL, -9, 9, nullptr));
    check_shapes("x z | x y z", three, {
        { "1 2", CMD_ARGS_OK, nullptr }, { "1\t2 3", CMD_ARGS_OK, nullptr }, { "1", CMD_ARGS_USAGE, nullptr },
        { "", CMD_ARGS_USAGE, nullptr }, { "1 2 3 4", CMD_ARGS_USAGE, nullptr },
        { "1 x 3 4", CMD_ARGS_REFUSED, "'x' refused (a number from -9 to 9)" },
    });
    cmd_args out;
    char why[200];
    // A left-out optional argument has given false and an empty text.
    ASSERT_EQ(cmd_args_check(three, "1 2", &out, why, sizeof why), CMD_ARGS_OK);
    EXPECT_TRUE(out.v[1].given);
    EXPECT_FALSE(out.v[2].given);
    EXPECT_STREQ(out.v[2].text, "");
    // An all-zero list takes no words: a rest of blanks or a null rest is accepted, and any word
    // is a usage answer.
    const cmd_arg none[CMD_ARGS_MAX] = {};
    check_shapes("none", none, { { "", CMD_ARGS_OK, nullptr }, { " \t", CMD_ARGS_OK, nullptr },
                                 { "x", CMD_ARGS_USAGE, nullptr } });
    EXPECT_EQ(cmd_args_check(none, nullptr, &out, why, sizeof why), CMD_ARGS_OK);
    // CMD_FAMILY accepts any rest, leaving each word to the family's own rows.
    const cmd_arg family[CMD_ARGS_MAX] = CMD_ARGS(CMD_FAMILY());
    check_shapes("family", family, { { "anything 1 2", CMD_ARGS_OK, nullptr }, { "", CMD_ARGS_OK, nullptr } });
    // Two optional choices from the repair words. The same word may come twice, a word must match
    // whole ("trucks" is refused), and a third word is a usage answer.
    const cmd_arg repair[CMD_ARGS_MAX] = CMD_ARGS(CMD_CHOICE(CMD_OPTIONAL, DAMAGE_REPAIR_WORDS),
                                      CMD_CHOICE(CMD_OPTIONAL, DAMAGE_REPAIR_WORDS));
    check_shapes("repair", repair, {
        { "", CMD_ARGS_OK, nullptr }, { "truck truck", CMD_ARGS_OK, nullptr },
        { "truck 2", CMD_ARGS_REFUSED, "'2' refused (fixable, truck, trailer or cargo)" },
        { "unfixable", CMD_ARGS_REFUSED, nullptr }, { "trucks", CMD_ARGS_REFUSED, nullptr },
        { "cargo truck fixable", CMD_ARGS_USAGE, nullptr },
    });
}

// The refused word as logged: control bytes as '?', cut at 60 characters,
// and the answer cut to its buffer.
TEST(cmd_args, TheRefusedWordAsLogged)
{
    // A control byte is logged as '?', and a 70-character word is cut to 60 followed by "...".
    // With 12 bytes the answer keeps 11 characters and its terminator.
    const cmd_arg onoff[CMD_ARGS_MAX] = CMD_ARGS(CMD_ONOFF(0));
    cmd_args out;
    char why[200];
    cmd_args_check(onoff, "a\x01" "b", &out, why, sizeof why);
    EXPECT_STREQ(why, "'a?b' refused (on or off)");
    std::string long_word(70, 'w');
    cmd_args_check(onoff, long_word.c_str(), &out, why, sizeof why);
    EXPECT_EQ(std::string(why), "'" + std::string(60, 'w') + "...' refused (on or off)");
    char small[12];
    EXPECT_EQ(cmd_args_check(onoff, "maybe", &out, small, sizeof small), CMD_ARGS_REFUSED);
    EXPECT_STREQ(small, "'maybe' ref");
}

namespace {

// The console rows are only matched and checked here, never run, so each gets a handler that does
// nothing.
void no_handler(const cmd_call &) {}

// Expands the console's row list into cmd_row entries that keep each row's word, kind, usage,
// arguments and builds but use no_handler.
#define CMD_ROW(word, kind, handler, usage, args, builds) { word, kind, no_handler, usage, args, builds },
const cmd_row console[] = { CMD_CONSOLE_ROWS };
#undef CMD_ROW
const int console_count = (int)(sizeof console / sizeof console[0]);

const cmd_row *console_row(const char *line, const char **rest)
{
    // Matches as if the player had not spawned; the first row that takes the line wins.
    return cmd_match(console, console_count, line, false, rest);
}

} // namespace

// The console's rows as they declare their arguments (each table's lists
// are checked whole in tests/runtime/cmd_rows_test.cpp): wrong lines a
// player met answered from the rows, right ones taken.
TEST(cmd_args, TheConsoleRowsAsDeclared)
{
    // A refusal is prefixed with the row's word. A usage answer gives every form of that word, as
    // with "flags ... | flags off". "net sync abc" passes because the net family checks its own
    // words.
    struct { const char *line; cmd_verdict verdict; const char *answer; } cases[] = {
        { "peek 0xFFFFFFFFFFFFFFFFFF", CMD_ARGS_REFUSED,
          "peek '0xFFFFFFFFFFFFFFFFFF' refused (at most 0xFFFFFFFFFFFFFFFF)" },
        { "peek 0x1000", CMD_ARGS_REFUSED, "peek '0x1000' refused (at least 0x140000000)" },
        { "peek", CMD_ARGS_USAGE, "peek <0x14... address> [+offset ...]" },
        { "rvdespawn 99999999999", CMD_ARGS_REFUSED, "rvdespawn '99999999999' refused (at most 7)" },
        { "rvdespawn all", CMD_ARGS_OK, "" },
        { "spawn 1e39", CMD_ARGS_REFUSED, "spawn '1e39' refused (at most 1000 m)" },
        { "spawn 12.5 1", CMD_ARGS_USAGE, "spawn [metres]" },
        { "memrec 0.5 x", CMD_ARGS_REFUSED, "memrec '0.5' refused (at least 1 s)" },
        { "memrec 5 my rec.bin", CMD_ARGS_OK, "" },
        { "memrec 5 sub\\rec.bin", CMD_ARGS_REFUSED,
          "memrec 'sub\\rec.bin' refused (a file name without \\, / or :, at most 127 characters)" },
        { "memrec 5", CMD_ARGS_USAGE, "memrec <secs> <file name>" },
        { "flags 1ffffffff", CMD_ARGS_REFUSED, "flags '1ffffffff' refused (at most 0xFFFFFFFF)" },
        { "flags off x", CMD_ARGS_USAGE, "flags <hex light word> | flags off" },
        { "flags of", CMD_ARGS_REFUSED, "flags 'of' refused (off or hexadecimal digits, at most 0xFFFFFFFF)" },
        { "flags", CMD_ARGS_USAGE, "flags <hex light word> | flags off" },
        { "spawnlist l.txt 8 9", CMD_ARGS_USAGE, "spawnlist <file> [metres right]" },
        { "repair unfixable", CMD_ARGS_REFUSED, "repair 'unfixable' refused (fixable, truck, trailer or cargo)" },
        { "rvstep", CMD_ARGS_USAGE, "rvstep auto|on|off" },
        { "rvvel maybe", CMD_ARGS_REFUSED, "rvvel 'maybe' refused (on or off)" },
        { "defdump my dump.txt", CMD_ARGS_OK, "" },
        { "net sync abc", CMD_ARGS_OK, "" }, // the net family's rows check it
    };
    for (auto &c : cases) {
        const char *rest = nullptr;
        const cmd_row *row = console_row(c.line, &rest);
        // Stops the case before a null row is handed to cmd_check.
        ASSERT_TRUE(row != nullptr) << c.line;
        cmd_args args;
        char answer[300] = "";
        // cmd_check gets the whole table so that a usage answer can gather every row of the word.
        EXPECT_EQ(cmd_check(console, console_count, row, rest, &args, answer, sizeof answer), c.verdict) << c.line;
        if (c.verdict != CMD_ARGS_OK) {
            EXPECT_STREQ(answer, c.answer) << c.line;
        }
    }
    const char *rest = nullptr;
    // After an accepted line, the values are read from args: v[0] holds the seconds as a number,
    // and v[1] holds the file name with its inner blank.
    const cmd_row *memrec = console_row("memrec 5 my rec.bin", &rest);
    cmd_args args;
    char answer[300];
    ASSERT_EQ(cmd_check(console, console_count, memrec, rest, &args, answer, sizeof answer), CMD_ARGS_OK);
    EXPECT_EQ(args.v[0].number, 5.0);
    EXPECT_STREQ(args.v[1].text, "my rec.bin");
}
