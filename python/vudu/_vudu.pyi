"""Types of the vudu extension module: the decoder, the walk and PE images."""

import os
from enum import IntEnum, IntFlag
from typing import Any, Iterator, Literal, Optional, Union

from _typeshed import ReadableBuffer as Buffer

Address = Union[int, str]
"""An address: an int, or hexadecimal text as the command line takes it ("401000", "0x401000")."""

Isa = Literal["modern", "classic"]
"""The instruction set: today's ("modern") or the viewer's texts ("classic")."""

MAX_LIST_ROWS: int
"""The most rows Image.walk() lists; iter_walk() streams any number."""

LINE_COUNT: int
"""The rows of the viewer's listing, and of a walk unless asked for another count."""

class BranchKind(IntEnum):
    """What kind of transfer of control an instruction is."""

    NONE = 0
    JUMP = 1
    CONDITIONAL = 2
    CALL = 3
    RETURN = 4
    UNDEFINED = 5
    LONE_REPEAT = 6
    INVALID_IN_64 = 7

class Condition(IntEnum):
    """The condition of a conditional transfer; NOT_ is its negation, the negative value."""

    NONE = 0
    OVERFLOW = 1
    CARRY = 2
    EQUAL = 3
    ABOVE = 4
    SIGN = 5
    PARITY = 6
    LESS = 7
    GREATER = 8
    CX_ZERO = 10
    NOT_OVERFLOW = -1
    NOT_CARRY = -2
    NOT_EQUAL = -3
    NOT_ABOVE = -4
    NOT_SIGN = -5
    NOT_PARITY = -6
    NOT_LESS = -7
    NOT_GREATER = -8
    NOT_CX_ZERO = -10

class Result(IntEnum):
    """What the engine returns besides a length."""

    OUT_OF_BLOCK = 0
    NOT_DECODED = -1

