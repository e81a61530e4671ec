/* The engine's only public header: one record in, one instruction out. */
#ifndef VUDU_DISASM_H
#define VUDU_DISASM_H

#include <stdint.h>

/* Room for the longest text either instruction set can produce, with its zero
   byte: 73 characters in classic texts, 87 in modern ones (EVEX with a mask,
   zeroing and a broadcast), and room to spare. Both bounds are worked out in
   docs/text-capacity.md and checked by tests. */
#define VUDU_TEXT_CAPACITY 96

#ifdef __cplusplus
extern "C" {
#endif

/* What BranchKind reports. */
typedef enum VuduBranchKind {
    VUDU_BRANCH_NONE = 0,
    VUDU_BRANCH_JUMP = 1,
    VUDU_BRANCH_CONDITIONAL = 2, /* conditional jumps, loop, loope, loopne, jecxz */
    VUDU_BRANCH_CALL = 3,
    VUDU_BRANCH_RETURN = 4, /* returns, and leave */
    VUDU_BRANCH_UNDEFINED = 5,
    VUDU_BRANCH_LONE_REPEAT = 6, /* F2 or F3 before a byte it does not accept */
    VUDU_BRANCH_INVALID_IN_64 = 7
} VuduBranchKind;

/* What BranchCondition reports for a conditional transfer: the condition
   under which it is taken, negative for its negation (jne is
   -VUDU_CONDITION_EQUAL). loop and loope report VUDU_CONDITION_EQUAL,
   loopne its negation. */
typedef enum VuduCondition {
    VUDU_CONDITION_NONE = 0,
    VUDU_CONDITION_OVERFLOW = 1,
    VUDU_CONDITION_CARRY = 2,
    VUDU_CONDITION_EQUAL = 3,
    VUDU_CONDITION_ABOVE = 4,
    VUDU_CONDITION_SIGN = 5,
    VUDU_CONDITION_PARITY = 6,
    VUDU_CONDITION_LESS = 7,
    VUDU_CONDITION_GREATER = 8,
    VUDU_CONDITION_CX_ZERO = 10
} VuduCondition;

/* What Disasm returns besides a length. */
typedef enum VuduResult {
    VUDU_RESULT_OUT_OF_BLOCK = 0, /* a read would pass the block; Text is empty */
    VUDU_RESULT_NOT_DECODED = -1  /* undefined or 64-bit-invalid opcode; Text "??? " */
} VuduResult;

typedef struct InstructionRecord {
    const uint8_t* CodePtr;        /* in: first byte of the instruction */
    uint64_t VirtualAddress;       /* in: its address in the examined program; 0: use CodePtr */
    uint32_t BlockSize;            /* in: bytes that may be read from CodePtr; 0: no limit */
    int32_t BranchKind;            /* out: a VuduBranchKind */
    int32_t BranchCondition;       /* out: a VuduCondition, or its negation */
    uint64_t BranchTarget;         /* out: target of a direct relative branch */
    uint32_t Mode;                 /* in: 64 for 64-bit decoding, anything else 32-bit */
    char Text[VUDU_TEXT_CAPACITY]; /* out: the instruction text, zero-terminated */
} InstructionRecord;

/* Decodes one instruction. Returns its length (1 to 255), or a VuduResult:
   VUDU_RESULT_OUT_OF_BLOCK when a read would pass the block,
   VUDU_RESULT_NOT_DECODED for an undefined or 64-bit-invalid opcode.
   Each thread decodes in a context of its own, so threads may call it at once. */
int32_t Disasm(InstructionRecord* record);

/* Decodes one instruction in the modern instruction set: the extensions processors run today
   (the legacy ones after SSSE3, VEX, EVEX with masking, broadcast, rounding and compressed
   displacements, AMD's XOP and 3DNow!) and today's texts (every segment override the processor
   applies, immediates at operand size, current mnemonics, no trailing blank). Same record, same
   results and branch outputs as Disasm, with these differences:
   - bytes that are not an instruction, in either mode, read "???" with VUDU_BRANCH_UNDEFINED;
   - no prefix stands alone: a prefix an instruction does not use is part of it, as on the
     processor, up to the 15-byte limit (a longer instruction is not decoded);
   - the new branches report theirs: bnd-prefixed jumps, calls and returns as without bnd, jrcxz
     as jecxz, and xbegin as VUDU_BRANCH_CONDITIONAL with VUDU_CONDITION_NONE and its fallback
     address as the target. */
int32_t DisasmModern(InstructionRecord* record);

/* ---- The detail of one instruction (opt-in) ----------------------------------------------
   DisasmDetail and DisasmModernDetail decode as Disasm and DisasmModern do (same record, same
   text, same results) and also fill a caller-owned VuduDetail: what the instruction names, what
   it touches besides, and how it leaves the flags. Callers who never ask pay nothing: Disasm and
   DisasmModern do not look at it. The record is fixed-size; nothing is allocated. */

#define VUDU_DETAIL_MAX_OPERANDS 5 /* explicit operands: the most any row of the tables names */
/* Implicit operands: the most the tables list (9, pusha), with a repeat's counter and an EVEX
   mask, and room to spare. */
#define VUDU_DETAIL_MAX_IMPLICIT 12
#define VUDU_MNEMONIC_CAPACITY 24 /* the longest mnemonic, with its zero byte, and room to spare */
#define VUDU_REGISTER_SET_WORDS 5 /* 64-bit words of a register set: one bit per VuduRegister */

/* VuduDetail.Options, set by the caller. */
#define VUDU_DETAIL_NO_TEXT 1u /* leave record->Text empty: the detail alone, faster */

/* What VuduDetail.Kind says the bytes were. */
typedef enum VuduDetailKind {
    VUDU_DETAIL_NONE = 0,          /* nothing decoded: a read would pass the block */
    VUDU_DETAIL_INSTRUCTION = 1,   /* an instruction; every field below is filled */
    VUDU_DETAIL_UNDEFINED = 2,     /* bytes that are no instruction; no operands */
    VUDU_DETAIL_LONE_REPEAT = 3,   /* classic: F2 or F3 before a byte it does not accept; no operands */
    VUDU_DETAIL_INVALID_IN_64 = 4, /* classic: an opcode 64-bit code does not have; no operands */
    VUDU_DETAIL_TEXT_ONLY = 5      /* classic: decoded, but not as the modern tables take the bytes;
                                      the mnemonic, length and branch outputs alone */
} VuduDetailKind;

typedef enum VuduEncoding {
    VUDU_ENCODING_LEGACY = 0,
    VUDU_ENCODING_3DNOW = 1,
    VUDU_ENCODING_VEX = 2,
    VUDU_ENCODING_EVEX = 3,
    VUDU_ENCODING_XOP = 4
} VuduEncoding;

/* VuduDetail.Prefixes: the prefixes that took effect (a mandatory prefix, or a segment the
   processor ignores, is not among them). */
typedef enum VuduPrefix {
    VUDU_PREFIX_LOCK = 1 << 0,
    VUDU_PREFIX_REP = 1 << 1,
    VUDU_PREFIX_REPE = 1 << 2,
    VUDU_PREFIX_REPNE = 1 << 3,
    VUDU_PREFIX_SEGMENT = 1 << 4, /* VuduDetail.Segment names it */
    VUDU_PREFIX_OPERAND_SIZE = 1 << 5,
    VUDU_PREFIX_ADDRESS_SIZE = 1 << 6,
    VUDU_PREFIX_REX = 1 << 7, /* VuduDetail.Rex holds it */
    VUDU_PREFIX_BND = 1 << 8,
    VUDU_PREFIX_NOTRACK = 1 << 9,
    VUDU_PREFIX_XACQUIRE = 1 << 10,
    VUDU_PREFIX_XRELEASE = 1 << 11
} VuduPrefix;

typedef enum VuduOperandKind {
    VUDU_OPERAND_NONE = 0,
    VUDU_OPERAND_REGISTER = 1,
    VUDU_OPERAND_MEMORY = 2,
    VUDU_OPERAND_IMMEDIATE = 3,
    VUDU_OPERAND_RELATIVE = 4, /* a branch displacement; Immediate.Extended is the target */
    VUDU_OPERAND_FAR_POINTER = 5
} VuduOperandKind;

/* How an operand is used: bits, so that a read and a write combine. */
typedef enum VuduAccess {
    VUDU_ACCESS_NONE = 0,
    VUDU_ACCESS_READ = 1,
    VUDU_ACCESS_WRITE = 2,
    VUDU_ACCESS_READ_WRITE = 3,
    VUDU_ACCESS_CONDITIONAL_READ = 4, /* read only under a condition (a mask, a repeat count) */
    VUDU_ACCESS_CONDITIONAL_WRITE = 8 /* written only under a condition (cmovcc, cmpxchg) */
} VuduAccess;

/* The flags, as masks at their places in the flags register. */
typedef enum VuduFlag {
    VUDU_FLAG_CF = 1 << 0,
    VUDU_FLAG_PF = 1 << 2,
    VUDU_FLAG_AF = 1 << 4,
    VUDU_FLAG_ZF = 1 << 6,
    VUDU_FLAG_SF = 1 << 7,
    VUDU_FLAG_TF = 1 << 8,
    VUDU_FLAG_IF = 1 << 9,
    VUDU_FLAG_DF = 1 << 10,
    VUDU_FLAG_OF = 1 << 11
} VuduFlag;

/* The registers. The numbered files run on from their first: VUDU_REG_XMM0 + 5 is xmm5. */
typedef enum VuduRegister {
    VUDU_REG_NONE = 0,
    VUDU_REG_RAX = 1,
    VUDU_REG_RCX,
    VUDU_REG_RDX,
    VUDU_REG_RBX,
    VUDU_REG_RSP,
    VUDU_REG_RBP,
    VUDU_REG_RSI,
    VUDU_REG_RDI,
    VUDU_REG_R8,
    VUDU_REG_R9,
    VUDU_REG_R10,
    VUDU_REG_R11,
    VUDU_REG_R12,
    VUDU_REG_R13,
    VUDU_REG_R14,
    VUDU_REG_R15,
    VUDU_REG_EAX = 17,
    VUDU_REG_ECX,
    VUDU_REG_EDX,
    VUDU_REG_EBX,
    VUDU_REG_ESP,
    VUDU_REG_EBP,
    VUDU_REG_ESI,
    VUDU_REG_EDI,
    VUDU_REG_R8D,
    VUDU_REG_R9D,
    VUDU_REG_R10D,
    VUDU_REG_R11D,
    VUDU_REG_R12D,
    VUDU_REG_R13D,
    VUDU_REG_R14D,
    VUDU_REG_R15D,
    VUDU_REG_AX = 33,
    VUDU_REG_CX,
    VUDU_REG_DX,
    VUDU_REG_BX,
    VUDU_REG_SP,
    VUDU_REG_BP,
    VUDU_REG_SI,
    VUDU_REG_DI,
    VUDU_REG_R8W,
    VUDU_REG_R9W,
    VUDU_REG_R10W,
    VUDU_REG_R11W,
    VUDU_REG_R12W,
    VUDU_REG_R13W,
    VUDU_REG_R14W,
    VUDU_REG_R15W,
    VUDU_REG_AL = 49,
    VUDU_REG_CL,
    VUDU_REG_DL,
    VUDU_REG_BL,
    VUDU_REG_SPL,
    VUDU_REG_BPL,
    VUDU_REG_SIL,
    VUDU_REG_DIL,
    VUDU_REG_R8B,
    VUDU_REG_R9B,
    VUDU_REG_R10B,
    VUDU_REG_R11B,
    VUDU_REG_R12B,
    VUDU_REG_R13B,
    VUDU_REG_R14B,
    VUDU_REG_R15B,
    VUDU_REG_AH = 65,
    VUDU_REG_CH,
    VUDU_REG_DH,
    VUDU_REG_BH,
    VUDU_REG_ES = 69,
    VUDU_REG_CS,
    VUDU_REG_SS,
    VUDU_REG_DS,
    VUDU_REG_FS,
    VUDU_REG_GS,
    VUDU_REG_RIP = 75,
    VUDU_REG_EIP,
    VUDU_REG_IP,
    VUDU_REG_FLAGS = 78, /* the flags register, at whatever width */
    VUDU_REG_MXCSR = 79,
    VUDU_REG_X87_CONTROL,
    VUDU_REG_X87_STATUS,
    VUDU_REG_X87_TAG,
    VUDU_REG_XCR0,
    VUDU_REG_GDTR,
    VUDU_REG_IDTR,
    VUDU_REG_LDTR,
    VUDU_REG_TR,
    VUDU_REG_PKRU,
    VUDU_REG_SSP,
    VUDU_REG_MSR = 90,   /* the model-specific register ecx names */
    VUDU_REG_CR0 = 96,   /* to cr15 */
    VUDU_REG_DR0 = 112,  /* to dr15 */
    VUDU_REG_ST0 = 128,  /* to st7 */
    VUDU_REG_MM0 = 136,  /* to mm7 */
    VUDU_REG_K0 = 144,   /* to k7 */
    VUDU_REG_BND0 = 152, /* to bnd3 */
    VUDU_REG_TMM0 = 156, /* to tmm7 */
    VUDU_REG_XMM0 = 164, /* to xmm31 */
    VUDU_REG_YMM0 = 196, /* to ymm31 */
    VUDU_REG_ZMM0 = 228, /* to zmm31 */
    VUDU_REG_COUNT = 260
} VuduRegister;

typedef enum VuduCategory {
    VUDU_CATEGORY_NONE = 0,
    VUDU_CATEGORY_DATA_TRANSFER,
    VUDU_CATEGORY_ARITHMETIC,
    VUDU_CATEGORY_LOGIC,
    VUDU_CATEGORY_SHIFT, /* shifts and rotates */
    VUDU_CATEGORY_BIT,   /* bit tests and scans */
    VUDU_CATEGORY_COMPARE,
    VUDU_CATEGORY_CONDITIONAL_MOVE,
    VUDU_CATEGORY_SET_CONDITION,
    VUDU_CATEGORY_JUMP,
    VUDU_CATEGORY_CONDITIONAL_JUMP,
    VUDU_CATEGORY_CALL,
    VUDU_CATEGORY_RETURN,
    VUDU_CATEGORY_INTERRUPT,
    VUDU_CATEGORY_SYSTEM,
    VUDU_CATEGORY_STACK,
    VUDU_CATEGORY_STRING,
    VUDU_CATEGORY_FLAG, /* clc, std, lahf and the like */
    VUDU_CATEGORY_CONVERT,
    VUDU_CATEGORY_NOP,
    VUDU_CATEGORY_IO,
    VUDU_CATEGORY_SEMAPHORE,
    VUDU_CATEGORY_X87,
    VUDU_CATEGORY_MMX,
    VUDU_CATEGORY_SSE,
    VUDU_CATEGORY_AVX,
    VUDU_CATEGORY_AVX512,
    VUDU_CATEGORY_AMX,
    VUDU_CATEGORY_3DNOW,
    VUDU_CATEGORY_OTHER,
    VUDU_CATEGORY_COUNT
} VuduCategory;

/* The extension that brought the instruction, as the processor's CPUID reports it. */
typedef enum VuduIsaSet {
    VUDU_ISA_NONE = 0,
    VUDU_ISA_BASE, /* the 8086 to x86-64 general instructions */
    VUDU_ISA_CMOV,
    VUDU_ISA_X87,
    VUDU_ISA_MMX,
    VUDU_ISA_3DNOW,
    VUDU_ISA_SSE,
    VUDU_ISA_SSE2,
    VUDU_ISA_SSE3,
    VUDU_ISA_SSSE3,
    VUDU_ISA_SSE4_1,
    VUDU_ISA_SSE4_2,
    VUDU_ISA_SSE4A,
    VUDU_ISA_AES,
    VUDU_ISA_PCLMULQDQ,
    VUDU_ISA_SHA,
    VUDU_ISA_AVX,
    VUDU_ISA_AVX2,
    VUDU_ISA_FMA,
    VUDU_ISA_FMA4,
    VUDU_ISA_XOP,
    VUDU_ISA_F16C,
    VUDU_ISA_BMI1,
    VUDU_ISA_BMI2,
    VUDU_ISA_ADX,
    VUDU_ISA_LZCNT,
    VUDU_ISA_POPCNT,
    VUDU_ISA_AVX512,
    VUDU_ISA_AMX,
    VUDU_ISA_SYSTEM, /* privileged and VMX/SVM */
    VUDU_ISA_OTHER,
    VUDU_ISA_COUNT
} VuduIsaSet;

typedef struct VuduMemory {
    uint16_t Segment;          /* a VuduRegister: the segment the access goes through */
    uint16_t Base;             /* a VuduRegister, or VUDU_REG_NONE */
    uint16_t Index;            /* a VuduRegister (a vector register for gathers), or VUDU_REG_NONE */
    uint8_t Scale;             /* 1, 2, 4 or 8 */
    uint8_t DisplacementBytes; /* as encoded: 0, 1, 2 or 4 (8 for a 64-bit moffs) */
    int64_t Displacement;      /* as the processor adds it (an EVEX disp8 already scaled) */
    uint8_t AddressBits;       /* 16, 32 or 64 */
    uint8_t RipRelative;       /* 1: Absolute is the address */
    uint8_t BroadcastCount;    /* EVEX {1toN}: N, else 0 */
    uint8_t Reserved;
    uint32_t Reserved2;
    uint64_t Absolute; /* RIP-relative operands and moffs: the address itself */
} VuduMemory;

typedef struct VuduOperand {
    uint8_t Kind;           /* a VuduOperandKind */
    uint8_t Access;         /* VuduAccess bits */
    uint16_t SizeBits;      /* its width; 0 where it has none (lea's address, a bare memory operand) */
    uint16_t Register;      /* a VuduRegister, for register operands */
    uint8_t ImmediateBytes; /* as encoded, for immediates, relative targets and far pointers */
    uint8_t Reserved;
    uint64_t ImmediateEncoded;  /* the bytes as read, zero-extended */
    uint64_t ImmediateExtended; /* as the instruction uses it (sign-extended at operand size); a
                                   relative branch's target; a far pointer's offset */
    uint16_t Selector;          /* a far pointer's selector */
    uint16_t Reserved2[3];
    VuduMemory Memory;
} VuduOperand;

typedef struct VuduDetail {
    uint32_t Options; /* in: VUDU_DETAIL_ bits */
    uint32_t Kind;    /* out, like everything below: a VuduDetailKind */
    char Mnemonic[VUDU_MNEMONIC_CAPACITY];
    uint16_t MnemonicId; /* stable across versions; VuduMnemonicText names it; 0: none */
    uint8_t Length;
    uint8_t Encoding;    /* a VuduEncoding */
    uint32_t Prefixes;   /* VuduPrefix bits */
    uint16_t Segment;    /* with VUDU_PREFIX_SEGMENT: the override's VuduRegister */
    uint8_t Rex;         /* the REX byte that took effect, or 0 */
    uint8_t VexW;        /* REX.W, VEX.W, EVEX.W */
    uint16_t VectorBits; /* VEX, EVEX, XOP: the vector length, 128, 256 or 512 */
    uint8_t OperandBits; /* effective operand size: 16, 32 or 64 */
    uint8_t AddressBits; /* effective address size: 16, 32 or 64 */
    uint8_t StackBits;   /* the stack pointer's width: 64 in 64-bit code, else 32 */
    uint8_t OperandCount;
    uint8_t ImplicitCount;
    /* EVEX */
    uint8_t MaskRegister; /* a VuduRegister (k1 to k7), 0 for none */
    uint8_t Zeroing;
    uint8_t Rounding; /* 0 none, 1 rn-sae, 2 rd-sae, 3 ru-sae, 4 rz-sae, 5 sae alone */
    uint8_t Reserved;
    uint16_t Category; /* a VuduCategory */
    uint16_t IsaSet;   /* a VuduIsaSet */
    /* Only the first OperandCount and ImplicitCount entries are written; those past them keep
       whatever they held before. */
    VuduOperand Operands[VUDU_DETAIL_MAX_OPERANDS];     /* in text order */
    VuduOperand Implicit[VUDU_DETAIL_MAX_IMPLICIT];     /* touched without being named */
    uint64_t RegistersRead[VUDU_REGISTER_SET_WORDS];    /* bit r % 64 of word r / 64 for VuduRegister r */
    uint64_t RegistersWritten[VUDU_REGISTER_SET_WORDS]; /* both over every operand, address registers too */
    uint32_t FlagsTested;                               /* VuduFlag masks */
    uint32_t FlagsModified;
    uint32_t FlagsSet0;
    uint32_t FlagsSet1;
    uint32_t FlagsUndefined;
    int32_t BranchKind; /* as the record's */
    int32_t BranchCondition;
    uint32_t Reserved3;
    uint64_t BranchTarget;
} VuduDetail;

/* Disasm with the detail: record and return value exactly as Disasm gives them (an empty Text
   with VUDU_DETAIL_NO_TEXT). The detail describes the instruction of the same length. */
int32_t DisasmDetail(InstructionRecord* record, VuduDetail* detail);

/* DisasmModern with the detail, in the same way. */
int32_t DisasmModernDetail(InstructionRecord* record, VuduDetail* detail);

/* The names: lower case, as the texts spell them; "" for a number that names nothing. */
const char* VuduRegisterName(int32_t reg);
const char* VuduMnemonicText(int32_t mnemonicId);
const char* VuduCategoryName(int32_t category);
const char* VuduIsaSetName(int32_t isaSet);

/* Whether register reg is in one of the detail's register sets. */
static inline int VuduRegisterInSet(const uint64_t* set, int32_t reg) {
    return reg > 0 && reg < VUDU_REG_COUNT && ((set[reg / 64] >> (reg % 64)) & 1u);
}

#ifdef __cplusplus
}
#endif

#endif
