// A failed GUI assertion in a harness is a finding: report it and abort, so the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "gui/common/Assert.hpp"

namespace gui {

void assertionFailed(const char* condition, const char* file, int line, const char* function)
{
    std::fprintf(stderr, "GUI assertion failed: %s (%s:%d, %s)\n", condition, file, line, function);
    std::abort();
}

} // namespace gui
