// The status line: the fullest form that fits the terminal, never its last column.
#include <gtest/gtest.h>

#include "player/progress.h"

namespace sonvel_play::testing {
namespace {

// Checks three rules at each width instead of exact text: at most width - 1 characters, so 19 at
// width 20, the played time present in the form ClockText gives it, and no line break that would
// move the cursor off the line.
TEST(StatusLine, FitsEveryWidthFromTwentyColumns) {
    struct Case {
        double done, total, part;  // total < 0: no end
    };
    const Case cases[] = {
        {1.2, 3.4, 0.35},         // minutes
        {3725.5, 7200.0, 0.517},  // hours
        {65.0, -1, 1.0},          // an endless play
        {0.0, 0.0, 1.0},          // nothing to play
    };
    for (const Case& c : cases) {
        for (int width = 20; width <= 200; ++width) {
            SCOPED_TRACE(::testing::Message() << c.done << " of " << c.total << " at " << width);
            const std::string line = StatusLine("rendering", c.done, c.total, c.part, width);
            EXPECT_LE(line.size(), static_cast<std::size_t>(width - 1)) << line;
            EXPECT_NE(line.find(ClockText(c.done)), std::string::npos) << line;
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        }
    }
}

TEST(StatusLine, GivesUpTheBarThenTheVerbThenTheTotal) {
    struct Case {
        int width;
        double total;
        const char* line;
    };
    // The bar takes what room is left, up to 30 cells, and its filled part rounds down: 30 x 0.35
    // = 10.5 gives 10. At width 50 a bar of 17 cells makes the line exactly 49 characters. At 40
    // the verb makes way for a bar of 15, and at 30, with no bar, the verb is back.
    const Case cases[] = {
        {80, 3.4, "playing 0:01.2 / 0:03.4 [##########--------------------]  35 %"},
        {200, 3.4, "playing 0:01.2 / 0:03.4 [##########--------------------]  35 %"},
        {50, 3.4, "playing 0:01.2 / 0:03.4 [#####------------]  35 %"},
        {40, 3.4, "0:01.2 / 0:03.4 [#####----------]  35 %"},
        {30, 3.4, "playing 0:01.2 / 0:03.4  35 %"},
        {25, 3.4, "0:01.2 / 0:03.4  35 %"},
        {20, 3.4, "0:01.2  35 %"},
        {80, -1, "playing 0:01.2 (no end)"},
        {20, -1, "0:01.2 (no end)"},
        {10, -1, "0:01.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(StatusLine("playing", 1.2, c.total, 0.35, c.width), c.line);
    }
}

}  // namespace
}  // namespace sonvel_play::testing
