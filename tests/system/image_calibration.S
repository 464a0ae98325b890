/* Micro-benchmarks of the core's timing, run on the image twin. Each case times a short instruction
   sequence with the cycle counter: 4 copies and 14 copies, each run straight between two counter
   reads, and prints the difference (ten sequences' cycles, so the fixed cost of the reads drops out)
   on the console as "name value". The copies sit in a block of their own (the reads end theirs with a
   branch; the block starts on a 128-byte boundary, so it never spans two of the engine's 1 KB pages),
   so the count holds whether a read sees its block's cycles at its start or at itself.
   The expected figures and their sources are in image_calibration_test.cpp. */
    .syntax unified
    .cpu cortex-m7
    .fpu fpv5-d16
    .thumb

    .equ RCC_APB2ENR, 0x580244F0
    .equ USART1, 0x40011000
    .equ DEMCR, 0xE000EDFC
    .equ DWT_CTRL, 0xE0001000
    .equ DWT_CYCCNT, 0xE0001004
    .equ DWT_LAR, 0xE0001FB0
    .equ CPACR, 0xE000ED88
    .equ buffer, 0x24000000     /* AXI SRAM */
    .equ results, 0x24000100
    .equ digits, 0x24000200

    .section .rodata.table
    .balign 4
names_table:

    .text
    .word _estack
    .word reset + 1
    .word hang + 1      /* NMI */
    .word hang + 1      /* HardFault */
    .space 4 * 7
    .word svc_handler + 1
    .space 4 * 4

/* r7: the counter's address; r6: a buffer of words in AXI SRAM (r6 + 0 holds its own address, for the
   pointer chase); r11: the results' next slot. */
    .global reset
    .type reset, %function
