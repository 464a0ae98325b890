// The touch driver's sampler (TargetTouchController::sampleTouch over the controller driver) against a
// controller that answers every read with the fuzzer's bytes: status words, point counts and coordinates
// of any value, missing acknowledges, interrupts at any moment. The bus primitives are replaced by a
// byte-level controller that logs what the driver wrote and read, so the checks below rebuild each
// sample's outcome from the log, independently of the driver:
//   - without a pending interrupt the sampler does not touch the bus;
//   - it reads at most the points the status announces (at most five, eight bytes each), from 0x814F;
//   - a touch is reported only from a ready status with one to five points, and carries the first point's
//     coordinates as read (little-endian at offsets 1 and 3); the status is then acknowledged (0 written
//     to 0x814E) after the points were read;
//   - a ready status with no points or more than five is acknowledged and reports nothing;
//   - a complete report whose first point lies on the panel is reported; one off the panel repeats the
//     previous sample's point when that was a touch, and is no touch otherwise.
// With missing acknowledges (chosen by the first byte) only the sanitizers' checks apply.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzCheck.hpp"
#include "TargetTouchController.hpp"
#include "touch/Analog_I2C.hpp"
#include "touch/DEV_Config.hpp"
#include "touch/GT911.hpp"

namespace {

struct Access {
    bool write;     // processor to controller
    uint16_t reg;   // register of this byte
    uint8_t value;
};

// The controller on the bus: the register pointer set by a write, reads answered from the fuzzer's data.
struct Controller {
    FuzzedDataProvider* data = nullptr;
    bool flakyAcks = false;
    enum State { Idle, Address, RegHigh, RegLow, Writing, Reading, Ignored } state = Idle;
    uint16_t pointer = 0;
    std::vector<Access> log;
    uint64_t transactions = 0;
} controller;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

} // namespace

void I2C_Start()
{
    controller.state = Controller::Address;
    ++controller.transactions;
}

void I2C_Stop() { controller.state = Controller::Idle; }

void I2C_Send_Byte(uint8_t b)
{
    Controller& c = controller;
    switch (c.state) {
    case Controller::Address:
        c.state = b == CT_CMD_WR ? Controller::RegHigh : b == CT_CMD_RD ? Controller::Reading : Controller::Ignored;
        break;
    case Controller::RegHigh:
        c.pointer = uint16_t(b << 8);
        c.state = Controller::RegLow;
        break;
    case Controller::RegLow:
        c.pointer = uint16_t(c.pointer | b);
        c.state = Controller::Writing;
        break;
    case Controller::Writing:
        c.log.push_back({true, c.pointer, b});
        ++c.pointer;
        break;
    default:
        break;
    }
}

uint8_t I2C_Wait_Ack()
{
    Controller& c = controller;
    if (c.state == Controller::Ignored || (c.flakyAcks && c.data->ConsumeBool())) {
        c.state = Controller::Idle; // a missing acknowledge ends in a stop
        return 1;
    }
    return 0;
}

uint8_t I2C_Read_Byte(unsigned char)
{
    Controller& c = controller;
    if (c.state != Controller::Reading) return 0xFF; // nobody drives the line: the pull-up reads ones
    const uint8_t v = c.data->ConsumeIntegral<uint8_t>();
    c.log.push_back({false, c.pointer, v});
    ++c.pointer;
    return v;
}

void I2C_Ack() {}
void I2C_NAck() {}
void DEV_Set_GPIOMode(GPIO_TypeDef*, uint16_t, uint16_t) {}
void DEV_Delay_us(uint32_t) {}