class Register(IntEnum):
    """A register, named as the texts name it; NONE where an operand has none."""

    NONE = 0
    RAX = 1
    RCX = 2
    RDX = 3
    RBX = 4
    RSP = 5
    RBP = 6
    RSI = 7
    RDI = 8
    R8 = 9
    R9 = 10
    R10 = 11
    R11 = 12
    R12 = 13
    R13 = 14
    R14 = 15
    R15 = 16
    EAX = 17
    ECX = 18
    EDX = 19
    EBX = 20
    ESP = 21
    EBP = 22
    ESI = 23
    EDI = 24
    R8D = 25
    R9D = 26
    R10D = 27
    R11D = 28
    R12D = 29
    R13D = 30
    R14D = 31
    R15D = 32
    AX = 33
    CX = 34
    DX = 35
    BX = 36
    SP = 37
    BP = 38
    SI = 39
    DI = 40
    R8W = 41
    R9W = 42
    R10W = 43
    R11W = 44
    R12W = 45
    R13W = 46
    R14W = 47
    R15W = 48
    AL = 49
    CL = 50
    DL = 51
    BL = 52
    SPL = 53
    BPL = 54
    SIL = 55
    DIL = 56
    R8B = 57
    R9B = 58
    R10B = 59
    R11B = 60
    R12B = 61
    R13B = 62
    R14B = 63
    R15B = 64
    AH = 65
    CH = 66
    DH = 67
    BH = 68
    ES = 69
    CS = 70
    SS = 71
    DS = 72
    FS = 73
    GS = 74
    RIP = 75
    EIP = 76
    IP = 77
    FLAGS = 78
    MXCSR = 79
    FPCW = 80
    FPSW = 81
    FPTAG = 82
    XCR0 = 83
    GDTR = 84
    IDTR = 85
    LDTR = 86
    TR = 87
    PKRU = 88
    SSP = 89
    MSR = 90
    CR0 = 96
    CR1 = 97
    CR2 = 98
    CR3 = 99
    CR4 = 100
    CR5 = 101
    CR6 = 102
    CR7 = 103
    CR8 = 104
    CR9 = 105
    CR10 = 106
    CR11 = 107
    CR12 = 108
    CR13 = 109
    CR14 = 110
    CR15 = 111
    DR0 = 112
    DR1 = 113
    DR2 = 114
    DR3 = 115
    DR4 = 116
    DR5 = 117
    DR6 = 118
    DR7 = 119
    DR8 = 120
    DR9 = 121
    DR10 = 122
    DR11 = 123
    DR12 = 124
    DR13 = 125
    DR14 = 126
    DR15 = 127
    ST0 = 128
    ST1 = 129
    ST2 = 130
    ST3 = 131
    ST4 = 132
    ST5 = 133
    ST6 = 134
    ST7 = 135
    MM0 = 136
    MM1 = 137
    MM2 = 138
    MM3 = 139
    MM4 = 140
    MM5 = 141
    MM6 = 142
    MM7 = 143
    K0 = 144
    K1 = 145
    K2 = 146
    K3 = 147
    K4 = 148
    K5 = 149
    K6 = 150
    K7 = 151
    BND0 = 152
    BND1 = 153
    BND2 = 154
    BND3 = 155
    TMM0 = 156
    TMM1 = 157
    TMM2 = 158
    TMM3 = 159
    TMM4 = 160
    TMM5 = 161
    TMM6 = 162
    TMM7 = 163
    XMM0 = 164
    XMM1 = 165
    XMM2 = 166
    XMM3 = 167
    XMM4 = 168
    XMM5 = 169
    XMM6 = 170
    XMM7 = 171
    XMM8 = 172
    XMM9 = 173
    XMM10 = 174
    XMM11 = 175
    XMM12 = 176
    XMM13 = 177
    XMM14 = 178
    XMM15 = 179
    XMM16 = 180
    XMM17 = 181
    XMM18 = 182
    XMM19 = 183
    XMM20 = 184
    XMM21 = 185
    XMM22 = 186
    XMM23 = 187
    XMM24 = 188
    XMM25 = 189
    XMM26 = 190
    XMM27 = 191
    XMM28 = 192
    XMM29 = 193
    XMM30 = 194
    XMM31 = 195
    YMM0 = 196
    YMM1 = 197
    YMM2 = 198
    YMM3 = 199
    YMM4 = 200
    YMM5 = 201
    YMM6 = 202
    YMM7 = 203
    YMM8 = 204
    YMM9 = 205
    YMM10 = 206
    YMM11 = 207
    YMM12 = 208
    YMM13 = 209
    YMM14 = 210
    YMM15 = 211
    YMM16 = 212
    YMM17 = 213
    YMM18 = 214
    YMM19 = 215
    YMM20 = 216
    YMM21 = 217
    YMM22 = 218
    YMM23 = 219
    YMM24 = 220
    YMM25 = 221
    YMM26 = 222
    YMM27 = 223
    YMM28 = 224
    YMM29 = 225
    YMM30 = 226
    YMM31 = 227
    ZMM0 = 228
    ZMM1 = 229
    ZMM2 = 230
    ZMM3 = 231
    ZMM4 = 232
    ZMM5 = 233
    ZMM6 = 234
    ZMM7 = 235
    ZMM8 = 236
    ZMM9 = 237
    ZMM10 = 238
    ZMM11 = 239
    ZMM12 = 240
    ZMM13 = 241
    ZMM14 = 242
    ZMM15 = 243
    ZMM16 = 244
    ZMM17 = 245
    ZMM18 = 246
    ZMM19 = 247
    ZMM20 = 248
    ZMM21 = 249
    ZMM22 = 250
    ZMM23 = 251
    ZMM24 = 252
    ZMM25 = 253
    ZMM26 = 254
    ZMM27 = 255
    ZMM28 = 256
    ZMM29 = 257
    ZMM30 = 258
    ZMM31 = 259

class OperandType(IntEnum):
    """What an operand is: REG, MEM, IMM, REL (a branch's target) or FAR (a far pointer)."""

    NONE = 0
    REG = 1
    MEM = 2
    IMM = 3
    REL = 4
    FAR = 5

class Access(IntFlag):
    """How an instruction uses an operand; bits that combine."""

    READ = 1
    WRITE = 2
    READ_WRITE = 3
    CONDITIONAL_READ = 4
    CONDITIONAL_WRITE = 8

class Flag(IntFlag):
    """Flags of the flags register, as bits at their places in it."""

    CF = 1
    PF = 4
    AF = 16
    ZF = 64
    SF = 128
    TF = 256
    IF = 512
    DF = 1024
    OF = 2048

class Prefix(IntFlag):
    """The prefixes that took effect on an instruction."""

    LOCK = 1
    REP = 2
    REPE = 4
    REPNE = 8
    SEGMENT = 16
    OPERAND_SIZE = 32
    ADDRESS_SIZE = 64
    REX = 128
    BND = 256
    NOTRACK = 512
    XACQUIRE = 1024
    XRELEASE = 2048

