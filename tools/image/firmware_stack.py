#!/usr/bin/env python3
"""Static worst-case stack bound of the firmware image.

  firmware_stack.py --elf firmware.elf --callgraph DIR --config stack.txt --out firmware.stack.txt

Frames and calls of our code come from the compiler (-fstack-usage / -fcallgraph-info=su of the link-time
compilation, the *.ci files in DIR); functions the compiler did not describe (the C library, libgcc, the
start-up code) are read from their instructions in the image (push, sub sp, vpush; bl, b.w to another
function, blx/bx through a register). The bound is the deepest path from the reset handler plus, for each
pre-emption priority an interrupt can run at, the deepest of its handlers with an exception frame.

Indirect calls are resolved by the called member's name at the call site (every function of that name
in a table of virtual operations), or by the config's `calls` lines. Recursion, an unresolved indirect call
or a frame that grows at run time is refused (one line, exit status 1). The report is written under a
temporary name and renamed; with a bound above the reserve (_Min_Stack_Size) it is written and the exit
status is 2.
"""
import argparse
import glob
import os
import re
import subprocess
import sys

from report_file import run, write_report

EXCEPTION_FRAME = 26 * 4 + 4  # extended frame (R0-R3, R12, LR, PC, xPSR, S0-S15, FPSCR, reserved) + alignment


class Refused(Exception):
    pass


def read_config(path):
    handlers, calls, cuts, listeners, recursion, entry = [], {}, set(), set(), {}, None
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].split()
            if not line:
                continue
            kind, args = line[0], line[1:]
            if kind == 'entry' and len(args) == 1:
                entry = args[0]
            elif kind == 'handler' and len(args) >= 2:
                handlers.append((args[0], [int(p) for p in args[1:]]))
            elif kind == 'calls' and len(args) >= 1:
                calls[args[0]] = args[1:]
            elif kind == 'recursion' and len(args) == 2:
                recursion[args[0]] = int(args[1])
            elif kind == 'sited' and len(args) >= 1:
                listeners.update(args)
            elif kind == 'cut' and len(args) == 2:
                cuts.add((args[0], args[1]))
            else:
                raise Refused(f'{path}:{number}: cannot read "{" ".join(line)}"')
    if entry is None:
        raise Refused(f'{path}: no entry line')
    return entry, handlers, calls, cuts, listeners, recursion


class Image:
    """Symbols, tables of virtual operations and instructions of the ELF."""

    def __init__(self, elf, cross):
        self.functions = {}  # name -> (start, end)
        self.by_address = {}
        self.aliases = {}  # address -> every function name there (the link folds identical functions)
        self.demangled = {}
        self.absolute = {}
        names = run([cross + 'nm', '-S', elf]).splitlines()
        pretty = run([cross + 'nm', '-S', '-C', elf]).splitlines()
        for raw, nice in zip(names, pretty):
            fields, nfields = raw.split(None, 3), nice.split(None, 3)
            if len(fields) == 3 and fields[1] in 'aA':
                self.absolute[fields[2]] = int(fields[0], 16)
            if len(fields) == 4 and fields[2] in 'tTwW':
                start, size = int(fields[0], 16) & ~1, int(fields[1], 16)
                self.functions[fields[3]] = (start, start + size)
                self.by_address.setdefault(start, fields[3])
                self.aliases.setdefault(start, []).append(fields[3])
                self.demangled[fields[3]] = nfields[3]
            if len(fields) == 3 and fields[1] in 'tTwW' and int(fields[0], 16) & ~1 not in self.by_address:
                start = int(fields[0], 16) & ~1  # no size (assembler code): up to the next symbol
                self.functions[fields[2]] = (start, start)
                self.by_address[start] = fields[2]
                self.demangled[fields[2]] = nfields[2]
        self.sections = {}
        for line in run([cross + 'readelf', '-S', '-W', elf]).splitlines():
            m = re.match(r'\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)', line)
            if m:
                self.sections[m.group(1)] = tuple(int(x, 16) for x in m.group(2, 3, 4))
        with open(elf, 'rb') as f:
            self.data = f.read()
        self.vtable_functions = set()
        for raw in names:
            fields = raw.split(None, 3)
            if len(fields) == 4 and fields[3].startswith('_ZTV'):
                start, size = int(fields[0], 16), int(fields[1], 16)
                for word in self.words(start, size):
                    if (word & ~1) in self.aliases and word & 1:
                        self.vtable_functions.update(self.aliases[word & ~1])
        self.instructions = {}  # name -> [(mnemonic, operands)]
        self.listing = {}  # name -> [(address, mnemonic, operands with the disassembler's comment)]
        current, unsized = None, []
        for line in run([cross + 'objdump', '-d', '--no-show-raw-insn', elf]).splitlines():
            m = re.match(r'^([0-9a-f]+) <(.+)>:$', line)
            if m:
                current = self.by_address.get(int(m.group(1), 16))
                if current is not None:
                    self.instructions[current] = []
                    self.listing[current] = []
                    if self.functions[current][0] == self.functions[current][1]:
                        unsized.append(current)
                continue
            m = re.match(r'^\s+([0-9a-f]+):\s+(\S+)\s*(.*)$', line)
            if m and current is not None:
                self.instructions[current].append((m.group(2), m.group(3).split('@')[0].strip()))
                self.listing[current].append((int(m.group(1), 16), m.group(2), m.group(3)))
                if current in unsized:
                    self.functions[current] = (self.functions[current][0], int(m.group(1), 16) + 2)

    def words(self, address, size):
        for name, (addr, offset, length) in self.sections.items():
            if addr <= address and address + size <= addr + length and addr != 0:
                base = offset + address - addr
                return [int.from_bytes(self.data[base + i:base + i + 4], 'little') for i in range(0, size - 3, 4)]
        return []

    def init_array(self):
        section = self.sections.get('.init_array')
        if not section:
            return []
        return [self.by_address.get(w & ~1, hex(w)) for w in self.words(section[0], section[2])]