extern "C" {
void HAL_Delay(uint32_t) {}
void HAL_GPIO_WritePin(GPIO_TypeDef*, uint16_t, GPIO_PinState) {}
void HAL_GPIO_Init(GPIO_TypeDef*, const GPIO_InitTypeDef*) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    controller = Controller{};
    controller.data = &data;
    controller.flakyAcks = data.ConsumeBool();
    Dev_Now = GT911_Dev{};
    // Straight after power-up (reports thrown away) or already past it.
    temp = data.ConsumeBool() ? 0 : 5;

    TargetTouchController tc;
    {
        // A sample without an interrupt: no bus traffic, and no press left over from the last input.
        int32_t x = -1, y = -1;
        FUZZ_CHECK(!tc.sampleTouch(x, y), "touch without an interrupt");
    }
    bool prevTouched = false;
    int32_t prevX = -1, prevY = -1;
    while (data.remaining_bytes() > 0) {
        const uint8_t action = data.ConsumeIntegral<uint8_t>();
        if (action & 1) HAL_GPIO_EXTI_Callback(INT_Pin);
        if (action & 2) HAL_GPIO_EXTI_Callback(uint16_t(action)); // another line's interrupt: ignored

        const bool pending = Dev_Now.Touch == 1;
        const bool warmingUp = temp <= 4;
        const size_t first = controller.log.size();
        const uint64_t transactionsBefore = controller.transactions;
        int32_t x = -1, y = -1;
        const bool touched = tc.sampleTouch(x, y);
        const bool wasTouched = prevTouched;
        const int32_t lastX = prevX, lastY = prevY;
        prevTouched = touched;
        prevX = x;
        prevY = y;

        if (!pending) {
            FUZZ_CHECK(controller.transactions == transactionsBefore, "bus used without an interrupt");
            FUZZ_CHECK(!touched, "touch without an interrupt");
            continue;
        }
        // With acknowledges missing the register pointer may be stale and the log proves nothing: the
        // sanitizers' checks remain.
        if (controller.flakyAcks) continue;
        // Rebuild the sample from the log.
        int status = -1;
        std::vector<uint8_t> points;
        bool acknowledged = false;
        bool ackAfterPoints = true;
        for (size_t i = first; i < controller.log.size(); ++i) {
            const Access& a = controller.log[i];
            if (!a.write && a.reg == GT911_READ_XY_REG) {
                FUZZ_CHECK(status < 0, "status read twice in one sample");
                status = a.value;
            } else if (!a.write && a.reg > GT911_READ_XY_REG && a.reg <= GT911_READ_XY_REG + 8 * CT_MAX_TOUCH) {
                FUZZ_CHECK(a.reg == GT911_READ_XY_REG + 1 + points.size(), "point bytes out of order");
                points.push_back(a.value);
                if (acknowledged) ackAfterPoints = false;
            } else if (a.write && a.reg == GT911_READ_XY_REG && a.value == 0) {
                acknowledged = true;
            } else {
                FUZZ_CHECK(false, "unexpected %s of register 0x%04X", a.write ? "write" : "read", a.reg);
            }
        }
        FUZZ_CHECK(status >= 0, "no status read for a pending interrupt");
        const int count = status & 0x0F;
        const bool ready = status >= 0 && (status & 0x80) != 0;
        FUZZ_CHECK(points.size() <= size_t(8 * count) || !ready, "%zu point bytes for %d points", points.size(), count);
        FUZZ_CHECK(points.size() <= 8 * CT_MAX_TOUCH, "%zu point bytes", points.size());
        if (touched) {
            FUZZ_CHECK(ready && count >= 1 && count <= CT_MAX_TOUCH, "touch from status 0x%02X", status);
            FUZZ_CHECK(!warmingUp, "touch reported while reports are thrown away");
            FUZZ_CHECK(points.size() == size_t(8 * count), "touch from %zu point bytes", points.size());
            const bool onPanel = le16(&points[1]) < GT911_MAX_WIDTH && le16(&points[3]) < GT911_MAX_HEIGHT;
            // A new press takes the first point; a press under way follows its finger to any point read
            // or keeps its last place.
            bool aPointRead = false;
            for (int k = 0; k < count; ++k)
                aPointRead |= x == le16(&points[8 * k + 1]) && y == le16(&points[8 * k + 3]);
            FUZZ_CHECK((onPanel && x == le16(&points[1]) && y == le16(&points[3])) ||
                           (wasTouched && (aPointRead || (x == lastX && y == lastY))),
                       "touch (%d, %d) is neither the first point read, a point of the press's finger nor the last one on the panel",
                       int(x), int(y));
            FUZZ_CHECK(acknowledged && ackAfterPoints, "touch report not acknowledged after reading it");
            FUZZ_CHECK(x >= 0 && x < GT911_MAX_WIDTH && y >= 0 && y < GT911_MAX_HEIGHT, "touch (%d, %d) off the panel",
                       int(x), int(y));
            FUZZ_CHECK(Dev_Now.Touch == 0, "interrupt still pending after a report");
        } else {
            FUZZ_CHECK(x == -1 && y == -1, "coordinates written without a touch");
            if (ready && (count == 0 || count > CT_MAX_TOUCH)) {
                FUZZ_CHECK(acknowledged, "status 0x%02X not acknowledged", status);
                FUZZ_CHECK(points.empty(), "points read for status 0x%02X", status);
            }
            if (ready && !warmingUp && count >= 1 && count <= CT_MAX_TOUCH) {
                // A full report that reports no touch: only a first point off the panel is refused.
                FUZZ_CHECK(points.size() == size_t(8 * count), "report of %d points not read", count);
                FUZZ_CHECK(acknowledged, "report of %d points not acknowledged", count);
                FUZZ_CHECK(le16(&points[1]) >= GT911_MAX_WIDTH || le16(&points[3]) >= GT911_MAX_HEIGHT,
                           "point (%u, %u) on the panel not reported", le16(&points[1]), le16(&points[3]));
                FUZZ_CHECK(!wasTouched, "a point off the panel released a press");
            }
        }
    }
    return 0;
}
