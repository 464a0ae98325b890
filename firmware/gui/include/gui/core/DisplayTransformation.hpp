#pragma once
#include <cstdint>

#include "gui/core/Rect.hpp"

namespace gui {

// Maps between frame-buffer and display coordinates; the identity unless the display is rotated.
class DisplayTransformation {
public:
    static void transformFrameBufferToDisplay(int16_t& x, int16_t& y);
    static void transformFrameBufferToDisplay(Rect& r);
    static void transformDisplayToFrameBuffer(int16_t& x, int16_t& y, const Rect& in);
    static void transformDisplayToFrameBuffer(int16_t& x, int16_t& y);
    static void transformDisplayToFrameBuffer(Rect& r, const Rect& in);
    static void transformDisplayToFrameBuffer(Rect& r);
};

// Optional affine correction of raw touch points; a divider of 0 means none is set.
class TouchCalibration {
public:
    struct Matrix {
        int32_t k1, k2, k3, k4, k5, k6;
        int32_t divider;
        int32_t shift[4];     // for k1, k2, k4, k5
        int32_t quotient[4];  // (|k| << shift) / |divider|
        int32_t remainder[4]; // (|k| << shift) % |divider|
    };

    static void translatePoint(Point& p);
    // Sets the matrix from k1..k6 and the divider, precomputing the shift, quotient and remainder words.
    static void setCalibrationMatrix(int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5, int32_t k6,
                                     int32_t divider);
    static const Matrix& getMatrix() { return matrix; }

    static int32_t muldiv(int32_t factor, int32_t shift, int32_t quotient, int32_t remainder, int32_t value,
                          int32_t divisor, int32_t& runningRemainder);

private:
    static Matrix matrix;
};

} // namespace gui
