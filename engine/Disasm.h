/* The engine's only public header: one record in, one instruction out. */
#ifndef VUDU_DISASM_H
#define VUDU_DISASM_H

#include <stdint.h>

/* Room for the longest text the handlers can produce, with its zero byte.
   The bound (73 characters and the zero byte) is worked out in
   docs/text-capacity.md and checked by a test. */
#define VUDU_TEXT_CAPACITY 74

#ifdef __cplusplus
extern "C" {
#endif

typedef struct InstructionRecord {
    const uint8_t* CodePtr;    /* in: first byte of the instruction */
    uint64_t VirtualAddress;   /* in: its address in the examined program; 0: use CodePtr */
    uint32_t BlockSize;        /* in: bytes that may be read from CodePtr; 0: no limit */
    int32_t BranchKind;        /* out: 0 none, 1 jmp, 2 jcc, 3 call, 4 ret/leave, 5 undefined,
                                  6 lone repeat prefix, 7 invalid in 64-bit mode */
    int32_t BranchCondition;   /* out: condition of a conditional transfer */
    uint64_t BranchTarget;     /* out: target of a direct relative branch */
    uint32_t Mode;             /* in: 64 for 64-bit decoding, anything else 32-bit */
    char Text[VUDU_TEXT_CAPACITY]; /* out: the instruction text, zero-terminated */
} InstructionRecord;

/* Decodes one instruction. Returns its length (1 to 255), 0 when a read would
   pass the block, or -1 for an undefined or 64-bit-invalid opcode. Each thread
   decodes in a context of its own, so threads may call it at once. */
int32_t Disasm(InstructionRecord* record);

#ifdef __cplusplus
}
#endif

#endif