class Category(IntEnum):
    """What kind of instruction it is."""

    NONE = 0
    DATA_TRANSFER = 1
    ARITHMETIC = 2
    LOGIC = 3
    SHIFT = 4
    BIT = 5
    COMPARE = 6
    CONDITIONAL_MOVE = 7
    SET_CONDITION = 8
    JUMP = 9
    CONDITIONAL_JUMP = 10
    CALL = 11
    RETURN = 12
    INTERRUPT = 13
    SYSTEM = 14
    STACK = 15
    STRING = 16
    FLAG = 17
    CONVERT = 18
    NOP = 19
    IO = 20
    SEMAPHORE = 21
    X87 = 22
    MMX = 23
    SSE = 24
    AVX = 25
    AVX512 = 26
    AMX = 27
    AMD3DNOW = 28
    OTHER = 29

class IsaSet(IntEnum):
    """The extension that brought an instruction, as CPUID reports it."""

    NONE = 0
    BASE = 1
    CMOV = 2
    X87 = 3
    MMX = 4
    AMD3DNOW = 5
    SSE = 6
    SSE2 = 7
    SSE3 = 8
    SSSE3 = 9
    SSE4_1 = 10
    SSE4_2 = 11
    SSE4A = 12
    AES = 13
    PCLMULQDQ = 14
    SHA = 15
    AVX = 16
    AVX2 = 17
    FMA = 18
    FMA4 = 19
    XOP = 20
    F16C = 21
    BMI1 = 22
    BMI2 = 23
    ADX = 24
    LZCNT = 25
    POPCNT = 26
    AVX512 = 27
    AMX = 28
    SYSTEM = 29
    OTHER = 30

class Encoding(IntEnum):
    """How an instruction is encoded."""

    LEGACY = 0
    AMD3DNOW = 1
    VEX = 2
    EVEX = 3
    XOP = 4

class DetailKind(IntEnum):
    """What the bytes were: an instruction, or bytes with no operands."""

    NONE = 0
    INSTRUCTION = 1
    UNDEFINED = 2
    LONE_REPEAT = 3
    INVALID_IN_64 = 4
    TEXT_ONLY = 5

class Rounding(IntEnum):
    """An EVEX instruction's static rounding."""

    NONE = 0
    RN_SAE = 1
    RD_SAE = 2
    RU_SAE = 3
    RZ_SAE = 4
    SAE = 5

class Memory:
    """A memory operand's address: segment:[base + index*scale + disp]."""

    @property
    def segment(self) -> Register:
        """The segment register the access goes through."""
    @property
    def base(self) -> Register:
        """The base register (RIP when RIP-relative); Register.NONE without one."""
    @property
    def index(self) -> Register:
        """The index register; Register.NONE without one."""
    @property
    def scale(self) -> int:
        """1, 2, 4 or 8."""
    @property
    def disp(self) -> int:
        """The displacement as the processor adds it, signed."""
    @property
    def disp_size(self) -> int:
        """The displacement's width in bytes as encoded."""
    @property
    def address_size(self) -> int:
        """16, 32 or 64."""
    @property
    def rip_relative(self) -> bool:
        """Whether it is RIP-relative."""
    @property
    def absolute(self) -> Optional[int]:
        """The address itself (RIP-relative, or a displacement alone), else None."""
    @property
    def broadcast(self) -> int:
        """EVEX {1toN}: N; 0 without a broadcast."""

class Operand:
    """One operand of an instruction."""

    @property
    def type(self) -> OperandType:
        """What it is."""
    @property
    def size(self) -> int:
        """Its width in bits (Capstone's op.size counts bytes)."""
    @property
    def access(self) -> Access:
        """How it is used."""
    @property
    def reg(self) -> Register:
        """A register operand's register; Register.NONE for others."""
    @property
    def mem(self) -> Optional[Memory]:
        """A memory operand's address; None for others."""
    @property
    def imm(self) -> Optional[int]:
        """An immediate's value, a relative branch's target, a far pointer's offset; else None."""
    @property
    def imm_encoded(self) -> int:
        """The immediate's bytes as read, zero-extended."""
    @property
    def imm_size(self) -> int:
        """The immediate's width in bytes; 0 for register and memory operands."""
    @property
    def selector(self) -> Optional[int]:
        """A far pointer's selector, else None."""
    def as_dict(self) -> dict[str, Any]:
        """The object `vudu decode --detail --json` prints for it."""

