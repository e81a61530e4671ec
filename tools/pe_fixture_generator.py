#!/usr/bin/env python3
"""Writes small obfuscated PE32 and PE32+ images, and the listing a walk from their entry point shows.

The program's code is cut into pieces laid out in shuffled order. Each piece ends in a connector to
the next one: a short or near jump, or a pair of opposite conditional jumps (short, near or mixed),
each followed by junk bytes that a walk must never reach. A walk follows the jumps and the second
jump of each pair, so the listing is the program in its own order with only the first jump of each
pair in it.

The output is deterministic for a given seed, so the files can be kept in the repository and
regenerated at will:

    tools/pe_fixture_generator.py OUTPUT_DIR            # every fixture and the bundled sample
    tools/pe_fixture_generator.py --check OUTPUT_DIR    # exit 1 if a kept file differs

Listing format (one row per line, tab-separated): address as the view shows it, instruction text,
text colour, back colour; a last line "status<TAB>text".
"""

import argparse
import os
import random
import struct
import sys

LINE_COUNT = 200

BLACK, WHITE, YELLOW, CYAN, RED = "#000000", "#FFFFFF", "#FFFF00", "#00FFFF", "#FF0000"

# Instructions whose texts are fixed; each entry: bytes, text. Kept to forms whose text does not
# depend on where they are placed.
PLAIN32 = [
    (b"\x55", "push ebp"),
    (b"\x8B\xEC", "mov ebp, esp"),
    (b"\x83\xE8\x01", "sub eax, 1h"),
    (b"\x31\xC0", "xor eax, eax"),
    (b"\x85\xC0", "test eax, eax"),
    (b"\x8B\x45\x08", "mov eax, dword ptr [ebp+8h]"),
    (b"\x89\x45\xFC", "mov dword ptr [ebp-4h], eax"),
    (b"\x03\x18", "add ebx, dword ptr [eax]"),
    (b"\x01\xD8", "add eax, ebx"),
    (b"\x50", "push eax"),
    (b"\x5D", "pop ebp"),
    (b"\x6A\x10", "push 10h"),
    (b"\x68\x78\x56\x34\x12", "push 12345678h"),
    (b"\xB8\x78\x56\x34\x12", "mov eax, 12345678h"),
    (b"\x8D\x44\x24\x04", "lea eax, dword ptr [esp+4h]"),
    (b"\x3B\x45\x08", "cmp eax, dword ptr [ebp+8h]"),
    (b"\x25\xFF\x00\x00\x00", "and eax, 0FFh"),
    (b"\x81\xC1\x00\x10\x00\x00", "add ecx, 1000h"),
    (b"\x89\xC8", "mov eax, ecx"),
    (b"\x8B\x04\x8E", "mov eax, dword ptr [esi+ecx*4]"),
    (b"\x83\x7D\xFC\x00", "cmp dword ptr [ebp-4h], 0h"),
    (b"\xC7\x44\x24\x04\x00\x00\x00\x00", "mov dword ptr [esp+4h], 0h"),
    (b"\x40", "inc eax"),
    (b"\x4F", "dec edi"),
    (b"\xA1\x00\x30\x40\x00", "mov eax, dword ptr [403000h]"),
    (b"\x8B\x44\x8E\xF0", "mov eax, dword ptr [esi+ecx*4-10h]"),
]

