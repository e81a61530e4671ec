// ModRM addressing on the general path: register forms, memory forms in
// 16-, 32- and 64-bit encodings, displacements, RIP-relative operands and
// the reg field.
#include "engine/classic/operands/modrm.h"

#include "engine/classic/base/format.h"
#include "engine/classic/base/registers.h"

namespace vudu {

namespace {

// Name of a base register at the current address size.
const char* BaseName(uint32_t rm) {
    // RexB lifts rm into registers 8 to 15; the column is 3 under 64-bit addressing and 2
    // otherwise, and only Memory32 calls this, so column 2 serves 32-bit addressing.
    return GeneralRegisterNames[rm + (State.RexB ? 8 : 0)][State.AddressSize == 64 ? 3 : 2];
}

// Both helpers pass the raw bytes with their width, and AppendDisplacement decides the sign from
// that width.
void AppendDisp8(const uint8_t* at) { AppendDisplacement(at[0], 8); }
void AppendDisp32(const uint8_t* at) { AppendDisplacement(ReadU32(at), 32); }

}  // namespace

// The register form of the r/m field (mod 3), one entry of ModRmDispatch per rm value.
template <uint32_t Rm>
void RmRegisterOperand() {
    // A register operand carries no memory size code, so a code left by the caller is cleared
    // here.
    State.PtrSizeCode = 0;
    // MMX names ignore RexB: Rm indexes the eight MMX names directly.
    if (State.UseMmxNames) {
        State.Arg1Text = MmxRegisterNames[Rm];
        return;
    }
    const uint32_t n = Rm + (State.RexB ? 8 : 0);
    State.Arg1Text = State.UseXmmNames ? XmmRegisterNames[n].Text : GeneralRegisterName(n, State.OperandSize);
}

namespace {

// 16-bit addressing: a base text from Address16Bases and an optional
// displacement; there is no SIB byte.
template <uint32_t Mod, uint32_t Rm>
void Memory16() {
    // p is the opcode byte: the ModRM byte is at p + 1 and any displacement starts at p + 2.
    DecoderState& s = State;
    const uint8_t* p = s.ReadPtr;
    if (Mod == 0) {
        if (Rm != 6) {
            s.Arg1Text = Address16Bases[Rm];
            return;
        }
        // Mod 0 with rm 6 is a bare 16-bit address. DecodeModRm left ModRmTail at 0 for mod 0, so
        // its two bytes are added here, and the guard checks p + 4, the byte after them.
        s.ModRmTail += 2;
        if (!ReadGuard(p + 4)) return;
        FormatHex32(ReadU16(p + 2));
        s.Arg1Text = AppendImmText();
        return;
    }
    // ModRmTail already holds 1 or 2 from DecodeModRm; the guard checks the disp8 byte itself, or
    // the byte after a 16-bit displacement.
    if (!ReadGuard(Mod == 1 ? p + 2 : p + 4)) return;
    AppendOperandText(Address16Bases[Rm]);
    if (Mod == 1) {
        AppendDisplacement(p[2], 8);
    } else {
        AppendDisplacement(ReadU16(p + 2), 16);
    }
    s.Arg1Text = s.OperandBuffer;
}

// 32- and 64-bit addressing.
template <uint32_t Mod, uint32_t Rm>
void Memory32() {
    DecoderState& s = State;
    const uint8_t* p = s.ReadPtr;
    // Rm 4 brings a SIB byte at p + 2, counted on top of the displacement bytes DecodeModRm
    // already counted; DecodeSib may add four more, and any displacement then starts at p + 3, so
    // a disp32 is guarded at p + 7.
    if (Rm == 4) {
        s.ModRmTail += 1;
        if (!ReadGuard(p + 2)) return;
        DecodeSib();
        if (s.OutOfBlock) return;
        if (Mod == 1) {
            if (!ReadGuard(p + 3)) return;
            AppendDisp8(p + 3);
        } else if (Mod == 2) {
            if (!ReadGuard(p + 7)) return;
            AppendDisp32(p + 3);
        }
        s.Arg1Text = s.OperandBuffer;
        return;
    }
    if (Mod == 0) {
        if (Rm != 5) {
            s.Arg1Text = BaseName(Rm);
            return;
        }
        // Mod 0 with rm 5 has no base, only a 32-bit displacement at p + 2 to p + 5, guarded at p
        // + 6.
        s.ModRmTail += 4;
        if (!ReadGuard(p + 6)) return;
        if (s.Mode == 64) {
            // The target needs the instruction's full length; the entry renders it.
            s.RipPending = true;
            s.RipDisplacement = static_cast<int32_t>(ReadU32(p + 2));
            s.Arg1Text = s.RipText;
            return;
        }
        // Outside 64-bit mode the same bytes are an absolute address.
        FormatHex32(ReadU32(p + 2));
        s.Arg1Text = AppendImmText();
        return;
    }
    if (!ReadGuard(Mod == 1 ? p + 2 : p + 6)) return;
    AppendOperandText(BaseName(Rm));
    if (Mod == 1) {
        AppendDisp8(p + 2);
    } else {
        AppendDisp32(p + 2);
    }
    s.Arg1Text = s.OperandBuffer;
}

template <uint32_t Mod, uint32_t Rm>
void MemoryForm() {
    if (State.AddressSize == 16) {
        Memory16<Mod, Rm>();
    } else {
        Memory32<Mod, Rm>();
    }
}

constexpr const char* kScaleSuffix[4] = {"", "*2", "*4", "*8"};

}  // namespace

#define VUDU_MEMORY_ROW(mod)                                                                            \
    MemoryForm<mod, 0>, MemoryForm<mod, 1>, MemoryForm<mod, 2>, MemoryForm<mod, 3>, MemoryForm<mod, 4>, \
        MemoryForm<mod, 5>, MemoryForm<mod, 6>, MemoryForm<mod, 7>

// Indexed by mod * 8 + rm: 0 to 23 are memory forms, 24 to 31 register forms. ModRM 0x44 gives mod
// 1, rm 4, index 12, MemoryForm<1, 4>.
const Handler ModRmDispatch[32] = {
    VUDU_MEMORY_ROW(0),   VUDU_MEMORY_ROW(1),   VUDU_MEMORY_ROW(2),   RmRegisterOperand<0>,
    RmRegisterOperand<1>, RmRegisterOperand<2>, RmRegisterOperand<3>, RmRegisterOperand<4>,
    RmRegisterOperand<5>, RmRegisterOperand<6>, RmRegisterOperand<7>,
};

#undef VUDU_MEMORY_ROW

void DecodeModRm() {
    DecoderState& s = State;
    // Reset before the guard, so a failed guard leaves no stale count. Mod 1 counts a disp8 and
    // mod 2 a 16- or 32-bit displacement; SIB and mod-0 displacements are added by the form
    // handlers.
    s.ModRmTail = 0;
    if (!ReadGuard(s.ReadPtr + 1)) return;
    const uint32_t modrm = s.ReadPtr[1];
    const uint32_t mod = modrm >> 6;
    const uint32_t rm = modrm & 7;
    s.ModRmMod = mod;
    s.ModRmRm = rm;
    if (mod == 1) s.ModRmTail = 1;
    if (mod == 2) s.ModRmTail = s.AddressSize == 16 ? 2 : 4;
    ModRmDispatch[mod * 8 + rm]();
}

void ReadRegField() {
    if (!ReadGuard(State.ReadPtr + 1)) return;
    const uint32_t reg = (State.ReadPtr[1] >> 3) & 7;
    State.ModRmReg = reg;
    if (State.UseMmxNames) {
        State.Arg2Text = MmxRegisterNames[reg];
        return;
    }
    // RexR lifts the reg field into registers 8 to 15 except for MMX names.
    const uint32_t n = reg + (State.RexR ? 8 : 0);
    State.Arg2Text = State.UseXmmNames ? XmmRegisterNames[n].Text : GeneralRegisterName(n, State.OperandSize);
}

void AppendDisplacement(uint32_t raw, uint32_t width) {
    const uint32_t signBit = 1u << (width - 1);
    // Width 32 needs its own mask because shifting 1u by 32 is undefined. For raw 0xF0 at width 8
    // the sign bit is set, so "-" is written with (0 - 0xF0) & 0xFF = 0x10.
    const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    const uint32_t value = raw & mask;
    if (value != 0 && (value & signBit) == 0) {
        AppendOperandText("+");
        FormatHex32(value);
    } else {
        AppendOperandText("-");
        FormatHex32((0u - value) & mask);
    }
    AppendImmText();
}

void DecodeSib() {
    DecoderState& s = State;
    const uint32_t sib = s.ReadPtr[2];
    const uint32_t scale = sib >> 6;
    const uint32_t index = (sib >> 3) & 7;
    const uint32_t base = sib & 7;
    const uint32_t column = s.AddressSize == 64 ? 3 : 2;
    // The raw base bits are tested, so with RexB set a base of 13 under mod 0 also means a 32-bit
    // displacement at ReadPtr + 3 instead of a register; it is guarded at ReadPtr + 7.
    if (base == 5 && s.ModRmMod == 0) {
        s.ModRmTail += 4;
        if (!ReadGuard(s.ReadPtr + 7)) return;
        FormatHex32(ReadU32(s.ReadPtr + 3));
        AppendImmText();
    } else {
        AppendOperandText(GeneralRegisterNames[base + (s.RexB ? 8 : 0)][column]);
    }
    const uint32_t n = index + (s.RexX ? 8 : 0);
    // An index of 4 after RexX means no index; with RexX set, 12 is a real index register.
    if (n == 4) return;
    AppendOperandText("+");
    AppendOperandText(GeneralRegisterNames[n][column]);
    AppendOperandText(kScaleSuffix[scale]);
}

}  // namespace vudu
