/*
 * Length and bounded copy for zero-terminated UnicodeChar strings, with null accepted as input.
 */
#include "gui/text/Unicode.hpp"

namespace gui {

uint16_t Unicode::strlen(const UnicodeChar* str)
{
    if (str == nullptr) {
        return 0;
    }
    uint16_t n = 0;
    // The cap keeps the 16-bit counter from wrapping to 0.
    while (str[n] != 0 && n < 0xFFFF) {
        n++;
    }
    return n;
}

// Returns the characters copied without the terminator. A result equal to maxchars means none was
// written: abc with maxchars 3 returns 3 unterminated, with maxchars 4 returns 3 terminated.
uint16_t Unicode::strncpy(UnicodeChar* dst, const UnicodeChar* src, uint16_t maxchars)
{
    if (dst == nullptr || src == nullptr) {
        return 0;
    }
    uint16_t i = 0;
    for (; i < maxchars; i++) {
        dst[i] = src[i];
        if (src[i] == 0) {
            break;
        }
    }
    return i;
}

uint16_t Unicode::strncpy(UnicodeChar* dst, const char* src, uint16_t maxchars)
{
    if (dst == nullptr || src == nullptr) {
        return 0;
    }
    uint16_t i = 0;
    for (; i < maxchars; i++) {
        // The cast prevents sign extension: byte 0xE9 becomes 0x00E9.
        dst[i] = static_cast<uint8_t>(src[i]);
        if (src[i] == 0) {
            break;
        }
    }
    return i;
}

} // namespace gui
