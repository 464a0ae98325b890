#!/usr/bin/env python3
"""Checks that every #include "..." in the source tree runs downwards, as scripts/layers.txt allows.

    scripts/check_layers.py [--root DIR] [--table FILE]

Each source file belongs to the longest folder of the table that holds it. An include is looked up next
to the including file first, then anywhere in the tree by its path (a header included as "gui/core/HAL.hpp"
is the file whose path ends in /gui/core/HAL.hpp); a header made by the build is found through the table's
`generated` lines. The include is allowed when the header lies in the file's own folder or in a folder its
line names. Prints one line per include that runs the wrong way (file:line: ...) and exits 1; 2 for a
table or tree it cannot read; 0 when every include is allowed.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cpp", ".hpp", ".h", ".S", ".inc")
SKIPPED_DIRS = {".git", "build", "out"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class TableError(Exception):
    pass


def read_table(path):
    """Returns ({folder: set of folders it may include, or None for any}, [(generated name, folder)])."""
    layers = {}
    generated = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] == "generated":
                if len(words) != 3:
                    raise TableError(f"{path}:{number}: expected 'generated NAME FOLDER'")
                generated.append((words[1], words[2]))
                continue
            if not words[0].endswith(":"):
                raise TableError(f"{path}:{number}: expected 'FOLDER: FOLDERS...'")
            folder = words[0][:-1].rstrip("/")
            if folder in layers:
                raise TableError(f"{path}:{number}: {folder} is listed twice")
            below = words[1:]
            if below == ["*"]:
                layers[folder] = None
            elif below == ["-"]:
                layers[folder] = set()
            else:
                layers[folder] = {b.rstrip("/") for b in below}
    for folder, below in layers.items():
        for b in below or ():
            if b not in layers:
                raise TableError(f"{path}: {folder} may include {b}, which has no line of its own")
    for name, folder in generated:
        if folder not in layers:
            raise TableError(f"{path}: generated {name} belongs to {folder}, which has no line of its own")
    return layers, generated


def layer_of(path, layers):
    """The longest folder of the table that holds `path` (relative, '/'-separated), or None."""
    best = None
    for folder in layers:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def source_files(root):
    for top, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("."))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(top, name), root).replace(os.sep, "/")


def resolve(including, name, files, by_suffix):
    """The tree's files an include may mean: the one next to the including file, else every file whose
    path ends in the included path."""
    local = os.path.normpath(os.path.join(os.path.dirname(including), name)).replace(os.sep, "/")
    if local in files:
        return [local]
    if name.startswith("."):
        return []
    return by_suffix.get(name.lstrip("/"), [])


def suffixes(path):
    parts = path.split("/")
    return ["/".join(parts[i:]) for i in range(len(parts))]


def check(root, table):
    layers, generated = read_table(table)
    files = set(source_files(root))
    by_suffix = {}
    for f in files:
        for s in suffixes(f):
            by_suffix.setdefault(s, []).append(f)

    problems = []
    for f in sorted(files):
        own = layer_of(f, layers)
        if own is None:
            problems.append(f"{f}: in no folder of {os.path.relpath(table, root)}")
            continue
        allowed = layers[own]
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as src:
            for number, line in enumerate(src, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                name = m.group(1)
                targets = [layer_of(t, layers) for t in resolve(f, name, files, by_suffix)]
                if not targets:
                    targets = [folder for gen, folder in generated
                               if name == gen or (gen.endswith("/") and name.startswith(gen))]
                if not targets:
                    problems.append(f"{f}:{number}: \"{name}\" is no file of the tree nor a generated header")
                    continue
                if allowed is None or any(t == own or t in allowed for t in targets):
                    continue
                where = " or ".join(sorted({t or "(no layer)" for t in targets}))
                problems.append(f"{f}:{number}: \"{name}\" runs from {own} to {where}, which {own} may not include")
    return problems, len(files)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Checks that includes run only downwards between layers.")
    parser.add_argument("--root", default=os.path.dirname(here), help="the source tree (default: this repository)")
    parser.add_argument("--table", help="the layer table (default: ROOT/scripts/layers.txt)")
    args = parser.parse_args()
    table = args.table or os.path.join(args.root, "scripts", "layers.txt")
    try:
        problems, count = check(args.root, table)
    except (OSError, TableError) as e:
        print(f"check_layers: {e}", file=sys.stderr)
        return 2
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} include(s) against the layers in {table}", file=sys.stderr)
        return 1
    print(f"check_layers: {count} files, every include runs downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
