#pragma once
// Register map of the MCU: where every peripheral block sits, the layout of each block and the bit
// fields the firmware uses. This is the only place in the firmware where raw addresses appear.
//
// Register blocks are structs of chip::Reg with reserved gaps spelled out, so offsets match the chip;
// the static_asserts at the end pin every offset. Accessors (`LTDC`, `GPIOD`, `SCB`, ...) turn a
// base address into a typed block pointer. The board twin maps its device windows at the same bases.
#include <cstddef>
#include <cstdint>

#include "chip/reg.hpp"

// ---------------------------------------------------------------------------------------------------
// Memory map: every address the firmware touches, in one table.
//
//   0x08000000  internal flash (2 MB)           vector table, code, constants, asset sections
//   0x24000000  AXI SRAM (512 KB)               data, bss, heap, stack (top 0x24080000)
//   0x40000000  TIM2                            backlight PWM          (APB1, D2)
//   0x40011000  USART1                          console                (APB2, D2)
//   0x50001000  LTDC (+0x84 layer 0, +0x104 layer 1)                   (APB3, D1)
//   0x51008108  AXI interconnect: AXI SRAM target read issuing capability
//   0x52001000  DMA2D                                                  (AHB3, D1)
//   0x52002000  FLASH interface                                        (AHB3, D1)
//   0x52004000  FMC control registers                                  (AHB3, D1)
//   0x58000000  EXTI                                                   (APB4, D3)
//   0x58000400  SYSCFG                                                 (APB4, D3)
//   0x58020000  GPIOA .. GPIOK, 0x400 apart (GPIOK at 0x58022800)      (AHB4, D3)
//   0x58024400  RCC                                                    (AHB4, D3)
//   0x58024800  PWR                                                    (AHB4, D3)
//   0x5C001000  DBGMCU (device identifier and revision)
//   0xE0001000  DWT: the core's cycle counter (time-based delays), software lock at +0xFB0
//   0xD0000000  SDRAM, FMC SDRAM bank 2 (8 MB, frame buffer at the start)
//   0xE000E010  SysTick
//   0xE000E100  NVIC
//   0xE000ED00  SCB (incl. CPACR at +0x88 and cache maintenance at +0x250)
//   0xE000EDF0  core debug (DEMCR: trace enable, which the cycle counter needs)
// ---------------------------------------------------------------------------------------------------
namespace chip::addr {
inline constexpr uintptr_t kFlash = 0x08000000u;
inline constexpr uintptr_t kAxiSram = 0x24000000u;
inline constexpr uintptr_t kAxiSramSize = 0x00080000u;
inline constexpr uintptr_t kInitialStack = kAxiSram + kAxiSramSize; // 0x24080000
inline constexpr uintptr_t kSdram = 0xD0000000u;
inline constexpr uintptr_t kSdramSize = 0x00800000u;

inline constexpr uintptr_t kTim2 = 0x40000000u;
inline constexpr uintptr_t kUsart1 = 0x40011000u;
inline constexpr uintptr_t kLtdc = 0x50001000u;
inline constexpr uintptr_t kLtdcLayerStride = 0x80u;
inline constexpr uintptr_t kLtdcLayer0 = kLtdc + 0x84u;
inline constexpr uintptr_t kAxiSramReadIssuing = 0x51008108u;
inline constexpr uintptr_t kDma2d = 0x52001000u;
inline constexpr uintptr_t kFlashIf = 0x52002000u;
inline constexpr uintptr_t kFmc = 0x52004000u;
inline constexpr uintptr_t kFmcSdram = kFmc + 0x140u;
inline constexpr uintptr_t kExti = 0x58000000u;
inline constexpr uintptr_t kSyscfg = 0x58000400u;
inline constexpr uintptr_t kGpioA = 0x58020000u;
inline constexpr uintptr_t kGpioStride = 0x400u;
inline constexpr uintptr_t kRcc = 0x58024400u;
inline constexpr uintptr_t kPwr = 0x58024800u;
inline constexpr uintptr_t kDbgmcu = 0x5C001000u;
inline constexpr uintptr_t kSysTick = 0xE000E010u;
inline constexpr uintptr_t kNvic = 0xE000E100u;
inline constexpr uintptr_t kScb = 0xE000ED00u;
inline constexpr uintptr_t kDwt = 0xE0001000u;
inline constexpr uintptr_t kCoreDebug = 0xE000EDF0u;

// Peripheral windows the twin maps: [base, base + size).
struct Window {
    const char* name;
    uintptr_t base;
    uintptr_t size;
};
inline constexpr Window kWindows[] = {
    {"TIM2", kTim2, 0x400},       {"USART1", kUsart1, 0x400}, {"LTDC", kLtdc, 0x1000},
    {"AXI", 0x51008000u, 0x1000}, {"DMA2D", kDma2d, 0x1000},  {"FLASH", kFlashIf, 0x1000},
    {"FMC", kFmc, 0x1000},        {"EXTI", kExti, 0x400},     {"SYSCFG", kSyscfg, 0x400},
    {"GPIO", kGpioA, 0x2C00},     {"RCC", kRcc, 0x400},       {"PWR", kPwr, 0x400},
    {"DBGMCU", kDbgmcu, 0x400},   {"DWT", kDwt, 0x1000},      {"SCS", 0xE000E000u, 0x1000},
};
} // namespace chip::addr

// Base addresses under their usual names.
#define TIM2_BASE chip::addr::kTim2
#define USART1_BASE chip::addr::kUsart1
#define LTDC_BASE chip::addr::kLtdc
#define DMA2D_BASE chip::addr::kDma2d
#define FLASH_R_BASE chip::addr::kFlashIf
#define FMC_R_BASE chip::addr::kFmc
#define FMC_SDRAM_BASE chip::addr::kFmcSdram
#define EXTI_BASE chip::addr::kExti
#define SYSCFG_BASE chip::addr::kSyscfg
#define RCC_BASE chip::addr::kRcc
#define PWR_BASE chip::addr::kPwr
#define DBGMCU_BASE chip::addr::kDbgmcu
#define SysTick_BASE chip::addr::kSysTick
#define NVIC_BASE chip::addr::kNvic
#define SCB_BASE chip::addr::kScb
#define GPIOA_BASE (chip::addr::kGpioA + 0 * chip::addr::kGpioStride)
#define GPIOB_BASE (chip::addr::kGpioA + 1 * chip::addr::kGpioStride)
#define GPIOC_BASE (chip::addr::kGpioA + 2 * chip::addr::kGpioStride)
#define GPIOD_BASE (chip::addr::kGpioA + 3 * chip::addr::kGpioStride)
#define GPIOE_BASE (chip::addr::kGpioA + 4 * chip::addr::kGpioStride)
#define GPIOF_BASE (chip::addr::kGpioA + 5 * chip::addr::kGpioStride)
#define GPIOG_BASE (chip::addr::kGpioA + 6 * chip::addr::kGpioStride)
#define GPIOH_BASE (chip::addr::kGpioA + 7 * chip::addr::kGpioStride)
#define GPIOI_BASE (chip::addr::kGpioA + 8 * chip::addr::kGpioStride)
#define GPIOJ_BASE (chip::addr::kGpioA + 9 * chip::addr::kGpioStride)
#define GPIOK_BASE (chip::addr::kGpioA + 10 * chip::addr::kGpioStride)

// ---------------------------------------------------------------------------------------------------
// Register blocks
// ---------------------------------------------------------------------------------------------------
struct RCC_TypeDef {
    chip::Reg CR;          // 0x000
    chip::Reg HSICFGR;     // 0x004
    chip::Reg CRRCR;       // 0x008
    chip::Reg CSICFGR;     // 0x00C
    chip::Reg CFGR;        // 0x010
    chip::Reg RESERVED1;   // 0x014
    chip::Reg D1CFGR;      // 0x018
    chip::Reg D2CFGR;      // 0x01C
    chip::Reg D3CFGR;      // 0x020
    chip::Reg RESERVED2;   // 0x024
    chip::Reg PLLCKSELR;   // 0x028
    chip::Reg PLLCFGR;     // 0x02C
    chip::Reg PLL1DIVR;    // 0x030
    chip::Reg PLL1FRACR;   // 0x034
    chip::Reg PLL2DIVR;    // 0x038
    chip::Reg PLL2FRACR;   // 0x03C
    chip::Reg PLL3DIVR;    // 0x040
    chip::Reg PLL3FRACR;   // 0x044
    chip::Reg RESERVED3;   // 0x048
    chip::Reg D1CCIPR;     // 0x04C
    chip::Reg D2CCIP1R;    // 0x050
    chip::Reg D2CCIP2R;    // 0x054
    chip::Reg D3CCIPR;     // 0x058
    chip::Reg RESERVED4;   // 0x05C
    chip::Reg CIER;        // 0x060
    chip::Reg CIFR;        // 0x064
    chip::Reg CICR;        // 0x068
    chip::Reg RESERVED5;   // 0x06C
    chip::Reg BDCR;        // 0x070
    chip::Reg CSR;         // 0x074
    chip::Reg RESERVED6;   // 0x078
    chip::Reg AHB3RSTR;    // 0x07C
    chip::Reg AHB1RSTR;    // 0x080
    chip::Reg AHB2RSTR;    // 0x084
    chip::Reg AHB4RSTR;    // 0x088
    chip::Reg APB3RSTR;    // 0x08C
    chip::Reg APB1LRSTR;   // 0x090
    chip::Reg APB1HRSTR;   // 0x094
    chip::Reg APB2RSTR;    // 0x098
    chip::Reg APB4RSTR;    // 0x09C
    chip::Reg GCR;         // 0x0A0
    chip::Reg RESERVED7;   // 0x0A4
    chip::Reg D3AMR;       // 0x0A8
    chip::Reg RESERVED8[9]; // 0x0AC
    chip::Reg RSR;         // 0x0D0
    chip::Reg AHB3ENR;     // 0x0D4
    chip::Reg AHB1ENR;     // 0x0D8
    chip::Reg AHB2ENR;     // 0x0DC
    chip::Reg AHB4ENR;     // 0x0E0
    chip::Reg APB3ENR;     // 0x0E4
    chip::Reg APB1LENR;    // 0x0E8
    chip::Reg APB1HENR;    // 0x0EC
    chip::Reg APB2ENR;     // 0x0F0
    chip::Reg APB4ENR;     // 0x0F4
};

struct PWR_TypeDef {
    chip::Reg CR1;       // 0x00
    chip::Reg CSR1;      // 0x04
    chip::Reg CR2;       // 0x08
    chip::Reg CR3;       // 0x0C
    chip::Reg CPUCR;     // 0x10
    chip::Reg RESERVED0; // 0x14
    chip::Reg D3CR;      // 0x18
    chip::Reg RESERVED1; // 0x1C
    chip::Reg WKUPCR;    // 0x20
    chip::Reg WKUPFR;    // 0x24
    chip::Reg WKUPEPR;   // 0x28
};

