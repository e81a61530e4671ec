"""A script as a user writes one, checked by `mypy --strict` against the package's stubs (test_types.py)."""

import json
from typing import Optional

import vudu


def first_call_target(data: bytes) -> Optional[int]:
    for ins in vudu.decode_all(data, address="0x401000", mode=32):
        if ins.branch_kind == vudu.BranchKind.CALL and ins.branch_target is not None:
            return ins.branch_target
    return None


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
    lines.append(f"{walk.status} {walk.end} {walk.start:X} {len(walk)}")
    stream: vudu.WalkIterator = image.iter_walk(count=10**9)
    rows = sum(1 for _ in stream)
    lines.append(f"{rows} {stream.end} {stream.status}")
    lines.append(json.dumps(walk.as_dict(rows=False)))
    return lines


if __name__ == "__main__":
    print(first_call_target(bytes.fromhex("E800000000")))
    ins = vudu.decode(b"\x90", mode=64)
    assert ins is not None and ins.result != vudu.Result.NOT_DECODED
    print("\n".join(describe(vudu.__file__)))
