"""The instruction detail in Python: the typed attributes against `vudu decode/walk --json --detail`,
what they say about instructions chosen for it, and the enumerations (named from the engine, reprs, stubs)."""

import ast
import enum
import os
import re

import pytest

import vudu
from conftest import FIXTURES, cli_json_lines, cli_walk_objects

R, F, A, T = vudu.Register, vudu.Flag, vudu.Access, vudu.OperandType

# Memory forms, flags, implicit operands, prefixes, EVEX, x87, far pointers, undefined bytes and 16-bit
# addresses; the last two runs at address 0, where targets and RIP-relative addresses count from 0.
DETAIL_CASES = [
    (64, 0x140001000, "48 8B 44 CB 10 48 01 D8 3B C1 F9 FC 0F A2 50 C3 F3 A4 F0 48 0F B1 4B 08 0F 0B"),
    (64, 0x140001000, "62 F1 7C 4F 58 C1 62 F1 7C 58 58 41 01 62 F1 7C 9F 58 C1 C5 FE 6F 06 65 48 8B 04 25 30 00 00 00"),
    (32, 0x401000, "0F 04 90 9A 01 02 03 04 05 06 D9 C0 DE F9 67 8B 07 66 E8 00 00 0F 0B F3 0F 04 C3"),
    (64, 0, "48 8B 05 10 00 00 00 E8 00 00 00 00 EB FE 06"),
    (32, 0, "E8 00 00 00 00 A1 10 00 00 00 E3 FE"),
]


def typed(ins):
    """The detail object of the JSON, rebuilt from the typed attributes alone."""
    def name(member):
        return member.name.lower().replace("amd3dnow", "3dnow")

    def access(value):
        return {1: "r", 2: "w", 3: "rw", 4: "cr", 8: "cw", 9: "rcw", 12: "crcw"}.get(int(value), "-")

    def reg(r):
        return None if r == R.NONE else name(r)

    def operand(op):
        out = {"type": name(op.type), "size": op.size, "access": access(op.access)}
        if op.type == T.REG:
            out["reg"] = reg(op.reg)
        elif op.type == T.MEM:
            m = op.mem
            out["mem"] = {"segment": reg(m.segment), "base": reg(m.base), "index": reg(m.index), "scale": m.scale,
                          "disp": m.disp, "disp_size": m.disp_size, "address_size": m.address_size,
                          "rip_relative": m.rip_relative}
            if m.absolute is not None:
                out["mem"]["absolute"] = hex(m.absolute)
            if m.broadcast:
                out["mem"]["broadcast"] = m.broadcast
        elif op.type == T.IMM:
            out.update(imm=op.imm, imm_encoded=op.imm_encoded, imm_size=op.imm_size)
        elif op.type == T.REL:
            out.update(target=hex(op.imm), imm_encoded=op.imm_encoded, imm_size=op.imm_size)
        elif op.type == T.FAR:
            out.update(selector=op.selector, offset=hex(op.imm))
        assert op.as_dict() == out
        return out

    def flags(value):
        return [name(f) for f in F if f & value]

    out = {"kind": name(ins.detail_kind), "mnemonic": ins.mnemonic, "mnemonic_id": ins.mnemonic_id}
    if ins.detail_kind != vudu.DetailKind.INSTRUCTION:
        assert ins.operands == [] and ins.implicit_operands == [] and ins.regs_read == []
        return out
    # The engine names no category or extension 0: the JSON's "" is NONE.
    sets = {key: name(value).replace("sse4_", "sse4.") if value else ""
            for key, value in (("category", ins.category), ("isa_set", ins.isa_set))}
    out.update(encoding=name(ins.encoding), **sets, prefixes=[name(p) for p in vudu.Prefix if p & ins.prefixes],
               operand_size=ins.operand_size, address_size=ins.address_size,
               operands=[operand(op) for op in ins.operands], implicit=[operand(op) for op in ins.implicit_operands],
               regs_read=[name(r) for r in ins.regs_read], regs_written=[name(r) for r in ins.regs_written],
               flags_tested=flags(ins.flags_tested), flags_modified=flags(ins.flags_modified),
               flags_set=flags(ins.flags_set), flags_cleared=flags(ins.flags_cleared),
               flags_undefined=flags(ins.flags_undefined))
    if ins.encoding == vudu.Encoding.EVEX:
        out["evex"] = {"mask": reg(ins.mask), "zeroing": ins.zeroing, "rounding": int(ins.rounding)}
    return out


@pytest.mark.parametrize("isa", ["modern", "classic"])
@pytest.mark.parametrize("mode,address,hex_bytes", DETAIL_CASES)
def test_the_detail_is_vudu_decode_detail_in_python_values(mode, address, hex_bytes, isa):
    expected, _ = cli_json_lines("decode", "--detail", "--mode", str(mode), "--va", f"{address:X}", "--isa", isa,
                                 stdin=hex_bytes)
    instructions = list(vudu.decode_all(bytes.fromhex(hex_bytes), address=address, mode=mode, isa=isa))
    assert [ins.as_dict(detail=True) for ins in instructions] == expected
    assert [typed(ins) for ins in instructions] == [obj["detail"] for obj in expected]
    # Without detail=True the object stays the one `vudu decode --json` prints.
    assert all("detail" not in ins.as_dict() for ins in instructions)