def top_level_count(text, opening='([{', closing=')]}'):
    """Items in text, which starts after an opening parenthesis, up to the matching one (None: no end)."""
    depth, count, seen = 0, 0, False
    for ch in text:
        if ch in opening:
            depth += 1
        elif ch in closing:
            if depth == 0:
                return count + 1 if seen else 0
            depth -= 1
        elif ch == ',' and depth == 0:
            count += 1
        if not ch.isspace():
            seen = True
    return None


def parameter_count(demangled):
    """Parameters of a demangled function name (None if it cannot be read or takes a variable number)."""
    start = demangled.find('(')
    if start < 0 or '...' in demangled:
        return None
    if demangled[start + 1:].startswith('void)'):
        return 0
    return top_level_count(demangled[start + 1:], '(<', ')>')


def register_count(operands):
    m = re.search(r'\{([^}]*)\}', operands)
    count = 0
    for part in m.group(1).split(','):
        part = part.strip()
        r = re.match(r'([a-z]+)(\d+)-[a-z]+(\d+)', part)
        count += int(r.group(3)) - int(r.group(2)) + 1 if r else 1
    return count


def from_instructions(image, name):
    """Frame and callees of a function the compiler did not describe."""
    frame, callees, indirect = 0, set(), False
    start, end = image.functions[name]
    for mnemonic, operands in image.instructions.get(name, []):
        base = mnemonic.split('.')[0]
        if base in ('push', 'stmdb', 'stmfd') and (base == 'push' or operands.startswith('sp!')):
            frame += 4 * register_count(operands)
        elif base in ('vpush', 'vstmdb') and (base == 'vpush' or operands.startswith('sp!')):
            size = 8 if re.search(r'\{\s*d', operands) else 4
            frame += size * register_count(operands)
        elif base in ('sub', 'subw') and re.match(r'sp,\s*(sp,\s*)?#', operands):
            frame += int(re.search(r'#(\d+)', operands).group(1))
        elif base in ('sub', 'subw', 'add', 'mov') and re.match(r'sp,', operands) and '#' not in operands:
            raise Refused(f'{image.demangled[name]}: the stack pointer moves by a register ({mnemonic} {operands})')
        elif re.fullmatch(r'b(l|lx)?(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?', base):
            target = re.match(r'([0-9a-f]+) <([^>+]+)(\+0x[0-9a-f]+)?>', operands)
            if target:
                address = int(target.group(1), 16)
                if base in ('bl', 'blx') or not (start <= address < end):  # a call, or a jump to another
                    callee = image.by_address.get(address)
                    if callee is not None and callee != name:
                        callees.add(callee)
                    elif callee is None and base in ('bl', 'blx'):
                        raise Refused(f'{image.demangled[name]}: call into the middle of a function ({operands})')
            elif base == 'blx':
                indirect = True
        elif base == 'bx' and operands != 'lr':
            indirect = True
    return frame, callees, indirect


