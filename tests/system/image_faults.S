/* Small images for the image twin's fault reports: one fault each, chosen by FAULT_CASE (1 unmapped
   read, 2 unaligned read of Device memory, 3 undefined instruction, 4 stack below its reserved bottom,
   5 hang, 6 read in a register window where no peripheral answers, 7 a reset vector without the Thumb
   bit, 8 the fault of 1 with a HardFault vector without it, 9 unaligned halfword store to Device
   memory, 10 unaligned word read in a register window, 11 a breakpoint instruction, 12 semihosting:
   text written then an exit with success, 13 semihosting: an exit with code 3, 14 no fault:
   the slowest TIM2 there is, AHB /512 with prescaler and auto-reload at their maximum, counting while the
   program waits for ever). The faulting
   instruction is the third of the function fault_here (inside the block, not at its start); HardFault
   reads the fault status registers into r4 (CFSR), r5 (HFSR), r6 (MMFAR), r7 (BFAR) and waits for
   ever. */
    .syntax unified
    .cpu cortex-m7
    .thumb

    .text
    .word _estack
#if FAULT_CASE == 7
    .word reset_untyped   /* a function's symbol would get the Thumb bit from the linker */
#else
    .word reset + 1
#endif
    .word 0
#if FAULT_CASE == 8
    .word hardfault_untyped
#else
    .word hardfault + 1
#endif
    .space 4 * 12

    .global reset
    .type reset, %function
reset:
reset_untyped:
#if FAULT_CASE == 1 || FAULT_CASE == 8
    ldr   r0, =0x60000000
#elif FAULT_CASE == 6
    ldr   r0, =0x40008000
#elif FAULT_CASE == 2
    ldr   r0, =0xD0000002
#elif FAULT_CASE == 9
    ldr   r0, =0xD0000001
#elif FAULT_CASE == 10
    ldr   r0, =0x40011002
#elif FAULT_CASE == 4
    ldr   r0, =0x24080000 - 0x1000 - 64 /* _estack - _Min_Stack_Size - 64 */
    mov   sp, r0
#elif FAULT_CASE == 12
    movs  r0, #4          /* write a string */
    ldr   r1, =greeting
    bkpt  #0xab
    movs  r0, #3          /* write a character */
    ldr   r1, =bang
    bkpt  #0xab
    movs  r0, #0x18       /* exit: the application's end */
    ldr   r1, =0x20026
    bkpt  #0xab
#elif FAULT_CASE == 13
    movs  r0, #0x20       /* exit with a code */
    ldr   r1, =exit_block
    bkpt  #0xab
#elif FAULT_CASE == 14
    ldr   r0, =0x58024400      /* RCC */
    ldr   r1, [r0, #0x18]
    orr   r1, r1, #0xF         /* D1CFGR.HPRE: AHB /512 */
    str   r1, [r0, #0x18]
    ldr   r1, [r0, #0xE8]
    orr   r1, r1, #1           /* APB1LENR: TIM2's clock on */
    str   r1, [r0, #0xE8]
    ldr   r0, =0x40000000      /* TIM2 */
    movw  r1, #0xFFFF
    str   r1, [r0, #0x28]      /* PSC */
    mvn   r1, #0
    str   r1, [r0, #0x2C]      /* ARR */
    movs  r1, #1
    str   r1, [r0, #0x14]      /* EGR.UG: both take effect */
    str   r1, [r0]             /* CR1.CEN */
#endif
    bl    fault_here
1:  b     1b
    .size reset, . - reset

    .type fault_here, %function
fault_here:
    nop
    adds  r2, r2, #1
#if FAULT_CASE == 1 || FAULT_CASE == 2 || FAULT_CASE == 6 || FAULT_CASE == 8 || FAULT_CASE == 10
    ldr   r1, [r0]
#elif FAULT_CASE == 9
    strh  r1, [r0]
#elif FAULT_CASE == 3
    udf   #7
#elif FAULT_CASE == 4
    push  {r0, r1}
#elif FAULT_CASE == 11
    bkpt  #0x42
#endif
1:  b     1b
    .size fault_here, . - fault_here

    .type hardfault, %function
hardfault:
hardfault_untyped:
    ldr   r3, =0xE000ED28
    ldr   r4, [r3]
    ldr   r5, [r3, #4]
    ldr   r6, [r3, #12]
    ldr   r7, [r3, #16]
1:  b     1b
    .size hardfault, . - hardfault
    .ltorg

    .section .rodata
greeting:
    .asciz "hello from the image\n"
bang:
    .ascii "!"
    .balign 4
exit_block:
    .word 0x20026, 3