class _InstructionDetail:
    """The detail's attributes, which Instruction and Row both have (a name of the stubs only)."""

    @property
    def detail_kind(self) -> DetailKind:
        """What the bytes were."""
    @property
    def mnemonic(self) -> str:
        """The mnemonic without prefixes; '' for bytes that are no instruction."""
    @property
    def mnemonic_id(self) -> int:
        """The mnemonic's stable number; 0 for none."""
    @property
    def op_str(self) -> str:
        """The text's operands: what follows its prefixes and mnemonic."""
    @property
    def operands(self) -> list[Operand]:
        """The operands the text names, in its order."""
    @property
    def implicit_operands(self) -> list[Operand]:
        """The operands it uses without naming them."""
    @property
    def regs_read(self) -> list[Register]:
        """Every register it reads, named or not."""
    @property
    def regs_written(self) -> list[Register]:
        """Every register it writes, named or not."""
    @property
    def flags_tested(self) -> Flag:
        """The flags it reads."""
    @property
    def flags_modified(self) -> Flag:
        """The flags it sets or clears by its result."""
    @property
    def flags_set(self) -> Flag:
        """The flags it sets to 1."""
    @property
    def flags_cleared(self) -> Flag:
        """The flags it clears to 0."""
    @property
    def flags_undefined(self) -> Flag:
        """The flags it leaves undefined."""
    @property
    def category(self) -> Category:
        """Its category."""
    @property
    def isa_set(self) -> IsaSet:
        """The extension that brought it."""
    @property
    def encoding(self) -> Encoding:
        """Its encoding."""
    @property
    def prefixes(self) -> Prefix:
        """The prefixes that took effect."""
    @property
    def segment(self) -> Register:
        """The segment override that took effect; Register.NONE without one."""
    @property
    def operand_size(self) -> int:
        """The effective operand size in bits."""
    @property
    def address_size(self) -> int:
        """The effective address size in bits."""
    @property
    def vector_size(self) -> int:
        """VEX, EVEX, XOP: the vector length in bits; else 0."""
    @property
    def mask(self) -> Register:
        """EVEX: the mask register; Register.NONE without one."""
    @property
    def zeroing(self) -> bool:
        """EVEX: whether masked-off elements are zeroed."""
    @property
    def rounding(self) -> Rounding:
        """EVEX: the static rounding."""

class ImageError(Exception):
    """A file or data that cannot be loaded as a PE32 or PE32+ image."""

    reason: str
    """The message without the input's name."""

class Instruction(_InstructionDetail):
    """One decoded instruction, as `vudu decode --json` reports it."""

    @property
    def address(self) -> int:
        """Its address."""
    @property
    def bytes(self) -> bytes:
        """Its bytes; one byte for bytes that are no instruction."""
    @property
    def length(self) -> int:
        """How many bytes it covers."""
    @property
    def result(self) -> int:
        """The length, or Result.NOT_DECODED for bytes that are no instruction."""
    @property
    def text(self) -> str:
        """Its text in Intel syntax."""
    @property
    def branch_kind(self) -> BranchKind:
        """Its BranchKind."""
    @property
    def branch_condition(self) -> Condition:
        """The Condition of a conditional transfer; Condition.NONE for others."""
    @property
    def branch_target(self) -> Optional[int]:
        """The address a direct branch goes to, or None."""
    @property
    def mode(self) -> int:
        """32 or 64."""
    @property
    def isa(self) -> str:
        """'modern' or 'classic'."""
    def as_dict(self, *, detail: bool = False) -> dict[str, Any]:
        """The object `vudu decode --json` prints for it; `--detail`'s with detail=True."""

class DecodeIterator(Iterator[Instruction]):
    """decode_all's instructions, one at a time."""

    def __iter__(self) -> "DecodeIterator": ...
    def __next__(self) -> Instruction: ...

def decode(
    data: Buffer, address: Optional[Address] = None, mode: int = 32, *, isa: Isa = "modern"
) -> Optional[Instruction]:
    """Decodes the instruction at the start of data; None when the bytes end inside it."""