struct FLASH_TypeDef {
    chip::Reg ACR;     // 0x00
    chip::Reg KEYR1;   // 0x04
    chip::Reg OPTKEYR; // 0x08
    chip::Reg CR1;     // 0x0C
    chip::Reg SR1;     // 0x10
    chip::Reg CCR1;    // 0x14
};

struct SYSCFG_TypeDef {
    chip::Reg RESERVED0; // 0x00
    chip::Reg PMCR;      // 0x04
    chip::Reg EXTICR[4]; // 0x08
    chip::Reg CFGR;      // 0x18
    chip::Reg RESERVED1; // 0x1C
    chip::Reg CCCSR;     // 0x20
    chip::Reg CCVR;      // 0x24
    chip::Reg CCCR;      // 0x28
    chip::Reg PWRCR;     // 0x2C
};

// The one AXI interconnect register written at start-up (AXI SRAM target, read issuing capability).
struct AXI_TypeDef {
    chip::Reg TARG7_FN_MOD; // 0x51008108
};

struct DBGMCU_TypeDef {
    chip::Reg IDCODE; // 0x00
    chip::Reg CR;     // 0x04
};

struct GPIO_TypeDef {
    chip::Reg MODER;   // 0x00
    chip::Reg OTYPER;  // 0x04
    chip::Reg OSPEEDR; // 0x08
    chip::Reg PUPDR;   // 0x0C
    chip::Reg IDR;     // 0x10
    chip::Reg ODR;     // 0x14
    chip::Reg BSRR;    // 0x18
    chip::Reg LCKR;    // 0x1C
    chip::Reg AFR[2];  // 0x20
};

// EXTI with the registers of the Cortex-M7 core's interrupt mask and pending sets (C1...).
struct EXTI_TypeDef {
    chip::Reg RTSR1;         // 0x00
    chip::Reg FTSR1;         // 0x04
    chip::Reg SWIER1;        // 0x08
    chip::Reg D3PMR1;        // 0x0C
    chip::Reg D3PCR1L;       // 0x10
    chip::Reg D3PCR1H;       // 0x14
    chip::Reg RESERVED1[2];  // 0x18
    chip::Reg RTSR2;         // 0x20
    chip::Reg FTSR2;         // 0x24
    chip::Reg SWIER2;        // 0x28
    chip::Reg D3PMR2;        // 0x2C
    chip::Reg D3PCR2L;       // 0x30
    chip::Reg D3PCR2H;       // 0x34
    chip::Reg RESERVED2[2];  // 0x38
    chip::Reg RTSR3;         // 0x40
    chip::Reg FTSR3;         // 0x44
    chip::Reg SWIER3;        // 0x48
    chip::Reg D3PMR3;        // 0x4C
    chip::Reg D3PCR3L;       // 0x50
    chip::Reg D3PCR3H;       // 0x54
    chip::Reg RESERVED3[10]; // 0x58
    chip::Reg C1IMR1;        // 0x80
    chip::Reg C1EMR1;        // 0x84
    chip::Reg C1PR1;         // 0x88 (write 1 to clear)
    chip::Reg RESERVED4;     // 0x8C
    chip::Reg C1IMR2;        // 0x90
    chip::Reg C1EMR2;        // 0x94
    chip::Reg C1PR2;         // 0x98
    chip::Reg RESERVED5;     // 0x9C
    chip::Reg C1IMR3;        // 0xA0
    chip::Reg C1EMR3;        // 0xA4
    chip::Reg C1PR3;         // 0xA8
};

// FMC: NOR/SRAM bank control and timing pairs, then (at +0x140) the SDRAM registers.
struct FMC_Bank1_TypeDef {
    chip::Reg BTCR[8]; // 0x00: BCR1, BTR1, BCR2, BTR2, ...
};

struct FMC_Bank5_6_TypeDef {
    chip::Reg SDCR[2]; // 0x140
    chip::Reg SDTR[2]; // 0x148
    chip::Reg SDCMR;   // 0x150
    chip::Reg SDRTR;   // 0x154
    chip::Reg SDSR;    // 0x158
};

struct LTDC_TypeDef {
    chip::Reg RESERVED0[2]; // 0x00
    chip::Reg SSCR;         // 0x08
    chip::Reg BPCR;         // 0x0C
    chip::Reg AWCR;         // 0x10
    chip::Reg TWCR;         // 0x14
    chip::Reg GCR;          // 0x18
    chip::Reg RESERVED1[2]; // 0x1C
    chip::Reg SRCR;         // 0x24
    chip::Reg RESERVED2;    // 0x28
    chip::Reg BCCR;         // 0x2C
    chip::Reg RESERVED3;    // 0x30
    chip::Reg IER;          // 0x34
    chip::Reg ISR;          // 0x38
    chip::Reg ICR;          // 0x3C
    chip::Reg LIPCR;        // 0x40
    chip::Reg CPSR;         // 0x44
    chip::Reg CDSR;         // 0x48
};

struct LTDC_Layer_TypeDef {
    chip::Reg CR;           // 0x00
    chip::Reg WHPCR;        // 0x04
    chip::Reg WVPCR;        // 0x08
    chip::Reg CKCR;         // 0x0C
    chip::Reg PFCR;         // 0x10
    chip::Reg CACR;         // 0x14
    chip::Reg DCCR;         // 0x18
    chip::Reg BFCR;         // 0x1C
    chip::Reg RESERVED0[2]; // 0x20
    chip::Reg CFBAR;        // 0x28
    chip::Reg CFBLR;        // 0x2C
    chip::Reg CFBLNR;       // 0x30
    chip::Reg RESERVED1[3]; // 0x34
    chip::Reg CLUTWR;       // 0x40
};

struct DMA2D_TypeDef {
    chip::Reg CR;      // 0x00
    chip::Reg ISR;     // 0x04
    chip::Reg IFCR;    // 0x08
    chip::Reg FGMAR;   // 0x0C
    chip::Reg FGOR;    // 0x10
    chip::Reg BGMAR;   // 0x14
    chip::Reg BGOR;    // 0x18
    chip::Reg FGPFCCR; // 0x1C
    chip::Reg FGCOLR;  // 0x20
    chip::Reg BGPFCCR; // 0x24
    chip::Reg BGCOLR;  // 0x28
    chip::Reg FGCMAR;  // 0x2C
    chip::Reg BGCMAR;  // 0x30
    chip::Reg OPFCCR;  // 0x34
    chip::Reg OCOLR;   // 0x38
    chip::Reg OMAR;    // 0x3C
    chip::Reg OOR;     // 0x40
    chip::Reg NLR;     // 0x44
    chip::Reg LWR;     // 0x48
    chip::Reg AMTCR;   // 0x4C
};

struct TIM_TypeDef {
    chip::Reg CR1;      // 0x00
    chip::Reg CR2;      // 0x04
    chip::Reg SMCR;     // 0x08
    chip::Reg DIER;     // 0x0C
    chip::Reg SR;       // 0x10
    chip::Reg EGR;      // 0x14
    chip::Reg CCMR1;    // 0x18
    chip::Reg CCMR2;    // 0x1C
    chip::Reg CCER;     // 0x20
    chip::Reg CNT;      // 0x24
    chip::Reg PSC;      // 0x28
    chip::Reg ARR;      // 0x2C
    chip::Reg RCR;      // 0x30
    chip::Reg CCR1;     // 0x34
    chip::Reg CCR2;     // 0x38
    chip::Reg CCR3;     // 0x3C
    chip::Reg CCR4;     // 0x40
    chip::Reg BDTR;     // 0x44
    chip::Reg DCR;      // 0x48
    chip::Reg DMAR;     // 0x4C
    chip::Reg RESERVED; // 0x50
    chip::Reg CCMR3;    // 0x54
    chip::Reg CCR5;     // 0x58
    chip::Reg CCR6;     // 0x5C
    chip::Reg AF1;      // 0x60
    chip::Reg AF2;      // 0x64
    chip::Reg TISEL;    // 0x68
};

struct USART_TypeDef {
    chip::Reg CR1;   // 0x00
    chip::Reg CR2;   // 0x04
    chip::Reg CR3;   // 0x08
    chip::Reg BRR;   // 0x0C
    chip::Reg GTPR;  // 0x10
    chip::Reg RTOR;  // 0x14
    chip::Reg RQR;   // 0x18
    chip::Reg ISR;   // 0x1C
    chip::Reg ICR;   // 0x20
    chip::Reg RDR;   // 0x24
    chip::Reg TDR;   // 0x28
    chip::Reg PRESC; // 0x2C
};

struct SysTick_Type {
    chip::Reg CTRL;  // 0x00
    chip::Reg LOAD;  // 0x04
    chip::Reg VAL;   // 0x08
    chip::Reg CALIB; // 0x0C
};

// Priority registers are byte lanes of words here: chip::Reg is word-sized in both worlds.
struct NVIC_Type {
    chip::Reg ISER[8];        // 0x000
    chip::Reg RESERVED0[24];  // 0x020
    chip::Reg ICER[8];        // 0x080
    chip::Reg RESERVED1[24];  // 0x0A0
    chip::Reg ISPR[8];        // 0x100
    chip::Reg RESERVED2[24];  // 0x120
    chip::Reg ICPR[8];        // 0x180
    chip::Reg RESERVED3[24];  // 0x1A0
    chip::Reg IABR[8];        // 0x200
    chip::Reg RESERVED4[56];  // 0x220
    chip::Reg IPR[60];        // 0x300: byte n%4 of IPR[n/4] is the priority of IRQ n
    chip::Reg RESERVED5[644]; // 0x3F0
    chip::Reg STIR;           // 0xE00
};

