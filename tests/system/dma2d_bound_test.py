#!/usr/bin/env python3
"""The DMA2D can be no faster than the SDRAM: a lower bound rebuilt by hand from the bus log.

Plays a scenario with --bus-log, replays the DMA2D's register writes to find each transfer (mode, sizes,
formats, addresses) and bounds the time its SDRAM traffic takes at the least: one beat per SDRAM clock
on the 16-bit bus for every byte it reads or writes there, and one row activation (precharge + activate)
per SDRAM row each line touches. Reads elsewhere (flash) and everything else the memory costs (CAS
latency, refresh, the display's scan-out) are left out, so the bound stays below any honest model.
The report's DMA2D busy time must not be below it. Prints the bound per transfer kind.

The memory as the board sets it up (firmware/board/src/clock.cpp, fmc.cpp): FMC kernel clock = AHB
200 MHz, SDCLK = kernel / 2 = 100 MHz; 8 column bits (512-byte rows on the 16-bit bus), 12 row bits,
4 banks (bank above row above column); TRP 2, TRCD 2 clocks.

usage: dma2d_bound_test.py TWIN_RUN SCENARIO OUT_DIR [--image FIRMWARE.elf]
"""
import json
import os
import subprocess
import sys

SDRAM_BASE, SDRAM_SIZE = 0xD0000000, 8 << 20
CLOCK_NS = 10.0  # 100 MHz
BUS_BYTES = 2
ROW_BYTES = 256 * BUS_BYTES
ACTIVATION = 2 + 2  # TRP + TRCD

# DMA2D register offsets and the modes.
CR, FGMAR, FGOR, BGMAR, BGOR, FGPFCCR, BGPFCCR, OPFCCR, OMAR, OOR, NLR = (
    0x00, 0x0C, 0x10, 0x14, 0x18, 0x1C, 0x24, 0x34, 0x3C, 0x40, 0x44)
KIND = {0: "copy", 1: "convert", 2: "blend", 3: "fill", 4: "blend", 5: "blend"}
IN_BITS = {0: 32, 1: 24, 2: 16, 3: 16, 4: 16, 5: 8, 6: 8, 7: 16, 8: 4, 9: 8, 10: 4}
OUT_BYTES = {0: 4, 1: 3, 2: 2, 3: 2, 4: 2}


def transfers(log):
    regs = {}
    for line in log.splitlines():
        part = line.split()
        if len(part) != 3 or part[0] != "dma2d":
            continue
        off, value = int(part[1], 16), int(part[2], 16)
        if off == CR and value & 1:
            regs[CR] = value
            yield dict(regs)
        elif off != CR:
            regs[off] = value


def line_ranges(r, line):
    """The SDRAM byte ranges (start, end) line `line` of a transfer reads and writes."""
    mode = (r.get(CR, 0) >> 16) & 7
    lom = (r.get(CR, 0) >> 6) & 1
    nlr = r.get(NLR, 0)
    pixels = (nlr >> 16) & 0x3FFF

    def layer(mar, orr, pfccr):
        bits = IN_BITS[r.get(pfccr, 0) & 0xF]
        offset = r.get(orr, 0) & 0xFFFF
        if bits == 4:
            nibbles = pixels + (2 * offset if lom else offset)
            start = r.get(mar, 0) * 2 + line * nibbles
            return (start // 2, (start + pixels + 1) // 2)
        stride = pixels * bits // 8 + (offset if lom else offset * bits // 8)
        start = r.get(mar, 0) + line * stride
        return (start, start + pixels * bits // 8)

    out = []
    if mode in (0, 1, 2, 5):
        out.append(layer(FGMAR, FGOR, FGPFCCR))
    if mode in (2, 4):
        out.append(layer(BGMAR, BGOR, BGPFCCR))
    ob = IN_BITS[r.get(FGPFCCR, 0) & 0xF] // 8 if mode == 0 else OUT_BYTES[r.get(OPFCCR, 0) & 7]
    offset = r.get(OOR, 0) & 0xFFFF
    stride = pixels * ob + (offset if lom else offset * ob)
    start = r.get(OMAR, 0) + line * stride
    out.append((start, start + pixels * ob))
    return [(a, b) for a, b in out if SDRAM_BASE <= a and b <= SDRAM_BASE + SDRAM_SIZE]


def bound_ns(r):
    lines = r.get(NLR, 0) & 0xFFFF
    cycles = 0
    for line in range(lines):
        rows = set()
        for a, b in line_ranges(r, line):
            cycles += (b - 1) // BUS_BYTES - a // BUS_BYTES + 1  # halfword beats
            rows.update(range((a - SDRAM_BASE) // ROW_BYTES, (b - 1 - SDRAM_BASE) // ROW_BYTES + 1))
        cycles += len(rows) * ACTIVATION
    return cycles * CLOCK_NS


def main():
    if len(sys.argv) not in (4, 6):
        sys.exit(__doc__.strip().splitlines()[-1])
    twin_run, scenario, out = sys.argv[1:4]
    extra = sys.argv[4:]
    if extra and not os.path.exists(extra[1]):
        print("no firmware image at %s: skipped" % extra[1])
        sys.exit(77)
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    subprocess.run(["rm", "-rf", out], check=True)
    bus = out + ".bus"
    run = subprocess.run([twin_run, scenario, "--out", out, "--bus-log", bus] + extra, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.exit("twin-run exited with %d: %s" % (run.returncode, run.stderr))
    with open(bus) as f:
        log = f.read()
    with open(os.path.join(out, "report.json")) as f:
        report = json.load(f)
    per_kind = {}
    total = 0.0
    count = 0
    for r in transfers(log):
        kind = KIND[(r[CR] >> 16) & 7]
        ns = bound_ns(r)
        pixels = ((r.get(NLR, 0) >> 16) & 0x3FFF) * (r.get(NLR, 0) & 0xFFFF)
        k = per_kind.setdefault(kind, [0, 0, 0.0])
        k[0] += 1
        k[1] += pixels
        k[2] += ns
        total += ns
        count += 1
    busy_ms = report["dma2d"]["busy_ms"]
    for kind, (n, pixels, ns) in sorted(per_kind.items()):
        print("%-8s %5d transfers %9d pixels  bound %.2f ns per pixel, %.3f ms" % (kind, n, pixels, ns / pixels, ns / 1e6))
    print("all      %5d transfers, bound %.3f ms; reported busy %.3f ms (%.2fx)" % (count, total / 1e6, busy_ms,
                                                                                   busy_ms / (total / 1e6)))
    failures = []
    if count != report["dma2d"]["transfers"]:
        failures.append("the bus log starts %d transfers, the report counts %d" % (count, report["dma2d"]["transfers"]))
    if count == 0:
        failures.append("no DMA2D transfer in the bus log")
    # busy_ms is rounded to 0.001 ms in the report.
    if busy_ms + 0.0005 < total / 1e6:
        failures.append("DMA2D busy %.3f ms is below the SDRAM's lower bound %.3f ms" % (busy_ms, total / 1e6))
    for f in failures:
        print("FAIL: " + f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