def decode_all(
    data: Buffer, address: Optional[Address] = None, mode: int = 32, *, isa: Isa = "modern"
) -> DecodeIterator:
    """Decodes one instruction after another, as `vudu decode` does."""

class Colours:
    """The colours the viewer paints a row in, as #RRGGBB texts."""

    @property
    def text(self) -> str:
        """The text's colour."""
    @property
    def back(self) -> str:
        """The colour behind the text."""

class Row(_InstructionDetail):
    """One row of a walk."""

    @property
    def address(self) -> int:
        """Its address."""
    @property
    def bytes(self) -> bytes:
        """Its bytes."""
    @property
    def length(self) -> int:
        """How many bytes it covers."""
    @property
    def text(self) -> str:
        """Its text in Intel syntax."""
    @property
    def branch_kind(self) -> BranchKind:
        """Its BranchKind."""
    @property
    def branch_condition(self) -> Condition:
        """The Condition of a conditional transfer."""
    @property
    def branch_target(self) -> Optional[int]:
        """The address a direct branch goes to, or None."""
    @property
    def followed(self) -> list[int]:
        """The jumps followed, and hidden, just before this row."""
    @property
    def label(self) -> Optional[str]:
        """The export or COFF symbol at its address, or None."""
    @property
    def ref(self) -> Optional[str]:
        """What it refers to (DLL!Name, an export or symbol), or None."""
    @property
    def colours(self) -> Colours:
        """The colours the viewer paints it in."""
    def as_dict(self, *, detail: bool = False) -> dict[str, Any]:
        """The object `vudu walk --json` prints for it; `--detail`'s with detail=True."""

class Walk:
    """One walk: its rows, and how it ended."""

    @property
    def start(self) -> int:
        """The address it started from."""
    @property
    def status(self) -> str:
        """The status text."""
    @property
    def end(self) -> str:
        """'completed', 'out_of_range', 'unreadable', 'jump_cycle' or 'loop'."""
    @property
    def isa(self) -> str:
        """'modern' or 'classic'."""
    @property
    def rows(self) -> list[Row]:
        """Its rows."""
    @property
    def rows_json(self) -> str:
        """The rows as one JSON array, as `vudu walk --json` prints them."""
    def as_dict(self, rows: bool = True) -> dict[str, Any]:
        """The object that ends `vudu walk --json`, with the rows' objects under 'rows'."""
    def __len__(self) -> int: ...

class WalkIterator(Iterator[Row]):
    """A walk's rows one at a time, in constant memory."""

    def __iter__(self) -> "WalkIterator": ...
    def __next__(self) -> Row: ...
    @property
    def start(self) -> int:
        """The address it starts from."""
    @property
    def isa(self) -> str:
        """'modern' or 'classic'."""
    @property
    def rows_done(self) -> int:
        """How many rows it has given so far."""
    @property
    def status(self) -> Optional[str]:
        """The status text once it has ended, else None."""
    @property
    def end(self) -> Optional[str]:
        """How it ended once it has, else None."""
    def as_dict(self) -> Optional[dict[str, Any]]:
        """Once ended, the object that ends `vudu walk --json`; else None."""

class Section:
    """A section header."""

    @property
    def name(self) -> str:
        """Its name (long names from the COFF string table)."""
    @property
    def rva(self) -> int:
        """Where it lies, relative to the image base."""
    @property
    def virtual_size(self) -> int:
        """Its size in memory."""
    @property
    def raw_offset(self) -> int:
        """Where its bytes lie in the file."""
    @property
    def raw_size(self) -> int:
        """How many bytes the file holds of it."""
    @property
    def flags(self) -> int:
        """Its Characteristics."""
    @property
    def flag_names(self) -> list[str]:
        """The flags by name."""
    def as_dict(self) -> dict[str, Any]:
        """The object `vudu info --json` prints for it."""

class Export:
    """An entry of the export table."""

    @property
    def name(self) -> Optional[str]:
        """Its name; None when exported by ordinal only."""
    @property
    def ordinal(self) -> int:
        """Its ordinal."""
    @property
    def address(self) -> int:
        """The exported address."""
    @property
    def forwarder(self) -> Optional[str]:
        """The DLL.Name it forwards to, or None."""
    def as_dict(self) -> dict[str, Any]:
        """The object `vudu info --json` prints for it."""

