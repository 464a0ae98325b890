// Pins and external interrupt lines.
#include "chip/hal_gpio.hpp"

namespace {
// Mode packs several settings into one word: the low two bits go straight to MODER, and the masks
// below pick out open drain, EXTI use, interrupt or event routing and the edges.
constexpr uint32_t kModeMask = 0x3u;
constexpr uint32_t kOpenDrain = 0x10u;
constexpr uint32_t kExtiIt = 0x00010000u;
constexpr uint32_t kExtiEvt = 0x00020000u;
constexpr uint32_t kRising = 0x00100000u;
constexpr uint32_t kFalling = 0x00200000u;
constexpr uint32_t kExti = 0x10000000u;

// Replaces one bit field and keeps the rest of the register; value bits beyond the width are
// dropped. With pos 6, width 2 and value 2 the mask is 0xC0 and the field becomes 0x80.
void setField(chip::Reg& reg, uint32_t pos, uint32_t width, uint32_t value) {
    const uint32_t mask = ((1u << width) - 1u) << pos;
    reg = (reg & ~mask) | ((value << pos) & mask);
}

void setBit(chip::Reg& reg, uint32_t bit, bool on) {
    if (on) {
        reg |= bit;
    } else {
        reg &= ~bit;
    }
}
} // namespace

extern "C" {
void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, const GPIO_InitTypeDef* GPIO_Init) {
    if (GPIOx == nullptr || GPIO_Init == nullptr) {
        return;
    }
    const uint32_t mode = GPIO_Init->Mode;
    const uint32_t moder = mode & kModeMask;
    for (uint32_t pin = 0; pin < 16u; ++pin) {
        const uint32_t bit = 1u << pin;
        if ((GPIO_Init->Pin & bit) == 0u) {
            continue;
        }
        if (moder == GPIO_MODE_OUTPUT_PP || moder == GPIO_MODE_AF_PP) {
            // Speed and output type are set before MODER changes, so the pin does not start
            // driving with stale settings.
            setField(GPIOx->OSPEEDR, pin * 2u, 2u, GPIO_Init->Speed);
            setBit(GPIOx->OTYPER, bit, (mode & kOpenDrain) != 0u);
        }
        if (moder != GPIO_MODE_ANALOG) {
            setField(GPIOx->PUPDR, pin * 2u, 2u, GPIO_Init->Pull);
        }
        if (moder == GPIO_MODE_AF_PP) {
            // Eight pins share an AFR register, four bits each: pin 9 uses AFR[1] at bit 4.
            // Selected before MODER, or the pin would briefly carry the previous alternate
            // function.
            setField(GPIOx->AFR[pin >> 3], (pin & 7u) * 4u, 4u, GPIO_Init->Alternate);
        }
        setField(GPIOx->MODER, pin * 2u, 2u, moder);

        if ((mode & kExti) != 0u) {
            // Pins with the same number on different ports share one EXTI line, so the last port
            // configured takes it. Pin 6 lands in EXTICR[1] at bit 8.
            setField(SYSCFG->EXTICR[pin >> 2], (pin & 3u) * 4u, 4u, chip::gpioPortIndex(GPIOx));
            setBit(EXTI->RTSR1, bit, (mode & kRising) != 0u);
            setBit(EXTI->FTSR1, bit, (mode & kFalling) != 0u);
            setBit(EXTI->C1EMR1, bit, (mode & kExtiEvt) != 0u);
            setBit(EXTI->C1IMR1, bit, (mode & kExtiIt) != 0u);
        }
    }
}

void HAL_GPIO_DeInit(GPIO_TypeDef* GPIOx, uint32_t GPIO_Pin) {
    for (uint32_t pin = 0; pin < 16u; ++pin) {
        const uint32_t bit = 1u << pin;
        if ((GPIO_Pin & bit) == 0u) {
            continue;
        }
        // Release the EXTI line only if this port owns it.
        const uint32_t shift = (pin & 3u) * 4u;
        if (((SYSCFG->EXTICR[pin >> 2] >> shift) & 0xFu) == chip::gpioPortIndex(GPIOx)) {
            EXTI->C1IMR1 &= ~bit;
            EXTI->C1EMR1 &= ~bit;
            EXTI->RTSR1 &= ~bit;
            EXTI->FTSR1 &= ~bit;
            setField(SYSCFG->EXTICR[pin >> 2], shift, 4u, 0u);
        }
        setField(GPIOx->MODER, pin * 2u, 2u, GPIO_MODE_ANALOG);
        setField(GPIOx->AFR[pin >> 3], (pin & 7u) * 4u, 4u, 0u);
        setBit(GPIOx->OTYPER, bit, false);
        setField(GPIOx->OSPEEDR, pin * 2u, 2u, 0u);
        setField(GPIOx->PUPDR, pin * 2u, 2u, 0u);
    }
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
    // GPIO_Pin is a bit mask; if it names several pins, one high pin is enough for GPIO_PIN_SET.
    return (GPIOx->IDR & GPIO_Pin) != 0u ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState) {
    // BSRR: one store, no read-modify-write, so an interrupt cannot undo it.
    GPIOx->BSRR = PinState != GPIO_PIN_RESET ? uint32_t(GPIO_Pin) : uint32_t(GPIO_Pin) << 16;
}

void HAL_GPIO_TogglePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
    const uint32_t odr = GPIOx->ODR;
    // The upper half of BSRR resets pins and the lower half sets them. With ODR 0x0001 and
    // GPIO_Pin 0x0003 the store is 0x00010002: pin 0 goes low, pin 1 high.
    GPIOx->BSRR = ((odr & GPIO_Pin) << 16) | (~odr & GPIO_Pin);
}

void HAL_GPIO_EXTI_IRQHandler(uint16_t GPIO_Pin) {
    if ((EXTI->C1PR1 & GPIO_Pin) != 0u) {
        // Cleared before the callback, so an edge that arrives while the callback runs sets the
        // bit again and is not lost.
        EXTI->C1PR1 = GPIO_Pin; // write one to clear
        HAL_GPIO_EXTI_Callback(GPIO_Pin);
    }
}

__attribute__((weak)) void HAL_GPIO_EXTI_Callback(uint16_t GPIO_Pin) { static_cast<void>(GPIO_Pin); }
}