struct SCB_Type {
    chip::Reg CPUID;          // 0x000
    chip::Reg ICSR;           // 0x004
    chip::Reg VTOR;           // 0x008
    chip::Reg AIRCR;          // 0x00C
    chip::Reg SCR;            // 0x010
    chip::Reg CCR;            // 0x014
    chip::Reg SHPR[3];        // 0x018: byte lanes = priorities of exceptions 4..15
    chip::Reg SHCSR;          // 0x024
    chip::Reg CFSR;           // 0x028
    chip::Reg HFSR;           // 0x02C
    chip::Reg DFSR;           // 0x030
    chip::Reg MMFAR;          // 0x034
    chip::Reg BFAR;           // 0x038
    chip::Reg AFSR;           // 0x03C
    chip::Reg ID_PFR[2];      // 0x040
    chip::Reg ID_DFR;         // 0x048
    chip::Reg ID_AFR;         // 0x04C
    chip::Reg ID_MFR[4];      // 0x050
    chip::Reg ID_ISAR[5];     // 0x060
    chip::Reg RESERVED0;      // 0x074
    chip::Reg CLIDR;          // 0x078
    chip::Reg CTR;            // 0x07C
    chip::Reg CCSIDR;         // 0x080
    chip::Reg CSSELR;         // 0x084
    chip::Reg CPACR;          // 0x088
    chip::Reg RESERVED1[93];  // 0x08C
    chip::Reg STIR;           // 0x200
    chip::Reg RESERVED2[15];  // 0x204
    chip::Reg MVFR0;          // 0x240
    chip::Reg MVFR1;          // 0x244
    chip::Reg MVFR2;          // 0x248
    chip::Reg RESERVED3;      // 0x24C
    chip::Reg ICIALLU;        // 0x250
    chip::Reg RESERVED4;      // 0x254
    chip::Reg ICIMVAU;        // 0x258
    chip::Reg DCIMVAC;        // 0x25C
    chip::Reg DCISW;          // 0x260
    chip::Reg DCCMVAU;        // 0x264
    chip::Reg DCCMVAC;        // 0x268
    chip::Reg DCCSW;          // 0x26C
    chip::Reg DCCIMVAC;       // 0x270
    chip::Reg DCCISW;         // 0x274
    chip::Reg BPIALL;         // 0x278
};

// Data watchpoint and trace unit: only the cycle counter and the software lock are used.
struct DWT_Type {
    chip::Reg CTRL;            // 0x000
    chip::Reg CYCCNT;          // 0x004
    chip::Reg CPICNT;          // 0x008
    chip::Reg EXCCNT;          // 0x00C
    chip::Reg SLEEPCNT;        // 0x010
    chip::Reg LSUCNT;          // 0x014
    chip::Reg FOLDCNT;         // 0x018
    chip::Reg PCSR;            // 0x01C
    chip::Reg RESERVED0[996];  // 0x020
    chip::Reg LAR;             // 0xFB0
    chip::Reg LSR;             // 0xFB4
};

struct CoreDebug_Type {
    chip::Reg DHCSR; // 0x0
    chip::Reg DCRSR; // 0x4
    chip::Reg DCRDR; // 0x8
    chip::Reg DEMCR; // 0xC
};

// ---------------------------------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------------------------------
#define RCC (reinterpret_cast<RCC_TypeDef*>(RCC_BASE))
#define PWR (reinterpret_cast<PWR_TypeDef*>(PWR_BASE))
#define FLASH (reinterpret_cast<FLASH_TypeDef*>(FLASH_R_BASE))
#define SYSCFG (reinterpret_cast<SYSCFG_TypeDef*>(SYSCFG_BASE))
#define AXI (reinterpret_cast<AXI_TypeDef*>(chip::addr::kAxiSramReadIssuing))
#define DBGMCU (reinterpret_cast<DBGMCU_TypeDef*>(DBGMCU_BASE))
#define EXTI (reinterpret_cast<EXTI_TypeDef*>(EXTI_BASE))
#define GPIOA (reinterpret_cast<GPIO_TypeDef*>(GPIOA_BASE))
#define GPIOB (reinterpret_cast<GPIO_TypeDef*>(GPIOB_BASE))
#define GPIOC (reinterpret_cast<GPIO_TypeDef*>(GPIOC_BASE))
#define GPIOD (reinterpret_cast<GPIO_TypeDef*>(GPIOD_BASE))
#define GPIOE (reinterpret_cast<GPIO_TypeDef*>(GPIOE_BASE))
#define GPIOF (reinterpret_cast<GPIO_TypeDef*>(GPIOF_BASE))
#define GPIOG (reinterpret_cast<GPIO_TypeDef*>(GPIOG_BASE))
#define GPIOH (reinterpret_cast<GPIO_TypeDef*>(GPIOH_BASE))
#define GPIOI (reinterpret_cast<GPIO_TypeDef*>(GPIOI_BASE))
#define GPIOJ (reinterpret_cast<GPIO_TypeDef*>(GPIOJ_BASE))
#define GPIOK (reinterpret_cast<GPIO_TypeDef*>(GPIOK_BASE))
#define FMC_Bank1_R (reinterpret_cast<FMC_Bank1_TypeDef*>(FMC_R_BASE))
#define FMC_SDRAM_DEVICE (reinterpret_cast<FMC_Bank5_6_TypeDef*>(FMC_SDRAM_BASE))
#define LTDC (reinterpret_cast<LTDC_TypeDef*>(LTDC_BASE))
// Layer by index: 0 is the controller's first layer (+0x84), 1 its second (+0x104).
#define LTDC_LAYER(index) \
    (reinterpret_cast<LTDC_Layer_TypeDef*>(chip::addr::kLtdcLayer0 + chip::addr::kLtdcLayerStride * (index)))
#define DMA2D (reinterpret_cast<DMA2D_TypeDef*>(DMA2D_BASE))
#define TIM2 (reinterpret_cast<TIM_TypeDef*>(TIM2_BASE))
#define USART1 (reinterpret_cast<USART_TypeDef*>(USART1_BASE))
#define SysTick (reinterpret_cast<SysTick_Type*>(SysTick_BASE))
#define NVIC (reinterpret_cast<NVIC_Type*>(NVIC_BASE))
#define SCB (reinterpret_cast<SCB_Type*>(SCB_BASE))
#define DWT (reinterpret_cast<DWT_Type*>(chip::addr::kDwt))
#define CoreDebug (reinterpret_cast<CoreDebug_Type*>(chip::addr::kCoreDebug))

namespace chip {
// Layer `index` of the controller block `ltdc` (0: first layer at +0x84, 1: second at +0x104).
inline LTDC_Layer_TypeDef* ltdcLayer(LTDC_TypeDef* ltdc, uint32_t index) {
    return reinterpret_cast<LTDC_Layer_TypeDef*>(reinterpret_cast<uintptr_t>(ltdc) + (addr::kLtdcLayer0 - addr::kLtdc) +
                                                 addr::kLtdcLayerStride * index);
}

// Port index (A = 0 ... K = 10) of a GPIO block, as the EXTI source selection wants it.
inline uint32_t gpioPortIndex(const GPIO_TypeDef* port) {
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(port) - addr::kGpioA) / addr::kGpioStride);
}
} // namespace chip

