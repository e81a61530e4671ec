"""The vudu x86 / x86-64 decoder, and the flow-following walk of PE32 and PE32+ files.

    ins = vudu.decode(b"\\xE8\\x00\\x00\\x00\\x00", address=0x401000, mode=32)
    ins.text, ins.length, ins.branch_kind, ins.branch_target   # 'call 401005h', 5, BranchKind.CALL, 0x401005
    for ins in vudu.decode_all(data, address=0x140001000, mode=64): ...
    vudu.decode(b"\\xC3", isa="classic")   # the viewer's texts; "modern" (today's) is the default
    img = vudu.Image("file.exe")           # or vudu.Image(data=b"..."); bad files raise vudu.ImageError
    walk = img.walk(at=None, count=200)    # at=None: the entry point; at=0x401000 or at="0x401000"
    walk.status, walk.end, walk.rows       # rows are Row objects; row.as_dict() is `vudu walk --json`'s
    for row in img.iter_walk(count=10**9): ...   # any number of rows, in constant memory
    img.functions()                        # every function recursive traversal finds
    g = img.cfg(at=None, name=None, fold=False)   # a function's graph: g.blocks, g.edges, g.folded
    g.to_dot(); g.render("f.svg"); g.to_networkx()
    img.xrefs_to(address)                  # every instruction that refers to an address

Every instruction and row has its detail, decoded when first asked for, named as in Capstone and iced:
    ins.mnemonic, ins.op_str, ins.operands        # Operand: .type .size .access .reg .mem .imm
    ins.operands[1].mem.base, .index, .scale, .disp
    ins.regs_read, ins.regs_written               # lists of Register, implicit operands included
    ins.flags_tested, ins.flags_modified, ins.flags_set, ins.flags_cleared, ins.flags_undefined   # Flag
    ins.category, ins.isa_set, ins.encoding, ins.implicit_operands, ins.prefixes
    ins.as_dict(detail=True)                      # `vudu decode --json --detail`'s object

Bad arguments raise ValueError (TypeError for a wrong type) with the command line's words. Each
thread decodes in a context of its own, and walks run without the GIL, so threads walk at once.
`python3 -m vudu.corpus` walks a whole corpus on all cores or on a Dask cluster.
"""

from ._vudu import (
    LINE_COUNT,
    MAX_LIST_ROWS,
    Access,
    BranchKind,
    Category,
    Cfg,
    Colours,
    Condition,
    DecodeIterator,
    DetailKind,
    Encoding,
    Export,
    Flag,
    Image,
    ImageError,
    Import,
    Instruction,
    IsaSet,
    Memory,
    Operand,
    OperandType,
    Prefix,
    Register,
    Result,
    Rounding,
    Row,
    Section,
    Symbol,
    Walk,
    WalkIterator,
    decode,
    decode_all,
)

__all__ = [
    "LINE_COUNT",
    "MAX_LIST_ROWS",
    "Access",
    "BranchKind",
    "Category",
    "Cfg",
    "Colours",
    "Condition",
    "DecodeIterator",
    "DetailKind",
    "Encoding",
    "Export",
    "Flag",
    "Image",
    "ImageError",
    "Import",
    "Instruction",
    "IsaSet",
    "Memory",
    "Operand",
    "OperandType",
    "Prefix",
    "Register",
    "Result",
    "Rounding",
    "Row",
    "Section",
    "Symbol",
    "Walk",
    "WalkIterator",
    "decode",
    "decode_all",
]
