// The safe-mode message for each kind of reason.
#include <gtest/gtest.h>

#include <string>

#include "console_double.h"
#include "supervisor/shared/safe_mode.h"

using namespace pyexec_test;

namespace {

// Collects what print_safe_mode_message() writes for one reason and compares it with the expected
// text. The output is cleared before each call, so every result holds one message only.
std::string message(safe_mode_t reason) {
    output.clear();
    print_safe_mode_message(reason);
    return output;
}

TEST(SafeModeMessage, ReasonsCrashesAndNone) {
    EXPECT_EQ(message(SAFE_MODE_NONE), "");
    EXPECT_EQ(message(SAFE_MODE_NO_FERRULE), "\r\nYou are in safe mode because:\r\n"
                                             "FERRULE drive could not be found or created.\r\n"
                                             "Press reset to exit safe mode.\r\n");
    const std::string crash = message(SAFE_MODE_HARD_FAULT);
    // A result of 0 means that the message starts with this text. The crash message is checked at
    // its start and at its end, leaving out what stands between.
    EXPECT_EQ(crash.find("\r\nYou are in safe mode because:\r\nFerrule core code crashed hard. Whoops!\r\n"
                         "Fault detected by hardware.\r\nPlease file an issue with your program at "),
              0u);
    // The tail is 35 bytes: 3 for the full stop and line end, 30 for the sentence and 2 for the
    // last line end.
    EXPECT_EQ(crash.substr(crash.size() - 35), ".\r\nPress reset to exit safe mode.\r\n");
    // Reasons without a sentence of their own use the generic one.
    for (safe_mode_t reason : {SAFE_MODE_MANUAL, SAFE_MODE_SAFEMODE_PY_ERROR}) {
        EXPECT_NE(message(reason).find("crashed hard. Whoops!\r\nUnknown reason.\r\n"), std::string::npos);
    }
    EXPECT_NE(message(SAFE_MODE_USER).find("You pressed the BOOT button at start up.\r\n"), std::string::npos);
}

} // namespace
