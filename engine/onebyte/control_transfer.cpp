// Relative branches with their targets, far transfers, returns, interrupts
// and group 5 (FF), which holds the indirect calls and jumps.
#include "engine/core/decoder_state.h"
#include "engine/core/format.h"
#include "engine/core/text_writer.h"
#include "engine/onebyte/one_byte_handlers.h"
#include "engine/operands/modrm.h"
#include "engine/operands/operand_forms.h"
#include "engine/operands/registers.h"

namespace vudu {

namespace {

// Mnemonics and condition codes of the sixteen conditional jumps, by the
// low four bits of the opcode (70 to 7F and 0F 80 to 0F 8F alike).
constexpr Mnemonic kJccTexts[16] = {
    MakeMnemonic("jo "), MakeMnemonic("jno "), MakeMnemonic("jc "),  MakeMnemonic("jnc "),
    MakeMnemonic("je "), MakeMnemonic("jne "), MakeMnemonic("jna "), MakeMnemonic("ja "),
    MakeMnemonic("js "), MakeMnemonic("jns "), MakeMnemonic("jp "),  MakeMnemonic("jnp "),
    MakeMnemonic("jl "), MakeMnemonic("jnl "), MakeMnemonic("jng "), MakeMnemonic("jg "),
};
// Low bit set: the negation. The unsigned and signed "or equal" pairs
// (6, 7 and E, F) report the condition of the strict opposite, negated:
// jna is -ABOVE, jng is -GREATER.
constexpr int32_t kJccConditions[16] = {
    VUDU_CONDITION_OVERFLOW, -VUDU_CONDITION_OVERFLOW, VUDU_CONDITION_CARRY,    -VUDU_CONDITION_CARRY,
    VUDU_CONDITION_EQUAL,    -VUDU_CONDITION_EQUAL,    -VUDU_CONDITION_ABOVE,   VUDU_CONDITION_ABOVE,
    VUDU_CONDITION_SIGN,     -VUDU_CONDITION_SIGN,     VUDU_CONDITION_PARITY,   -VUDU_CONDITION_PARITY,
    VUDU_CONDITION_LESS,     -VUDU_CONDITION_LESS,     -VUDU_CONDITION_GREATER, VUDU_CONDITION_GREATER,
};

// A relative branch whose displacement of 1, 2 or 4 bytes lies right after
// the opcode byte at ReadPtr.
// The text is written straight into Text, the target in the number format.
void RelativeBranch(const Mnemonic& text, uint32_t size, VuduBranchKind kind, int32_t condition) {
    DecoderState& s = State;
    const uint8_t* at = s.ReadPtr + 1;
    // An 8-bit displacement is guarded at itself, a wider one at the byte
    // after it: deliberate, so a short jump ending a block decodes and a
    // near one there gives 0.
    if (!ReadGuard(size == 1 ? at : at + size)) return;
    int64_t displacement;
    if (size == 1) {
        displacement = static_cast<int8_t>(at[0]);
    } else if (size == 2) {
        displacement = static_cast<int16_t>(ReadU16(at));
    } else {
        displacement = static_cast<int32_t>(ReadU32(at));
    }
    s.ReadPtr += 1 + size;
    // Unsigned arithmetic wraps at 64 bits; 32-bit code wraps at 32, and an
    // operand-size prefix reduces the instruction pointer to 16 bits.
    uint64_t target = NextInstructionAddress() + static_cast<uint64_t>(displacement);
    if (!Is64BitMode()) target &= 0xFFFFFFFFu;
    if (s.OperandSize == 16) target &= 0xFFFFu;
    SetBranch(kind, condition, target);
    char* out = PutHex64(PutMnemonic(s.TextCursor, text), target);
    *out = 0;
    s.TextCursor = out;
}

// Displacement of the near forms: a word under the 66 prefix, else a
// doubleword (REX.W included). In 64-bit code too, where processors ignore
// 66 on near branches: deliberate, the 16-bit target is what the engine
// reports there.
uint32_t NearDisplacementSize() { return ImmediateSizeZ(); }

// 9A and EA: a selector and an offset in the instruction, shown as
// "selector:offset". No target is reported for far transfers.
void FarPointer(const char* text, VuduBranchKind kind) {
    DecoderState& s = State;
    if (Is64BitMode()) {
        InvalidIn64BitMode();
        return;
    }
    SetBranch(kind);
    AppendText(text);
    const uint32_t offsetSize = s.OperandSize == 32 ? 4 : 2;
    const uint8_t* at = s.ReadPtr + 1;
    if (!ReadGuard(at + offsetSize + 2)) return;
    const uint32_t offset = offsetSize == 4 ? ReadU32(at) : ReadU16(at);
    FormatHex32(ReadU16(at + offsetSize));
    AppendImmText();
    AppendOperandText(":");
    FormatHex32(offset);
    s.Arg2Text = AppendImmText();
    s.ReadPtr += 1 + offsetSize + 2;
}

// Instructions without operands that read nothing after the opcode.
void Plain(const char* text, VuduBranchKind kind) {
    if (kind != VUDU_BRANCH_NONE) SetBranch(kind);
    FixedText(text);
}

// C2 and CA: a 16-bit immediate, guarded at the byte after it.
void ReturnWithImmediate(const char* text) {
    DecoderState& s = State;
    SetBranch(VUDU_BRANCH_RETURN);
    AppendText(text);
    if (!ReadGuard(s.ReadPtr + 3)) return;
    FormatHex32(ReadU16(s.ReadPtr + 1));
    s.Arg2Text = s.ImmText;
    s.ReadPtr += 3;
}

constexpr const char* kGroup5Texts[8] = {
    "inc ", "dec ", "call near ", "call far ", "jmp near ", "jmp far ", "push ", nullptr,
};
constexpr VuduBranchKind kGroup5Kinds[8] = {
    VUDU_BRANCH_NONE, VUDU_BRANCH_NONE, VUDU_BRANCH_CALL, VUDU_BRANCH_CALL,
    VUDU_BRANCH_JUMP, VUDU_BRANCH_JUMP, VUDU_BRANCH_NONE, VUDU_BRANCH_NONE,
};

}  // namespace

void JccShort() {
    const uint32_t condition = *State.ReadPtr & 15u;
    RelativeBranch(kJccTexts[condition], 1, VUDU_BRANCH_CONDITIONAL, kJccConditions[condition]);
}

// ReadPtr is on the byte after 0F.
void JccNear() {
    const uint32_t condition = *State.ReadPtr & 15u;
    RelativeBranch(kJccTexts[condition], NearDisplacementSize(), VUDU_BRANCH_CONDITIONAL,
                   kJccConditions[condition]);
}

constexpr Mnemonic kLoopneText = MakeMnemonic("loopne ");
constexpr Mnemonic kLoopeText = MakeMnemonic("loope ");
constexpr Mnemonic kLoopText = MakeMnemonic("loop ");
constexpr Mnemonic kJecxzText = MakeMnemonic("jecxz ");
constexpr Mnemonic kCallText = MakeMnemonic("call ");
constexpr Mnemonic kJmpText = MakeMnemonic("jmp ");

// loop reports the same condition as loope: deliberate, the record's codes
// have no condition of its own for it, and the viewer colours both alike.
void Loopne() { RelativeBranch(kLoopneText, 1, VUDU_BRANCH_CONDITIONAL, -VUDU_CONDITION_EQUAL); }
void Loope() { RelativeBranch(kLoopeText, 1, VUDU_BRANCH_CONDITIONAL, VUDU_CONDITION_EQUAL); }
void Loop() { RelativeBranch(kLoopText, 1, VUDU_BRANCH_CONDITIONAL, VUDU_CONDITION_EQUAL); }
void Jecxz() { RelativeBranch(kJecxzText, 1, VUDU_BRANCH_CONDITIONAL, VUDU_CONDITION_CX_ZERO); }
void CallNear() { RelativeBranch(kCallText, NearDisplacementSize(), VUDU_BRANCH_CALL, VUDU_CONDITION_NONE); }
void JmpNear() { RelativeBranch(kJmpText, NearDisplacementSize(), VUDU_BRANCH_JUMP, VUDU_CONDITION_NONE); }
void JmpShort() { RelativeBranch(kJmpText, 1, VUDU_BRANCH_JUMP, VUDU_CONDITION_NONE); }

void CallFar() { FarPointer("call far ", VUDU_BRANCH_CALL); }
void JmpFar() { FarPointer("jmp far ", VUDU_BRANCH_JUMP); }

void Ret() { Plain("ret ", VUDU_BRANCH_RETURN); }
void Retf() { Plain("retf", VUDU_BRANCH_RETURN); }
void Iret() { Plain("iret", VUDU_BRANCH_RETURN); }
void Int3() { Plain("int3 ", VUDU_BRANCH_NONE); }
void Int1() { Plain("int1 ", VUDU_BRANCH_NONE); }
void RetnIw() { ReturnWithImmediate("retn "); }
void RetfIw() { ReturnWithImmediate("retf "); }

void Into() {
    if (Is64BitMode()) {
        InvalidIn64BitMode();
        return;
    }
    Plain("into", VUDU_BRANCH_NONE);
}

void IntIb() {
    DecoderState& s = State;
    AppendText("int ");
    // Guarded at the immediate byte itself.
    if (!ReadGuard(s.ReadPtr + 1)) return;
    FormatHex32(s.ReadPtr[1]);
    s.Arg2Text = s.ImmText;
    s.ReadPtr += 2;
}

void Group5() {
    DecoderState& s = State;
    s.PtrSizeCode = SecondIsMemory(OperandSizeMemory());
    ReadRegField();
    if (s.OutOfBlock) return;
    const uint32_t reg = s.ModRmReg & 7;
    if (reg == 7) {
        UndefinedOpcode();
        return;
    }
    if (kGroup5Kinds[reg] != VUDU_BRANCH_NONE) SetBranch(kGroup5Kinds[reg]);
    if (reg == 3 || reg == 5) s.PtrSizeCode = SecondIsMemory(MemorySize::Fword);
    AppendText(kGroup5Texts[reg]);
    // Near calls, near jumps and pushes through an operand always move a
    // qword in 64-bit code.
    if ((reg == 2 || reg == 4 || reg == 6) && Is64BitMode()) {
        s.OperandSize = 64;
        s.PtrSizeCode = SecondIsMemory(MemorySize::Qword);
    }
    DecodeModRm();
    if (s.OutOfBlock) return;
    RmAsOnlyOperand();
    s.ReadPtr += 2 + s.ModRmTail;
}

}  // namespace vudu