// ---------------------------------------------------------------------------------------------------
// Bit fields
// ---------------------------------------------------------------------------------------------------
// RCC_CR
inline constexpr uint32_t RCC_CR_HSION = 1u << 0;
inline constexpr uint32_t RCC_CR_HSIKERON = 1u << 1;
inline constexpr uint32_t RCC_CR_HSIRDY = 1u << 2;
inline constexpr uint32_t RCC_CR_HSIDIV = 3u << 3;
inline constexpr uint32_t RCC_CR_CSION = 1u << 7;
inline constexpr uint32_t RCC_CR_CSIRDY = 1u << 8;
inline constexpr uint32_t RCC_CR_CSIKERON = 1u << 9;
inline constexpr uint32_t RCC_CR_HSI48ON = 1u << 12;
inline constexpr uint32_t RCC_CR_HSI48RDY = 1u << 13;
inline constexpr uint32_t RCC_CR_D1CKRDY = 1u << 14;
inline constexpr uint32_t RCC_CR_D2CKRDY = 1u << 15;
inline constexpr uint32_t RCC_CR_HSEON = 1u << 16;
inline constexpr uint32_t RCC_CR_HSERDY = 1u << 17;
inline constexpr uint32_t RCC_CR_HSEBYP = 1u << 18;
inline constexpr uint32_t RCC_CR_HSECSSON = 1u << 19;
inline constexpr uint32_t RCC_CR_PLL1ON = 1u << 24;
inline constexpr uint32_t RCC_CR_PLL1RDY = 1u << 25;
inline constexpr uint32_t RCC_CR_PLL2ON = 1u << 26;
inline constexpr uint32_t RCC_CR_PLL2RDY = 1u << 27;
inline constexpr uint32_t RCC_CR_PLL3ON = 1u << 28;
inline constexpr uint32_t RCC_CR_PLL3RDY = 1u << 29;
// RCC_CFGR: system clock switch and its status (0 HSI, 1 CSI, 2 HSE, 3 PLL1)
inline constexpr uint32_t RCC_CFGR_SW_Pos = 0;
inline constexpr uint32_t RCC_CFGR_SW = 7u << 0;
inline constexpr uint32_t RCC_CFGR_SWS_Pos = 3;
inline constexpr uint32_t RCC_CFGR_SWS = 7u << 3;
// RCC_D1CFGR: HPRE (AHB, 0xxx = /1, 1000 = /2, 1001 = /4 ...), D1PPRE (APB3), D1CPRE (system)
inline constexpr uint32_t RCC_D1CFGR_HPRE_Pos = 0;
inline constexpr uint32_t RCC_D1CFGR_HPRE = 0xFu << 0;
inline constexpr uint32_t RCC_D1CFGR_D1PPRE_Pos = 4;
inline constexpr uint32_t RCC_D1CFGR_D1PPRE = 7u << 4;
inline constexpr uint32_t RCC_D1CFGR_D1CPRE_Pos = 8;
inline constexpr uint32_t RCC_D1CFGR_D1CPRE = 0xFu << 8;
// RCC_D2CFGR: APB1 and APB2 (0xx = /1, 100 = /2, 101 = /4, 110 = /8, 111 = /16)
inline constexpr uint32_t RCC_D2CFGR_D2PPRE1_Pos = 4;
inline constexpr uint32_t RCC_D2CFGR_D2PPRE1 = 7u << 4;
inline constexpr uint32_t RCC_D2CFGR_D2PPRE2_Pos = 8;
inline constexpr uint32_t RCC_D2CFGR_D2PPRE2 = 7u << 8;
// RCC_D3CFGR: APB4
inline constexpr uint32_t RCC_D3CFGR_D3PPRE_Pos = 4;
inline constexpr uint32_t RCC_D3CFGR_D3PPRE = 7u << 4;
// RCC_PLLCKSELR: source (0 HSI, 1 CSI, 2 HSE, 3 none) and the three input dividers
inline constexpr uint32_t RCC_PLLCKSELR_PLLSRC_Pos = 0;
inline constexpr uint32_t RCC_PLLCKSELR_PLLSRC = 3u << 0;
inline constexpr uint32_t RCC_PLLCKSELR_DIVM1_Pos = 4;
inline constexpr uint32_t RCC_PLLCKSELR_DIVM1 = 0x3Fu << 4;
inline constexpr uint32_t RCC_PLLCKSELR_DIVM2_Pos = 12;
inline constexpr uint32_t RCC_PLLCKSELR_DIVM2 = 0x3Fu << 12;
inline constexpr uint32_t RCC_PLLCKSELR_DIVM3_Pos = 20;
inline constexpr uint32_t RCC_PLLCKSELR_DIVM3 = 0x3Fu << 20;
// RCC_PLLCFGR: per PLL n (1..3) a 4-bit group at 4 * (n - 1): FRACEN, VCOSEL (0 wide), RGE (2 bits);
// output enables from bit 16: DIVP1EN, DIVQ1EN, DIVR1EN, DIVP2EN, ..., DIVR3EN.
inline constexpr uint32_t RCC_PLLCFGR_PLL1FRACEN = 1u << 0;
inline constexpr uint32_t RCC_PLLCFGR_PLL1VCOSEL = 1u << 1;
inline constexpr uint32_t RCC_PLLCFGR_PLL1RGE_Pos = 2;
inline constexpr uint32_t RCC_PLLCFGR_PLL1RGE = 3u << 2;
inline constexpr uint32_t RCC_PLLCFGR_PLL2FRACEN = 1u << 4;
inline constexpr uint32_t RCC_PLLCFGR_PLL2VCOSEL = 1u << 5;
inline constexpr uint32_t RCC_PLLCFGR_PLL2RGE_Pos = 6;
inline constexpr uint32_t RCC_PLLCFGR_PLL2RGE = 3u << 6;
inline constexpr uint32_t RCC_PLLCFGR_PLL3FRACEN = 1u << 8;
inline constexpr uint32_t RCC_PLLCFGR_PLL3VCOSEL = 1u << 9;
inline constexpr uint32_t RCC_PLLCFGR_PLL3RGE_Pos = 10;
inline constexpr uint32_t RCC_PLLCFGR_PLL3RGE = 3u << 10;
inline constexpr uint32_t RCC_PLLCFGR_DIVP1EN = 1u << 16;
inline constexpr uint32_t RCC_PLLCFGR_DIVQ1EN = 1u << 17;
inline constexpr uint32_t RCC_PLLCFGR_DIVR1EN = 1u << 18;
inline constexpr uint32_t RCC_PLLCFGR_DIVP2EN = 1u << 19;
inline constexpr uint32_t RCC_PLLCFGR_DIVQ2EN = 1u << 20;
inline constexpr uint32_t RCC_PLLCFGR_DIVR2EN = 1u << 21;
inline constexpr uint32_t RCC_PLLCFGR_DIVP3EN = 1u << 22;
inline constexpr uint32_t RCC_PLLCFGR_DIVQ3EN = 1u << 23;
inline constexpr uint32_t RCC_PLLCFGR_DIVR3EN = 1u << 24;
// RCC_PLLnDIVR: each field holds factor - 1
inline constexpr uint32_t RCC_PLLDIVR_DIVN_Pos = 0;
inline constexpr uint32_t RCC_PLLDIVR_DIVN = 0x1FFu << 0;
inline constexpr uint32_t RCC_PLLDIVR_DIVP_Pos = 9;
inline constexpr uint32_t RCC_PLLDIVR_DIVP = 0x7Fu << 9;
inline constexpr uint32_t RCC_PLLDIVR_DIVQ_Pos = 16;
inline constexpr uint32_t RCC_PLLDIVR_DIVQ = 0x7Fu << 16;
inline constexpr uint32_t RCC_PLLDIVR_DIVR_Pos = 24;
inline constexpr uint32_t RCC_PLLDIVR_DIVR = 0x7Fu << 24;
// RCC_PLLnFRACR
inline constexpr uint32_t RCC_PLLFRACR_FRACN_Pos = 3;
inline constexpr uint32_t RCC_PLLFRACR_FRACN = 0x1FFFu << 3;
// RCC_D1CCIPR: FMC kernel clock (0 AHB3 clock, 1 PLL1 Q, 2 PLL2 R, 3 per_ck)
inline constexpr uint32_t RCC_D1CCIPR_FMCSEL_Pos = 0;
inline constexpr uint32_t RCC_D1CCIPR_FMCSEL = 3u << 0;
// RCC_D2CCIP2R: USART1/6 kernel clock (0 APB2 clock, 1 PLL2 Q, 2 PLL3 Q, 3 HSI, 4 CSI, 5 LSE)
inline constexpr uint32_t RCC_D2CCIP2R_USART16SEL_Pos = 3;
inline constexpr uint32_t RCC_D2CCIP2R_USART16SEL = 7u << 3;
// RCC enable registers
inline constexpr uint32_t RCC_AHB3ENR_MDMAEN = 1u << 0;
inline constexpr uint32_t RCC_AHB3ENR_DMA2DEN = 1u << 4;
inline constexpr uint32_t RCC_AHB3ENR_FMCEN = 1u << 12;
inline constexpr uint32_t RCC_AHB4ENR_GPIOAEN = 1u << 0; // GPIOB..GPIOK follow at bits 1..10
inline constexpr uint32_t RCC_AHB4ENR_GPIOBEN = 1u << 1;
inline constexpr uint32_t RCC_AHB4ENR_GPIOCEN = 1u << 2;
inline constexpr uint32_t RCC_AHB4ENR_GPIODEN = 1u << 3;
inline constexpr uint32_t RCC_AHB4ENR_GPIOEEN = 1u << 4;
inline constexpr uint32_t RCC_AHB4ENR_GPIOFEN = 1u << 5;
inline constexpr uint32_t RCC_AHB4ENR_GPIOGEN = 1u << 6;
inline constexpr uint32_t RCC_AHB4ENR_GPIOHEN = 1u << 7;
inline constexpr uint32_t RCC_AHB4ENR_GPIOIEN = 1u << 8;
inline constexpr uint32_t RCC_AHB4ENR_GPIOJEN = 1u << 9;
inline constexpr uint32_t RCC_AHB4ENR_GPIOKEN = 1u << 10;
inline constexpr uint32_t RCC_APB3ENR_LTDCEN = 1u << 3;
inline constexpr uint32_t RCC_APB1LENR_TIM2EN = 1u << 0;
inline constexpr uint32_t RCC_APB2ENR_USART1EN = 1u << 4;
inline constexpr uint32_t RCC_APB4ENR_SYSCFGEN = 1u << 1;

// PWR
inline constexpr uint32_t PWR_CR3_BYPASS = 1u << 0;
inline constexpr uint32_t PWR_CR3_LDOEN = 1u << 1;
inline constexpr uint32_t PWR_CR3_SCUEN = 1u << 2;
inline constexpr uint32_t PWR_CSR1_ACTVOSRDY = 1u << 13;
inline constexpr uint32_t PWR_D3CR_VOSRDY = 1u << 13;
inline constexpr uint32_t PWR_D3CR_VOS_Pos = 14;
inline constexpr uint32_t PWR_D3CR_VOS = 3u << 14; // 11: scale 1 (scale 0 with SYSCFG overdrive)

// FLASH_ACR
inline constexpr uint32_t FLASH_ACR_LATENCY_Pos = 0;
inline constexpr uint32_t FLASH_ACR_LATENCY = 0xFu << 0;
inline constexpr uint32_t FLASH_ACR_WRHIGHFREQ_Pos = 4;
inline constexpr uint32_t FLASH_ACR_WRHIGHFREQ = 3u << 4;

// SYSCFG
inline constexpr uint32_t SYSCFG_PWRCR_ODEN = 1u << 0;

// AXI interconnect: read issuing capability field of the AXI SRAM target
inline constexpr uint32_t AXI_TARG7_FN_MOD_READ_ISS_OVERRIDE = 1u << 0;

// DBGMCU_IDCODE
inline constexpr uint32_t DBGMCU_IDCODE_DEV_ID = 0xFFFu;
inline constexpr uint32_t DBGMCU_IDCODE_REV_ID_Pos = 16;
inline constexpr uint32_t DBGMCU_IDCODE_REV_ID = 0xFFFFu << 16;

// GPIO: two bits per pin in MODER (0 input, 1 output, 2 alternate, 3 analog), OSPEEDR, PUPDR
// (0 none, 1 up, 2 down); one bit in OTYPER; four bits of alternate function per pin in AFR[pin / 8];
// BSRR bit n sets pin n, bit n + 16 resets it.

// FMC_BCR1
inline constexpr uint32_t FMC_BCR1_MBKEN = 1u << 0;
inline constexpr uint32_t FMC_BCR1_BMAP_Pos = 24;
inline constexpr uint32_t FMC_BCR1_BMAP = 3u << 24;
inline constexpr uint32_t FMC_BCR1_FMCEN = 1u << 31;
// FMC_SDCRx (SDCLK, RBURST and RPIPE exist only in SDCR1 and apply to both banks)
inline constexpr uint32_t FMC_SDCR_NC_Pos = 0;
inline constexpr uint32_t FMC_SDCR_NC = 3u << 0;
inline constexpr uint32_t FMC_SDCR_NR_Pos = 2;
inline constexpr uint32_t FMC_SDCR_NR = 3u << 2;
inline constexpr uint32_t FMC_SDCR_MWID_Pos = 4;
inline constexpr uint32_t FMC_SDCR_MWID = 3u << 4;
inline constexpr uint32_t FMC_SDCR_NB = 1u << 6;
inline constexpr uint32_t FMC_SDCR_CAS_Pos = 7;
inline constexpr uint32_t FMC_SDCR_CAS = 3u << 7;
inline constexpr uint32_t FMC_SDCR_WP = 1u << 9;
inline constexpr uint32_t FMC_SDCR_SDCLK_Pos = 10;
inline constexpr uint32_t FMC_SDCR_SDCLK = 3u << 10;
inline constexpr uint32_t FMC_SDCR_RBURST = 1u << 12;
inline constexpr uint32_t FMC_SDCR_RPIPE_Pos = 13;
inline constexpr uint32_t FMC_SDCR_RPIPE = 3u << 13;
// FMC_SDTRx: each field holds cycles - 1 (TRC and TRP exist only in SDTR1)
inline constexpr uint32_t FMC_SDTR_TMRD_Pos = 0;
inline constexpr uint32_t FMC_SDTR_TXSR_Pos = 4;
inline constexpr uint32_t FMC_SDTR_TRAS_Pos = 8;
inline constexpr uint32_t FMC_SDTR_TRC_Pos = 12;
inline constexpr uint32_t FMC_SDTR_TWR_Pos = 16;
inline constexpr uint32_t FMC_SDTR_TRP_Pos = 20;
inline constexpr uint32_t FMC_SDTR_TRCD_Pos = 24;
inline constexpr uint32_t FMC_SDTR_TRC = 0xFu << 12;
inline constexpr uint32_t FMC_SDTR_TRP = 0xFu << 20;
// FMC_SDCMR
inline constexpr uint32_t FMC_SDCMR_MODE_Pos = 0;
inline constexpr uint32_t FMC_SDCMR_MODE = 7u << 0;
inline constexpr uint32_t FMC_SDCMR_CTB2 = 1u << 3;
inline constexpr uint32_t FMC_SDCMR_CTB1 = 1u << 4;
inline constexpr uint32_t FMC_SDCMR_NRFS_Pos = 5; // auto-refresh count - 1
inline constexpr uint32_t FMC_SDCMR_NRFS = 0xFu << 5;
inline constexpr uint32_t FMC_SDCMR_MRD_Pos = 9;
inline constexpr uint32_t FMC_SDCMR_MRD = 0x3FFFu << 9;
// FMC_SDRTR
inline constexpr uint32_t FMC_SDRTR_CRE = 1u << 0;
inline constexpr uint32_t FMC_SDRTR_COUNT_Pos = 1;
inline constexpr uint32_t FMC_SDRTR_COUNT = 0x1FFFu << 1;
inline constexpr uint32_t FMC_SDRTR_REIE = 1u << 14;
// FMC_SDSR
inline constexpr uint32_t FMC_SDSR_RE = 1u << 0;
inline constexpr uint32_t FMC_SDSR_MODES1 = 3u << 1;
inline constexpr uint32_t FMC_SDSR_MODES2 = 3u << 3;
inline constexpr uint32_t FMC_SDSR_BUSY = 1u << 5;

