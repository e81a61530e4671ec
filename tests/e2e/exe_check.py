#!/usr/bin/env python3
"""Checks a built VuDudivizedu.exe without running it: the 32-bit build cannot run on a machine
whose kernel has no 32-bit emulation, so this is what the tests can know of it.

usage: exe_check.py EXE i386|amd64 [REFERENCE_EXE]
  REFERENCE_EXE: a build for the other architecture (the one the end-to-end test runs), whose
  resources EXE must carry byte for byte.
Prints one line per check and exits 1 when one fails.
"""
import sys

import pefile

MACHINES = {"i386": (0x14C, 0x10B), "amd64": (0x8664, 0x20B)}  # Machine, optional header Magic
GUI = 2
# DLLs of Windows itself: anything else (libgcc, libstdc++, libwinpthread) would have to be
# shipped beside the program.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "comdlg32.dll", "msvcrt.dll",
    "advapi32.dll", "shell32.dll", "shlwapi.dll", "ole32.dll", "oleaut32.dll", "uxtheme.dll",
    "ntdll.dll",
}
RT_CURSOR, RT_ICON, RT_DIALOG, RT_GROUP_CURSOR, RT_GROUP_ICON, RT_MANIFEST = 1, 3, 5, 12, 14, 24


def resources(pe):
    """{(type, name, language): bytes} of every resource."""
    found = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in root.entries if root else []:
        for entry in kind.directory.entries:
            for language in entry.directory.entries:
                data = language.data.struct
                key = (kind.id or str(kind.name), entry.id or str(entry.name), language.id)
                found[key] = pe.get_data(data.OffsetToData, data.Size)
    return found


def load(path):
    try:
        return pefile.PE(path)
    except (OSError, pefile.PEFormatError) as error:
        sys.exit(f"exe_check: {path}: {error}")


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[2] not in MACHINES:
        sys.exit(__doc__.split("\n\n")[1])
    path, arch = sys.argv[1], sys.argv[2]
    pe = load(path)
    failed = 0

    def check(name, ok, detail=""):
        nonlocal failed
        print(("ok   " if ok else "FAIL ") + f"{arch}: {name}" + ("" if ok or not detail else f": {detail}"))
        failed += not ok

    machine, magic = MACHINES[arch]
    check(f"Machine {machine:X}h", pe.FILE_HEADER.Machine == machine, f"{pe.FILE_HEADER.Machine:X}h")
    check(f"optional header {magic:X}h", pe.OPTIONAL_HEADER.Magic == magic, f"{pe.OPTIONAL_HEADER.Magic:X}h")
    check("GUI subsystem", pe.OPTIONAL_HEADER.Subsystem == GUI, str(pe.OPTIONAL_HEADER.Subsystem))

    dlls = sorted(entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    others = [dll for dll in dlls if dll not in SYSTEM_DLLS]
    check("imports only system DLLs", dlls and not others, ", ".join(others) or "no imports")

    found = resources(pe)
    kinds = {key[0] for key in found}
    names = {(key[0], key[1]) for key in found}
    check("dialog HAZELNUTS", (RT_DIALOG, "HAZELNUTS") in names)
    dialog = next((data for key, data in found.items() if key[:2] == (RT_DIALOG, "HAZELNUTS")), b"")
    check("dialog caption", "VuDudivizedu for pallidorium".encode("utf-16-le") in dialog)
    check("icon 100 with its images", (RT_GROUP_ICON, 100) in names and RT_ICON in kinds)
    check("cursor 200 with its image", (RT_GROUP_CURSOR, 200) in names and RT_CURSOR in kinds)
    manifest = found.get((RT_MANIFEST, 1, 1033), b"")
    check("manifest asking for Common Controls 6",
          b"Microsoft.Windows.Common-Controls" in manifest and b'version="6.' in manifest)
    if len(sys.argv) == 4:
        reference = resources(load(sys.argv[3]))
        differ = sorted(str(key) for key in found.keys() | reference.keys() if found.get(key) != reference.get(key))
        check("resources equal to the other build's", not differ, ", ".join(differ))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
