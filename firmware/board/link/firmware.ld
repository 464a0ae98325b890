/* Memory map of the board: vector table and code in internal flash, data, heap and stack in the
   512 KB AXI SRAM (stack at its top), the frame buffer in external SDRAM (not linked). */
ENTRY(Reset_Handler)

MEMORY
{
  FLASH  (rx)  : ORIGIN = 0x08000000, LENGTH = 2048K
  RAM_D1 (xrw) : ORIGIN = 0x24000000, LENGTH = 512K
}

_estack = ORIGIN(RAM_D1) + LENGTH(RAM_D1);   /* 0x24080000 */
_Min_Heap_Size = 0x800;                      /* at least 2 KB of heap */
_Min_Stack_Size = 0x1000;                    /* at least 4 KB of stack */

SECTIONS
{
  .isr_vector :
  {
    . = ALIGN(4);
    KEEP(*(.isr_vector))
    . = ALIGN(4);
  } >FLASH

  .text :
  {
    . = ALIGN(4);
    *(.text)
    *(.text*)
    *(.glue_7)
    *(.glue_7t)
    *(.eh_frame)
    KEEP(*(.init))
    KEEP(*(.fini))
    . = ALIGN(4);
    _etext = .;
  } >FLASH

  .rodata :
  {
    . = ALIGN(4);
    *(.rodata)
    *(.rodata*)
    . = ALIGN(4);
  } >FLASH

  /* Asset tables: glyphs and kerning, image pixels, texts. */
  FontFlashSection :
  {
    . = ALIGN(4);
    _sFontFlashSection = .;
    KEEP(*(FontFlashSection FontFlashSection.*))
    . = ALIGN(4);
    _eFontFlashSection = .;
  } >FLASH

  ExtFlashSection :
  {
    . = ALIGN(4);
    _sExtFlashSection = .;
    KEEP(*(ExtFlashSection ExtFlashSection.*))
    . = ALIGN(4);
    _eExtFlashSection = .;
  } >FLASH

  TextFlashSection :
  {
    . = ALIGN(4);
    _sTextFlashSection = .;
    KEEP(*(TextFlashSection TextFlashSection.*))
    . = ALIGN(4);
    _eTextFlashSection = .;
  } >FLASH

  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } >FLASH
  .ARM :
  {
    __exidx_start = .;
    *(.ARM.exidx*)
    __exidx_end = .;
  } >FLASH

  .preinit_array :
  {
    PROVIDE_HIDDEN(__preinit_array_start = .);
    KEEP(*(.preinit_array*))
    PROVIDE_HIDDEN(__preinit_array_end = .);
  } >FLASH

  .init_array :
  {
    PROVIDE_HIDDEN(__init_array_start = .);
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array*))
    PROVIDE_HIDDEN(__init_array_end = .);
  } >FLASH

  .fini_array :
  {
    PROVIDE_HIDDEN(__fini_array_start = .);
    KEEP(*(SORT(.fini_array.*)))
    KEEP(*(.fini_array*))
    PROVIDE_HIDDEN(__fini_array_end = .);
  } >FLASH

  _sidata = LOADADDR(.data);

  .data :
  {
    . = ALIGN(4);
    _sdata = .;
    *(.data)
    *(.data*)
    . = ALIGN(4);
    _edata = .;
  } >RAM_D1 AT> FLASH

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    _sbss = .;
    __bss_start__ = _sbss;
    *(.bss)
    *(.bss*)
    *(COMMON)
    . = ALIGN(4);
    _ebss = .;
    __bss_end__ = _ebss;
  } >RAM_D1

  /* Reserves the minimum heap and stack: the link fails if they do not fit. */
  ._user_heap_stack (NOLOAD) :
  {
    . = ALIGN(8);
    PROVIDE(end = .);
    PROVIDE(_end = .);
    . = . + _Min_Heap_Size;
    . = . + _Min_Stack_Size;
    . = ALIGN(8);
  } >RAM_D1

  .ARM.attributes 0 : { *(.ARM.attributes) }
}
