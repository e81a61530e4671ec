// The x87 escape tables. Each cell stands on its own line so that it can be
// checked against the instruction set's tables one by one; the decoder in
// fpu_escapes.cpp only indexes them.
#include "engine/classic/maps/x87/fpu_tables.h"

namespace vudu {

namespace {

// Size keywords of the memory operand. Environment, state and packed-BCD
// areas have no size of their own and take the blank keyword.
constexpr MemorySize Word = MemorySize::Word;
constexpr MemorySize Dword = MemorySize::Dword;
constexpr MemorySize Qword = MemorySize::Qword;
constexpr MemorySize Blank = MemorySize::Blank;
constexpr MemorySize Tbyte = MemorySize::Tbyte;

constexpr FpuMemorySlot UndefinedSlot = {nullptr, MemorySize::None};

constexpr FpuForm St0Sti = FpuForm::St0Sti;
constexpr FpuForm StiSt0 = FpuForm::StiSt0;
constexpr FpuForm Sti = FpuForm::Sti;
constexpr FpuHalfRow UndefinedRow = {nullptr, FpuForm::Undefined};
constexpr FpuHalfRow BytesRow = {nullptr, FpuForm::Bytes};

struct FpuSingleByte {
    uint8_t Escape;
    uint8_t ModRm;
    const char* Text;
};

}  // namespace

// clang-format off
constexpr FpuMemorySlot FpuMemorySlots[8][8] = {
    {   // D8
        /* /0 */ {"fadd ", Dword},
        /* /1 */ {"fmul ", Dword},
        /* /2 */ {"fcom ", Dword},
        /* /3 */ {"fcomp ", Dword},
        /* /4 */ {"fsub ", Dword},
        /* /5 */ {"fsubr ", Dword},
        /* /6 */ {"fdiv ", Dword},
        /* /7 */ {"fdivr ", Dword},
    },
    {   // D9
        /* /0 */ {"fld ", Dword},
        /* /1 */ UndefinedSlot,
        /* /2 */ {"fst ", Dword},
        /* /3 */ {"fstp ", Dword},
        /* /4 */ {"fldenv ", Blank},
        /* /5 */ {"fldcw ", Word},
        /* /6 */ {"fstenv ", Blank},
        /* /7 */ {"fstcw ", Word},
    },
    {   // DA
        /* /0 */ {"fiadd ", Dword},
        /* /1 */ {"fimul ", Dword},
        /* /2 */ {"ficom ", Dword},
        /* /3 */ {"ficomp ", Dword},
        /* /4 */ {"fisub ", Dword},
        /* /5 */ {"fisubr ", Dword},
        /* /6 */ {"fidiv ", Dword},
        /* /7 */ {"fidivr ", Dword},
    },
    {   // DB
        /* /0 */ {"fild ", Dword},
        /* /1 */ {"fisttp ", Dword},
        /* /2 */ {"fist ", Dword},
        /* /3 */ {"fistp ", Dword},
        /* /4 */ UndefinedSlot,
        /* /5 */ {"fld ", Tbyte},
        /* /6 */ UndefinedSlot,
        /* /7 */ {"fstp ", Tbyte},
    },
    {   // DC
        /* /0 */ {"fadd ", Qword},
        /* /1 */ {"fmul ", Qword},
        /* /2 */ {"fcom ", Qword},
        /* /3 */ {"fcomp ", Qword},
        /* /4 */ {"fsub ", Qword},
        /* /5 */ {"fsubr ", Qword},
        /* /6 */ {"fdiv ", Qword},
        /* /7 */ {"fdivr ", Qword},
    },
    {   // DD
        /* /0 */ {"fld ", Qword},
        /* /1 */ {"fisttp ", Qword},
        /* /2 */ {"fst ", Qword},
        /* /3 */ {"fstp ", Qword},
        /* /4 */ {"frstor ", Blank},
        /* /5 */ UndefinedSlot,
        /* /6 */ {"fsave ", Blank},
        /* /7 */ {"fstsw ", Word},
    },
    {   // DE
        /* /0 */ {"fiadd ", Word},
        /* /1 */ {"fimul ", Word},
        /* /2 */ {"ficom ", Word},
        /* /3 */ {"ficomp ", Word},
        /* /4 */ {"fisub ", Word},
        /* /5 */ {"fisubr ", Word},
        /* /6 */ {"fidiv ", Word},
        /* /7 */ {"fidivr ", Word},
    },
    {   // DF
        /* /0 */ {"fild ", Word},
        /* /1 */ {"fisttp ", Word},
        /* /2 */ {"fist ", Word},
        /* /3 */ {"fistp ", Word},
        /* /4 */ {"fbld packed-BCD ", Blank},
        /* /5 */ {"fild ", Qword},
        /* /6 */ {"fbstp packed-BCD ", Blank},
        /* /7 */ {"fistp ", Qword},
    },
};

constexpr FpuHalfRow FpuHalfRows[8][8] = {
    {   // D8
        /* C0-C7 */ {"fadd ", St0Sti},
        /* C8-CF */ {"fmul ", St0Sti},
        /* D0-D7 */ {"fcom ", St0Sti},
        /* D8-DF */ {"fcomp ", St0Sti},
        /* E0-E7 */ {"fsub ", St0Sti},
        /* E8-EF */ {"fsubr ", St0Sti},
        /* F0-F7 */ {"fdiv ", St0Sti},
        /* F8-FF */ {"fdivr ", St0Sti},
    },
    {   // D9
        /* C0-C7 */ {"fld ", St0Sti},
        /* C8-CF */ {"fxch ", St0Sti},
        /* D0-D7 */ BytesRow,
        /* D8-DF */ UndefinedRow,
        /* E0-E7 */ BytesRow,
        /* E8-EF */ BytesRow,
        /* F0-F7 */ BytesRow,
        /* F8-FF */ BytesRow,
    },
    {   // DA
        /* C0-C7 */ {"fcmovb ", St0Sti},
        /* C8-CF */ {"fcmove ", St0Sti},
        /* D0-D7 */ {"fcmovbe ", St0Sti},
        /* D8-DF */ {"fcmovu ", St0Sti},
        /* E0-E7 */ UndefinedRow,
        /* E8-EF */ BytesRow,
        /* F0-F7 */ UndefinedRow,
        /* F8-FF */ UndefinedRow,
    },
    {   // DB
        /* C0-C7 */ {"fcmovnb ", St0Sti},
        /* C8-CF */ {"fcmovne ", St0Sti},
        /* D0-D7 */ {"fcmovnbe ", St0Sti},
        /* D8-DF */ {"fcmovnu ", St0Sti},
        /* E0-E7 */ BytesRow,
        /* E8-EF */ {"fucomi ", St0Sti},
        /* F0-F7 */ {"fcomi ", St0Sti},
        /* F8-FF */ UndefinedRow,
    },
    {   // DC
        /* C0-C7 */ {"fadd ", StiSt0},
        /* C8-CF */ {"fmul ", StiSt0},
        /* D0-D7 */ UndefinedRow,
        /* D8-DF */ UndefinedRow,
        /* E0-E7 */ {"fsubr ", StiSt0},
        /* E8-EF */ {"fsub ", StiSt0},
        /* F0-F7 */ {"fdivr ", StiSt0},
        /* F8-FF */ {"fdiv ", StiSt0},
    },
    {   // DD
        /* C0-C7 */ {"ffree ", Sti},
        /* C8-CF */ UndefinedRow,
        /* D0-D7 */ {"fst ", Sti},
        /* D8-DF */ {"fstp ", Sti},
        /* E0-E7 */ {"fucom ", Sti},
        /* E8-EF */ {"fucomp ", Sti},
        /* F0-F7 */ UndefinedRow,
        /* F8-FF */ UndefinedRow,
    },
    {   // DE
        /* C0-C7 */ {"faddp ", StiSt0},
        /* C8-CF */ {"fmulp ", StiSt0},
        /* D0-D7 */ UndefinedRow,
        /* D8-DF */ BytesRow,
        /* E0-E7 */ {"fsubrp ", StiSt0},
        /* E8-EF */ {"fsubp ", StiSt0},
        /* F0-F7 */ {"fdivrp ", StiSt0},
        /* F8-FF */ {"fdivp ", StiSt0},
    },
    {   // DF
        /* C0-C7 */ UndefinedRow,
        /* C8-CF */ UndefinedRow,
        /* D0-D7 */ UndefinedRow,
        /* D8-DF */ UndefinedRow,
        /* E0-E7 */ BytesRow,
        /* E8-EF */ {"fucomip ", St0Sti},
        /* F0-F7 */ {"fcomip ", St0Sti},
        /* F8-FF */ UndefinedRow,
    },
};

// The instructions of the Bytes half-rows; every byte not listed here is undefined.
// Only "fcompp " keeps a trailing blank. "fstswax" is written as one word on
// purpose: it is the text of DF E0, and callers match it as it stands.
constexpr FpuSingleByte FpuSingleByteList[] = {
    {0xD9, 0xD0, "fnop"},
    {0xD9, 0xE0, "fchs"},
    {0xD9, 0xE1, "fabs"},
    {0xD9, 0xE4, "ftst"},
    {0xD9, 0xE5, "fxam"},
    {0xD9, 0xE8, "fld1"},
    {0xD9, 0xE9, "fldl2t"},
    {0xD9, 0xEA, "fldl2e"},
    {0xD9, 0xEB, "fldpi"},
    {0xD9, 0xEC, "fldlg2"},
    {0xD9, 0xED, "fldln2"},
    {0xD9, 0xEE, "fldz"},
    {0xD9, 0xF0, "f2xm1"},
    {0xD9, 0xF1, "fyl2x"},
    {0xD9, 0xF2, "fptan"},
    {0xD9, 0xF3, "fpatan"},
    {0xD9, 0xF4, "fxtract"},
    {0xD9, 0xF5, "fprem1"},
    {0xD9, 0xF6, "fdecstp"},
    {0xD9, 0xF7, "fincstp"},
    {0xD9, 0xF8, "fprem"},
    {0xD9, 0xF9, "fyl2xp1"},
    {0xD9, 0xFA, "fsqrt"},
    {0xD9, 0xFB, "fsincos"},
    {0xD9, 0xFC, "frndint"},
    {0xD9, 0xFD, "fscale"},
    {0xD9, 0xFE, "fsin"},
    {0xD9, 0xFF, "fcos"},
    {0xDA, 0xE9, "fucompp"},
    {0xDB, 0xE2, "fclex"},
    {0xDB, 0xE3, "finit"},
    {0xDE, 0xD9, "fcompp "},
    {0xDF, 0xE0, "fstswax"},
};
// clang-format on

namespace {

// Spreads the list over a table indexed by escape and byte, so that decoding
// looks a byte up instead of searching the list.
constexpr FpuSingleByteTable BuildSingleByteTable() {
    FpuSingleByteTable table{};
    for (const FpuSingleByte& entry : FpuSingleByteList) {
        table.Text[entry.Escape - 0xD8][entry.ModRm - 0xC0] = entry.Text;
    }
    return table;
}

// A listed byte must lie in a Bytes half-row (else it could never be reached)
// and be listed once; every Bytes half-row must list at least one byte.
constexpr bool SingleBytesMatchHalfRows() {
    for (const FpuSingleByte& entry : FpuSingleByteList) {
        if (entry.Escape < 0xD8 || entry.ModRm < 0xC0) return false;
        if (FpuHalfRows[entry.Escape - 0xD8][(entry.ModRm - 0xC0) / 8].Form != FpuForm::Bytes) return false;
        int seen = 0;
        for (const FpuSingleByte& other : FpuSingleByteList) {
            if (other.Escape == entry.Escape && other.ModRm == entry.ModRm) ++seen;
        }
        if (seen != 1) return false;
    }
    for (int escape = 0; escape < 8; ++escape) {
        for (int row = 0; row < 8; ++row) {
            if (FpuHalfRows[escape][row].Form != FpuForm::Bytes) continue;
            bool listed = false;
            for (const FpuSingleByte& entry : FpuSingleByteList) {
                if (entry.Escape - 0xD8 == escape && (entry.ModRm - 0xC0) / 8 == row) listed = true;
            }
            if (!listed) return false;
        }
    }
    return true;
}
static_assert(SingleBytesMatchHalfRows());

// Undefined slots and half-rows carry no text; every other cell does.
constexpr bool TextsMatchForms() {
    for (int escape = 0; escape < 8; ++escape) {
        for (int n = 0; n < 8; ++n) {
            const FpuMemorySlot& slot = FpuMemorySlots[escape][n];
            if ((slot.Text == nullptr) != (slot.Memory == MemorySize::None)) return false;
            const FpuHalfRow& row = FpuHalfRows[escape][n];
            const bool textless = row.Form == FpuForm::Undefined || row.Form == FpuForm::Bytes;
            if ((row.Text == nullptr) != textless) return false;
        }
    }
    return true;
}
static_assert(TextsMatchForms());

}  // namespace

constexpr FpuSingleByteTable FpuSingleBytes = BuildSingleByteTable();

}  // namespace vudu
