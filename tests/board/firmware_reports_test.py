#!/usr/bin/env python3
"""The target build's size and stack reports against independent reconstructions, and the stack bound's
refusals.

  firmware_reports_test.py SOURCE_DIR TARGET_BUILD_DIR WORK_DIR [TWIN_RUN]

Exit status 77 (skipped) when the target build has no reports yet.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

SOURCE, BUILD, WORK = sys.argv[1:4]
TWIN_RUN = sys.argv[4] if len(sys.argv) > 4 else ''
ELF = os.path.join(BUILD, 'firmware.elf')
TOOLS = os.path.join(SOURCE, 'tools', 'image')
CONFIG = os.path.join(SOURCE, 'firmware', 'board', 'link', 'stack.txt')


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def section_sizes():
    """arm-none-eabi-size -A: name -> (size, address)."""
    out = {}
    for line in run(['arm-none-eabi-size', '-A', ELF]).stdout.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1].isdigit():
            out[fields[0]] = (int(fields[1]), int(fields[2]))
    return out


def load_addresses():
    out = {}
    for line in run(['arm-none-eabi-objdump', '-h', '-w', ELF]).stdout.splitlines():
        fields = line.split()
        if len(fields) >= 7 and fields[0].isdigit():
            out[fields[1]] = (int(fields[2], 16), int(fields[4], 16), 'LOAD' in line)
    return out


def stack_tool(config, out, *extra):
    return run([sys.executable, os.path.join(TOOLS, 'firmware_stack.py'), '--elf', ELF, '--callgraph',
                os.path.join(BUILD, 'stack'), '--config', config, '--source-root', SOURCE, '--out', out, *extra])


class SizeReport(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(BUILD, 'firmware.size.txt')) as f:
            self.text = f.read()
        self.sizes = section_sizes()

    def block(self, title):
        lines = self.text.split(title, 1)[1].split('\n\n', 1)[0].splitlines()[1:]
        return {l.split()[0]: int(l.split()[1].replace(',', '')) for l in lines}

    def test_sections_are_the_section_headers(self):
        for title in ('Flash, per section', 'RAM, per section'):
            rows = self.block(title)
            total = rows.pop('total')
            for name, size in rows.items():
                self.assertEqual(size, self.sizes[name][0], name)
            self.assertEqual(total, sum(rows.values()), title)

    def test_flash_total_and_gaps_make_the_flashed_file(self):
        rows = self.block('Flash, per section')
        rows.pop('total')
        loads = load_addresses()
        extents = sorted((loads[n][1], loads[n][1] + s) for n, s in rows.items())
        gaps = sum(b[0] - a[1] for a, b in zip(extents, extents[1:]))
        self.assertEqual(extents[0][0], 0x08000000)
        self.assertEqual(sum(rows.values()) + gaps, os.path.getsize(os.path.join(BUILD, 'firmware.bin')))

    def test_components_add_up_to_the_sections(self):
        rows = self.text.split('Per component', 1)[1].splitlines()[2:]
        table = {}
        for line in rows:
            m = re.match(r'\s+(.*?)\s+([\d,]+)\s+([\d,]+)\s+([\d,]+)$', line)
            if m:
                table[m.group(1)] = [int(x.replace(',', '')) for x in m.group(2, 3, 4)]
        total = table.pop('total')
        sums = [sum(row[i] for row in table.values()) for i in range(3)]
        self.assertEqual(sums, total)
        flash = self.block('Flash, per section')
        flash.pop('total')
        self.assertEqual(total[0], self.sizes['.text'][0])
        self.assertEqual(total[1], sum(s for n, s in flash.items() if n not in ('.text', '.data')))
        self.assertEqual(total[2], self.sizes['.data'][0] + self.sizes['.bss'][0])
        for name in ('chip library', 'board', 'touch', 'GUI core', 'rendering', 'text', 'widgets', 'app',
                     'C/C++ runtime', 'assets'):
            self.assertGreater(table[name][0] + table[name][1], 0, name)
        # The asset sections count whole for the assets.
        assets = sum(self.sizes[n][0] for n in ('FontFlashSection', 'ExtFlashSection', 'TextFlashSection'))
        self.assertGreaterEqual(table['assets'][1], assets)


class StackReport(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(BUILD, 'firmware.stack.txt')) as f:
            self.lines = f.read().splitlines()
        self.total = int(re.fullmatch(r'worst-case stack: (\d+) bytes', self.lines[-1]).group(1))
        self.su = {}
        for path in os.listdir(os.path.join(BUILD, 'stack')):
            if path.endswith('.su'):
                with open(os.path.join(BUILD, 'stack', path)) as f:
                    for line in f:
                        where, size, kind = line.rstrip('\n').split('\t')
                        self.su.setdefault(where.rsplit(':', 1)[-1], set()).add(int(size))

    def test_bound_within_the_reserve_and_made_of_its_parts(self):
        reserve = int(re.search(r'reserve: (\d+) bytes', '\n'.join(self.lines)).group(1))
        self.assertEqual(reserve, 4096)
        self.assertLessEqual(self.total, reserve)
        main = re.search(r'main thread, from \S+: (\d+) bytes', '\n'.join(self.lines))
        interrupts = re.search(r'interrupts together: (\d+) bytes', '\n'.join(self.lines))
        self.assertEqual(self.total, int(main.group(1)) + int(interrupts.group(1)))

    def test_main_path_frames_are_the_compilers(self):
        start = next(i for i, l in enumerate(self.lines) if l.startswith('main thread'))
        frames = []
        for line in self.lines[start + 1:]:
            m = re.match(r'\s+(\d+)  (.*)$', line)
            if not m:
                break
            frames.append((int(m.group(1)), m.group(2)))
        self.assertEqual(sum(f for f, _ in frames), int(re.search(r': (\d+) bytes', self.lines[start]).group(1)))
        checked = 0
        for frame, name in frames:
            short = re.sub(r'\(.*', '', name).split('::')[-1].split(' ')[0]
            if short in self.su and len(self.su[short]) == 1:
                self.assertIn(frame, self.su[short], name)
                checked += 1
        self.assertGreater(checked, 5)

    # The margin the reserve line states is the reserve less the bound, and at least a quarter of it.
    def test_margin_is_the_reserve_less_the_bound_and_a_quarter_at_least(self):
        line = next(l for l in self.lines if l.startswith('reserve: '))
        m = re.match(r'reserve: (\d+) bytes .*, margin (-?\d+) bytes \((-?[\d.]+) % of it', line)
        self.assertIsNotNone(m, line)
        reserve, margin, share = int(m.group(1)), int(m.group(2)), float(m.group(3))
        self.assertEqual(margin, reserve - self.total)
        self.assertAlmostEqual(share, 100.0 * margin / reserve, places=1)
        self.assertGreaterEqual(share, 25.0)

    # What handlers may reach: each chain runs from a handler of the description to a call of its kind,
    # and no handler of this firmware reaches the heap or the C library's formatted output.
    def test_interrupt_reach_runs_from_a_handler_to_its_unsafe_call(self):
        start = next(i for i, l in enumerate(self.lines) if l.startswith('what interrupt handlers may reach'))
        with open(CONFIG) as f:
            handlers = {l.split()[1] for l in f if l.startswith('handler ')}
        entries = []
        for line in self.lines[start + 1:]:
            if not line:
                break
            entries.append(line.strip())
        self.assertTrue(entries)
        ends = {'assertion': ('gui::assertionFailed(', '__assert_func', 'abort')}
        for entry in entries:
            handler, kind, chain = entry.split(': ', 2)
            self.assertIn(handler, handlers, entry)
            self.assertNotIn(kind, ('allocation', 'print'), entry)
            self.assertEqual(kind, 'assertion', entry)
            calls = chain.split(' > ')
            self.assertEqual(calls[0], handler, entry)
            self.assertTrue(calls[-1].startswith(ends[kind]), entry)

    @unittest.skipUnless(TWIN_RUN, 'no twin-run')
    def test_bound_covers_the_image_twins_measured_high_water(self):
        out = os.path.join(WORK, 'demo')
        shutil.rmtree(out, ignore_errors=True)
        result = run([TWIN_RUN, os.path.join(SOURCE, 'twin', 'scenarios', 'demo.scn'), '--image', ELF, '--out', out])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(out, 'report.json')) as f:
            measured = json.load(f)['image']['stack_high_water_bytes']
        self.assertGreater(measured, 0)
        self.assertGreaterEqual(self.total, measured)


class FlagWaits(unittest.TestCase):
    # Loops found by their shape in a small image: a flag polled with no other way out (straight, and laid
    # out as the compiler does, the test forward and the jump back), against loops that end by a count or
    # by the core's cycle counter.
    SOURCE_TEXT = '''
    .syntax unified
    .thumb
    .text
    .macro function name
    .global \\name
    .type \\name, %function
    .thumb_func
\\name:
    .endm
    function flag_wait
    ldr r2, =0x58024818
1:  ldr r3, [r2]
    lsls r3, r3, #18
    bpl 1b
    bx lr
    .size flag_wait, .-flag_wait
    function split_wait
    ldr r2, =0x58024818
1:  ldr r3, [r2]
    lsls r3, r3, #18
    bpl 2f
    bx lr
2:  nop
    b 1b
    .size split_wait, .-split_wait
    function counted_wait
    ldr r2, =0x58024818
    movs r1, #100
1:  ldr r3, [r2]
    lsls r3, r3, #18
    bmi 2f
    subs r1, #1
    bne 1b
2:  bx lr
    .size counted_wait, .-counted_wait
    function cycle_wait
    ldr r2, =0xE0001004
1:  ldr r3, [r2]
    subs r3, r3, r0
    cmp r3, r1
    bcc 1b
    bx lr
    .size cycle_wait, .-cycle_wait
    function memory_wait
    ldr r2, =0x24000000
1:  ldr r3, [r2]
    cmp r3, #0
    beq 1b
    bx lr
    .size memory_wait, .-memory_wait
    .ltorg
'''

    def test_only_flag_polls_without_another_way_out_are_found(self):
        os.makedirs(WORK, exist_ok=True)
        source, elf = os.path.join(WORK, 'waits.S'), os.path.join(WORK, 'waits.elf')
        with open(source, 'w') as f:
            f.write(self.SOURCE_TEXT)
        built = run(['arm-none-eabi-gcc', '-mcpu=cortex-m7', '-mthumb', '-nostdlib', '-nostartfiles',
                     '-Wl,-Ttext=0x08000000', '-Wl,-e,flag_wait', '-o', elf, source])
        self.assertEqual(built.returncode, 0, built.stderr)
        sys.path.insert(0, TOOLS)
        import firmware_stack
        image = firmware_stack.Image(elf, 'arm-none-eabi-')
        found = sorted((f, reg) for f, _, reg in firmware_stack.flag_waits(image))
        self.assertEqual(found, [('flag_wait', 0x58024818), ('split_wait', 0x58024818)])


class StackRefusals(unittest.TestCase):
    def config_without(self, pattern):
        with open(CONFIG) as f:
            lines = f.read().splitlines()
        kept = [l for l in lines if not re.match(pattern, l)]
        self.assertLess(len(kept), len(lines), pattern)
        path = os.path.join(WORK, 'stack.txt')
        with open(path, 'w') as f:
            f.write('\n'.join(kept) + '\n')
        return path

    def setUp(self):
        os.makedirs(WORK, exist_ok=True)
        self.out = os.path.join(WORK, 'firmware.stack.txt')
        if os.path.exists(self.out):
            os.remove(self.out)

    def test_undeclared_recursion_is_refused(self):
        result = stack_tool(self.config_without(r'recursion _ZN3gui6Screen5JSMOC'), self.out)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, r'^firmware_stack: recursion: gui::Screen::JSMOC.* -> gui::Screen::JSMOC')
        self.assertFalse(os.path.exists(self.out))

    def test_unresolved_indirect_call_is_refused(self):
        result = stack_tool(self.config_without(r'calls XferCpltCallback '), self.out)
        self.assertEqual(result.returncode, 1)
        self.assertIn('(XferCpltCallback) has no target', result.stderr)
        self.assertEqual(result.stderr.count('\n'), 1)

    def test_reserve_on_the_bound_holds_one_byte_less_fails(self):
        with open(os.path.join(BUILD, 'firmware.stack.txt')) as f:
            total = int(f.read().splitlines()[-1].split()[2])
        self.assertEqual(stack_tool(CONFIG, self.out, '--reserve', str(total)).returncode, 0)
        result = stack_tool(CONFIG, self.out, '--reserve', str(total - 1))
        self.assertEqual(result.returncode, 2)
        self.assertIn(f'worst-case stack {total} bytes exceeds the reserve of {total - 1} bytes', result.stderr)
        with open(self.out) as f:
            self.assertEqual(f.read().splitlines()[-1], f'worst-case stack: {total} bytes')


if __name__ == '__main__':
    if not os.path.exists(os.path.join(BUILD, 'firmware.stack.txt')):
        print(f'firmware_reports_test: no reports in {BUILD} (build the target first); skipped')
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
