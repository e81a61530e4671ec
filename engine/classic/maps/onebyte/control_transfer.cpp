// Relative branches with their targets, far transfers, returns, interrupts
// and group 5 (FF), which holds the indirect calls and jumps.
#include "engine/classic/base/decoder_state.h"
#include "engine/classic/base/format.h"
#include "engine/classic/base/registers.h"
#include "engine/classic/base/text_writer.h"
#include "engine/classic/maps/onebyte/one_byte_handlers.h"
#include "engine/classic/maps/twobyte/two_byte_handlers.h"
#include "engine/classic/operands/modrm.h"
#include "engine/classic/operands/operand_forms.h"
#include "engine/classic/shapes/shapes.h"

namespace vudu {

namespace {

// A relative branch whose displacement lies right after the opcode byte at
// ReadPtr: a byte, or the near forms' word or doubleword.
void RelativeBranch(const Mnemonic& text, bool near, VuduBranchKind kind, int32_t condition) {
    DecoderState& s = State;
    const auto c = ShapeContextOf(s);
    const uint32_t size = near ? NearDisplacementSize(c) : 1;
    TakeShapeResult(s, RelativeBranchShape(c, s.ReadPtr, s.TextCursor, text, size, kind, condition));
}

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

}  // namespace

void JccShort() {
    const uint32_t condition = *State.ReadPtr & 15u;
    RelativeBranch(shapes::kJccTexts[condition], false, VUDU_BRANCH_CONDITIONAL,
                   shapes::kJccConditions[condition]);
}

// ReadPtr is on the byte after 0F.
void JccNear() {
    const uint32_t condition = *State.ReadPtr & 15u;
    RelativeBranch(shapes::kJccTexts[condition], true, VUDU_BRANCH_CONDITIONAL,
                   shapes::kJccConditions[condition]);
}

constexpr Mnemonic kLoopneText = MakeMnemonic("loopne ");
constexpr Mnemonic kLoopeText = MakeMnemonic("loope ");
constexpr Mnemonic kLoopText = MakeMnemonic("loop ");
constexpr Mnemonic kJecxzText = MakeMnemonic("jecxz ");

// loop reports the same condition as loope: deliberate, the record's codes
// have no condition of its own for it, and the viewer colours both alike.
void Loopne() { RelativeBranch(kLoopneText, false, VUDU_BRANCH_CONDITIONAL, -VUDU_CONDITION_EQUAL); }
void Loope() { RelativeBranch(kLoopeText, false, VUDU_BRANCH_CONDITIONAL, VUDU_CONDITION_EQUAL); }
void Loop() { RelativeBranch(kLoopText, false, VUDU_BRANCH_CONDITIONAL, VUDU_CONDITION_EQUAL); }
void Jecxz() { RelativeBranch(kJecxzText, false, VUDU_BRANCH_CONDITIONAL, VUDU_CONDITION_CX_ZERO); }
void CallNear() { RelativeBranch(shapes::kCallText, true, VUDU_BRANCH_CALL, VUDU_CONDITION_NONE); }
void JmpNear() { RelativeBranch(shapes::kJmpText, true, VUDU_BRANCH_JUMP, VUDU_CONDITION_NONE); }
void JmpShort() { RelativeBranch(shapes::kJmpText, false, VUDU_BRANCH_JUMP, VUDU_CONDITION_NONE); }

void CallFar() { FarPointer("call far ", VUDU_BRANCH_CALL); }
void JmpFar() { FarPointer("jmp far ", VUDU_BRANCH_JUMP); }

void RetnIw() { ReturnWithImmediate("retn "); }
void RetfIw() { ReturnWithImmediate("retf "); }

void Into() {
    if (Is64BitMode()) {
        InvalidIn64BitMode();
        return;
    }
    FixedText("into");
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
    const shapes::Group5Slot& slot = shapes::kGroup5Slots[reg];
    if (slot.Kind != VUDU_BRANCH_NONE) SetBranch(slot.Kind);
    if (slot.Far) s.PtrSizeCode = SecondIsMemory(MemorySize::Fword);
    AppendText(slot.Text.Text);
    // Near calls, near jumps and pushes through an operand always move a
    // qword in 64-bit code.
    if (slot.StackWidth && Is64BitMode()) {
        s.OperandSize = 64;
        s.PtrSizeCode = SecondIsMemory(MemorySize::Qword);
    }
    DecodeModRm();
    if (s.OutOfBlock) return;
    RmAsOnlyOperand();
    s.ReadPtr += 2 + s.ModRmTail;
}

}  // namespace vudu
