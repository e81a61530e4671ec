#!/usr/bin/env python3
"""Checks every #include of the tree against the layers of docs/architecture.md.

Each source file belongs to the deepest folder of LAYERS that holds it. A quoted include names a
header from the repository root ("walk/walk.h"), the engine's public header ("Disasm.h"), or a file
beside the including one or in one of the folder's SEARCH directories. The folder of the included
header must be the including folder itself or one it MAY include. Angle-bracket includes are system
and library headers and are not checked.

usage: include_check.py [ROOT]        exit status 1 and one line per forbidden include
       include_check.py --self-test   shows that a forbidden include is caught
"""
import os
import re
import sys
import tempfile

# folder -> folders it may include. Everything may include the engine's public header.
LAYERS = {
    "engine/include": [],
    "engine": ["engine/include"],  # refined per engine folder below
    "pe": [],
    "walk": ["pe"],
    "analysis": ["walk", "pe"],
    "viewer": ["analysis", "walk", "pe"],
    "viewer/win32": ["viewer", "walk", "pe", "viewer/win32/resources"],
    "viewer/win32/resources": [],
    "cli": ["analysis", "walk", "pe"],
    "python": ["analysis", "walk", "pe"],
    "tools/corpus": ["pe"],
    "tools/diff": ["tools/corpus"],
    "bench": ["tools/corpus", "analysis", "walk", "pe"],
    "fuzz": ["viewer", "analysis", "walk", "pe", "tests/support"],
    "tests/support": ["pe"],
    # Engine tests may look inside any of the engine's layers.
    "tests/engine": ["engine", "tests/support"],
    "tests/pe": ["pe", "tests/support"],
    "tests/walk": ["walk", "pe", "tests/support"],
    "tests/analysis": ["analysis", "walk", "pe", "tests/support"],
    "tests/viewer": ["viewer", "analysis", "walk", "pe", "tests/support"],
    "tests/e2e": [],
    "tests/fixtures": [],
    "tests/install": [],
}

# Inside the engine, each layer includes only the layers below it.
ENGINE_LAYERS = {
    "engine/common": [],
    "engine/classic/base": ["engine/common"],
    "engine/classic/operands": ["engine/classic/base", "engine/common"],
    "engine/classic/shapes": ["engine/classic/operands", "engine/classic/base", "engine/common"],
    "engine/classic/maps/x87": ["engine/classic/operands", "engine/classic/base", "engine/common"],
    "engine/classic/maps/simd": ["engine/classic/shapes", "engine/classic/operands", "engine/classic/base",
                                 "engine/common"],
    "engine/classic/maps/twobyte": ["engine/classic/maps/simd", "engine/classic/shapes",
                                    "engine/classic/operands", "engine/classic/base", "engine/common"],
    "engine/classic/maps/onebyte": ["engine/classic/maps/twobyte", "engine/classic/maps/x87",
                                    "engine/classic/shapes", "engine/classic/operands", "engine/classic/base",
                                    "engine/common"],
    "engine/classic/entry": ["engine/classic/maps/onebyte", "engine/classic/maps/twobyte",
                             "engine/classic/maps/simd", "engine/classic/maps/x87", "engine/classic/shapes",
                             "engine/classic/operands", "engine/classic/base", "engine/common"],
    "engine/modern/maps": [],
    "engine/modern": ["engine/modern/maps", "engine/common"],
    "engine/detail": ["engine/modern", "engine/modern/maps", "engine/common"],
}

# Where a bare include of a folder's files is looked for, besides the including file's own folder.
SEARCH = {
    "viewer/win32": ["viewer/win32/resources"],
    "fuzz": ["tests/support"],
    "tests/engine": ["tests/support"],
    "tests/pe": ["tests/support"],
    "tests/walk": ["tests/support"],
    "tests/analysis": ["tests/support"],
    "tests/viewer": ["tests/support"],
}

SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp|rc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SKIP = {".git", "samples", "docs"}


def layers():
    table = dict(LAYERS)
    for folder, allowed in ENGINE_LAYERS.items():
        table[folder] = allowed + ["engine/include"]
    table["tests/engine"] = table["tests/engine"] + list(ENGINE_LAYERS)
    return table


def folder_of(path, table):
    """The deepest folder of the table that holds path (relative, with '/'), or None."""
    parts = path.split("/")[:-1]
    while parts:
        candidate = "/".join(parts)
        if candidate in table:
            return candidate
        parts.pop()
    return None


def resolve(root, including, name):
    """The relative path of the header an include names, or None when no such file exists."""
    if name == "Disasm.h":
        return "engine/include/Disasm.h"
    here = os.path.dirname(including)
    candidates = [os.path.join(here, name)]
    if "/" in name:
        candidates.insert(0, name)
    for extra in SEARCH.get(folder_of(including, layers()) or "", []):
        candidates.append(os.path.join(extra, name))
    for candidate in candidates:
        if os.path.isfile(os.path.join(root, candidate)):
            return os.path.normpath(candidate)
    return None


def check(root):
    table = layers()
    faults = []
    for directory, subdirectories, files in os.walk(root):
        relative_dir = os.path.relpath(directory, root)
        subdirectories[:] = [d for d in subdirectories
                             if d not in SKIP and not d.startswith("build") and not d.startswith(".")]
        for file in files:
            if not SOURCE.search(file):
                continue
            path = os.path.normpath(os.path.join(relative_dir, file))
            source = folder_of(path, table)
            if source is None:
                faults.append(f"{path}: lies in no folder of the layer table")
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for name in INCLUDE.findall(text):
                target_path = resolve(root, path, name)
                if target_path is None:
                    faults.append(f'{path}: #include "{name}" names no file of the tree')
                    continue
                target = folder_of(target_path, table)
                if target == source or target == "engine/include" or target in table[source]:
                    continue
                faults.append(f'{path}: #include "{name}": {source}/ may not include {target}/')
    return faults


def self_test():
    """A tree with one forbidden include (pe/ including walk/) must fail, and without it pass."""
    with tempfile.TemporaryDirectory() as root:
        for folder in ("pe", "walk", "engine/include"):
            os.makedirs(os.path.join(root, folder))
        open(os.path.join(root, "engine/include/Disasm.h"), "w").close()
        with open(os.path.join(root, "walk/walk.h"), "w") as f:
            f.write('#include "pe/image_loader.h"\n#include "Disasm.h"\n')
        with open(os.path.join(root, "pe/image_loader.h"), "w") as f:
            f.write("#include <cstdint>\n")
        if check(root):
            print("self-test: a sound tree was refused", file=sys.stderr)
            return 1
        with open(os.path.join(root, "pe/image_loader.h"), "a") as f:
            f.write('#include "walk/walk.h"\n')
        faults = check(root)
        if faults != ['pe/image_loader.h: #include "walk/walk.h": pe/ may not include walk/']:
            print("self-test: the forbidden include was not caught:", faults, file=sys.stderr)
            return 1
    print("self-test: a forbidden include is caught")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault)
    if not faults:
        print("every include follows the layers")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