// LTDC timing registers: low field (vertical) bits 0..10, high field (horizontal) bits 16..27
inline constexpr uint32_t LTDC_SSCR_VSH = 0x7FFu;
inline constexpr uint32_t LTDC_SSCR_HSW_Pos = 16;
inline constexpr uint32_t LTDC_SSCR_HSW = 0xFFFu << 16;
inline constexpr uint32_t LTDC_BPCR_AVBP = 0x7FFu;
inline constexpr uint32_t LTDC_BPCR_AHBP_Pos = 16;
inline constexpr uint32_t LTDC_BPCR_AHBP = 0xFFFu << 16;
inline constexpr uint32_t LTDC_AWCR_AAH = 0x7FFu;
inline constexpr uint32_t LTDC_AWCR_AAW_Pos = 16;
inline constexpr uint32_t LTDC_AWCR_AAW = 0xFFFu << 16;
inline constexpr uint32_t LTDC_TWCR_TOTALH = 0x7FFu;
inline constexpr uint32_t LTDC_TWCR_TOTALW_Pos = 16;
inline constexpr uint32_t LTDC_TWCR_TOTALW = 0xFFFu << 16;
// LTDC_GCR
inline constexpr uint32_t LTDC_GCR_LTDCEN = 1u << 0;
inline constexpr uint32_t LTDC_GCR_DEN = 1u << 16;
inline constexpr uint32_t LTDC_GCR_PCPOL = 1u << 28;
inline constexpr uint32_t LTDC_GCR_DEPOL = 1u << 29;
inline constexpr uint32_t LTDC_GCR_VSPOL = 1u << 30;
inline constexpr uint32_t LTDC_GCR_HSPOL = 1u << 31;
// LTDC_SRCR
inline constexpr uint32_t LTDC_SRCR_IMR = 1u << 0;
inline constexpr uint32_t LTDC_SRCR_VBR = 1u << 1;
// LTDC_BCCR
inline constexpr uint32_t LTDC_BCCR_BCBLUE_Pos = 0;
inline constexpr uint32_t LTDC_BCCR_BCGREEN_Pos = 8;
inline constexpr uint32_t LTDC_BCCR_BCRED_Pos = 16;
// LTDC_IER / ISR / ICR
inline constexpr uint32_t LTDC_IER_LIE = 1u << 0;
inline constexpr uint32_t LTDC_IER_FUIE = 1u << 1;
inline constexpr uint32_t LTDC_IER_TERRIE = 1u << 2;
inline constexpr uint32_t LTDC_IER_RRIE = 1u << 3;
inline constexpr uint32_t LTDC_ISR_LIF = 1u << 0;
inline constexpr uint32_t LTDC_ISR_FUIF = 1u << 1;
inline constexpr uint32_t LTDC_ISR_TERRIF = 1u << 2;
inline constexpr uint32_t LTDC_ISR_RRIF = 1u << 3;
inline constexpr uint32_t LTDC_ICR_CLIF = 1u << 0;
inline constexpr uint32_t LTDC_ICR_CFUIF = 1u << 1;
inline constexpr uint32_t LTDC_ICR_CTERRIF = 1u << 2;
inline constexpr uint32_t LTDC_ICR_CRRIF = 1u << 3;
// LTDC_LIPCR / CPSR / CDSR
inline constexpr uint32_t LTDC_LIPCR_LIPOS = 0x7FFu;
inline constexpr uint32_t LTDC_CPSR_CYPOS = 0xFFFFu;
inline constexpr uint32_t LTDC_CPSR_CXPOS_Pos = 16;
inline constexpr uint32_t LTDC_CPSR_CXPOS = 0xFFFFu << 16;
inline constexpr uint32_t LTDC_CDSR_VDES = 1u << 0;
inline constexpr uint32_t LTDC_CDSR_HDES = 1u << 1;
inline constexpr uint32_t LTDC_CDSR_VSYNCS = 1u << 2;
inline constexpr uint32_t LTDC_CDSR_HSYNCS = 1u << 3;
// LTDC layer registers
inline constexpr uint32_t LTDC_LxCR_LEN = 1u << 0;
inline constexpr uint32_t LTDC_LxCR_COLKEN = 1u << 1;
inline constexpr uint32_t LTDC_LxCR_CLUTEN = 1u << 4;
inline constexpr uint32_t LTDC_LxWHPCR_WHSTPOS = 0xFFFu;
inline constexpr uint32_t LTDC_LxWHPCR_WHSPPOS_Pos = 16;
inline constexpr uint32_t LTDC_LxWHPCR_WHSPPOS = 0xFFFu << 16;
inline constexpr uint32_t LTDC_LxWVPCR_WVSTPOS = 0x7FFu;
inline constexpr uint32_t LTDC_LxWVPCR_WVSPPOS_Pos = 16;
inline constexpr uint32_t LTDC_LxWVPCR_WVSPPOS = 0x7FFu << 16;
inline constexpr uint32_t LTDC_LxPFCR_PF = 7u; // 0 ARGB8888, 1 RGB888, 2 RGB565, ...
inline constexpr uint32_t LTDC_LxCACR_CONSTA = 0xFFu;
inline constexpr uint32_t LTDC_LxDCCR_DCBLUE_Pos = 0;
inline constexpr uint32_t LTDC_LxDCCR_DCGREEN_Pos = 8;
inline constexpr uint32_t LTDC_LxDCCR_DCRED_Pos = 16;
inline constexpr uint32_t LTDC_LxDCCR_DCALPHA_Pos = 24;
inline constexpr uint32_t LTDC_LxBFCR_BF2_Pos = 0; // 5: 1 - constant alpha, 7: 1 - pixel x constant alpha
inline constexpr uint32_t LTDC_LxBFCR_BF2 = 7u << 0;
inline constexpr uint32_t LTDC_LxBFCR_BF1_Pos = 8; // 4: constant alpha, 6: pixel x constant alpha
inline constexpr uint32_t LTDC_LxBFCR_BF1 = 7u << 8;
inline constexpr uint32_t LTDC_LxCFBLR_CFBLL = 0x1FFFu; // line length in bytes + 7
inline constexpr uint32_t LTDC_LxCFBLR_CFBP_Pos = 16;  // pitch in bytes
inline constexpr uint32_t LTDC_LxCFBLR_CFBP = 0x1FFFu << 16;
inline constexpr uint32_t LTDC_LxCFBLNR_CFBLNBR = 0x7FFu;

// DMA2D_CR
inline constexpr uint32_t DMA2D_CR_START = 1u << 0;
inline constexpr uint32_t DMA2D_CR_SUSP = 1u << 1;
inline constexpr uint32_t DMA2D_CR_ABORT = 1u << 2;
inline constexpr uint32_t DMA2D_CR_LOM = 1u << 6; // line offsets in bytes instead of pixels
inline constexpr uint32_t DMA2D_CR_TEIE = 1u << 8;
inline constexpr uint32_t DMA2D_CR_TCIE = 1u << 9;
inline constexpr uint32_t DMA2D_CR_TWIE = 1u << 10;
inline constexpr uint32_t DMA2D_CR_CAEIE = 1u << 11;
inline constexpr uint32_t DMA2D_CR_CTCIE = 1u << 12;
inline constexpr uint32_t DMA2D_CR_CEIE = 1u << 13;
inline constexpr uint32_t DMA2D_CR_MODE_Pos = 16;
inline constexpr uint32_t DMA2D_CR_MODE = 7u << 16;
// DMA2D_ISR / IFCR
inline constexpr uint32_t DMA2D_ISR_TEIF = 1u << 0;
inline constexpr uint32_t DMA2D_ISR_TCIF = 1u << 1;
inline constexpr uint32_t DMA2D_ISR_TWIF = 1u << 2;
inline constexpr uint32_t DMA2D_ISR_CAEIF = 1u << 3;
inline constexpr uint32_t DMA2D_ISR_CTCIF = 1u << 4;
inline constexpr uint32_t DMA2D_ISR_CEIF = 1u << 5;
inline constexpr uint32_t DMA2D_IFCR_CTEIF = 1u << 0;
inline constexpr uint32_t DMA2D_IFCR_CTCIF = 1u << 1;
inline constexpr uint32_t DMA2D_IFCR_CTWIF = 1u << 2;
inline constexpr uint32_t DMA2D_IFCR_CAECIF = 1u << 3;
inline constexpr uint32_t DMA2D_IFCR_CCTCIF = 1u << 4;
inline constexpr uint32_t DMA2D_IFCR_CCEIF = 1u << 5;
// DMA2D_FGPFCCR / BGPFCCR
inline constexpr uint32_t DMA2D_xGPFCCR_CM = 0xFu;
inline constexpr uint32_t DMA2D_xGPFCCR_CCM = 1u << 4;
inline constexpr uint32_t DMA2D_xGPFCCR_START = 1u << 5;
inline constexpr uint32_t DMA2D_xGPFCCR_CS_Pos = 8;
inline constexpr uint32_t DMA2D_xGPFCCR_CS = 0xFFu << 8;
inline constexpr uint32_t DMA2D_xGPFCCR_AM_Pos = 16;
inline constexpr uint32_t DMA2D_xGPFCCR_AM = 3u << 16;
inline constexpr uint32_t DMA2D_FGPFCCR_CSS_Pos = 18;
inline constexpr uint32_t DMA2D_FGPFCCR_CSS = 3u << 18;
inline constexpr uint32_t DMA2D_xGPFCCR_AI = 1u << 20;
inline constexpr uint32_t DMA2D_xGPFCCR_RBS = 1u << 21;
inline constexpr uint32_t DMA2D_xGPFCCR_ALPHA_Pos = 24;
inline constexpr uint32_t DMA2D_xGPFCCR_ALPHA = 0xFFu << 24;
// DMA2D_OPFCCR
inline constexpr uint32_t DMA2D_OPFCCR_CM = 7u;
inline constexpr uint32_t DMA2D_OPFCCR_SB = 1u << 8;
inline constexpr uint32_t DMA2D_OPFCCR_AI = 1u << 20;
inline constexpr uint32_t DMA2D_OPFCCR_RBS = 1u << 21;
// DMA2D_OOR / xGOR / NLR
inline constexpr uint32_t DMA2D_OOR_LO = 0xFFFFu;
inline constexpr uint32_t DMA2D_xGOR_LO = 0xFFFFu;
inline constexpr uint32_t DMA2D_NLR_NL = 0xFFFFu;
inline constexpr uint32_t DMA2D_NLR_PL_Pos = 16;
inline constexpr uint32_t DMA2D_NLR_PL = 0x3FFFu << 16;