reset:
    /* USART1: clocked, 1 Mbaud from the 64 MHz kernel clock, transmitter on */
    ldr   r0, =RCC_APB2ENR
    ldr   r1, [r0]
    orr   r1, r1, #(1 << 4)
    str   r1, [r0]
    ldr   r0, =USART1
    movs  r1, #64
    str   r1, [r0, #0x0C]
    movs  r1, #0x9
    str   r1, [r0]
    /* the cycle counter: trace on, unlocked, counting */
    ldr   r0, =DEMCR
    ldr   r1, [r0]
    orr   r1, r1, #(1 << 24)
    str   r1, [r0]
    ldr   r0, =DWT_LAR
    ldr   r1, =0xC5ACCE55
    str   r1, [r0]
    ldr   r0, =DWT_CTRL
    ldr   r1, [r0]
    orr   r1, r1, #1
    str   r1, [r0]
    /* the FPU on */
    ldr   r0, =CPACR
    ldr   r1, [r0]
    orr   r1, r1, #(0xF << 20)
    str   r1, [r0]
    dsb
    isb
    ldr   r7, =DWT_CYCCNT
    ldr   r6, =buffer
    str   r6, [r6]
    ldr   r11, =results
    bl    cases
    bl    counters
    bl    report
hang:
    b     hang
    .ltorg
    .size reset, . - reset

/* r10 = 0: a handler without FP; otherwise one that uses the FPU */
svc_handler:
    cmp   r10, #0
    beq   1f
    vmov.f32 s0, s1
1:  bx    lr

/* One case: the sequence (the macro SEQ, defined before) timed in 4 and 14 copies; r10 is free for
   the sequences' use as a loop counter. */
    .macro TIMED copies
    ldr   r4, [r7]
    b     1f
    .balign 128 /* the timed block inside one of the engine's 1 KB pages */
1:  mov   r8, r4
    .rept \copies
    SEQ
    .endr
    ldr   r5, [r7]
    b     2f
2:  sub   r9, r5, r8
    .endm

    .macro CASE name
    .section .rodata.names
3:  .asciz "\name"
    .section .rodata.table
    .word 3b
    .text
    TIMED 4
    push  {r9}
    TIMED 14
    pop   {r8}
    sub   r9, r9, r8
    str   r9, [r11], #4
    .purgem SEQ
    .endm

    .type cases, %function
cases:
    push  {lr}
    movs  r0, #0
    movs  r1, #1
    movs  r2, #2
    movs  r3, #3

    /* before any FP instruction: no FP context to stack */
    movs  r10, #0
    svc   #0
    svc   #0
    .macro SEQ
    svc   #0
    .endm
    CASE exception_round_trip

    .macro SEQ
    add.w r0, r0, #1
    add.w r1, r1, #1
    .endm
    CASE alu_independent_pair

    .macro SEQ
    add.w r0, r0, #1
    add.w r1, r0, #1
    .endm
    CASE alu_dependent_pair_forwarded

    .macro SEQ
    adcs  r0, r0, r1
    adcs  r2, r2, r3
    .endm
    CASE adcs_carry_chain_pair

    .macro SEQ
    add.w r0, r0, r1, lsl #2
    add.w r2, r2, r3, lsl #2
    .endm
    CASE shifted_operand_pair

    .macro SEQ
    movw  r0, #0x1234
    movt  r0, #0x5678
    .endm
    CASE movw_movt

    .macro SEQ
    ldr.w r0, [r6, #4]
    add.w r1, r1, #1
    .endm
    CASE load_with_alu

    .macro SEQ
    ldr.w r0, [r6, #4]
    add.w r1, r0, #1
    .endm
    CASE load_into_alu

    .macro SEQ
    ldr.w r0, [r6, #4]
    add.w r1, r1, r0, lsl #1
    .endm
    CASE load_into_shifted_operand

    .macro SEQ
    ldr.w r0, [r6, #4]
    mul   r1, r0, r2
    .endm
    CASE load_into_multiply

    .macro SEQ
    ldrb.w r0, [r6, #4]
    add.w r1, r0, #1
    .endm
    CASE byte_load_into_alu

    .macro SEQ
    ldr.w r0, [r6, #4]
    ldr.w r1, [r6, #8]
    .endm
    CASE loads_different_banks

    .macro SEQ
    ldr.w r0, [r6, #4]
    ldr.w r1, [r6, #12]
    .endm
    CASE loads_same_bank

    .macro SEQ
    ldr.w r0, [r6, #4]
    str.w r1, [r6, #16]
    .endm
    CASE load_with_store

    .macro SEQ
    str.w r0, [r6, #16]
    str.w r1, [r6, #20]
    .endm
    CASE store_store

    .macro SEQ
    mul   r0, r1, r2
    mul   r3, r4, r5
    .endm
    CASE multiply_multiply

    .macro SEQ
    mul   r0, r1, r2
    add.w r3, r3, #1
    .endm
    CASE multiply_with_alu

    .macro SEQ
    mul   r0, r0, r1
    .endm
    CASE multiply_chain

    .macro SEQ
    mla   r0, r1, r2, r0
    .endm
    CASE accumulate_chain

    .macro SEQ
    uxtb  r0, r1
    uxtb  r2, r3
    .endm
    CASE extend_extend

    .macro SEQ
    uxtb  r0, r1
    add.w r2, r2, #1
    .endm
    CASE extend_with_alu

    .macro SEQ
    nop.w
    nop.w
    .endm
    CASE nop_pair

    .macro SEQ
    ldmia r6, {r0-r3}
    .endm
    CASE load_multiple_4

    .macro SEQ
    push  {r0-r3}
    pop   {r0-r3}
    .endm
    CASE push_pop_4

    .macro SEQ
    add.w r0, r0, #1
    b.w   4f
4:
    .endm
    CASE alu_with_taken_branch

    .macro SEQ
    movs  r10, #8
5:  subs  r10, r10, #1
    bne   5b
    .endm
    CASE subs_bne_loop_8

    mov   r0, r6
    .macro SEQ
    ldr   r0, [r0]
    .endm
    CASE pointer_chase

    .macro SEQ
    vadd.f32 s0, s0, s1
    .endm
    CASE fp_add_chain

    .macro SEQ
    vadd.f32 s0, s1, s2
    vadd.f32 s3, s4, s5
    .endm
    CASE fp_add_independent_pair

    .macro SEQ
    vadd.f32 s0, s1, s2
    add.w r0, r0, #1
    .endm
    CASE fp_add_with_alu

    .macro SEQ
    vdiv.f32 s0, s1, s2
    .endm
    CASE fp_divide

    .macro SEQ
    vsqrt.f32 s0, s1
    .endm
    CASE fp_square_root

    .macro SEQ
    movs  r0, #7
    movs  r1, #7
    udiv  r2, r0, r1
    .endm
    CASE divide_quotient_1

    /* the thread has used the FPU: the frame's space is reserved, its state saved lazily */
    .macro SEQ
    svc   #0
    .endm
    CASE exception_round_trip_lazy_fp

    movs  r10, #1
    svc   #0
    svc   #0
    .macro SEQ
    svc   #0
    .endm
    CASE exception_round_trip_fp_handler

    pop   {pc}
    .size cases, . - cases

/* Two counter reads in one block around N independent ALU instructions (N = 1, 10, 100): the
   difference is the cycles from one read's issue to the other's, plus the first read's register access. */
    .macro COUNTER name, n
    .section .rodata.names
3:  .asciz "\name"
    .section .rodata.table
    .word 3b
    .text
    b     1f
    .balign 512 /* the block (up to 410 bytes) inside one of the engine's 1 KB pages */
1:  ldr   r4, [r7]
    .set  k, 0
    .rept \n
    .if   k % 2
    add.w r1, r1, #1
    .else
    add.w r0, r0, #1
    .endif
    .set  k, k + 1
    .endr
    ldr   r5, [r7]
    b     2f
2:  sub   r9, r5, r4
    str   r9, [r11], #4
    .endm

    .type counters, %function
counters:
    push  {lr}
    COUNTER counter_mid_block_1, 1
    COUNTER counter_mid_block_10, 10
    COUNTER counter_mid_block_100, 100
    pop   {pc}
    .size counters, . - counters

/* Prints each result as "name value\n" on USART1. */
    .type report, %function
report:
    push  {r4-r6, lr}
    ldr   r4, =names_table
    ldr   r5, =results
1:  cmp   r5, r11
    bhs   9f
    ldr   r0, [r4], #4
2:  ldrb  r1, [r0], #1
    cbz   r1, 3f
    bl    putc
    b     2b
3:  movs  r1, #' '
    bl    putc
    ldr   r0, [r5], #4
    bl    putnum
    movs  r1, #'\n'
    bl    putc
    b     1b
9:  pop   {r4-r6, pc}
    .size report, . - report

/* r0: a signed number, printed in decimal */
putnum:
    push  {r4-r6, lr}
    mov   r4, r0
    cmp   r4, #0
    bge   1f
    movs  r1, #'-'
    bl    putc
    negs  r4, r4
1:  ldr   r5, =digits
    movs  r6, #10
2:  udiv  r2, r4, r6
    mls   r3, r2, r6, r4
    adds  r3, r3, #'0'
    strb  r3, [r5], #1
    mov   r4, r2
    cbz   r4, 3f
    b     2b
3:  ldr   r2, =digits
4:  ldrb  r1, [r5, #-1]!
    bl    putc
    cmp   r5, r2
    bne   4b
    pop   {r4-r6, pc}

/* r1: a byte to send; waits for room in the transmitter */
putc:
    push  {r0, r2}
    ldr   r0, =USART1
1:  ldr   r2, [r0, #0x1C]
    tst   r2, #(1 << 7)
    beq   1b
    str   r1, [r0, #0x28]
    pop   {r0, r2}
    bx    lr
    .ltorg

