/*
 * Converts command-line text to range-checked numbers: each parser vets the characters, has
 * std::from_chars convert them, and writes `out` only on success and `error` only on failure.
 */
#include "numbers.hpp"

#include <charconv>
#include <cstdio>

#include "scenario.hpp"

namespace twin::runner {

namespace {
std::string decimal(double v) {
    char buf[40];
    // Fifteen significant digits keep a bound such as 0.1 printing as 0.1, without binary rounding
    // noise.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}
} // namespace

bool parseWhole(std::string_view text, uint64_t min, uint64_t max, uint64_t& out, std::string& error) {
    uint64_t v = 0;
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    const auto [p, ec] = digits ? std::from_chars(text.data(), text.data() + text.size(), v)
                                : std::from_chars_result{text.data(), std::errc::invalid_argument};
    // Digits alone can still overflow: 18446744073709551616 passes the character test, but
    // from_chars reports it out of range.
    if (!digits || ec != std::errc() || p != text.data() + text.size() || v < min || v > max) {
        error = "'" + shown(text) + "' is not a whole number in " + std::to_string(min) + ".." + std::to_string(max);
        return false;
    }
    out = v;
    return true;
}

bool parseDecimal(std::string_view text, double min, double max, double& out, std::string& error) {
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    auto digits = [](std::string_view d) {
        return !d.empty() && d.size() <= 15 && d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    double v = 0;
    // from_chars would accept "-1", "1e5" or "inf", so both sides must be 1 to 15 digits. "5"
    // passes; "5." and ".5" have an empty side, and "1.2.3" leaves a point in `frac`.
    bool ok = digits(whole) && (dot == std::string_view::npos || digits(frac));
    if (ok) {
        const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        ok = ec == std::errc() && p == text.data() + text.size() && v >= min && v <= max;
    }
    if (!ok) {
        error = "'" + shown(text) + "' is not a number in " + decimal(min) + ".." + decimal(max);
        return false;
    }
    out = v;
    return true;
}

} // namespace twin::runner
