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
# Functions with a known control flow, for the whole-image analysis: if/else, loops, a switch
# through a jump table, calls. Each real block's instructions are cut into pieces laid out in
# shuffled order among all functions' pieces, joined by junk jumps, pairs of opposite conditional
# jumps, instructions that overlap a jump, and, in the opaque variant, opaque predicates (stc + jc,
# xor r, r + jz, mov r, imm + test r, r + jnz, or r, -1 + js, clc + jc over nothing, push imm32 +
# ret, call $+5 + add [esp], n + ret, call $+5 + pop). The known graph is written beside the image
# as the analysis must find it: which rows each block lists, which jumps it hides, and where each
# block leads.

# The program: function name -> blocks, each (name, instructions, end). An instruction is a palette
# index or ("call", function); an end is ("ret",), ("goto", block), ("cond", condition, taken,
# fall-through), ("switch", cases..., default).
CFG_PROGRAM = {
    "main": [
        ("entry", [0, 1, 2, ("call", "straight"), 3, 4], ("cond", 4, "then", "else")),
        ("then", [5, 6, ("call", "loop")], ("goto", "head")),
        ("else", [7, 8, 9], ("goto", "head")),
        ("head", [10, 11, 12], ("cond", 5, "head", "pick")),
        ("pick", [13, ("call", "branch")], ("switch", ["case0", "case1", "case2", "case1"], "other")),
        ("case0", [14, 15], ("goto", "tail")),
        ("case1", [16], ("goto", "tail")),
        ("case2", [17, 1], ("ret",)),
        ("other", [2], ("goto", "tail")),
        ("tail", [3, 4], ("ret",)),
    ],
    "straight": [("entry", [0, 1, 2, 3, 4, 5], ("ret",))],
    "loop": [
        ("entry", [6, 7], ("goto", "body")),
        ("body", [8, 9], ("cond", 7, "body", "done")),
        ("done", [10], ("ret",)),
    ],
    "branch": [
        ("entry", [11, 12], ("cond", 3, "then", "join")),
        ("then", [13, 14], ("goto", "join")),
        ("join", [15], ("ret",)),
    ],
}

# Palettes without ecx (the opaque predicates' register) and without the instructions that fix
# flags (xor eax, eax; test eax, eax), so that only the opaque predicates fold.
CFG_PLAIN32 = [item for item in PLAIN32 if "cx" not in item[1] and item[1] not in ("xor eax, eax", "test eax, eax")]
CFG_PLAIN64 = [item for item in PLAIN64 if "cx" not in item[1] and item[1] not in ("xor eax, eax", "test eax, eax")]

# The glue the opaque variant adds to the junk jumps, and the kinds of the junk-only variant.
JUNK_GLUE = ["short", "near", "pair"]
OPAQUE_GLUE = ["stc", "clc", "xor", "or", "test", "never", "push", "calladd"]


