#!/usr/bin/env python3
"""Flash and RAM of the firmware image per section and per component.

  firmware_size.py --elf firmware.elf --out firmware.size.txt

Sections from the section headers; components from each symbol's source file in the debug information
(nm --line-numbers): code is function symbols, constant data object symbols in flash, RAM data object
symbols in .data/.bss. What no symbol covers (string literals, which carry no symbol, and alignment
padding) is listed per section as unattributed, so each column adds up to its sections. The asset
sections count whole for the assets. The report is written under a temporary name and renamed.
"""
import argparse
import os
import re
import subprocess
import sys

from report_file import run, write_report

# Components by the source file's path relative to the repository (first match wins).
COMPONENTS = [
    ('chip library', r'^firmware/chip/'),
    ('board', r'^firmware/board/'),
    ('touch', r'^firmware/touch/'),
    ('platform (GUI on the board)', r'^firmware/platform/'),
    ('GUI core', r'^firmware/gui/(src|include/gui)/(core|common|tree|mvp)/'),
    ('rendering', r'^firmware/gui/(src|include/gui)/render/'),
    ('text', r'^firmware/gui/(src|include/gui)/text/'),
    ('widgets', r'^firmware/gui/(src|include/gui)/widgets/'),
    ('app', r'^firmware/app/'),
    ('main (composition root)', r'^firmware/main/'),
    ('assets', r'^(build/[^/]+/)?assets/'),
]
RUNTIME = 'C/C++ runtime'
UNATTRIBUTED = 'unattributed (string literals, padding)'
FLASH = (0x08000000, 0x08200000)
ASSET_SECTIONS = ('FontFlashSection', 'ExtFlashSection', 'TextFlashSection')


def component_of(path):
    if path is None:
        return RUNTIME
    for name, pattern in COMPONENTS:
        if re.search(pattern, path):
            return name
    return RUNTIME  # the toolchain's libraries and headers


def variable_files(elf):
    """Address -> source file of each variable the debug information places at a fixed address (following
    the link-time compilation's references back to the declarations)."""
    from elftools.elf.elffile import ELFFile
    files = {}
    with open(elf, 'rb') as f:
        dwarf = ELFFile(f).get_dwarf_info()
        line_programs = {}

        def file_name(die, index):
            offset = die.cu.cu_offset
            if offset not in line_programs:
                line_programs[offset] = dwarf.line_program_for_CU(die.cu)
            program = line_programs[offset]
            if program is None:
                return None
            version = program.header.version
            entries, folders = program['file_entry'], program['include_directory']
            index = index if version >= 5 else index - 1
            if not 0 <= index < len(entries):
                return None
            entry = entries[index]
            folder = entry.dir_index if version >= 5 else entry.dir_index - 1
            name = entry.name.decode()
            base = folders[folder].decode() if 0 <= folder < len(folders) else ''
            return name if name.startswith('/') or base in ('', '.') else base + '/' + name

        for unit in dwarf.iter_CUs():
            for die in unit.iter_DIEs():
                if die.tag != 'DW_TAG_variable':
                    continue
                location = die.attributes.get('DW_AT_location')
                if location is None or location.form != 'DW_FORM_exprloc' or not location.value or \
                        location.value[0] != 0x03:  # DW_OP_addr
                    continue
                address = int.from_bytes(bytes(location.value[1:5]), 'little')
                declaration = die
                for _ in range(4):
                    if 'DW_AT_decl_file' in declaration.attributes:
                        break
                    reference = next((r for r in ('DW_AT_abstract_origin', 'DW_AT_specification')
                                      if r in declaration.attributes), None)
                    if reference is None:
                        break
                    declaration = declaration.get_DIE_from_attribute(reference)
                index = declaration.attributes.get('DW_AT_decl_file')
                if index is not None:
                    name = file_name(declaration, index.value)
                    if name is not None:
                        files[address] = name
    return files