// TIM
inline constexpr uint32_t TIM_CR1_CEN = 1u << 0;
inline constexpr uint32_t TIM_CR1_UDIS = 1u << 1;
inline constexpr uint32_t TIM_CR1_URS = 1u << 2;
inline constexpr uint32_t TIM_CR1_OPM = 1u << 3;
inline constexpr uint32_t TIM_CR1_DIR = 1u << 4;
inline constexpr uint32_t TIM_CR1_CMS = 3u << 5;
inline constexpr uint32_t TIM_CR1_ARPE = 1u << 7;
inline constexpr uint32_t TIM_CR1_CKD = 3u << 8;
inline constexpr uint32_t TIM_CR2_MMS_Pos = 4;
inline constexpr uint32_t TIM_CR2_MMS = 7u << 4;
inline constexpr uint32_t TIM_SMCR_SMS = (7u << 0) | (1u << 16);
inline constexpr uint32_t TIM_SMCR_MSM = 1u << 7;
inline constexpr uint32_t TIM_SR_UIF = 1u << 0;
inline constexpr uint32_t TIM_EGR_UG = 1u << 0;
// CCMR2 holds channels 3 (low half) and 4 (high half); OCxM has a fourth bit at 16 / 24.
inline constexpr uint32_t TIM_CCMR2_CC4S = 3u << 8;
inline constexpr uint32_t TIM_CCMR2_OC4FE = 1u << 10;
inline constexpr uint32_t TIM_CCMR2_OC4PE = 1u << 11;
inline constexpr uint32_t TIM_CCMR2_OC4M_Pos = 12;
inline constexpr uint32_t TIM_CCMR2_OC4M = (7u << 12) | (1u << 24);
inline constexpr uint32_t TIM_CCER_CC4E = 1u << 12;
inline constexpr uint32_t TIM_CCER_CC4P = 1u << 13;

// USART
inline constexpr uint32_t USART_CR1_UE = 1u << 0;
inline constexpr uint32_t USART_CR1_RE = 1u << 2;
inline constexpr uint32_t USART_CR1_TE = 1u << 3;
inline constexpr uint32_t USART_CR1_PS = 1u << 9;
inline constexpr uint32_t USART_CR1_PCE = 1u << 10;
inline constexpr uint32_t USART_CR1_M0 = 1u << 12;
inline constexpr uint32_t USART_CR1_OVER8 = 1u << 15;
inline constexpr uint32_t USART_CR1_M1 = 1u << 28;
inline constexpr uint32_t USART_CR1_FIFOEN = 1u << 29;
inline constexpr uint32_t USART_CR2_STOP_Pos = 12;
inline constexpr uint32_t USART_CR2_STOP = 3u << 12;
inline constexpr uint32_t USART_CR2_CLKEN = 1u << 11;
inline constexpr uint32_t USART_CR2_LINEN = 1u << 14;
inline constexpr uint32_t USART_CR3_IREN = 1u << 1;
inline constexpr uint32_t USART_CR3_HDSEL = 1u << 3;
inline constexpr uint32_t USART_CR3_SCEN = 1u << 5;
inline constexpr uint32_t USART_CR3_RTSE = 1u << 8;
inline constexpr uint32_t USART_CR3_CTSE = 1u << 9;
inline constexpr uint32_t USART_CR3_ONEBIT = 1u << 11;
inline constexpr uint32_t USART_CR3_RXFTCFG_Pos = 25;
inline constexpr uint32_t USART_CR3_RXFTCFG = 7u << 25;
inline constexpr uint32_t USART_CR3_TXFTCFG_Pos = 29;
inline constexpr uint32_t USART_CR3_TXFTCFG = 7u << 29;
inline constexpr uint32_t USART_ISR_PE = 1u << 0;
inline constexpr uint32_t USART_ISR_FE = 1u << 1;
inline constexpr uint32_t USART_ISR_ORE = 1u << 3;
inline constexpr uint32_t USART_ISR_RXNE = 1u << 5;
inline constexpr uint32_t USART_ISR_TC = 1u << 6;
inline constexpr uint32_t USART_ISR_TXE = 1u << 7; // TXFNF with the FIFO on: room for a byte
inline constexpr uint32_t USART_ISR_TEACK = 1u << 21;
inline constexpr uint32_t USART_ISR_REACK = 1u << 22;
inline constexpr uint32_t USART_PRESC_PRESCALER = 0xFu;

// SysTick
inline constexpr uint32_t SysTick_CTRL_ENABLE = 1u << 0;
inline constexpr uint32_t SysTick_CTRL_TICKINT = 1u << 1;
inline constexpr uint32_t SysTick_CTRL_CLKSOURCE = 1u << 2; // processor clock
inline constexpr uint32_t SysTick_CTRL_COUNTFLAG = 1u << 16;
inline constexpr uint32_t SysTick_LOAD_RELOAD = 0xFFFFFFu;

// DWT and core debug
inline constexpr uint32_t DWT_CTRL_CYCCNTENA = 1u << 0;
inline constexpr uint32_t DWT_LAR_KEY = 0xC5ACCE55u; // any other value locks again
inline constexpr uint32_t DWT_LSR_SLI = 1u << 0;     // a software lock exists
inline constexpr uint32_t DWT_LSR_SLK = 1u << 1;     // locked: writes are ignored
inline constexpr uint32_t CoreDebug_DEMCR_TRCENA = 1u << 24;

// SCB
inline constexpr uint32_t SCB_AIRCR_VECTKEY = 0x05FAu << 16;
inline constexpr uint32_t SCB_AIRCR_VECTKEY_Msk = 0xFFFFu << 16;
inline constexpr uint32_t SCB_AIRCR_PRIGROUP_Pos = 8;
inline constexpr uint32_t SCB_AIRCR_PRIGROUP = 7u << 8;
inline constexpr uint32_t SCB_CCR_DC = 1u << 16;
inline constexpr uint32_t SCB_CCR_IC = 1u << 17;
inline constexpr uint32_t SCB_CPACR_CP10_CP11 = 0xFu << 20;
// CCSIDR of the selected cache: sets bits 13..27 (number - 1), ways bits 3..12 (number - 1)
inline constexpr uint32_t SCB_CCSIDR_NUMSETS_Pos = 13;
inline constexpr uint32_t SCB_CCSIDR_NUMSETS = 0x7FFFu << 13;
inline constexpr uint32_t SCB_CCSIDR_ASSOCIATIVITY_Pos = 3;
inline constexpr uint32_t SCB_CCSIDR_ASSOCIATIVITY = 0x3FFu << 3;
// DCISW operand: set at bit 5 (32-byte lines), way at bit 30 (4 ways)
inline constexpr uint32_t SCB_DCISW_SET_Pos = 5;
inline constexpr uint32_t SCB_DCISW_WAY_Pos = 30;

// Number of interrupt priority bits the MCU implements.
inline constexpr uint32_t NVIC_PRIO_BITS = 4;

// ---------------------------------------------------------------------------------------------------
// Layout checks: every named register of every block at its offset, and each block's size, so a
// missing or extra word anywhere in a block fails the build.
// ---------------------------------------------------------------------------------------------------
static_assert(offsetof(RCC_TypeDef, CR) == 0x000);
static_assert(offsetof(RCC_TypeDef, HSICFGR) == 0x004);
static_assert(offsetof(RCC_TypeDef, CRRCR) == 0x008);
static_assert(offsetof(RCC_TypeDef, CSICFGR) == 0x00C);
static_assert(offsetof(RCC_TypeDef, CFGR) == 0x010);
static_assert(offsetof(RCC_TypeDef, D1CFGR) == 0x018);
static_assert(offsetof(RCC_TypeDef, D2CFGR) == 0x01C);
static_assert(offsetof(RCC_TypeDef, D3CFGR) == 0x020);
static_assert(offsetof(RCC_TypeDef, PLLCKSELR) == 0x028);
static_assert(offsetof(RCC_TypeDef, PLLCFGR) == 0x02C);
static_assert(offsetof(RCC_TypeDef, PLL1DIVR) == 0x030);
static_assert(offsetof(RCC_TypeDef, PLL1FRACR) == 0x034);
static_assert(offsetof(RCC_TypeDef, PLL2DIVR) == 0x038);
static_assert(offsetof(RCC_TypeDef, PLL2FRACR) == 0x03C);
static_assert(offsetof(RCC_TypeDef, PLL3DIVR) == 0x040);
static_assert(offsetof(RCC_TypeDef, PLL3FRACR) == 0x044);
static_assert(offsetof(RCC_TypeDef, D1CCIPR) == 0x04C);
static_assert(offsetof(RCC_TypeDef, D2CCIP1R) == 0x050);
static_assert(offsetof(RCC_TypeDef, D2CCIP2R) == 0x054);
static_assert(offsetof(RCC_TypeDef, D3CCIPR) == 0x058);
static_assert(offsetof(RCC_TypeDef, CIER) == 0x060);
static_assert(offsetof(RCC_TypeDef, CIFR) == 0x064);
static_assert(offsetof(RCC_TypeDef, CICR) == 0x068);
static_assert(offsetof(RCC_TypeDef, BDCR) == 0x070);
static_assert(offsetof(RCC_TypeDef, CSR) == 0x074);
static_assert(offsetof(RCC_TypeDef, AHB3RSTR) == 0x07C);
static_assert(offsetof(RCC_TypeDef, AHB1RSTR) == 0x080);
static_assert(offsetof(RCC_TypeDef, AHB2RSTR) == 0x084);
static_assert(offsetof(RCC_TypeDef, AHB4RSTR) == 0x088);
static_assert(offsetof(RCC_TypeDef, APB3RSTR) == 0x08C);
static_assert(offsetof(RCC_TypeDef, APB1LRSTR) == 0x090);
static_assert(offsetof(RCC_TypeDef, APB1HRSTR) == 0x094);
static_assert(offsetof(RCC_TypeDef, APB2RSTR) == 0x098);
static_assert(offsetof(RCC_TypeDef, APB4RSTR) == 0x09C);
static_assert(offsetof(RCC_TypeDef, GCR) == 0x0A0);
static_assert(offsetof(RCC_TypeDef, D3AMR) == 0x0A8);
static_assert(offsetof(RCC_TypeDef, RSR) == 0x0D0);
static_assert(offsetof(RCC_TypeDef, AHB3ENR) == 0x0D4);
static_assert(offsetof(RCC_TypeDef, AHB1ENR) == 0x0D8);
static_assert(offsetof(RCC_TypeDef, AHB2ENR) == 0x0DC);
static_assert(offsetof(RCC_TypeDef, AHB4ENR) == 0x0E0);
static_assert(offsetof(RCC_TypeDef, APB3ENR) == 0x0E4);
static_assert(offsetof(RCC_TypeDef, APB1LENR) == 0x0E8);
static_assert(offsetof(RCC_TypeDef, APB1HENR) == 0x0EC);
static_assert(offsetof(RCC_TypeDef, APB2ENR) == 0x0F0);
static_assert(offsetof(RCC_TypeDef, APB4ENR) == 0x0F4);
static_assert(sizeof(RCC_TypeDef) == 0xF8);