def first(hex_bytes, mode=64, isa="modern", address=None):
    return vudu.decode(bytes.fromhex(hex_bytes), address=address, mode=mode, isa=isa)


@pytest.mark.parametrize("isa", ["modern", "classic"])
def test_what_instructions_touch(isa):
    # mov rax, [rbx+rcx*8+10h]: a memory operand's parts, and its address registers among those read.
    ins = first("48 8B 44 CB 10", isa=isa)
    dst, src = ins.operands
    assert (dst.type, dst.reg, dst.access, dst.size, dst.mem) == (T.REG, R.RAX, A.WRITE, 64, None)
    m = src.mem
    assert (src.type, src.access, m.segment, m.base, m.index, m.scale, m.disp, m.disp_size) == (
        T.MEM, A.READ, R.DS, R.RBX, R.RCX, 8, 0x10, 1)
    assert (ins.regs_read, ins.regs_written, ins.mnemonic, ins.op_str) == (
        [R.RCX, R.RBX], [R.RAX], "mov", "rax, qword ptr [rbx+rcx*8+10h]")
    # Flags: add and cmp modify the six status flags, stc sets CF, cld clears DF, jz tests ZF.
    status = F.CF | F.PF | F.AF | F.ZF | F.SF | F.OF
    for hex_bytes, tested, modified, set_, cleared in [
            ("48 01 D8", 0, status, 0, 0), ("3B C1", 0, status, 0, 0), ("F9", 0, 0, F.CF, 0),
            ("FC", 0, 0, 0, F.DF), ("74 00", F.ZF, 0, 0, 0)]:
        ins = first(hex_bytes, isa=isa)
        assert (ins.flags_tested, ins.flags_modified, ins.flags_set, ins.flags_cleared) == (
            tested, modified, set_, cleared), hex_bytes
        assert (R.FLAGS in ins.regs_written) == bool(modified or set_ or cleared), hex_bytes
    # Implicit operands: push and ret on the stack pointer and the stack, cpuid on eax to edx.
    push = first("50", isa=isa)
    assert [(op.type, op.reg, op.access) for op in push.operands] == [(T.REG, R.RAX, A.READ)]
    assert [(op.type, op.access) for op in push.implicit_operands] == [(T.REG, A.READ_WRITE), (T.MEM, A.WRITE)]
    assert push.implicit_operands[1].mem.base == R.RSP and push.implicit_operands[1].mem.segment == R.SS
    assert (push.regs_read, push.regs_written) == ([R.RAX, R.RSP], [R.RSP])
    ret = first("C3", isa=isa)
    assert (ret.operands, ret.regs_written, ret.category) == ([], [R.RSP, R.RIP], vudu.Category.RETURN)
    cpuid = first("0F A2", mode=32, isa=isa)
    assert (cpuid.operands, cpuid.regs_read) == ([], [R.EAX, R.ECX])
    assert cpuid.regs_written == [R.EAX, R.ECX, R.EDX, R.EBX] and cpuid.category == vudu.Category.SYSTEM
    # A prefix and an op_str after it; a memory operand whose access is conditional.
    xchg = first("F0 48 0F B1 4B 08", isa=isa)
    assert (xchg.mnemonic, xchg.op_str, xchg.prefixes & vudu.Prefix.LOCK) == (
        "cmpxchg", "qword ptr [rbx+8h], rcx", vudu.Prefix.LOCK)
    assert xchg.operands[0].access == A.READ | A.CONDITIONAL_WRITE


