// The x87 escapes D8 to DF. All eight walk the same steps over their own
// rows of the tables in fpu_tables.cpp.
#include "engine/classic/maps/x87/fpu_escapes.h"

#include "engine/classic/base/decoder_state.h"
#include "engine/classic/base/registers.h"
#include "engine/classic/maps/x87/fpu_tables.h"
#include "engine/classic/operands/modrm.h"
#include "engine/classic/operands/operand_forms.h"

namespace vudu {

namespace {

// ModRM 00 to BF: the reg field picks the slot, the rest is an ordinary
// memory operand, handed over as the only operand.
inline void DecodeFpuMemoryForm(const FpuMemorySlot (&slots)[8], uint32_t modRm) {
    // The raw reg bits select the slot: REX.R does not extend an opcode field.
    State.ModRmReg = (modRm >> 3) & 7;
    const FpuMemorySlot& slot = slots[State.ModRmReg];
    if (slot.Text == nullptr) {
        // Undefined before the operand is decoded, so nothing past the ModRM
        // byte is read for it.
        UndefinedOpcode();
        return;
    }
    State.PtrSizeCode = SecondIsMemory(slot.Memory);
    DecodeModRm();
    if (State.OutOfBlock) return;
    AppendText(slot.Text);
    RmAsOnlyOperand();
}

// ModRM C0 to FF: the half-row decides; the register operands leave
// PtrSizeCode at 0.
inline void DecodeFpuRegisterForm(const FpuHalfRow (&halfRows)[8], const char* const (&singleBytes)[64],
                                  uint32_t modRm) {
    const uint32_t column = modRm - 0xC0;
    const FpuHalfRow& row = halfRows[column >> 3];
    const char* const sti = FpuStackNames[modRm & 7];
    switch (row.Form) {
        case FpuForm::St0Sti:
            AppendText(row.Text);
            State.Arg1Text = FpuStackNames[0];
            State.Arg2Text = sti;
            return;
        case FpuForm::StiSt0:
            AppendText(row.Text);
            State.Arg1Text = sti;
            State.Arg2Text = FpuStackNames[0];
            return;
        case FpuForm::Sti:
            AppendText(row.Text);
            State.Arg2Text = sti;
            return;
        case FpuForm::Bytes:
            if (const char* text = singleBytes[column]) {
                AppendText(text);
                return;
            }
            break;
        case FpuForm::Undefined:
            break;
    }
    UndefinedOpcode();
}

}  // namespace

template <uint8_t Opcode>
void FpuEscape() {
    static_assert(Opcode >= 0xD8 && Opcode <= 0xDF);
    constexpr unsigned escape = Opcode - 0xD8u;
    State.ModRmTail = 0;
    if (!ReadGuard(State.ReadPtr + 1)) return;
    const uint32_t modRm = ReadU8(State.ReadPtr + 1);
    if (modRm < 0xC0) {
        DecodeFpuMemoryForm(FpuMemorySlots[escape], modRm);
        if (State.OutOfBlock) return;
    } else {
        DecodeFpuRegisterForm(FpuHalfRows[escape], FpuSingleBytes.Text[escape], modRm);
    }
    State.ReadPtr += 2 + State.ModRmTail;
}

template void FpuEscape<0xD8>();
template void FpuEscape<0xD9>();
template void FpuEscape<0xDA>();
template void FpuEscape<0xDB>();
template void FpuEscape<0xDC>();
template void FpuEscape<0xDD>();
template void FpuEscape<0xDE>();
template void FpuEscape<0xDF>();

}  // namespace vudu
