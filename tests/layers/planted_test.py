#!/usr/bin/env python3
"""The layering check against includes planted into a copy of the tree: each one running upwards (or to
no file) must give exactly one problem naming the file, the line and the two folders; each one running
downwards none.

    planted_test.py SOURCE_TREE
"""
import importlib.util
import os
import shutil
import sys
import tempfile

# (file, include, None when allowed, else the text the problem line must hold)
CASES = [
    ("firmware/platform/src/TargetHAL.cpp", "FrontendHeap.hpp", "runs from firmware/platform to firmware/app"),
    ("firmware/platform/src/TargetHAL.cpp", "BitmapDatabase.hpp", "runs from firmware/platform to assets"),
    ("firmware/gui/src/core/HAL.cpp", "chip/hal.hpp", "runs from firmware/gui to firmware/chip"),
    ("firmware/chip/src/hal_base.cpp", "board/board.hpp", "runs from firmware/chip to firmware/board"),
    ("firmware/board/src/clock.cpp", "GuiConfig.hpp", "runs from firmware/board to firmware/main"),
    ("firmware/app/src/Model.cpp", "TargetHAL.hpp", "runs from firmware/app to firmware/platform"),
    ("twin/core/clock.cpp", "devices/rcc.hpp", "runs from twin/core to twin/devices"),
    ("twin/include/twin/clock.hpp", "core/core_model.hpp", "runs from twin/include to twin/core"),
    ("twin/devices/rcc.cpp", "twin/firmware.hpp", "runs from twin/devices to twin/board"),
    ("twin/devices/rcc.cpp", "observer.hpp", "runs from twin/devices to twin/runner"),
    ("twin/board/assembly.cpp", "image_twin.hpp", "runs from twin/board to twin/image"),
    ("twin/core/board.cpp", "gui/core/HAL.hpp", "runs from twin/core to firmware/gui"),
    ("tests/support/TestHAL.cpp", "FrontendHeap.hpp", "runs from tests/support to firmware/app"),
    ("firmware/touch/src/GT911.cpp", "no/such/header.hpp", "is no file of the tree"),
    # downwards, or within a folder
    ("firmware/main/src/main.cpp", "FrontendHeap.hpp", None),
    ("firmware/app/src/Model.cpp", "BitmapDatabase.hpp", None),
    ("firmware/app/src/Model.cpp", "texts/TextKeysAndLanguages.hpp", None),
    ("firmware/platform/src/TargetHAL.cpp", "touch/GT911.hpp", None),
    ("twin/board/assembly.cpp", "devices/ltdc.hpp", None),
    ("twin/runner/observer.cpp", "twin/firmware.hpp", None),
    ("twin/devices/ltdc.cpp", "core/storage_device.hpp", None),
    ("tests/support/app/AppHarness.cpp", "TestHAL.hpp", None),
    ("tests/app/TouchTest.cpp", "twin/board.hpp", None),
]


def load_checker(source):
    path = os.path.join(source, "scripts", "check_layers.py")
    spec = importlib.util.spec_from_file_location("check_layers", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def copy_tree(source, dest, checker):
    for rel in checker.source_files(source):
        os.makedirs(os.path.join(dest, os.path.dirname(rel)), exist_ok=True)
        shutil.copyfile(os.path.join(source, rel), os.path.join(dest, rel))
    os.makedirs(os.path.join(dest, "scripts"), exist_ok=True)
    shutil.copyfile(os.path.join(source, "scripts", "layers.txt"), os.path.join(dest, "scripts", "layers.txt"))


def main():
    source = sys.argv[1]
    checker = load_checker(source)
    failures = 0
    with tempfile.TemporaryDirectory() as tree:
        copy_tree(source, tree, checker)
        table = os.path.join(tree, "scripts", "layers.txt")
        problems, _ = checker.check(tree, table)
        if problems:
            print("the unchanged copy already fails:\n  " + "\n  ".join(problems))
            return 1
        for rel, include, expected in CASES:
            path = os.path.join(tree, rel)
            with open(path, encoding="utf-8") as f:
                original = f.read()
            lines = original.split("\n")
            # After the file's first include, so that the line number is not simply 1.
            at = next((i for i, l in enumerate(lines) if l.startswith("#include")), 0) + 1
            lines.insert(at, f'#include "{include}"')
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
            try:
                problems, _ = checker.check(tree, table)
            finally:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(original)
            where = f"{rel}:{at + 1}: \"{include}\" "
            if expected is None:
                ok = not problems
            else:
                ok = len(problems) == 1 and problems[0].startswith(where) and expected in problems[0]
            print(f"{'ok  ' if ok else 'FAIL'} {rel} + \"{include}\": {problems or 'allowed'}")
            failures += 0 if ok else 1
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
