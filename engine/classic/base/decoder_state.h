// The classic engine's decoding context, one per thread, and the primitives
// every handler of the general path uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Disasm.h"
#include "engine/classic/base/memory_size.h"
#include "engine/classic/base/shape_context.h"

namespace vudu {

// A handler works on the state alone: no arguments, no result.
using Handler = void (*)();

// The per-call flags and operand texts, which every call starts from clear:
// reset as a whole at the start of each call, so a field added here cannot
// be missed by the reset. Kept small, since the reset runs on every call.
struct CallFlags {
    bool OutOfBlock;
    bool InvalidOpcode;
    bool SegmentPending;
    uint8_t PtrSizeCode;  // see memory_size.h
    uint8_t ThirdOperandMode;
    bool RepnePrefix;
    bool RepPrefix;
    bool UseMmxNames;
    bool UseXmmNames;
    bool RexW, RexR, RexX, RexB, RexPresent;
    // A RIP-relative operand is known only once the instruction's length is;
    // the ModRM decoder leaves the displacement here and the entry renders it.
    bool RipPending;
    // Prefix texts are written once per instruction however often the
    // prefix repeats, so a long run of prefixes cannot outgrow Text.
    bool LockTextWritten, RepneTextWritten, RepTextWritten;
    // The 67 prefix takes effect once, as on the processor.
    bool AddressPrefix;
    const char* Arg1Text;
    const char* Arg2Text;
    // First byte after the current run of prefixes, found once per run for
    // the repeat prefixes' acceptance check (nullptr: not looked for yet).
    const uint8_t* PrefixRunEnd;
};

// The context. Besides the flags, every field is either set from the record
// at each call or set by the handler that reads it before it reads it.
struct DecoderState : CallFlags {
    // Set from the record, or to fixed values, at each call.
    const uint8_t* ReadPtr;
    uintptr_t BlockEnd;  // UINTPTR_MAX stands for "no limit"
    uint64_t VirtualAddress;
    uint32_t Mode;
    uint32_t OperandSize;
    uint32_t AddressSize;
    char* TextStart;
    char* TextCursor;
    char* OperandCursor;
    const char* ImmText;
    InstructionRecord* Record;
    uint8_t InstructionLength;

    // Set before use.
    uint32_t ModRmMod, ModRmRm, ModRmReg, ModRmTail;
    int32_t RipDisplacement;

    char OperandBuffer[50];
    // The general path's numbers, each written to end right before the
    // buffer's closing zero (format.cpp).
    char HexBuffer32[11] = "000000000h";
    char HexBuffer64[19] = "00000000000000000h";
    char RipText[19];
};

// Each thread decodes in its own context, so threads may call Disasm at once.
// The initial-exec model keeps finding it one load from the thread pointer
// even when the engine is linked into a shared library (global-dynamic would
// cost a call). The context is small (256 bytes), so a library loaded at run
// time, such as the Python module, finds room for it in the static TLS space
// the C library keeps spare. constinit spares every access the check for a
// per-thread initialiser.
#if defined(__GNUC__)
#define VUDU_THREAD_STATE_MODEL __attribute__((tls_model("initial-exec")))
#else
#define VUDU_THREAD_STATE_MODEL
#endif
extern constinit thread_local DecoderState ThreadState VUDU_THREAD_STATE_MODEL;

// The calling thread's context as a plain reference. Left to itself the
// compiler addresses every field through the thread segment, which measured
// slower in a shared library; hiding where the pointer comes from makes each
// handler take the address once and then use ordinary addressing.
[[gnu::always_inline]] inline DecoderState& CurrentState() {
    DecoderState* state = &ThreadState;
#if defined(__GNUC__)
    asm("" : "+r"(state));
#endif
    return *state;
}
#define State (::vudu::CurrentState())

// Leaves the caller free to read every byte up to and including p.
// On failure OutOfBlock is set and the caller must return at once.
[[nodiscard]] inline bool ReadGuard(const uint8_t* p) {
    if (reinterpret_cast<uintptr_t>(p) < State.BlockEnd) return true;
    State.OutOfBlock = true;
    return false;
}

// Appends a literal at TextCursor with its zero byte; TextCursor ends on the zero.
inline void AppendText(const char* text) {
#if defined(__GNUC__)
    // A literal's length is known where it is written: one fixed-size move.
    if (__builtin_constant_p(__builtin_strlen(text))) {
        const size_t length = __builtin_strlen(text);
        __builtin_memcpy(State.TextCursor, text, length + 1);
        State.TextCursor += length;
        return;
    }
#endif
    char* out = State.TextCursor;
    while ((*out = *text) != 0) {
        ++out;
        ++text;
    }
    State.TextCursor = out;
}

// The fixed text of an instruction that reads nothing after its opcode byte.
inline void FixedText(const char* text) {
    AppendText(text);
    State.ReadPtr += 1;
}

// Drops the prefix texts written so far ("Lock ", "repne ", "rep "): for an
// instruction that takes F2 or F3 as part of its opcode rather than as a
// repeat, and for the undefined-opcode outcome.
inline void ErasePrefixText() {
    State.TextCursor = State.TextStart;
    *State.TextCursor = 0;
}

// Little-endian reads; callers have guarded the last byte.
inline uint32_t ReadU8(const uint8_t* p) { return p[0]; }
inline uint32_t ReadU16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t ReadU64(const uint8_t* p) { return uint64_t{ReadU32(p)} | uint64_t{ReadU32(p + 4)} << 32; }

// A byte immediate sign-extended to the width the text shows it at: 16 bits
// under OperandSize 16, else 32 bits. Under OperandSize 64 it is shown at 32
// bits too (83 /0 with REX.W and FF gives "0FFFFFFFFh"), on purpose: the
// texts of the 64-bit forms are pinned that way.
inline uint32_t SignExtendImm8(uint32_t imm8, uint32_t operandSize) {
    const uint32_t extended = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(imm8)));
    return operandSize == 16 ? extended & 0xFFFF : extended;
}
inline uint32_t SignExtendImm8(uint32_t imm8) { return SignExtendImm8(imm8, State.OperandSize); }

