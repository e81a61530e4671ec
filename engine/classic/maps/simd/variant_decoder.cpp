// The general path's SIMD handlers: a pair of ModRM operands with their
// register classes (written by the variant shape but under 16-bit
// addressing), the shift-by-immediate groups, emms, and the memory-or-fence
// groups 0F AE and 0F 18.
#include "engine/classic/base/format.h"
#include "engine/classic/base/registers.h"
#include "engine/classic/maps/simd/simd_handlers.h"
#include "engine/classic/maps/simd/simd_variant_tables.h"
#include "engine/classic/operands/modrm.h"
#include "engine/classic/operands/operand_forms.h"
#include "engine/classic/shapes/variant_shape.h"

namespace vudu::simd {

namespace {

// The register-class flags are raised around one operand decode and
// lowered right after it, before any early return can be taken, so they
// are clear whenever a handler returns.
inline void RaiseClassOf(Operand op) {
    State.UseXmmNames = op == V || op == W;
    State.UseMmxNames = op == P || op == Q;
}

inline void LowerClasses() {
    State.UseXmmNames = false;
    State.UseMmxNames = false;
}

uint8_t MemoryCode(Keyword memory, bool rmIsFirst) {
    const MemorySize size = memory.rule == MemoryRule::ByOperandSize ? OperandSizeMemory() : memory.size;
    return rmIsFirst ? FirstIsMemory(size) : SecondIsMemory(size);
}

// The immediate byte after the ModRM operand bytes, as a third operand.
void ReadThirdOperandByte() {
    if (!ReadGuard(State.ReadPtr)) return;
    FormatHex32(*State.ReadPtr);
    ++State.ReadPtr;
    State.ThirdOperandMode = 1;
}

}  // namespace

void DecodeVariant(const Variant& variant) {
    DecoderState& s = State;
    // The shape writes whole words past the end of its text, which leaves
    // room enough only from the start of Text: where prefix texts stay in
    // front ("Lock repne rep " and the longest variant text come close to
    // the end of Text), the formatter's exact copies write it. A variant
    // that erases the prefix texts writes over them; where it fails, the
    // text is replaced anyway.
    if (s.AddressSize != 16 && (variant.erasesPrefixText || s.TextCursor == s.TextStart)) {
        TakeShapeResult(s, VariantShape(ShapeContextOf(s), s.ReadPtr, s.TextStart, variant));
        return;
    }
    if (variant.text == nullptr) {
        UndefinedOpcode();
        return;
    }
    const bool rmIsFirst = IsRmOperand(variant.form.first);
    const Operand regOperand = rmIsFirst ? variant.form.second : variant.form.first;
    const Operand rmOperand = rmIsFirst ? variant.form.first : variant.form.second;

    // The keyword is set in advance; a register rm cancels it.
    State.PtrSizeCode = MemoryCode(variant.memory, rmIsFirst);
    RaiseClassOf(rmOperand);
    DecodeModRm();
    LowerClasses();
    if (State.OutOfBlock) return;
    const char* rmText = State.Arg1Text;

    RaiseClassOf(regOperand);
    ReadRegField();
    LowerClasses();
    if (State.OutOfBlock) return;
    const char* regText = State.Arg2Text;

    const bool registerRm = State.ModRmMod == 3;
    if (variant.memory.rule == MemoryRule::RegistersOnly && !registerRm) {
        UndefinedOpcode();
        return;
    }
    if (variant.erasesPrefixText) ErasePrefixText();
    AppendText(registerRm && variant.registerText ? variant.registerText : variant.text);
    State.Arg1Text = rmIsFirst ? rmText : regText;
    State.Arg2Text = rmIsFirst ? regText : rmText;
    State.ReadPtr += 2 + State.ModRmTail;
    if (variant.form.third == Ib) ReadThirdOperandByte();
}

void ShiftByImmediateGroup(uint8_t opcode) {
    ReadRegField();
    if (State.OutOfBlock) return;
    const ShiftSlot& slot = kShiftByImmediate[opcode - 0x71][State.ModRmReg];
    const bool xmmForm = State.OperandSize == 16;
    if (slot.text == nullptr || (slot.only66 && !xmmForm)) {
        UndefinedOpcode();
        return;
    }
    RaiseClassOf(xmmForm ? W : Q);
    DecodeModRm();
    LowerClasses();
    if (State.OutOfBlock) return;
    if (State.ModRmMod != 3) {
        UndefinedOpcode();
        return;
    }
    AppendText(slot.text);
    // The register is the first operand and the count the second.
    State.ReadPtr += State.ModRmTail + 3;
    if (!ReadGuard(State.ReadPtr - 1)) return;
    FormatHex32(State.ReadPtr[-1]);
    State.Arg2Text = State.ImmText;
}

void Emms() {
    AppendText("emms");
    ++State.ReadPtr;
}

namespace {

// Slots with a memory form take a memory operand as the single (second)
// operand; slots with a register form are fixed texts without operands.
void MemoryOrFixedTextGroup(const GroupSlot (&slots)[8]) {
    ReadRegField();
    if (State.OutOfBlock) return;
    const GroupSlot& slot = slots[State.ModRmReg];
    // ReadRegField has guarded the ModRM byte.
    const bool registerForm = (State.ReadPtr[1] >> 6) == 3;
    if (registerForm) {
        if (slot.registerText == nullptr) {
            UndefinedOpcode();
            return;
        }
        AppendText(slot.registerText);
        State.Arg1Text = nullptr;
        State.Arg2Text = nullptr;
        // Nothing after the ModRM byte belongs to a fence, whatever the
        // previous instruction left in ModRmTail.
        State.ReadPtr += 2;
        return;
    }
    if (slot.memoryText == nullptr) {
        UndefinedOpcode();
        return;
    }
    DecodeModRm();
    if (State.OutOfBlock) return;
    State.PtrSizeCode = SecondIsMemory(slot.memory.size);
    AppendText(slot.memoryText);
    RmAsOnlyOperand();
    State.ReadPtr += 2 + State.ModRmTail;
}

}  // namespace

void PrefetchGroup() { MemoryOrFixedTextGroup(kPrefetch); }
void StateAndFenceGroup() { MemoryOrFixedTextGroup(kStateAndFence); }

}  // namespace vudu::simd
