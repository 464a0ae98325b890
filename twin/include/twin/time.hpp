#pragma once
// Virtual time of the board twin. One unit is a picosecond, so a 22 MHz pixel clock or a 400 MHz core
// cycle can be placed without drift; 2^64 ps is more than 200 days of virtual time.
#include <cmath>
#include <cstdint>

namespace twin {

using Time = uint64_t; // picoseconds since power-on

constexpr Time kNever = ~Time(0);

constexpr Time ps(uint64_t v) { return v; }
constexpr Time ns(uint64_t v) { return v * 1'000; }
constexpr Time us(uint64_t v) { return v * 1'000'000; }
constexpr Time ms(uint64_t v) { return v * 1'000'000'000; }

constexpr double toNs(Time t) { return double(t) / 1e3; }
constexpr double toUs(Time t) { return double(t) / 1e6; }
constexpr double toMs(Time t) { return double(t) / 1e9; }

// `t` plus `d`, or kNever where the sum would pass the clock's end: a deadline that far is never reached,
// whereas a wrapped sum would lie in the past and come due at once, again and again.
constexpr Time later(Time t, Time d) { return d >= kNever - t ? kNever : t + d; }

// A duration in picoseconds given as a double (truncated), kNever where a Time cannot hold it.
inline Time toTime(double picoseconds) {
    if (!(picoseconds >= 0.0)) return 0;
    return picoseconds < 18446744073709551616.0 ? Time(picoseconds) : kNever;
}

// Duration of `cycles` periods of a clock running at `hz`, rounded to the nearest picosecond. Periodic
// models compute each deadline from the cycle count since a fixed start, so rounding never accumulates.
inline Time cyclesToTime(uint64_t cycles, double hz) {
    if (hz <= 0.0) return kNever;
    // Nearest, halves up (llround for a value that is never negative), without a library call: the
    // fraction a double holds above its whole part is exact.
    const double x = double(cycles) * 1e12 / hz;
    if (!(x < 18446744073709551616.0)) return kNever;
    const Time whole = Time(x);
    return whole + (x - double(whole) >= 0.5 ? 1 : 0);
}

// Whole clock cycles of `hz` elapsed in `t`; half a picosecond of slack absorbs the rounding of
// cyclesToTime, so timeToCycles(cyclesToTime(n, hz), hz) == n.
inline uint64_t timeToCycles(Time t, double hz) {
    if (hz <= 0.0) return 0;
    const double x = (double(t) + 0.5) * hz / 1e12;
    return x < 18446744073709551616.0 ? uint64_t(x) : UINT64_MAX; // never negative: truncation is floor
}

} // namespace twin
