#pragma once
// Numbers given on a command line: plain decimal notation only (no sign, exponent, hex, nan or inf),
// each checked against its range, so that no value wraps, saturates or turns a check off unseen.
#include <cstdint>
#include <string>
#include <string_view>

namespace twin::runner {

// A whole number in min..max. False with `error` ("'TEXT' is not a whole number in MIN..MAX").
bool parseWhole(std::string_view text, uint64_t min, uint64_t max, uint64_t& out, std::string& error);
// A decimal number (digits, at most one point) in min..max.
bool parseDecimal(std::string_view text, double min, double max, double& out, std::string& error);

} // namespace twin::runner