static_assert(offsetof(PWR_TypeDef, CR1) == 0x00);
static_assert(offsetof(PWR_TypeDef, CSR1) == 0x04);
static_assert(offsetof(PWR_TypeDef, CR2) == 0x08);
static_assert(offsetof(PWR_TypeDef, CR3) == 0x0C);
static_assert(offsetof(PWR_TypeDef, CPUCR) == 0x10);
static_assert(offsetof(PWR_TypeDef, D3CR) == 0x18);
static_assert(offsetof(PWR_TypeDef, WKUPCR) == 0x20);
static_assert(offsetof(PWR_TypeDef, WKUPFR) == 0x24);
static_assert(offsetof(PWR_TypeDef, WKUPEPR) == 0x28);
static_assert(sizeof(PWR_TypeDef) == 0x2C);

static_assert(offsetof(FLASH_TypeDef, ACR) == 0x00);
static_assert(offsetof(FLASH_TypeDef, KEYR1) == 0x04);
static_assert(offsetof(FLASH_TypeDef, OPTKEYR) == 0x08);
static_assert(offsetof(FLASH_TypeDef, CR1) == 0x0C);
static_assert(offsetof(FLASH_TypeDef, SR1) == 0x10);
static_assert(offsetof(FLASH_TypeDef, CCR1) == 0x14);
static_assert(sizeof(FLASH_TypeDef) == 0x18);

static_assert(offsetof(SYSCFG_TypeDef, PMCR) == 0x04);
static_assert(offsetof(SYSCFG_TypeDef, EXTICR) == 0x08);
static_assert(offsetof(SYSCFG_TypeDef, CFGR) == 0x18);
static_assert(offsetof(SYSCFG_TypeDef, CCCSR) == 0x20);
static_assert(offsetof(SYSCFG_TypeDef, CCVR) == 0x24);
static_assert(offsetof(SYSCFG_TypeDef, CCCR) == 0x28);
static_assert(offsetof(SYSCFG_TypeDef, PWRCR) == 0x2C);
static_assert(sizeof(SYSCFG_TypeDef) == 0x30);

static_assert(offsetof(AXI_TypeDef, TARG7_FN_MOD) == 0);
static_assert(sizeof(AXI_TypeDef) == 0x4);

static_assert(offsetof(DBGMCU_TypeDef, IDCODE) == 0x00);
static_assert(offsetof(DBGMCU_TypeDef, CR) == 0x04);
static_assert(sizeof(DBGMCU_TypeDef) == 0x8);

static_assert(offsetof(GPIO_TypeDef, MODER) == 0x00);
static_assert(offsetof(GPIO_TypeDef, OTYPER) == 0x04);
static_assert(offsetof(GPIO_TypeDef, OSPEEDR) == 0x08);
static_assert(offsetof(GPIO_TypeDef, PUPDR) == 0x0C);
static_assert(offsetof(GPIO_TypeDef, IDR) == 0x10);
static_assert(offsetof(GPIO_TypeDef, ODR) == 0x14);
static_assert(offsetof(GPIO_TypeDef, BSRR) == 0x18);
static_assert(offsetof(GPIO_TypeDef, LCKR) == 0x1C);
static_assert(offsetof(GPIO_TypeDef, AFR) == 0x20);
static_assert(sizeof(GPIO_TypeDef) == 0x28);

static_assert(offsetof(EXTI_TypeDef, RTSR1) == 0x00);
static_assert(offsetof(EXTI_TypeDef, FTSR1) == 0x04);
static_assert(offsetof(EXTI_TypeDef, SWIER1) == 0x08);
static_assert(offsetof(EXTI_TypeDef, D3PMR1) == 0x0C);
static_assert(offsetof(EXTI_TypeDef, D3PCR1L) == 0x10);
static_assert(offsetof(EXTI_TypeDef, D3PCR1H) == 0x14);
static_assert(offsetof(EXTI_TypeDef, RTSR2) == 0x20);
static_assert(offsetof(EXTI_TypeDef, FTSR2) == 0x24);
static_assert(offsetof(EXTI_TypeDef, SWIER2) == 0x28);
static_assert(offsetof(EXTI_TypeDef, D3PMR2) == 0x2C);
static_assert(offsetof(EXTI_TypeDef, D3PCR2L) == 0x30);
static_assert(offsetof(EXTI_TypeDef, D3PCR2H) == 0x34);
static_assert(offsetof(EXTI_TypeDef, RTSR3) == 0x40);
static_assert(offsetof(EXTI_TypeDef, FTSR3) == 0x44);
static_assert(offsetof(EXTI_TypeDef, SWIER3) == 0x48);
static_assert(offsetof(EXTI_TypeDef, D3PMR3) == 0x4C);
static_assert(offsetof(EXTI_TypeDef, D3PCR3L) == 0x50);
static_assert(offsetof(EXTI_TypeDef, D3PCR3H) == 0x54);
static_assert(offsetof(EXTI_TypeDef, C1IMR1) == 0x80);
static_assert(offsetof(EXTI_TypeDef, C1EMR1) == 0x84);
static_assert(offsetof(EXTI_TypeDef, C1PR1) == 0x88);
static_assert(offsetof(EXTI_TypeDef, C1IMR2) == 0x90);
static_assert(offsetof(EXTI_TypeDef, C1EMR2) == 0x94);
static_assert(offsetof(EXTI_TypeDef, C1PR2) == 0x98);
static_assert(offsetof(EXTI_TypeDef, C1IMR3) == 0xA0);
static_assert(offsetof(EXTI_TypeDef, C1EMR3) == 0xA4);
static_assert(offsetof(EXTI_TypeDef, C1PR3) == 0xA8);
static_assert(sizeof(EXTI_TypeDef) == 0xAC);

static_assert(offsetof(FMC_Bank1_TypeDef, BTCR) == 0x00);
static_assert(sizeof(FMC_Bank1_TypeDef) == 0x20);

static_assert(offsetof(FMC_Bank5_6_TypeDef, SDCR) == 0x140 - 0x140);
static_assert(offsetof(FMC_Bank5_6_TypeDef, SDTR) == 0x148 - 0x140);
static_assert(offsetof(FMC_Bank5_6_TypeDef, SDCMR) == 0x150 - 0x140);
static_assert(offsetof(FMC_Bank5_6_TypeDef, SDRTR) == 0x154 - 0x140);
static_assert(offsetof(FMC_Bank5_6_TypeDef, SDSR) == 0x158 - 0x140);
static_assert(sizeof(FMC_Bank5_6_TypeDef) == 0x1C);

static_assert(offsetof(LTDC_TypeDef, SSCR) == 0x08);
static_assert(offsetof(LTDC_TypeDef, BPCR) == 0x0C);
static_assert(offsetof(LTDC_TypeDef, AWCR) == 0x10);
static_assert(offsetof(LTDC_TypeDef, TWCR) == 0x14);
static_assert(offsetof(LTDC_TypeDef, GCR) == 0x18);
static_assert(offsetof(LTDC_TypeDef, SRCR) == 0x24);
static_assert(offsetof(LTDC_TypeDef, BCCR) == 0x2C);
static_assert(offsetof(LTDC_TypeDef, IER) == 0x34);
static_assert(offsetof(LTDC_TypeDef, ISR) == 0x38);
static_assert(offsetof(LTDC_TypeDef, ICR) == 0x3C);
static_assert(offsetof(LTDC_TypeDef, LIPCR) == 0x40);
static_assert(offsetof(LTDC_TypeDef, CPSR) == 0x44);
static_assert(offsetof(LTDC_TypeDef, CDSR) == 0x48);
static_assert(sizeof(LTDC_TypeDef) == 0x4C);

static_assert(offsetof(LTDC_Layer_TypeDef, CR) == 0x00);
static_assert(offsetof(LTDC_Layer_TypeDef, WHPCR) == 0x04);
static_assert(offsetof(LTDC_Layer_TypeDef, WVPCR) == 0x08);
static_assert(offsetof(LTDC_Layer_TypeDef, CKCR) == 0x0C);
static_assert(offsetof(LTDC_Layer_TypeDef, PFCR) == 0x10);
static_assert(offsetof(LTDC_Layer_TypeDef, CACR) == 0x14);
static_assert(offsetof(LTDC_Layer_TypeDef, DCCR) == 0x18);
static_assert(offsetof(LTDC_Layer_TypeDef, BFCR) == 0x1C);
static_assert(offsetof(LTDC_Layer_TypeDef, CFBAR) == 0x28);
static_assert(offsetof(LTDC_Layer_TypeDef, CFBLR) == 0x2C);
static_assert(offsetof(LTDC_Layer_TypeDef, CFBLNR) == 0x30);
static_assert(offsetof(LTDC_Layer_TypeDef, CLUTWR) == 0x40);
static_assert(sizeof(LTDC_Layer_TypeDef) == 0x44);