class CfgLayout:
    """Pieces of every function laid out in one code section, and the known graph."""

    def __init__(self, wide, seed, opaque):
        self.wide = wide
        self.rng = random.Random(seed)
        self.opaque = opaque
        self.palette = CFG_PLAIN64 if wide else CFG_PLAIN32
        self.image_base = 0x140000000 if wide else 0x400000

    def glue(self):
        kinds = JUNK_GLUE + (OPAQUE_GLUE if self.opaque else [])
        kind = self.rng.choice(kinds)
        if kind == "push" and self.wide:
            kind = "near"  # push imm32 cannot hold a 64-bit image's address
        return {"kind": kind, "cond": self.rng.randrange(16), "near1": self.rng.random() < 0.5,
                "near2": self.rng.random() < 0.5}

    def build(self):
        rng = self.rng
        pieces = []  # each: function, block, first piece of the block?, items, end
        for fname, blocks in CFG_PROGRAM.items():
            for bname, items, end in blocks:
                elements = []
                for item in items:
                    if isinstance(item, tuple):
                        elements.append(("call", item[1]))
                    else:
                        elements.append(("plain",) + self.palette[item % len(self.palette)])
                # Instructions that overlap a jump, and (opaque) call $+5 + pop, never first.
                if rng.random() < 0.6:
                    elements.insert(rng.randint(1, len(elements)), ("overlap",))
                if self.opaque and rng.random() < 0.5:
                    elements.insert(rng.randint(1, len(elements)), ("callpop",))
                chunks = []
                i = 0
                while i < len(elements):
                    n = rng.randint(1, 3)
                    chunks.append(elements[i:i + n])
                    i += n
                for k, chunk in enumerate(chunks):
                    last = k == len(chunks) - 1
                    piece = {"f": fname, "b": bname, "first": k == 0, "items": chunk,
                             "next": None if last else len(pieces) + 1, "junk": rng.randint(1, 6)}
                    piece["end"] = ("block_end", end) if last else ("glue", self.glue())
                    pieces.append(piece)
        order = list(range(len(pieces)))
        rng.shuffle(order)
        self.pieces, self.order = pieces, order
        lead = rng.randint(3, 9)
        text_rva = 0x1000
        base = self.image_base + text_rva
        # Lay out, widening short jumps that cannot reach, until every piece keeps its place.
        for _ in range(20):
            starts, at = {}, base + lead
            for k in order:
                starts[k] = at
                at += self.piece_size(pieces[k])
            self.starts, self.end_address = starts, at
            if self.widen():
                continue
            break
        code_size = self.end_address - base
        data_rva = text_rva + align(code_size, 0x1000)
        self.table = self.image_base + data_rva
        code = bytearray(junk(rng, lead))
        self.known = {}  # function -> block -> {"rows", "hidden", "folded"}
        self.code_spans = []
        for k in order:
            assert base + len(code) == starts[k]
            code += self.encode(k)
        # The rows of each block in its own order: its pieces in program order.
        for p in pieces:
            block = self.known.setdefault(p["f"], {}).setdefault(p["b"], {"rows": [], "hidden": [], "folded": []})
            for key in ("rows", "hidden", "folded"):
                block[key] += p["rec"][key]
            if "dispatch" in p:
                self.known[p["f"]]["dispatch:" + p["b"]] = p["dispatch"]
        data = self.table_bytes()
        entry_rva = self.block_start("main", "entry") - self.image_base
        image, _ = Image(self.wide, self.image_base).build(bytes(code), entry_rva, data)
        return image, self.expected()

    def block_start(self, f, b):
        for k, p in enumerate(self.pieces):
            if p["f"] == f and p["b"] == b and p["first"]:
                return self.starts[k]
        raise KeyError((f, b))

    def function_start(self, f):
        return self.block_start(f, CFG_PROGRAM[f][0][0])

    def element_size(self, e):
        return {"plain": len(e[1]) if e[0] == "plain" else 0, "call": 5, "overlap": 3, "callpop": 6}[e[0]] \
            if e[0] != "plain" else len(e[1])

    def glue_size(self, g):
        kind = g["kind"]
        if kind == "short":
            return 2
        if kind == "near":
            return 5
        if kind == "pair":
            return (6 if g["near1"] else 2) + (6 if g["near2"] else 2)
        return {"stc": 7, "clc": 7, "xor": 8, "or": 9, "test": 13, "never": 8, "push": 6,
                "calladd": 13 if self.wide else 12}[kind]

    def end_size(self, end):
        kind = end[0]
        if kind == "ret":
            return 1
        if kind == "goto":
            return None  # glue, sized by its kind
        if kind == "cond":
            return 6 + 5
        if kind == "switch":
            # cmp eax, n; ja default; jmp to the dispatch; then the dispatch itself
            dispatch = (7 + 4 + 3 + 2) if self.wide else 7
            return 3 + 6 + 2 + dispatch
        raise ValueError(kind)

    def piece_size(self, p):
        size = sum(self.element_size(e) for e in p["items"])
        kind, what = p["end"]
        if kind == "glue":
            size += self.glue_size(what)
        else:
            fixed = self.end_size(what)
            if fixed is None:
                p.setdefault("goto_glue", self.glue())
                size += self.glue_size(p["goto_glue"])
            else:
                size += fixed
        return size + p["junk"]

    def glue_target(self, k):
        p = self.pieces[k]
        kind, what = p["end"]
        if kind == "glue":
            return self.starts[p["next"]]
        return self.block_start(p["f"], what[1])

    def widen(self):
        widened = False
        for k, p in enumerate(self.pieces):
            kind, what = p["end"]
            g = what if kind == "glue" else p.get("goto_glue") if what[0] == "goto" else None
            if g is None:
                continue
            at = self.starts[k] + sum(self.element_size(e) for e in p["items"])
            target = self.glue_target(k)
            if g["kind"] == "short" and not -128 <= target - (at + 2) <= 127:
                g["kind"] = "near"
                widened = True
            elif g["kind"] == "pair":
                first = 6 if g["near1"] else 2
                if not g["near1"] and not -128 <= target - (at + 2) <= 127:
                    g["near1"] = True
                    widened = True
                elif not g["near2"] and not -128 <= target - (at + first + 2) <= 127:
                    g["near2"] = True
                    widened = True
        return widened

    @staticmethod
    def record(p):
        return p.setdefault("rec", {"rows": [], "hidden": [], "folded": []})

    def encode(self, k):
        p = self.pieces[k]
        rec = self.record(p)
        out = bytearray()
        at = self.starts[k]
        for e in p["items"]:
            if e[0] == "plain":
                rec["rows"].append(at)
                b = e[1]
            elif e[0] == "call":
                rec["rows"].append(at)
                b = b"\xE8" + struct.pack("<i", self.function_start(e[1]) - (at + 5))
            elif e[0] == "overlap":
                # jmp $+1 into its own displacement byte: FF C0 is inc eax.
                rec["hidden"].append(at)
                rec["rows"].append(at + 1)
                b = b"\xEB\xFF\xC0"
            else:  # callpop
                rec["rows"] += [at, at + 5]
                rec["folded"].append(at)
                b = b"\xE8\x00\x00\x00\x00\x59"
            out += b
            at += len(b)
        kind, what = p["end"]
        if kind == "glue":
            out += self.encode_glue(what, at, self.starts[p["next"]], rec)
        elif what[0] == "goto":
            out += self.encode_glue(p["goto_glue"], at, self.block_start(p["f"], what[1]), rec)
        elif what[0] == "ret":
            rec["rows"].append(at)
            out += b"\xC3"
        elif what[0] == "cond":
            taken = self.block_start(p["f"], what[2])
            fall = self.block_start(p["f"], what[3])
            rec["rows"].append(at)
            out += bytes((0x0F, 0x80 | what[1])) + struct.pack("<i", taken - (at + 6))
            rec["hidden"].append(at + 6)
            out += b"\xE9" + struct.pack("<i", fall - (at + 11))
        else:  # switch
            cases, default = what[1], what[2]
            rec["rows"] += [at, at + 3]
            out += b"\x83\xF8" + bytes((len(cases) - 1,))
            out += b"\x0F\x87" + struct.pack("<i", self.block_start(p["f"], default) - (at + 9))
            rec["hidden"].append(at + 9)
            out += b"\xEB\x00"  # to the dispatch right behind
            at += 11
            dispatch = p.setdefault("dispatch", {"rows": [], "hidden": [], "folded": []})
            dispatch["start"] = at
            if self.wide:
                dispatch["rows"] += [at, at + 7, at + 11, at + 14]
                out += b"\x48\x8D\x15" + struct.pack("<i", self.table - (at + 7))
                out += b"\x48\x63\x04\x82" + b"\x48\x01\xD0" + b"\xFF\xE0"
            else:
                dispatch["rows"].append(at)
                out += b"\xFF\x24\x85" + struct.pack("<I", self.table)
            self.switch = (p["f"], cases)
        out += junk(self.rng, p["junk"])
        return bytes(out)

    def encode_glue(self, g, at, target, rec):
        kind = g["kind"]

        def rel32(end):
            return struct.pack("<i", target - end)

        if kind in ("short", "near"):
            rec["hidden"].append(at)
            if kind == "short":
                return b"\xEB" + struct.pack("<b", target - (at + 2))
            return b"\xE9" + rel32(at + 5)
        if kind == "pair":
            c = g["cond"]
            out = bytearray()
            rec["rows"].append(at)
            position = at
            for near, condition in ((g["near1"], c), (g["near2"], c ^ 1)):
                if position != at:
                    rec["hidden"].append(position)
                if near:
                    out += bytes((0x0F, 0x80 | condition)) + rel32(position + 6)
                    position += 6
                else:
                    out += bytes((0x70 | condition,)) + struct.pack("<b", target - (position + 2))
                    position += 2
            return bytes(out)
        # Opaque predicates: the setting instructions are rows, the branch they fix is hidden and
        # folded.
        setups = {"stc": (b"\xF9", 0x82), "clc": (b"\xF8", 0x83), "xor": (b"\x31\xC9", 0x84),
                  "or": (b"\x83\xC9\xFF", 0x88), "test": (b"\xB9\x05\x00\x00\x00\x85\xC9", 0x85)}
        if kind in setups:
            setup, opcode = setups[kind]
            rec["rows"].append(at)
            if kind == "test":
                rec["rows"].append(at + 5)
            branch = at + len(setup)
            rec["hidden"].append(branch)
            rec["folded"].append(branch)
            return setup + bytes((0x0F, opcode)) + rel32(branch + 6)
        if kind == "never":
            # clc; jc into junk (never taken); jmp to the next piece
            rec["rows"].append(at)
            rec["hidden"] += [at + 1, at + 3]
            rec["folded"].append(at + 1)
            return b"\xF8\x72\x07" + b"\xE9" + rel32(at + 8)
        if kind == "push":
            rec["rows"].append(at)
            rec["hidden"].append(at + 5)
            rec["folded"].append(at + 5)
            return b"\x68" + struct.pack("<I", target) + b"\xC3"
        # calladd: call $+5; add [esp], target - (at + 5); ret
        rec["rows"] += [at, at + 5]
        add = (b"\x48" if self.wide else b"") + b"\x81\x04\x24" + struct.pack("<i", target - (at + 5))
        rec["hidden"].append(at + 5 + len(add))
        rec["folded"].append(at + 5 + len(add))
        return b"\xE8\x00\x00\x00\x00" + add + b"\xC3"

    def table_bytes(self):
        f, cases = self.switch
        out = bytearray()
        for case in cases:
            target = self.block_start(f, case)
            out += struct.pack("<i", target - self.table) if self.wide else struct.pack("<I", target)
        return bytes(out).ljust(0x40, b"\0")

    def goto_kind(self, p):
        g = p["goto_glue"]
        if g["kind"] in ("short", "near", "pair", "never"):
            return "jump"
        return "folded"

    def expected(self):
        """The known graph, one line per block:
        function ADDRESS
        block ADDRESS rows A,B,... hidden A,... folded A,... successors ADDRESS:KIND,...
        """
        mode = 16 if self.wide else 8
        fmt = "%%0%dX" % mode
        lines = []
        for fname, blocks in CFG_PROGRAM.items():
            lines.append("function " + fmt % self.function_start(fname))
            names = [b for b, _, _ in blocks]
            for bname, _, end in blocks:
                rec = self.known[fname][bname]
                last = max(k for k, p in enumerate(self.pieces) if p["f"] == fname and p["b"] == bname
                           and p["end"][0] == "block_end")
                successors = []
                if end[0] == "cond":
                    successors = [(self.block_start(fname, end[2]), "taken"),
                                  (self.block_start(fname, end[3]), "not_taken")]
                elif end[0] == "goto":
                    successors = [(self.block_start(fname, end[1]), self.goto_kind(self.pieces[last]))]
                elif end[0] == "switch":
                    dispatch = self.known[fname]["dispatch:" + bname]
                    successors = [(self.block_start(fname, end[2]), "taken"), (dispatch["start"], "not_taken")]
                lines.append(self.block_line(self.block_start(fname, bname), rec, successors, fmt))
                if end[0] == "switch":
                    seen = []
                    for case in end[1]:
                        if case not in seen:
                            seen.append(case)
                    lines.append(self.block_line(dispatch["start"], dispatch,
                                                 [(self.block_start(fname, c), "jump") for c in seen], fmt))
            assert names
        return "\n".join(lines) + "\n"

    @staticmethod
    def block_line(start, rec, successors, fmt):
        def joined(values):
            return ",".join(fmt % v for v in values) or "-"
        return "block %s rows %s hidden %s folded %s successors %s" % (
            fmt % start, joined(rec["rows"]), joined(rec["hidden"]), joined(rec["folded"]),
            ",".join("%s:%s" % (fmt % a, k) for a, k in successors) or "-")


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
    for name, wide, opaque, seed in (("cfg32", False, False, 320), ("cfg64", True, False, 640),
                                     ("cfg32_opaque", False, True, 321), ("cfg64_opaque", True, True, 641)):
        image, known = CfgLayout(wide, seed, opaque).build()
        files["tests/fixtures/%s.exe" % name] = image
        files["tests/fixtures/%s.cfg" % name] = known.encode()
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
