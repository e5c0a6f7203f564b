#include "platform/button_hold.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ButtonHold, AChangeWaitsForTheTimeAndForTwoPolls) {
    struct Case {
        int polls;  // after the one that delivered the change
        uint64_t ms;
        bool due;
    };
    const Case cases[] = {
        {0, 0, false},   {0, 500, false},  // the program has not looked again
        {1, 500, false},                   // looked at one thing (the keyboard), not the buttons
        {2, 39, false},  {2, 40, true},    // as long as a finger holds a button
        {5, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.polls << " polls, " << c.ms << " ms");
        ButtonHold hold;
        hold.delivered(1000);
        for (int i = 0; i < c.polls; ++i) hold.polled();
        EXPECT_EQ(hold.due(1000 + c.ms), c.due);
        // Only a change held for the clock alone is worth waking for.
        EXPECT_EQ(hold.waitingForTime(), c.polls >= ButtonHold::POLLS);
    }
}

TEST(ButtonHold, NothingIsHeldBeforeTheFirstChange) {
    ButtonHold hold;
    EXPECT_TRUE(hold.due(0));
    EXPECT_TRUE(hold.due(40));
}

}  // namespace
}  // namespace platform