class Import:
    """An entry of the import table."""

    @property
    def dll(self) -> str:
        """The DLL it comes from."""
    @property
    def name(self) -> Optional[str]:
        """Its name; None when imported by ordinal."""
    @property
    def ordinal(self) -> Optional[int]:
        """Its ordinal when imported by ordinal, else None."""
    @property
    def slot(self) -> int:
        """The address of its import address table slot."""
    def as_dict(self) -> dict[str, Any]:
        """The object `vudu info --json` prints for it."""

class Symbol:
    """A COFF symbol an unstripped image kept."""

    @property
    def name(self) -> str:
        """Its name."""
    @property
    def address(self) -> int:
        """Its address."""
    def as_dict(self) -> dict[str, Any]:
        """The object `vudu info --json` prints for it."""

class Image:
    """A PE32 or PE32+ file, loaded and checked."""

    def __init__(
        self, path: Union[str, "os.PathLike[str]", None] = None, *, data: Optional[Buffer] = None
    ) -> None:
        """Loads the file at path, or the bytes-like data; raises ImageError for what is no PE image."""
    @property
    def path(self) -> Optional[str]:
        """The path it was loaded from, or None for data=."""
    @property
    def format(self) -> str:
        """'PE32+' or 'PE32'."""
    @property
    def mode(self) -> int:
        """64 for PE32+, 32 for PE32."""
    @property
    def machine(self) -> int:
        """The file header's Machine."""
    @property
    def machine_name(self) -> str:
        """The Machine by name."""
    @property
    def image_base(self) -> int:
        """Its ImageBase."""
    @property
    def entry_point(self) -> Optional[int]:
        """Its entry point's address, or None."""
    @property
    def size_of_image(self) -> int:
        """Its SizeOfImage."""
    @property
    def sections(self) -> list[Section]:
        """Its section headers."""
    @property
    def dll_name(self) -> Optional[str]:
        """The name its export table gives it, or None."""
    @property
    def exports(self) -> list[Export]:
        """Its export table."""
    @property
    def imports(self) -> list[Import]:
        """Its import table."""
    @property
    def symbols(self) -> list[Symbol]:
        """The COFF symbols it kept."""
    @property
    def symbol_fault(self) -> Optional[str]:
        """The first damage met in its symbol tables, or None."""
    def walk(self, at: Optional[Address] = None, count: int = 200, *, isa: Isa = "modern") -> Walk:
        """Walks as the viewer does, for 1 to MAX_LIST_ROWS rows."""
    def iter_walk(
        self, at: Optional[Address] = None, count: Optional[int] = None, *, isa: Isa = "modern"
    ) -> WalkIterator:
        """The same walk, a row at a time, in constant memory."""
    def as_dict(self) -> dict[str, Any]:
        """The object `vudu info --json` prints for it."""
    def functions(self, *, no_pdata: bool = False, fold: bool = False, isa: Isa = "modern") -> list[dict[str, Any]]:
        """The functions recursive traversal finds, as `vudu functions --json` lists them."""
    def cfg(
        self, at: Optional[int] = None, name: Optional[str] = None, *, fold: bool = False, isa: Isa = "modern"
    ) -> Cfg:
        """The control-flow graph of the function at at= or name= (the entry point by default)."""
    def xrefs_to(self, address: int, *, no_pdata: bool = False, isa: Isa = "modern") -> list[dict[str, Any]]:
        """Every instruction of the image's functions that refers to address."""

class Cfg:
    """The control-flow graph of one function."""

    @property
    def start(self) -> int:
        """The address the graph was asked for."""
    @property
    def status(self) -> str:
        """'complete', or why the graph is partial or empty."""
    @property
    def blocks(self) -> list[dict[str, Any]]:
        """Blocks as `vudu cfg --format json` prints them: address, rows, successors."""
    @property
    def edges(self) -> list[tuple[str, str, str]]:
        """(from, to, kind) for every successor."""
    @property
    def folded(self) -> list[dict[str, Any]]:
        """The folded branches: address and reason."""
    @property
    def json(self) -> str:
        """The graph as `vudu cfg --format json` prints it."""
    def to_dot(self) -> str:
        """The graph in Graphviz's language."""
    def render(self, path: str, format: Optional[str] = None) -> None:
        """Writes the graph as svg or png (laid out by Graphviz) or dot text."""
    def to_networkx(self) -> Any:
        """A networkx.DiGraph of the blocks and their edges."""
