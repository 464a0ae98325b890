#pragma once
// Framework invariants. A failed assertion reports the condition text, file, line and function and
// never returns. Each world supplies assertionFailed(): the board prints the C library's report and
// stops, the twin prints to its console and stops the core, unit tests throw so that a test can check
// the condition text.
namespace gui {
[[noreturn]] void assertionFailed(const char* condition, const char* file, int line, const char* function);
}

#define GUI_ASSERT(cond) \
    ((cond) ? static_cast<void>(0) : ::gui::assertionFailed(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))