PLAIN64 = [
    (b"\x48\x83\xEC\x28", "sub rsp, 28h"),
    (b"\x48\x83\xC4\xF8", "add rsp, 0FFFFFFF8h"),
    (b"\x48\x89\xC8", "mov rax, rcx"),
    (b"\x4D\x89\xC8", "mov r8, r9"),
    (b"\x45\x89\xC8", "mov r8d, r9d"),
    (b"\x48\x8B\x03", "mov rax, qword ptr [rbx]"),
    (b"\x49\x8B\x03", "mov rax, qword ptr [r11]"),
    (b"\x41\x57", "push r15"),
    (b"\x50", "push rax"),
    (b"\x48\xB8\x88\x77\x66\x55\x44\x33\x22\x11", "mov rax, 1122334455667788h"),
    (b"\x41\xBF\x01\x00\x00\x00", "mov r15d, 1h"),
    (b"\x31\xC0", "xor eax, eax"),
    (b"\x85\xC0", "test eax, eax"),
    (b"\x48\x01\x18", "add qword ptr [rax], rbx"),
    (b"\x48\x03\x18", "add rbx, qword ptr [rax]"),
    (b"\x43\x8B\x04\xC7", "mov eax, dword ptr [r15+r8*8]"),
    (b"\x4A\x8B\x04\x20", "mov rax, qword ptr [rax+r12]"),
    (b"\x41\x8B\x45\x00", "mov eax, dword ptr [r13-0h]"),
    (b"\x89\xC8", "mov eax, ecx"),
]

# Conditional jumps, indexed by the low four bits of the opcode: text and condition code.
CONDITIONS = [
    ("jo ", 1), ("jno ", -1), ("jc ", 2), ("jnc ", -2), ("je ", 3), ("jne ", -3), ("jna ", -4), ("ja ", 4),
    ("js ", 5), ("jns ", -5), ("jp ", 6), ("jnp ", -6), ("jl ", 7), ("jnl ", -7), ("jng ", -8), ("jg ", 8),
]


def hex_text(value):
    """A number as the engine writes it: upper-case, no leading zeros, a 0 before a letter, then h."""
    digits = "%X" % value
    if digits[0] in "ABCDEF":
        digits = "0" + digits
    return digits + "h"


def shown_address(address, wide):
    return "%016X" % address if wide else "%08X" % (address & 0xFFFFFFFF)


class Connector:
    """The bytes that end a piece and lead to the next one. kind: short, near, pair."""

    def __init__(self, kind, first_near=False, second_near=False, condition=0):
        self.kind = kind
        self.first_near = first_near
        self.second_near = second_near
        self.condition = condition  # low four bits of the first jump's opcode

    def size(self):
        if self.kind == "short":
            return 2
        if self.kind == "near":
            return 5
        return (6 if self.first_near else 2) + (6 if self.second_near else 2)

    def encode(self, at, target):
        """Bytes placed at address at that lead to target; None when a short form cannot reach it."""
        out = bytearray()

        def rel(size, end):
            displacement = target - end
            if size == 1:
                if not -128 <= displacement <= 127:
                    return None
                return struct.pack("<b", displacement)
            return struct.pack("<i", displacement)

        if self.kind in ("short", "near"):
            opcode, size = (b"\xEB", 1) if self.kind == "short" else (b"\xE9", 4)
            r = rel(size, at + 1 + size)
            return None if r is None else opcode + r
        first = (0x0F, 0x80 | self.condition) if self.first_near else (0x70 | self.condition,)
        second = (0x0F, 0x80 | (self.condition ^ 1)) if self.second_near else (0x70 | (self.condition ^ 1),)
        position = at
        for opcode, near in ((first, self.first_near), (second, self.second_near)):
            size = 4 if near else 1
            end = position + len(opcode) + size
            r = rel(size, end)
            if r is None:
                return None
            out += bytes(opcode) + r
            position = end
        return bytes(out)