class Graph:
    def __init__(self, image, callgraph_dir, calls, cuts, listeners, recursion, source_root):
        self.image, self.calls, self.cuts, self.source_root = image, calls, cuts, source_root
        self.listeners, self.recursion = listeners, recursion
        self.frames, self.edges, self.sites = {}, {}, {}
        files = sorted(glob.glob(os.path.join(callgraph_dir, '*.ci')))
        if not files:
            raise Refused(f'{callgraph_dir}: no call graph (*.ci) from the compiler')
        for path in files:
            with open(path) as f:
                for line in f:
                    m = re.match(r'node: \{ title: "([^"]+)" label: "([^"]*)"', line)
                    if m:
                        name = m.group(1).split(':')[-1]
                        usage = re.search(r'\\n(\d+) bytes \(([a-z,]+)\)', m.group(2))
                        if usage:
                            if usage.group(2) != 'static':
                                raise Refused(f'{name}: stack use {usage.group(2)} ({usage.group(1)} bytes)')
                            self.frames[name] = int(usage.group(1))
                        continue
                    m = re.match(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"(?: label: "([^"]*)")?', line)
                    if m:
                        caller, callee = m.group(1).split(':')[-1], m.group(2).split(':')[-1]
                        if callee == '__indirect_call':
                            self.sites.setdefault(caller, set()).add(m.group(3))
                        else:
                            self.edges.setdefault(caller, set()).add(callee)
        self.memo, self.reason = {}, {}

    def site_targets(self, caller, site):
        """Functions an indirect call at file:line:column may reach."""
        path, line, column = site.rsplit(':', 2)
        try:
            with open(os.path.join(self.source_root, path)) as f:
                source = f.read().splitlines()
            text = source[int(line) - 1]
        except (OSError, IndexError):
            raise Refused(f'{caller}: indirect call at {site}: source not found')
        if f'{path}:{line}' in self.calls:
            return set(self.calls[f'{path}:{line}'])
        head = text[:int(column) - 1]
        rest = ' '.join([text[int(column):]] + source[int(line):int(line) + 10])  # a call may span lines
        arguments = top_level_count(rest) if text[int(column) - 1:int(column)] == '(' else None
        called = re.search(r'([A-Za-z_]\w*)\s*$', head)
        names = [called.group(1)] if called else re.findall(r'([A-Za-z_]\w*)\s*\(', text)
        targets, declared = set(), False
        for name in names:
            if name in self.calls:
                targets.update(self.calls[name])
                declared = True
                continue
            for f in self.image.vtable_functions:
                pretty = self.image.demangled.get(f, '')
                m = re.match(r'(.*)::' + re.escape(name) + r'\(', pretty)
                if m and m.group(1) not in self.listeners and (
                        arguments is None or parameter_count(pretty) in (None, arguments)):
                    targets.add(f)
        if not targets and not declared and called:
            # The call is inside the arguments of a direct call (the compiler names the outer one): every
            # virtual operation called on the line, with its own argument count.
            for m in re.finditer(r'([A-Za-z_]\w*)\s*\(', text):
                if m.group(1) == called.group(1):
                    continue
                count = top_level_count(' '.join([text[m.end():]] + source[int(line):int(line) + 10]))
                for f in self.image.vtable_functions:
                    pretty = self.image.demangled.get(f, '')
                    n = re.match(r'(.*)::' + re.escape(m.group(1)) + r'\(', pretty)
                    if n and n.group(1) not in self.listeners and parameter_count(pretty) in (None, count):
                        targets.add(f)
        if not targets and not declared:
            raise Refused(f'{self.image.demangled.get(caller, caller)}: indirect call at {site} ({", ".join(names)}) '
                          'has no target: name them in a "calls" line')
        return targets

    def callees(self, name):
        if name in self.frames:
            direct = set(self.edges.get(name, ()))
            for site in self.sites.get(name, ()):
                direct |= self.site_targets(name, site)
            return self.frames[name], direct
        if name not in self.image.functions:
            raise Refused(f'{name}: not in the image')
        frame, direct, indirect = from_instructions(self.image, name)
        if indirect:
            if name in self.calls:
                direct |= set(self.calls[name])
            elif name == '__libc_init_array':
                direct |= set(self.image.init_array())
            else:
                raise Refused(f'{self.image.demangled[name]}: indirect call without a "calls" line')
        return frame, direct

    def deepest(self, name, stack=()):
        """(bytes, path) of the deepest call chain from name. A function named in a recursion line may be on
        the chain that many times; any other recursion is refused."""
        if name in stack and stack.count(name) >= self.recursion.get(name, 1):
            chain = ' -> '.join(self.image.demangled.get(n, n) for n in stack[stack.index(name):] + (name,))
            raise Refused(f'recursion: {chain}')
        key = (name, tuple(stack.count(r) for r in sorted(self.recursion)))
        if key in self.memo:
            return self.memo[key]
        frame, callees = self.callees(name)
        best = (0, ())
        for callee in sorted(callees):
            if (name, callee) in self.cuts:
                continue
            if callee not in self.frames and callee not in self.image.functions:
                continue  # dropped by the linker: never called
            if callee in self.recursion and (stack + (name,)).count(callee) >= self.recursion[callee]:
                continue  # as deep as it goes
            depth = self.deepest(callee, stack + (name,))
            if depth[0] > best[0]:
                best = depth
        self.memo[key] = (frame + best[0], ((name, frame),) + best[1])
        return self.memo[key]


def interrupt_levels(graph, handlers):
    """The deepest nesting: at most one handler per pre-emption priority, each handler once."""
    costs = {name: graph.deepest(name) for name, _ in handlers}
    priorities = sorted({p for _, ps in handlers for p in ps})
    best = (0, [])

    def choose(index, used, total, chosen):
        nonlocal best
        if index == len(priorities):
            if total > best[0]:
                best = (total, list(chosen))
            return
        choose(index + 1, used, total, chosen)
        for name, ps in handlers:
            if priorities[index] in ps and name not in used:
                chosen.append((priorities[index], name))
                choose(index + 1, used | {name}, total + costs[name][0] + EXCEPTION_FRAME, chosen)
                chosen.pop()

    choose(0, frozenset(), 0, [])
    return best, costs


# What an interrupt handler must not reach: the heap (re-entered from under the main loop, its state
# half-updated), the C library's formatted output (the stream's buffer and state shared with the main
# loop; its first use allocates), and assertions (a report and a stop from interrupt context).
ALLOCATION = {'malloc', '_malloc_r', 'calloc', '_calloc_r', 'realloc', '_realloc_r', 'free', '_free_r', '_sbrk',
              '_sbrk_r', '_Znwj', '_Znaj', '_ZnwjRKSt9nothrow_t', '_ZnajRKSt9nothrow_t'}
PRINTING = {'printf', '_printf_r', 'iprintf', 'fprintf', 'fiprintf', '_fprintf_r', 'vprintf', 'vfprintf',
            '_vfprintf_r', '_vfiprintf_r', 'vfiprintf', 'puts', '_puts_r', 'putchar', '_putchar_r', 'fputs', '_fputs_r',
            'fputc', '_fputc_r', 'fwrite', '_fwrite_r', '__sfvwrite_r', '__swbuf_r', 'fflush', '_fflush_r', 'snprintf',
            'sprintf', '_svfprintf_r', '_svfiprintf_r', 'write', '_write_r'}
ASSERTION = {'__assert_func', '__assert', '_ZN3gui15assertionFailedEPKcS1_iS1_', 'abort'}


def interrupt_reach(graph, handlers):
    """(handler, kind, path) for each kind of unsafe call a handler may reach: the shortest call chain."""
    found = []
    for handler, _ in handlers:
        parent, queue, seen = {handler: None}, [handler], {}
        while queue:
            name = queue.pop(0)
            for kind, names in (('allocation', ALLOCATION), ('print', PRINTING), ('assertion', ASSERTION)):
                if name in names and kind not in seen:
                    chain, at = [], name
                    while at is not None:
                        chain.append(at)
                        at = parent[at]
                    seen[kind] = list(reversed(chain))
            if name not in graph.frames and name not in graph.image.functions:
                continue  # dropped by the linker: never called
            for callee in sorted(graph.callees(name)[1]):
                if (name, callee) in graph.cuts or callee in parent:
                    continue
                if callee not in graph.frames and callee not in graph.image.functions:
                    continue
                parent[callee] = name
                queue.append(callee)
        for kind in ('allocation', 'print', 'assertion'):
            if kind in seen:
                found.append((handler, kind, seen[kind]))
    return found


# Registers that change with time alone: a loop on them ends by itself (the core's cycle counter, the
# system timer's current value).
FREE_RUNNING = {0xE0001004, 0xE000E018}


def peripheral(address):
    return 0x40000000 <= address < 0x60000000 or 0xE0000000 <= address < 0xE0100000


CONDITIONAL = re.compile(r'b(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)')


def flag_waits(image):
    """Loops whose only way out is a peripheral register's value: a cycle of at most 16 instructions,
    without calls, with one conditional branch, whose loads all read register windows (none of them a
    free-running counter). [(function, loop address, register address)]."""
    waits = []
    for name in sorted(image.listing):
        listing = image.listing[name]
        at = {address: i for i, (address, _, _) in enumerate(listing)}
        known = {}  # register -> constant, in address order (straight-line approximation)
        constants = []
        for address, mnemonic, operands in listing:
            base = mnemonic.split('.')[0]
            regs = re.match(r'(r\d+|ip|lr)\b', operands)
            literal = re.search(r'@\s*\(([0-9a-f]+)', operands)
            if base == 'ldr' and regs and '[pc' in operands and literal:
                words = image.words(int(literal.group(1), 16), 4)
                known[regs.group(1)] = words[0] if words else None
            elif base == 'movw' and regs:
                known[regs.group(1)] = int(re.search(r'#(\d+)', operands).group(1))
            elif base == 'movt' and regs and known.get(regs.group(1)) is not None:
                known[regs.group(1)] = (known[regs.group(1)] & 0xFFFF) | (int(re.search(r'#(\d+)', operands).group(1)) << 16)
            elif regs and not base.startswith(('str', 'cmp', 'cmn', 'tst', 'teq', 'b', 'cb', 'push', 'it', 'nop')):
                known[regs.group(1)] = None
            constants.append(dict(known))

        def successors(i):
            _, mnemonic, operands = listing[i]
            base = mnemonic.split('.')[0]
            target = re.match(r'([0-9a-f]+) <', operands)
            following = [i + 1] if i + 1 < len(listing) else []
            if base == 'b' and target:
                return [at[int(target.group(1), 16)]] if int(target.group(1), 16) in at else None
            if (CONDITIONAL.fullmatch(base) or base in ('cbz', 'cbnz')):
                t = re.search(r'([0-9a-f]+) <', operands)
                return ([at[int(t.group(1), 16)]] if t and int(t.group(1), 16) in at else []) + following
            if base in ('bl', 'blx', 'bx', 'tbb', 'tbh', 'pop', 'ldm', 'ldmia') and ('pc' in operands or base != 'pop'):
                return None if base != 'ldm' and base != 'ldmia' or 'pc' in operands else following
            if re.match(r'pc\b', operands):
                return None
            return following

        heads = set()
        for i, (address, mnemonic, operands) in enumerate(listing):
            base = mnemonic.split('.')[0]
            t = re.search(r'([0-9a-f]+) <', operands)
            if (base == 'b' or CONDITIONAL.fullmatch(base) or base in ('cbz', 'cbnz')) and t and int(t.group(1), 16) <= address and int(t.group(1), 16) in at:
                heads.add(at[int(t.group(1), 16)])
        for head in sorted(heads):
            cycles = []

            def walk(i, path):
                if len(path) > 16:
                    return
                nexts = successors(i)
                if nexts is None:
                    return
                for n in nexts:
                    if n == head:
                        cycles.append(path + [i])
                    elif n not in path and n != i:
                        walk(n, path + [i])
            walk(head, [])
            for cycle in cycles:
                branches = sum(1 for i in cycle if CONDITIONAL.fullmatch(listing[i][1].split('.')[0]) or listing[i][1] in ('cbz', 'cbnz'))
                entry = constants[head - 1] if head > 0 else {}
                registers, other = [], False
                for i in cycle:
                    _, m, ops = listing[i]
                    b = m.split('.')[0]
                    if b.startswith(('ldr', 'ldm', 'vldr', 'pop')):
                        m2 = re.search(r'\[(r\d+|ip|lr|sp)(?:,\s*#(-?\d+))?\]', ops)
                        value = entry.get(m2.group(1)) if m2 else None
                        if value is None or not peripheral(value + int(m2.group(2) or 0)):
                            other = True
                        else:
                            registers.append(value + int(m2.group(2) or 0))
                if branches == 1 and not other and registers and not any(r in FREE_RUNNING for r in registers):
                    waits.append((name, listing[head][0], registers[0]))
                    break
    return waits


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--elf', required=True)
    parser.add_argument('--callgraph', required=True, help='folder of the compiler\'s *.ci files')
    parser.add_argument('--config', required=True)
    parser.add_argument('--source-root', default='.')
    parser.add_argument('--out', required=True)
    parser.add_argument('--cross', default='arm-none-eabi-')
    parser.add_argument('--reserve', type=int, help='bytes reserved (default: the image\'s _Min_Stack_Size)')
    args = parser.parse_args()
    try:
        entry, handlers, calls, cuts, listeners, recursion = read_config(args.config)
        image = Image(args.elf, args.cross)
        reserve = args.reserve if args.reserve is not None else image.absolute.get('_Min_Stack_Size')
        if reserve is None:
            raise Refused(f'{args.elf}: no _Min_Stack_Size symbol')
        graph = Graph(image, args.callgraph, calls, cuts, listeners, recursion, args.source_root)
        main_bytes, main_path = graph.deepest(entry)
        (irq_bytes, nesting), costs = interrupt_levels(graph, handlers)
        reach = interrupt_reach(graph, handlers)
        waits = flag_waits(image)
    except Refused as e:
        print(f'firmware_stack: {e}', file=sys.stderr)
        return 1
    except (OSError, subprocess.CalledProcessError) as e:
        print(f'firmware_stack: {e}', file=sys.stderr)
        return 1

    name = lambda n: image.demangled.get(n, n)
    lines = [f'Worst-case stack of {os.path.basename(args.elf)}',
             'Frames: the compiler\'s stack use (-fstack-usage, -fcallgraph-info) for our code, the instructions',
             'for the runtime libraries and the start-up code. Bytes per function, deepest path first.', '',
             f'main thread, from {name(entry)}: {main_bytes} bytes']
    lines += [f'  {frame:6d}  {name(fn)}' for fn, frame in main_path]
    lines += ['', f'interrupts: the deepest nesting, one handler per pre-emption priority, each with an exception '
              f'frame of {EXCEPTION_FRAME} bytes']
    for priority, handler in nesting:
        lines.append(f'  priority {priority:3d}: {handler}: {costs[handler][0]} + {EXCEPTION_FRAME} bytes')
        lines += [f'    {frame:6d}  {name(fn)}' for fn, frame in costs[handler][1]]
    lines.append(f'  interrupts together: {irq_bytes} bytes')
    lines += ['', 'handlers (priorities they run at: deepest path):']
    lines += [f'  {h} ({", ".join(map(str, ps))}): {costs[h][0]} bytes' for h, ps in handlers]
    total = main_bytes + irq_bytes
    lines += ['', 'what interrupt handlers may reach that is unsafe there (heap, formatted output, assertions), '
              'by the shortest call chain:']
    lines += [f'  {h}: {kind}: {" > ".join(name(n) for n in chain)}' for h, kind, chain in reach] or ['  nothing']
    lines += ['', 'waits on a peripheral register with no other way out (no timeout):']
    lines += [f'  {name(f)} at 0x{at:08x}: register 0x{reg:08x}' for f, at, reg in waits] or ['  none']
    # A quarter of the reserve stays free under the bound: the bound leaves out what the analysis cannot
    # see (frames of code added later, a handler's priority changed), and a thin margin is the first
    # thing a change breaks without a word.
    margin = reserve - total
    share = f' ({100.0 * margin / reserve:.1f} % of it; at least 25 % wanted)' if reserve else ''
    lines += ['', f'reserve: {reserve} bytes' + ('' if args.reserve is not None else ' (_Min_Stack_Size in the linker script)')
              + f', margin {margin} bytes{share}', f'worst-case stack: {total} bytes']
    if not write_report(args.out, lines, 'firmware_stack'):
        return 1
    if total > reserve:
        print(f'firmware_stack: worst-case stack {total} bytes exceeds the reserve of {reserve} bytes '
              f'(see {args.out})', file=sys.stderr)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main())
