/*
 * Converts points and rectangles between display and frame buffer coordinates, and raw touch
 * points to calibrated ones. The rotation functions change their arguments in place, and only when
 * the display is rotated by 90 degrees. For touch, setCalibrationMatrix precomputes shifts,
 * quotients and remainders that translatePoint feeds to muldiv, which keeps the arithmetic in 32
 * bits.
 */
#include "gui/core/DisplayTransformation.hpp"

#include "gui/core/HAL.hpp"

namespace gui {

void DisplayTransformation::transformFrameBufferToDisplay(int16_t& x, int16_t& y)
{
    if (HAL::DISPLAY_ROTATION == rotate90) {
        const int16_t oldX = x;
        x = static_cast<int16_t>(HAL::FRAME_BUFFER_HEIGHT - 1 - y);
        y = oldX;
    }
}

// Width and height swap, and the left edge comes from the old bottom edge. With a display width of
// 240, (10, 20, 30x40) becomes x = 240 - 60 = 180, y = 10, size 40x30.
void DisplayTransformation::transformFrameBufferToDisplay(Rect& r)
{
    if (HAL::DISPLAY_ROTATION == rotate90) {
        const int16_t oldX = r.x;
        r.x = static_cast<int16_t>(HAL::DISPLAY_WIDTH - (r.y + r.height));
        r.y = oldX;
        const int16_t w = r.width;
        r.width = r.height;
        r.height = w;
    }
}

void DisplayTransformation::transformDisplayToFrameBuffer(int16_t& x, int16_t& y, const Rect& in)
{
    if (HAL::DISPLAY_ROTATION == rotate90) {
        const int16_t oldX = x;
        x = y;
        y = static_cast<int16_t>(in.width - 1 - oldX);
    }
}

void DisplayTransformation::transformDisplayToFrameBuffer(int16_t& x, int16_t& y)
{
    const Rect display(0, 0, static_cast<int16_t>(HAL::DISPLAY_WIDTH), static_cast<int16_t>(HAL::DISPLAY_HEIGHT));
    transformDisplayToFrameBuffer(x, y, display);
}

void DisplayTransformation::transformDisplayToFrameBuffer(Rect& r, const Rect& in)
{
    if (HAL::DISPLAY_ROTATION == rotate90) {
        // The top-right corner becomes the top-left one after the turn, so that corner is
        // converted. At width 240, (180, 10, 40x30) gives corner x 219, then x = 10 and y = 240 -
        // 1 - 219 = 20, size 30x40.
        r.x = static_cast<int16_t>(r.x + r.width - 1);
        transformDisplayToFrameBuffer(r.x, r.y, in);
        const int16_t w = r.width;
        r.width = r.height;
        r.height = w;
    }
}

void DisplayTransformation::transformDisplayToFrameBuffer(Rect& r)
{
    const Rect display(0, 0, static_cast<int16_t>(HAL::DISPLAY_WIDTH), static_cast<int16_t>(HAL::DISPLAY_HEIGHT));
    transformDisplayToFrameBuffer(r, display);
}

TouchCalibration::Matrix TouchCalibration::matrix = {};

namespace {
int32_t magnitude(int32_t v)
{
    return v < 0 ? -v : v;
}

int32_t bitLength(uint32_t v)
{
    int32_t n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}
} // namespace

// Multiplies factor by value and divides by divisor without a 64-bit product. value is split into
// hi and lo at shift; quotient and remainder must come from |factor| << shift divided by
// |divisor|. The leftover goes back through runningRemainder, so the next term can use it.
int32_t TouchCalibration::muldiv(int32_t factor, int32_t shift, int32_t quotient, int32_t remainder, int32_t value,
                                 int32_t divisor, int32_t& runningRemainder)
{
    int32_t sign = 1;
    if (factor < 0) {
        factor = -factor;
        sign = -sign;
    }
    if (value < 0) {
        value = -value;
        sign = -sign;
    }
    if (divisor < 0) {
        divisor = -divisor;
        sign = -sign;
    }
    const int32_t hi = value >> shift;
    const int32_t lo = value & ((1 << shift) - 1);
    const int32_t t = factor * lo;
    const int32_t q1 = t / divisor;
    const int32_t r1 = t % divisor;
    const int32_t s = remainder * hi + runningRemainder + r1;
    const int32_t q2 = s / divisor;
    runningRemainder = s % divisor;
    return sign * (quotient * hi + q1 + q2);
}

void TouchCalibration::setCalibrationMatrix(int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5, int32_t k6,
                                            int32_t divider)
{
    matrix = Matrix{};
    matrix.k1 = k1;
    matrix.k2 = k2;
    matrix.k3 = k3;
    matrix.k4 = k4;
    matrix.k5 = k5;
    matrix.k6 = k6;
    matrix.divider = divider;
    // A zero divider stands for no calibration: translatePoint then leaves points as they are, and
    // the divisions below are avoided.
    if (divider == 0) {
        return;
    }
    const int32_t d = magnitude(divider);
    const int32_t ks[4] = {k1, k2, k4, k5};
    for (int i = 0; i < 4; ++i) {
        const int32_t k = magnitude(ks[i]);
        // Keep |k| << shift and |k| * (low bits of a value) inside 31 bits.
        int32_t shift = 30 - bitLength(static_cast<uint32_t>(k));
        if (shift > 16) {
            shift = 16;
        }
        // A coefficient of 31 bits would give -1 here, and shifting by a negative amount is
        // undefined.
        if (shift < 0) {
            shift = 0;
        }
        matrix.shift[i] = shift;
        matrix.quotient[i] = (k << shift) / d;
        matrix.remainder[i] = (k << shift) % d;
    }
}

void TouchCalibration::translatePoint(Point& p)
{
    const Matrix& m = matrix;
    if (m.divider == 0) {
        return;
    }
    // Half the divider makes the result round instead of truncate. With k1 = 3, divider 2, the
    // other coefficients 0 and p.x = 5, the exact 7.5 becomes 8: 15 / 2 gives 7 rest 1, and that
    // rest plus the starting 1 adds one more.
    int32_t r = m.k3 + m.divider / 2;
    const int32_t x = muldiv(m.k1, m.shift[0], m.quotient[0], m.remainder[0], p.x, m.divider, r) +
                      muldiv(m.k2, m.shift[1], m.quotient[1], m.remainder[1], p.y, m.divider, r);
    r = m.k6 + m.divider / 2;
    const int32_t y = muldiv(m.k4, m.shift[2], m.quotient[2], m.remainder[2], p.x, m.divider, r) +
                      muldiv(m.k5, m.shift[3], m.quotient[3], m.remainder[3], p.y, m.divider, r);
    // Stored last, because both sums need the untouched input coordinates.
    p.x = x;
    p.y = y;
}

} // namespace gui
