#pragma once

namespace gui {

// Measurement hooks of the frame loop and the display interrupt. The platform supplies the bodies.
class GPIO {
public:
    enum GPIO_ID { VSYNC_FREQ = 0, RENDER_TIME = 1, FRAME_RATE = 2, MCU_ACTIVE = 3 };

    static void init();
    static void set(GPIO_ID id);
    static void clear(GPIO_ID id);
    static void toggle(GPIO_ID id);
    static bool get(GPIO_ID id);
};

} // namespace gui