// Bytes of a "z" immediate (Iz): a word under OperandSize 16, else a
// doubleword (REX.W included).
inline uint32_t ImmediateSizeZ() { return State.OperandSize == 16 ? 2 : 4; }

inline bool Is64BitMode() { return State.Mode == 64; }

// The two ways a handler declines to decode. ReadPtr is not moved.
void UndefinedOpcode();
void InvalidIn64BitMode();

// The handler of an escape byte (0F, 0F 38, 0F 3A): the byte after it is
// dispatched through Map.
template <const std::array<Handler, 256>& Map>
void EscapeTo() {
    DecoderState& s = State;
    ++s.ReadPtr;
    if (!ReadGuard(s.ReadPtr)) return;
    Map[*s.ReadPtr]();
}

// Writes branch outputs straight into the caller's record.
inline void SetBranch(VuduBranchKind kind, int32_t condition = VUDU_CONDITION_NONE, uint64_t target = 0) {
    State.Record->BranchKind = kind;
    State.Record->BranchCondition = condition;
    State.Record->BranchTarget = target;
}

// Address the next instruction starts at: from VirtualAddress, or from the
// caller's memory when VirtualAddress is 0. Valid once ReadPtr is past the
// instruction.
inline uint64_t NextInstructionAddress() {
    const uint64_t length = static_cast<uint64_t>(State.ReadPtr - State.Record->CodePtr);
    const uint64_t base =
        State.VirtualAddress ? State.VirtualAddress : reinterpret_cast<uintptr_t>(State.Record->CodePtr);
    return base + length;
}

// The shapes' view of the context, once a prefix run is behind the opcode.
inline BoundedShapeContext ShapeContextOf(const DecoderState& s) {
    const uint32_t rex = uint32_t{s.RexW} << 3 | uint32_t{s.RexR} << 2 | uint32_t{s.RexX} << 1 |
                         uint32_t{s.RexB} | (s.RexPresent ? uint32_t{ShapeContext::kRexPresent} : 0u);
    return {{s.Record, s.OperandSize, static_cast<uint8_t>(rex),
             static_cast<uint8_t>(s.AddressSize == 64 ? 3 : 2), s.Mode == 64, s.SegmentPending},
            s.BlockEnd};
}

// Takes over what a shape left: ReadPtr after the instruction and the text's
// end, OutOfBlock when a read would have passed the block, or the
// undefined-opcode outcome.
inline void TakeShapeResult(DecoderState& s, ShapeResult result) {
    if (result.End == nullptr) {
        if (result.TextEnd != nullptr) {
            UndefinedOpcode();
        } else {
            s.OutOfBlock = true;
        }
        return;
    }
    s.ReadPtr = result.End;
    s.TextCursor = result.TextEnd;
}

}  // namespace vudu
