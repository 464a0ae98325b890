/* Reset entry on the chip: stack, system set-up, RAM image, static construction, main. */
    .syntax unified
    .cpu cortex-m7
    .thumb

    .section .text.Reset_Handler, "ax", %progbits
    .global Reset_Handler
    .type Reset_Handler, %function
Reset_Handler:
    ldr   sp, =_estack
    bl    SystemInit

    /* Initialised data: copy from its load address in flash, word by word. */
    ldr   r0, =_sdata
    ldr   r1, =_edata
    ldr   r2, =_sidata
1:  cmp   r0, r1
    bhs   2f
    ldr   r3, [r2], #4
    str   r3, [r0], #4
    b     1b

    /* Zero-initialised data. */
2:  ldr   r0, =_sbss
    ldr   r1, =_ebss
    movs  r3, #0
3:  cmp   r0, r1
    bhs   4f
    str   r3, [r0], #4
    b     3b

4:  bl    __libc_init_array
    bl    main
5:  b     5b
    .size Reset_Handler, . - Reset_Handler