class Image:
    """A minimal PE image: headers, one code section and one data section."""

    FILE_ALIGNMENT = 0x200
    SECTION_ALIGNMENT = 0x1000

    def __init__(self, wide, image_base):
        self.wide = wide
        self.image_base = image_base

    def build(self, code, entry_rva, data=b"\0" * 0x40):
        wide = self.wide
        text_rva, text_raw = 0x1000, 0x200
        text_size = align(len(code), self.FILE_ALIGNMENT)
        data_rva = text_rva + align(len(code), self.SECTION_ALIGNMENT)
        data_raw = text_raw + text_size
        data_size = align(len(data), self.FILE_ALIGNMENT)
        size_of_image = data_rva + align(len(data), self.SECTION_ALIGNMENT)

        e_lfanew = 0x80
        dos = bytearray(e_lfanew)
        dos[0:2] = b"MZ"
        struct.pack_into("<I", dos, 0x3C, e_lfanew)
        optional_size = 0xF0 if wide else 0xE0
        coff = struct.pack("<HHIIIHH", 0x8664 if wide else 0x14C, 2, 0, 0, 0, optional_size,
                           0x22 if wide else 0x102)
        optional = bytearray(optional_size)
        struct.pack_into("<HBBIIII", optional, 0, 0x20B if wide else 0x10B, 14, 0, text_size, data_size, 0,
                         entry_rva)
        struct.pack_into("<I", optional, 0x14, text_rva)  # BaseOfCode
        if wide:
            struct.pack_into("<Q", optional, 0x18, self.image_base)
        else:
            struct.pack_into("<II", optional, 0x18, data_rva, self.image_base)
        struct.pack_into("<II", optional, 0x20, self.SECTION_ALIGNMENT, self.FILE_ALIGNMENT)
        struct.pack_into("<HH", optional, 0x30, 6, 0)  # subsystem version
        struct.pack_into("<II", optional, 0x38, size_of_image, 0x200)
        struct.pack_into("<HH", optional, 0x44, 3, 0x8140 if wide else 0x8140)  # console subsystem
        if wide:
            struct.pack_into("<QQQQII", optional, 0x48, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
        else:
            struct.pack_into("<IIIIII", optional, 0x48, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)

        def section(name, rva, virtual_size, raw_size, raw, characteristics):
            return struct.pack("<8sIIIIIIHHI", name, virtual_size, rva, raw_size, raw, 0, 0, 0, 0,
                               characteristics)

        headers = bytes(dos) + b"PE\0\0" + coff + bytes(optional)
        headers += section(b".text", text_rva, len(code), text_size, text_raw, 0x60000020)
        headers += section(b".data", data_rva, len(data), data_size, data_raw, 0xC0000040)
        assert len(headers) <= text_raw
        body = headers.ljust(text_raw, b"\0") + code.ljust(text_size, b"\0") + data.ljust(data_size, b"\0")
        return body, text_rva


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def junk(rng, length):
    # Call and jump opcodes among the junk, so that a linear listing of these bytes goes astray.
    pool = [0xE8, 0xE9, 0xEB, 0xFF, 0x0F, 0x74, 0xC3, 0xCD, 0x8B, 0x00]
    return bytes(rng.choice(pool) if rng.random() < 0.5 else rng.randrange(256) for _ in range(length))


def obfuscated(name, wide, image_base, seed, instruction_count=230):
    """The program, its shuffled layout and the expected listing from its entry point."""
    rng = random.Random(seed)
    palette = PLAIN64 if wide else PLAIN32
    program = []
    for _ in range(instruction_count):
        if rng.random() < 0.06:
            # A call: listed, not followed, its target text depends on its address.
            program.append(("call", rng.randrange(-0x400, 0x400)))
        else:
            program.append(rng.choice(palette))

    pieces = []
    i = 0
    while i < len(program):
        n = rng.randint(1, 4)
        pieces.append(program[i:i + n])
        i += n

    kinds = ["short", "near", "pair"]
    connectors = []
    for _ in pieces:
        kind = rng.choice(kinds)
        if kind == "pair":
            connectors.append(Connector("pair", rng.random() < 0.5, rng.random() < 0.5, rng.randrange(16)))
        else:
            connectors.append(Connector(kind))
    junk_lengths = [rng.randint(1, 6) for _ in pieces]
    order = list(range(len(pieces)))
    rng.shuffle(order)
    # Some junk ahead of the first piece, too.
    lead = rng.randint(3, 9)

    text_rva = 0x1000
    base = image_base + text_rva

    def piece_size(k):
        size = 0
        for item in pieces[k]:
            size += 5 if item[0] == "call" else len(item[0])
        return size + connectors[k].size() + junk_lengths[k]

    # Lay out, then widen every short connector that cannot reach; repeat until all fit.
    while True:
        starts = {}
        at = base + lead
        for k in order:
            starts[k] = at
            at += piece_size(k)
        end_address = at
        widened = False
        for k in range(len(pieces)):
            c = connectors[k]
            at = starts[k] + piece_size(k) - c.size() - junk_lengths[k]
            target = starts[k + 1] if k + 1 < len(pieces) else end_address
            if c.encode(at, target) is None:
                if c.kind == "short":
                    c.kind = "near"
                elif not c.first_near:
                    c.first_near = True
                else:
                    c.second_near = True
                widened = True
        if not widened:
            break

    # The last piece leads past every piece, to a tail that keeps the walk busy to its end.
    tail = b"\x90" * 8 + b"\xC3"
    code = bytearray(junk(rng, lead))
    rows = []

    def emit_rows(k):
        at = starts[k]
        for item in pieces[k]:
            if item[0] == "call":
                target = (at + 5 + item[1]) & (0xFFFFFFFFFFFFFFFF if wide else 0xFFFFFFFF)
                rows.append((at, "call " + hex_text(target), BLACK, CYAN))
                at += 5
            else:
                rows.append((at, item[1], BLACK, WHITE))
                at += len(item[0])
        c = connectors[k]
        if c.kind == "pair":
            target = starts[k + 1] if k + 1 < len(pieces) else end_address
            text, condition = CONDITIONS[c.condition]
            rows.append((at, text + hex_text(target), CYAN if condition < 0 else RED, YELLOW))

    for k in order:
        at = starts[k]
        assert base + len(code) == at
        for item in pieces[k]:
            if item[0] == "call":
                code += b"\xE8" + struct.pack("<i", item[1])
                at += 5
            else:
                code += item[0]
                at += len(item[0])
        target = starts[k + 1] if k + 1 < len(pieces) else end_address
        code += connectors[k].encode(at, target)
        code += junk(rng, junk_lengths[k])
    assert base + len(code) == end_address
    code += tail
    for k in range(len(pieces)):
        emit_rows(k)
    at = end_address
    while len(rows) < LINE_COUNT:
        if at - end_address < 8:
            rows.append((at, "nop", BLACK, WHITE))
        else:
            raise SystemExit("%s: the program is too short for %d rows" % (name, LINE_COUNT))
        at += 1
    rows = rows[:LINE_COUNT]

    entry_rva = starts[0] - image_base
    image, _ = Image(wide, image_base).build(bytes(code), entry_rva)
    listing = ["%s\t%s\t%s\t%s" % (shown_address(a, wide), t, fg, bg) for a, t, fg, bg in rows]
    listing.append("status\t--> 200 lines disassembled !")
    return image, "\n".join(listing) + "\n", image_base + entry_rva


def symbols(wide):
    """An image with export and import tables, and code that refers to both: the entry "start" calls
    through an import slot and calls the export "helper", which reads another slot."""
    image_base = 0x140000000 if wide else 0x400000
    data_rva = 0x2000
    width = 8 if wide else 4
    table = bytearray(0x200)
    # Exports: "start" 1000, "helper" 1010, ordinal 3 unnamed at helper's ret, "Forwarded" to
    # OTHER.Target.
    strings = {}
    at = 0x50
    for text in (b"symbols.dll", b"start", b"helper", b"Forwarded", b"OTHER.Target"):
        strings[text] = data_rva + at
        table[at:at + len(text)] = text
        at += len(text) + 1
    struct.pack_into("<IIIIIII", table, 0x0C, strings[b"symbols.dll"], 1, 4, 3, data_rva + 0x28, data_rva + 0x38,
                     data_rva + 0x44)
    struct.pack_into("<IIII", table, 0x28, 0x1000, 0x1010, 0x1017 if wide else 0x1015, strings[b"OTHER.Target"])
    struct.pack_into("<III", table, 0x38, strings[b"Forwarded"], strings[b"helper"], strings[b"start"])
    struct.pack_into("<HHH", table, 0x44, 3, 1, 0)
    # Imports: KERNEL32.dll ExitProcess and ordinal 7, USER32.dll MessageBoxA.
    thunk = "<Q" if wide else "<I"
    by_ordinal = 1 << (width * 8 - 1)
    for descriptor, lookup, slots, name, entries in (
        (0x100, 0x140, 0x180, 0x1C0, (data_rva + 0x1E0, by_ordinal | 7)),
        (0x114, 0x160, 0x1A0, 0x1D0, (data_rva + 0x1F0,)),
    ):
        struct.pack_into("<IIIII", table, descriptor, data_rva + lookup, 0, 0, data_rva + name, data_rva + slots)
        for i, entry in enumerate(entries):
            struct.pack_into(thunk, table, lookup + i * width, entry)
            struct.pack_into(thunk, table, slots + i * width, entry)
    table[0x1C0:0x1CC] = b"KERNEL32.dll"
    table[0x1D0:0x1DA] = b"USER32.dll"
    struct.pack_into("<H", table, 0x1E0, 0x15)
    table[0x1E2:0x1ED] = b"ExitProcess"
    struct.pack_into("<H", table, 0x1F0, 0x20)
    table[0x1F2:0x1FD] = b"MessageBoxA"

    exit_slot = image_base + data_rva + 0x180
    ordinal_slot = exit_slot + width
    if wide:
        start = b"\xFF\x15" + struct.pack("<i", exit_slot - (image_base + 0x1006))
        helper = b"\x48\x8B\x05" + struct.pack("<i", ordinal_slot - (image_base + 0x1017))
    else:
        start = b"\xFF\x15" + struct.pack("<I", exit_slot)
        helper = b"\xA1" + struct.pack("<I", ordinal_slot)
    start += b"\xE8" + struct.pack("<i", 0x1010 - 0x100B) + b"\xEB\x00" + b"\xC3"
    code = start.ljust(0x10, b"\x90") + helper + b"\xC3"
    body, _ = Image(wide, image_base).build(code, 0x1000, bytes(table))
    image = bytearray(body)
    directories = 0x80 + 0x18 + (0x70 if wide else 0x60)
    struct.pack_into("<IIII", image, directories, data_rva, 0x100, data_rva + 0x100, 0x3C)
    return bytes(image)


def loop():
    """A PE32 image whose walk from the entry point runs into a loop it can never leave: after two
    rows, four rows come round again and again through a pair of opposite conditional jumps and a
    jump back, both followed (so hidden), with a junk byte between them."""
    code = (b"\x55"              # 401000 push ebp
            b"\x8B\xEC"          # 401001 mov ebp, esp
            b"\x31\xC0"          # 401003 xor eax, eax: the loop's first row
            b"\x40"              # 401005 inc eax
            b"\x85\xC0"          # 401006 test eax, eax
            b"\x74\x03"          # 401008 je 40100D
            b"\x75\x01"          # 40100A jne 40100D, the second of the pair
            b"\xE8"              # 40100C junk
            b"\xEB\xF4")         # 40100D jmp 401003
    body, _ = Image(False, 0x400000).build(code, 0x1000)
    return body


def fixtures():
    """name -> bytes for every file kept in the repository."""
    files = {}
    for name, wide, base, seed in (
        ("obfuscated32", False, 0x400000, 32),
        ("obfuscated64", True, 0x140000000, 64),
    ):
        image, listing, _ = obfuscated(name, wide, base, seed)
        files["tests/fixtures/%s.exe" % name] = image
        files["tests/fixtures/%s.listing" % name] = listing.encode()
    files["tests/fixtures/symbols32.exe"] = symbols(False)
    files["tests/fixtures/symbols64.exe"] = symbols(True)
    files["tests/fixtures/loop32.exe"] = loop()
    image, listing, _ = obfuscated("sample", False, 0x400000, 2024)
    files["samples/obfuscated_sample.exe"] = image
    files["tests/fixtures/obfuscated_sample.listing"] = listing.encode()
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", help="the source tree to write into")
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    args = parser.parse_args()
    stale = []
    for path, data in fixtures().items():
        full = os.path.join(args.root, path)
        if args.check:
            try:
                with open(full, "rb") as f:
                    if f.read() != data:
                        stale.append(path)
            except OSError:
                stale.append(path)
            continue
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    for path in stale:
        print("stale: " + path, file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
