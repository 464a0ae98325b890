/*
 * Turns a failed GUI assertion into a C++ exception carrying its condition and location.
 */
#include "TestAssert.hpp"

#include "gui/common/Assert.hpp"

namespace gui {

void assertionFailed(const char* condition, const char* file, int line, const char* function)
{
    throw testing::AssertionFailure{condition, file, line, function};
}

} // namespace gui