static_assert(offsetof(DMA2D_TypeDef, CR) == 0x00);
static_assert(offsetof(DMA2D_TypeDef, ISR) == 0x04);
static_assert(offsetof(DMA2D_TypeDef, IFCR) == 0x08);
static_assert(offsetof(DMA2D_TypeDef, FGMAR) == 0x0C);
static_assert(offsetof(DMA2D_TypeDef, FGOR) == 0x10);
static_assert(offsetof(DMA2D_TypeDef, BGMAR) == 0x14);
static_assert(offsetof(DMA2D_TypeDef, BGOR) == 0x18);
static_assert(offsetof(DMA2D_TypeDef, FGPFCCR) == 0x1C);
static_assert(offsetof(DMA2D_TypeDef, FGCOLR) == 0x20);
static_assert(offsetof(DMA2D_TypeDef, BGPFCCR) == 0x24);
static_assert(offsetof(DMA2D_TypeDef, BGCOLR) == 0x28);
static_assert(offsetof(DMA2D_TypeDef, FGCMAR) == 0x2C);
static_assert(offsetof(DMA2D_TypeDef, BGCMAR) == 0x30);
static_assert(offsetof(DMA2D_TypeDef, OPFCCR) == 0x34);
static_assert(offsetof(DMA2D_TypeDef, OCOLR) == 0x38);
static_assert(offsetof(DMA2D_TypeDef, OMAR) == 0x3C);
static_assert(offsetof(DMA2D_TypeDef, OOR) == 0x40);
static_assert(offsetof(DMA2D_TypeDef, NLR) == 0x44);
static_assert(offsetof(DMA2D_TypeDef, LWR) == 0x48);
static_assert(offsetof(DMA2D_TypeDef, AMTCR) == 0x4C);
static_assert(sizeof(DMA2D_TypeDef) == 0x50);

static_assert(offsetof(TIM_TypeDef, CR1) == 0x00);
static_assert(offsetof(TIM_TypeDef, CR2) == 0x04);
static_assert(offsetof(TIM_TypeDef, SMCR) == 0x08);
static_assert(offsetof(TIM_TypeDef, DIER) == 0x0C);
static_assert(offsetof(TIM_TypeDef, SR) == 0x10);
static_assert(offsetof(TIM_TypeDef, EGR) == 0x14);
static_assert(offsetof(TIM_TypeDef, CCMR1) == 0x18);
static_assert(offsetof(TIM_TypeDef, CCMR2) == 0x1C);
static_assert(offsetof(TIM_TypeDef, CCER) == 0x20);
static_assert(offsetof(TIM_TypeDef, CNT) == 0x24);
static_assert(offsetof(TIM_TypeDef, PSC) == 0x28);
static_assert(offsetof(TIM_TypeDef, ARR) == 0x2C);
static_assert(offsetof(TIM_TypeDef, RCR) == 0x30);
static_assert(offsetof(TIM_TypeDef, CCR1) == 0x34);
static_assert(offsetof(TIM_TypeDef, CCR2) == 0x38);
static_assert(offsetof(TIM_TypeDef, CCR3) == 0x3C);
static_assert(offsetof(TIM_TypeDef, CCR4) == 0x40);
static_assert(offsetof(TIM_TypeDef, BDTR) == 0x44);
static_assert(offsetof(TIM_TypeDef, DCR) == 0x48);
static_assert(offsetof(TIM_TypeDef, DMAR) == 0x4C);
static_assert(offsetof(TIM_TypeDef, CCMR3) == 0x54);
static_assert(offsetof(TIM_TypeDef, CCR5) == 0x58);
static_assert(offsetof(TIM_TypeDef, CCR6) == 0x5C);
static_assert(offsetof(TIM_TypeDef, AF1) == 0x60);
static_assert(offsetof(TIM_TypeDef, AF2) == 0x64);
static_assert(offsetof(TIM_TypeDef, TISEL) == 0x68);
static_assert(sizeof(TIM_TypeDef) == 0x6C);

static_assert(offsetof(USART_TypeDef, CR1) == 0x00);
static_assert(offsetof(USART_TypeDef, CR2) == 0x04);
static_assert(offsetof(USART_TypeDef, CR3) == 0x08);
static_assert(offsetof(USART_TypeDef, BRR) == 0x0C);
static_assert(offsetof(USART_TypeDef, GTPR) == 0x10);
static_assert(offsetof(USART_TypeDef, RTOR) == 0x14);
static_assert(offsetof(USART_TypeDef, RQR) == 0x18);
static_assert(offsetof(USART_TypeDef, ISR) == 0x1C);
static_assert(offsetof(USART_TypeDef, ICR) == 0x20);
static_assert(offsetof(USART_TypeDef, RDR) == 0x24);
static_assert(offsetof(USART_TypeDef, TDR) == 0x28);
static_assert(offsetof(USART_TypeDef, PRESC) == 0x2C);
static_assert(sizeof(USART_TypeDef) == 0x30);

static_assert(offsetof(SysTick_Type, CTRL) == 0x00);
static_assert(offsetof(SysTick_Type, LOAD) == 0x04);
static_assert(offsetof(SysTick_Type, VAL) == 0x08);
static_assert(offsetof(SysTick_Type, CALIB) == 0x0C);
static_assert(sizeof(SysTick_Type) == 0x10);

static_assert(offsetof(NVIC_Type, ISER) == 0x000);
static_assert(offsetof(NVIC_Type, ICER) == 0x080);
static_assert(offsetof(NVIC_Type, ISPR) == 0x100);
static_assert(offsetof(NVIC_Type, ICPR) == 0x180);
static_assert(offsetof(NVIC_Type, IABR) == 0x200);
static_assert(offsetof(NVIC_Type, IPR) == 0x300);
static_assert(offsetof(NVIC_Type, STIR) == 0xE00);
static_assert(sizeof(NVIC_Type) == 0xE04);

static_assert(offsetof(DWT_Type, CTRL) == 0x000);
static_assert(offsetof(DWT_Type, CYCCNT) == 0x004);
static_assert(offsetof(DWT_Type, PCSR) == 0x01C);
static_assert(offsetof(DWT_Type, LAR) == 0xFB0);
static_assert(offsetof(DWT_Type, LSR) == 0xFB4);
static_assert(sizeof(DWT_Type) == 0xFB8);
static_assert(offsetof(CoreDebug_Type, DEMCR) == 0xC);
static_assert(sizeof(CoreDebug_Type) == 0x10);

static_assert(offsetof(SCB_Type, CPUID) == 0x000);
static_assert(offsetof(SCB_Type, ICSR) == 0x004);
static_assert(offsetof(SCB_Type, VTOR) == 0x008);
static_assert(offsetof(SCB_Type, AIRCR) == 0x00C);
static_assert(offsetof(SCB_Type, SCR) == 0x010);
static_assert(offsetof(SCB_Type, CCR) == 0x014);
static_assert(offsetof(SCB_Type, SHPR) == 0x018);
static_assert(offsetof(SCB_Type, SHCSR) == 0x024);
static_assert(offsetof(SCB_Type, CFSR) == 0x028);
static_assert(offsetof(SCB_Type, HFSR) == 0x02C);
static_assert(offsetof(SCB_Type, DFSR) == 0x030);
static_assert(offsetof(SCB_Type, MMFAR) == 0x034);
static_assert(offsetof(SCB_Type, BFAR) == 0x038);
static_assert(offsetof(SCB_Type, AFSR) == 0x03C);
static_assert(offsetof(SCB_Type, ID_PFR) == 0x040);
static_assert(offsetof(SCB_Type, ID_DFR) == 0x048);
static_assert(offsetof(SCB_Type, ID_AFR) == 0x04C);
static_assert(offsetof(SCB_Type, ID_MFR) == 0x050);
static_assert(offsetof(SCB_Type, ID_ISAR) == 0x060);
static_assert(offsetof(SCB_Type, CLIDR) == 0x078);
static_assert(offsetof(SCB_Type, CTR) == 0x07C);
static_assert(offsetof(SCB_Type, CCSIDR) == 0x080);
static_assert(offsetof(SCB_Type, CSSELR) == 0x084);
static_assert(offsetof(SCB_Type, CPACR) == 0x088);
static_assert(offsetof(SCB_Type, STIR) == 0x200);
static_assert(offsetof(SCB_Type, MVFR0) == 0x240);
static_assert(offsetof(SCB_Type, MVFR1) == 0x244);
static_assert(offsetof(SCB_Type, MVFR2) == 0x248);
static_assert(offsetof(SCB_Type, ICIALLU) == 0x250);
static_assert(offsetof(SCB_Type, ICIMVAU) == 0x258);
static_assert(offsetof(SCB_Type, DCIMVAC) == 0x25C);
static_assert(offsetof(SCB_Type, DCISW) == 0x260);
static_assert(offsetof(SCB_Type, DCCMVAU) == 0x264);
static_assert(offsetof(SCB_Type, DCCMVAC) == 0x268);
static_assert(offsetof(SCB_Type, DCCSW) == 0x26C);
static_assert(offsetof(SCB_Type, DCCIMVAC) == 0x270);
static_assert(offsetof(SCB_Type, DCCISW) == 0x274);
static_assert(offsetof(SCB_Type, BPIALL) == 0x278);
static_assert(sizeof(SCB_Type) == 0x27C);

// The layer registers by their address in the LTDC window (layer 1 at 0x84, layer 2 at 0x104), as the
// chip's reference manual lists them: a second path to the same offsets.
static_assert(chip::addr::kLtdcLayer0 - chip::addr::kLtdc == 0x84);
static_assert(chip::addr::kLtdcLayer0 + chip::addr::kLtdcLayerStride - chip::addr::kLtdc == 0x104);
static_assert(0x84 + offsetof(LTDC_Layer_TypeDef, CR) == 0x84);
static_assert(0x84 + offsetof(LTDC_Layer_TypeDef, WHPCR) == 0x88);
static_assert(0x84 + offsetof(LTDC_Layer_TypeDef, WVPCR) == 0x8C);
static_assert(0x84 + offsetof(LTDC_Layer_TypeDef, CKCR) == 0x90);
static_assert(0x84 + offsetof(LTDC_Layer_TypeDef, PFCR) == 0x94);
static_assert(0x84 + offsetof(LTDC_Layer_TypeDef, CACR) == 0x98);
static_assert(0x84 + offsetof(LTDC_Layer_TypeDef, DCCR) == 0x9C);
static_assert(0x84 + offsetof(LTDC_Layer_TypeDef, BFCR) == 0xA0);
static_assert(0x84 + offsetof(LTDC_Layer_TypeDef, CFBAR) == 0xAC);
static_assert(0x84 + offsetof(LTDC_Layer_TypeDef, CFBLR) == 0xB0);
static_assert(0x84 + offsetof(LTDC_Layer_TypeDef, CFBLNR) == 0xB4);
static_assert(0x84 + offsetof(LTDC_Layer_TypeDef, CLUTWR) == 0xC4);
static_assert(0x104 + offsetof(LTDC_Layer_TypeDef, CLUTWR) == 0x144);
// The SDRAM block's place in the FMC window.
static_assert(chip::addr::kFmcSdram - chip::addr::kFmc == 0x140);
