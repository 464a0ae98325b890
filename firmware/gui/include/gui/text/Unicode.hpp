#pragma once
#include <cstdint>

namespace gui {

// Texts are UTF-16 code units; the tables hold nothing outside the basic plane.
class Unicode {
public:
    typedef uint16_t UnicodeChar;

    // Number of code units before the terminating 0; a null string has length 0.
    static uint16_t strlen(const UnicodeChar* str);
    // Copies at most maxchars code units, stopping after a 0; returns the count copied without the 0.
    static uint16_t strncpy(UnicodeChar* dst, const UnicodeChar* src, uint16_t maxchars);
    // Copies an ASCII/Latin-1 byte string; same contract as above.
    static uint16_t strncpy(UnicodeChar* dst, const char* src, uint16_t maxchars);
};

} // namespace gui
