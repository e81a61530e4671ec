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

#ifdef __cplusplus
}
#endif

#endif
