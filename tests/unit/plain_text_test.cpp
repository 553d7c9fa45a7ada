// Plain text: the blanks of a console line, and text made safe to log.
// (A line's words and numbers: cmd_args_test.cpp.)
#include <gtest/gtest.h>
#include "base/plain_text.h"

TEST(text_blanks, SpacesTabsAndLineEnds)
{
    EXPECT_STREQ(text_skip_blanks(" \t\r\nx y"), "x y");
    EXPECT_STREQ(text_skip_blanks(""), "");
    EXPECT_FALSE(text_is_blank('\v'));
}

TEST(text_clean, ControlBytesBecomeQuestionMarks)
{
    char clean[16];
    EXPECT_STREQ(text_clean(clean, sizeof clean, "a\nb\x7f" "c", 5), "a?b?c");
}