def read_sections(elf, cross):
    sections = []
    for line in run([cross + 'readelf', '-S', '-W', elf]).splitlines():
        m = re.match(r'\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*)', line)
        if m and 'A' in m.group(5) and int(m.group(4), 16) > 0:
            sections.append((m.group(1), m.group(2), int(m.group(3), 16), int(m.group(4), 16)))
    # Load addresses: .data is copied from flash.
    loads = {}
    for line in run([cross + 'objdump', '-h', '-w', elf]).splitlines():
        fields = line.split()
        if len(fields) >= 6 and fields[0].isdigit():
            loads[fields[1]] = int(fields[4], 16)
    return [(name, kind, address, size, loads.get(name, address)) for name, kind, address, size in sections]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--elf', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--cross', default='arm-none-eabi-')
    args = parser.parse_args()
    try:
        sections = read_sections(args.elf, args.cross)
        symbols = run([args.cross + 'nm', '-S', '-l', '--defined-only', args.elf]).splitlines()
        pretty = run([args.cross + 'nm', '-S', '-C', '--defined-only', args.elf]).splitlines()
        variables = variable_files(args.elf)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f'firmware_size: {args.elf}: {e}', file=sys.stderr)
        return 1

    def section_of(address):
        for name, kind, start, size, _ in sections:
            if start <= address < start + size:
                return name
        return None

    columns = ('code', 'const', 'ram')
    table = {}
    covered = {}
    seen = set()
    # Classes' components from their member functions, for their tables of virtual operations.
    class_component = {}
    for line, nice in zip(symbols, pretty):
        head, _, where = line.partition('\t')
        fields, nice_fields = head.split(), nice.split(None, 3)
        if len(fields) == 4 and fields[2] in 'tTwW' and where.strip() and len(nice_fields) == 4:
            owner = re.match(r'(.*)::[^:(]+\(', nice_fields[3])
            if owner:
                path = re.sub(r'^(\./)+', '', re.sub(r':\d+$', '', where.strip()))
                class_component.setdefault(owner.group(1), component_of(path))
    for line, nice in zip(symbols, pretty):
        head, _, where = line.partition('\t')
        fields = head.split()
        if len(fields) != 4 or fields[2] in 'aAuUwWvV' and fields[2] not in 'wWvV':
            continue
        address, size, kind = int(fields[0], 16), int(fields[1], 16), fields[2]
        section = section_of(address & ~1)
        if section is None or section in ASSET_SECTIONS or size == 0 or (address & ~1, section) in seen:
            continue
        seen.add((address & ~1, section))  # aliases (folded functions) count once
        path = re.sub(r':\d+$', '', where.strip()) or variables.get(address)
        if path is not None:
            path = re.sub(r'^(\./)+', '', path)
        component = component_of(path)
        owner = re.match(r'(?:vtable|typeinfo|typeinfo name) for (.*)$', nice.split(None, 3)[-1])
        if path is None and owner and owner.group(1) in class_component:
            component = class_component[owner.group(1)]
        if kind in 'tTwW' or section in ('.text', '.isr_vector') and kind not in 'dDbB':
            column = 'code' if section == '.text' else 'const'
        elif section in ('.data', '.bss'):
            column = 'ram'
        else:
            column = 'const'
        table.setdefault(component, dict.fromkeys(columns, 0))[column] += size
        covered[section] = covered.get(section, 0) + size

    flash_sections, ram_sections = [], []
    for name, kind, address, size, load in sections:
        in_flash = FLASH[0] <= load < FLASH[1] and kind != 'NOBITS'
        if in_flash:
            flash_sections.append((name, size))
        if not FLASH[0] <= address < FLASH[1]:
            ram_sections.append((name, size))
        if name in ASSET_SECTIONS:
            table.setdefault('assets', dict.fromkeys(columns, 0))['const'] += size
            continue
        rest = size - covered.get(name, 0)
        if name == '._user_heap_stack':
            continue
        column = 'code' if name == '.text' else 'ram' if name in ('.data', '.bss') else 'const'
        if rest:
            table.setdefault(UNATTRIBUTED, dict.fromkeys(columns, 0))[column] += rest

    lines = [f'Size of {os.path.basename(args.elf)}', '', 'Flash, per section (bytes):']
    lines += [f'  {name:<20} {size:9,d}' for name, size in flash_sections]
    lines.append(f'  {"total":<20} {sum(s for _, s in flash_sections):9,d}')
    lines += ['', 'RAM, per section (bytes; .data also takes flash for its initial values):']
    lines += [f'  {name:<20} {size:9,d}' for name, size in ram_sections]
    lines.append(f'  {"total":<20} {sum(s for _, s in ram_sections):9,d}')
    lines += ['', 'Per component (bytes): code (.text), constant data in flash (vector table, .rodata, assets, '
              'tables), data in RAM (.data + .bss):', f'  {"component":<42} {"code":>9} {"const":>9} {"ram":>9}']
    order = [n for n, _ in COMPONENTS if n in table] + [n for n in (RUNTIME, UNATTRIBUTED) if n in table]
    for name in order:
        row = table[name]
        lines.append(f'  {name:<42} {row["code"]:9,d} {row["const"]:9,d} {row["ram"]:9,d}')
    totals = {c: sum(table[n][c] for n in order) for c in columns}
    lines.append(f'  {"total":<42} {totals["code"]:9,d} {totals["const"]:9,d} {totals["ram"]:9,d}')
    if not write_report(args.out, lines, 'firmware_size'):
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
