#pragma once
// In unit tests a failed GUI assertion throws this, so a test can check which invariant fired.
#include <string>

namespace gui::testing {

struct AssertionFailure {
    const char* condition;
    const char* file;
    int line;
    const char* function;

    std::string text() const { return condition; }
};

} // namespace gui::testing

// Runs `statement` and expects it to fail a GUI assertion whose condition contains `fragment`.
#define EXPECT_GUI_ASSERT(statement, fragment)                                                      \
    do {                                                                                            \
        bool guiAssertFired_ = false;                                                               \
        try {                                                                                       \
            statement;                                                                              \
        } catch (const ::gui::testing::AssertionFailure& failure_) {                                \
            guiAssertFired_ = true;                                                                 \
            EXPECT_NE(std::string(failure_.condition).find(fragment), std::string::npos)            \
                << "assertion fired with: " << failure_.condition;                                  \
        }                                                                                           \
        EXPECT_TRUE(guiAssertFired_) << "expected a GUI assertion containing: " << (fragment);      \
    } while (0)