def test_evex_far_pointers_sizes_and_undefined_bytes():
    # vaddps zmm0{k7}{z}, zmm0, zmm1 and a broadcast: the mask, zeroing, the vector length.
    ins = first("62 F1 7C CF 58 C1")
    assert (ins.encoding, ins.isa_set, ins.mask, ins.zeroing, ins.vector_size) == (
        vudu.Encoding.EVEX, vudu.IsaSet.AVX512, R.K7, True, 512)
    assert first("62 F1 7C 58 58 41 01").operands[2].mem.broadcast == 16
    assert first("62 F1 7C 18 58 C1").rounding == vudu.Rounding.RN_SAE
    far = first("9A 01 02 03 04 05 06", mode=32)
    assert (far.operands[0].type, far.operands[0].selector, far.operands[0].imm, far.op_str) == (
        T.FAR, 0x0605, 0x04030201, "605h:4030201h")
    # A 16-bit address and operand size; a segment override that takes effect.
    ins = first("67 66 8B 07", mode=32)
    assert (ins.address_size, ins.operand_size, ins.operands[1].mem.base) == (16, 16, R.BX)
    assert first("65 48 8B 04 25 30 00 00 00").segment == R.GS
    # A RIP-relative operand's address and a branch's target, at the instruction's own address.
    ins = first("48 8B 05 10 00 00 00", address=0x140001000)
    assert (ins.operands[1].mem.rip_relative, ins.operands[1].mem.absolute) == (True, 0x140001017)
    assert first("E8 00 00 00 00", address=0x1000).operands[0].imm == 0x1005
    # Bytes that are no instruction have no detail but their kind, in each instruction set.
    for hex_bytes, mode, isa, kind in [("0F 04 90", 32, "modern", vudu.DetailKind.UNDEFINED),
                                       ("0F 04 90", 32, "classic", vudu.DetailKind.UNDEFINED),
                                       ("06 90", 64, "classic", vudu.DetailKind.INVALID_IN_64)]:
        ins = first(hex_bytes, mode=mode, isa=isa)
        assert (ins.detail_kind, ins.mnemonic, ins.op_str, ins.operands, ins.regs_written) == (kind, "", "", [], [])


def test_walk_rows_have_the_detail_of_vudu_walk_detail():
    for path in FIXTURES[:2]:
        image = vudu.Image(path)
        for isa in ("modern", "classic"):
            rows, _ = cli_json_lines("walk", path, "--isa", isa, "--detail")
            rows = rows[:-1]
            assert [row.as_dict(detail=True) for row in image.walk(isa=isa).rows] == rows, (path, isa)
            streamed = [row.as_dict(detail=True) for row in image.iter_walk(count=len(rows), isa=isa)]
            assert streamed == rows, (path, isa)
            # A row's detail is that of its bytes decoded at its address.
            row = image.walk(count=1, isa=isa).rows[0]
            ins = vudu.decode(row.bytes, address=row.address, mode=image.mode, isa=isa)
            assert typed(row) == typed(ins) and row.op_str == ins.op_str
    assert cli_walk_objects(FIXTURES[0])[0] == [r.as_dict() for r in vudu.Image(FIXTURES[0]).walk().rows]


def test_enumerations_read_well():
    assert repr(R.RAX) == "<Register.RAX: 1>" and R(164 + 31) is R.XMM31 and R["SSP"] is R.SSP
    assert repr(A.READ | A.CONDITIONAL_WRITE) == "<Access.READ|CONDITIONAL_WRITE: 9>"
    assert repr(A(3)) == "<Access.READ_WRITE: 3>"
    assert (repr(F.CF | F.ZF), repr(first("90").flags_modified)) == ("<Flag.CF|ZF: 65>", "<Flag: 0>")
    assert (vudu.IsaSet.SSE4_1.name, vudu.Encoding.AMD3DNOW.value, vudu.Category.CONDITIONAL_JUMP.name) == (
        "SSE4_1", 1, "CONDITIONAL_JUMP")
    for cls in (R, T, A, F, vudu.Prefix, vudu.Category, vudu.IsaSet, vudu.Encoding, vudu.DetailKind,
                vudu.Rounding):
        assert cls.__module__ == "vudu" and len(cls.__doc__) > 40, cls
    ins = first("48 8B 44 CB 10")
    assert repr(ins.operands[1]) == "<Operand r [ds:rbx+rcx*8+0x10] (64)>"
    assert repr(ins.operands[1].mem) == "<Memory [ds:rbx+rcx*8+0x10]>"


def stub_enums():
    """The enumerations the stubs declare: {name: (base, [(member, value), ...])}."""
    with open(os.path.join(os.path.dirname(vudu.__file__), "_vudu.pyi")) as f:
        tree = ast.parse(f.read())
    out = {}
    for node in tree.body:
        bases = [b.id for b in node.bases if isinstance(b, ast.Name)] if isinstance(node, ast.ClassDef) else []
        if bases and bases[0] in ("IntEnum", "IntFlag"):
            members = [(s.targets[0].id, ast.literal_eval(s.value)) for s in node.body if isinstance(s, ast.Assign)]
            out[node.name] = (bases[0], members)
    return out


def test_the_stubs_declare_the_enumerations_the_module_makes():
    made = {name: ("IntFlag" if issubclass(cls, enum.IntFlag) else "IntEnum",
                   [(member, m.value) for member, m in cls.__members__.items()])
            for name in vudu.__all__ for cls in [getattr(vudu, name)] if isinstance(cls, type) and
            issubclass(cls, enum.Enum)}
    declared = stub_enums()
    for name in made:
        base, members = made[name]
        block = "\n".join(f"    {member} = {value}" for member, value in members)
        assert declared.get(name) == made[name], f"_vudu.pyi: class {name}({base}) should list:\n{block}"
    assert set(declared) == set(made)
    assert not [m for _, members in made.values() for m, _ in members if not re.fullmatch(r"[A-Z][A-Z0-9_]*", m)]
