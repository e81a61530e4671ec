"""A script as a user writes one, checked by `mypy --strict` against the package's stubs (test_types.py)."""

import json
from typing import Optional

import vudu


def first_call_target(data: bytes) -> Optional[int]:
    for ins in vudu.decode_all(data, address="0x401000", mode=32):
        if ins.branch_kind == vudu.BranchKind.CALL and ins.branch_target is not None:
            return ins.branch_target
    return None


def flags_before_jumps(data: bytes) -> list[str]:
    """What each conditional jump tests, and which instruction before it last wrote those flags."""
    lines: list[str] = []
    writer: Optional[vudu.Instruction] = None
    for ins in vudu.decode_all(data, mode=64, isa="modern"):
        if ins.category == vudu.Category.CONDITIONAL_JUMP and writer is not None:
            tested: vudu.Flag = ins.flags_tested
            lines.append(f"{ins.mnemonic} {ins.op_str} tests {tested!r}, set by {writer.text}")
        if vudu.Register.FLAGS in ins.regs_written:
            writer = ins
        for op in ins.operands + ins.implicit_operands:
            kind: vudu.OperandType = op.type
            access: vudu.Access = op.access
            if op.mem is not None and op.mem.base != vudu.Register.NONE:
                lines.append(f"{kind.name} {access!r} {op.mem.base.name}+{op.mem.index.name}*{op.mem.scale}"
                             f"{op.mem.disp:+x} {op.size} bits")
            elif op.imm is not None:
                lines.append(f"imm {op.imm:#x}")
    return lines


def describe(path: str) -> list[str]:
    try:
        image = vudu.Image(path)
    except vudu.ImageError as error:
        return [str(error)]
    lines = [f"{image.format} {image.machine_name} {len(image.sections)} sections"]
    lines += [s.name for s in image.sections if "execute" in s.flag_names]
    lines += [e.name or f"#{e.ordinal}" for e in image.exports if e.forwarder is None]
    lines += [f"{i.dll}!{i.name if i.name is not None else i.ordinal}" for i in image.imports]
    lines += [f"{s.name} {s.address:X}" for s in image.symbols]
    walk: vudu.Walk = image.walk(at=image.entry_point, count=20, isa="classic")
    for row in walk.rows:
        kind: vudu.BranchKind = row.branch_kind
        condition: vudu.Condition = row.branch_condition
        followed: list[int] = row.followed
        lines.append(f"{row.address:X} {row.bytes.hex()} {row.text} {kind.name} {condition.name} {followed} "
                     f"{row.label or ''} {row.ref or ''} {row.colours.text}/{row.colours.back}")
        written: list[vudu.Register] = row.regs_written
        lines.append(f"{row.isa_set.name} {[r.name for r in written]} {row.as_dict(detail=True)['detail']}")
    lines.append(f"{walk.status} {walk.end} {walk.start:X} {len(walk)}")
    stream: vudu.WalkIterator = image.iter_walk(count=10**9)
    rows = sum(1 for _ in stream)
    lines.append(f"{rows} {stream.end} {stream.status}")
    lines.append(json.dumps(walk.as_dict(rows=False)))
    return lines


if __name__ == "__main__":
    print(first_call_target(bytes.fromhex("E800000000")))
    print("\n".join(flags_before_jumps(bytes.fromhex("4839C8740048FF44CB10"))))
    ins = vudu.decode(b"\x90", mode=64)
    assert ins is not None and ins.result != vudu.Result.NOT_DECODED
    print("\n".join(describe(vudu.__file__)))
