// System and miscellaneous instructions of the two-byte map: fixed texts,
// multi-byte no-operations, control and debug register moves, groups 6, 7
// and 9, vmread and vmwrite.
#include "engine/classic/base/decoder_state.h"
#include "engine/classic/base/registers.h"
#include "engine/classic/base/text_writer.h"
#include "engine/classic/maps/twobyte/two_byte_handlers.h"
#include "engine/classic/operands/modrm.h"
#include "engine/classic/operands/operand_forms.h"
#include "engine/classic/operands/operand_text.h"
#include "engine/classic/shapes/shapes.h"

namespace vudu {

namespace {

// Texts of group 6 by the reg field; 6 and 7 are not instructions.
constexpr const char* kGroup6Texts[8] = {"sldt ", "str ",  "lldt ", "ltr ",
                                         "verr ", "verw ", nullptr, nullptr};

// Group 7, memory forms, by the reg field, with their size keywords. The
// descriptor-table forms carry the one-blank keyword.
struct MemoryForm {
    const char* text;
    MemorySize memory;
};
constexpr MemoryForm kGroup7Memory[8] = {
    {"sgdt ", MemorySize::Blank}, {"sidt ", MemorySize::Blank},  {"lgdt ", MemorySize::Blank},
    {"lidt ", MemorySize::Blank}, {"smsw ", MemorySize::Word},   {nullptr, MemorySize::None},
    {"lmsw ", MemorySize::Word},  {"invlpg ", MemorySize::Byte},
};

// Group 7, register forms, by reg and rm. swapgs exists in 64-bit mode only;
// the handler checks that.
constexpr const char* kGroup7Register[8][8] = {
    {nullptr, "vmcall", "vmlaunch", "vmresume", "vmxoff", nullptr, nullptr, nullptr},
    {"monitor", "mwait", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {},
    {},
    {},
    {},
    {},
    {"swapgs", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// nop and hint_nop: one r/m operand, the reg field ignored. A memory operand
// is a dword unless REX.W widens it; 66 does not narrow it.
void NopForm(const Mnemonic& text) {
    DecoderState& s = State;
    const MemorySize memory = s.OperandSize == 64 ? MemorySize::Qword : MemorySize::Dword;
    if (s.AddressSize == 16) {
        AppendText(text.Text);
        s.PtrSizeCode = SecondIsMemory(memory);
        DecodeModRm();
        if (s.OutOfBlock) return;
        RmAsOnlyOperand();
        s.ReadPtr += 2 + s.ModRmTail;
        return;
    }
    TakeShapeResult(s, NopFormShape(ShapeContextOf(s), s.ReadPtr, s.TextCursor, text));
}

// mov to and from control and debug registers: register form only. The
// general register is the r/m operand, named at OperandSize. Processors
// ignore mod here; the engine calls a memory form undefined on purpose.
void SystemRegisterMove(const RegisterName (&names)[16], bool toSystemRegister) {
    DecoderState& s = State;
    DecodeModRm();
    if (s.OutOfBlock) return;
    if (s.ModRmMod != 3) {
        UndefinedOpcode();
        return;
    }
    AppendText("mov ");
    ReadRegField();
    if (s.OutOfBlock) return;
    const char* systemRegister = names[s.ModRmReg + (s.RexR ? 8 : 0)];
    if (toSystemRegister) {
        s.Arg2Text = s.Arg1Text;
        s.Arg1Text = systemRegister;
    } else {
        s.Arg2Text = systemRegister;
    }
    s.ReadPtr += 2 + s.ModRmTail;
}

// Decodes the r/m operand and the reg field of a group; false when the
// read guard stopped the decode.
bool DecodeRmAndRegField() {
    DecodeModRm();
    if (State.OutOfBlock) return false;
    ReadRegField();
    return !State.OutOfBlock;
}

}  // namespace

void Syscall() { FixedText("syscall"); }
void Clts() { FixedText("clts"); }
void Sysret() { FixedText("sysret"); }
void Invd() { FixedText("invd"); }
void Wbinvd() { FixedText("wbinvd"); }
// 0F 0B and 0F B9 alike; no ModRM byte is consumed. For 0F B9 that is
// deliberate (processors read one): its length is 2 here.
void Ud2() { FixedText("ud2 "); }
void Femms() { FixedText("femms"); }
void Wrmsr() { FixedText("wrmsr"); }
void Rdtsc() { FixedText("rdtsc "); }
void Rdmsr() { FixedText("rdmsr"); }
void Rdpmc() { FixedText("rdpmc"); }
void Sysenter() { FixedText("sysenter"); }
void Sysexit() { FixedText("sysexit"); }
void Cpuid() { FixedText("cpuid "); }
void Rsm() { FixedText("rsm"); }

void NopEv() { NopForm(shapes::kNopFormText); }
void HintNop() { NopForm(shapes::kHintNopText); }

void MovRegCr() { SystemRegisterMove(ControlRegisterNames, false); }
void MovRegDr() { SystemRegisterMove(DebugRegisterNames, false); }
void MovCrReg() { SystemRegisterMove(ControlRegisterNames, true); }
void MovDrReg() { SystemRegisterMove(DebugRegisterNames, true); }

void Vmread() {
    AppendText("vmread ");
    DecodeEvGv();
}

void Vmwrite() {
    AppendText("vmwrite ");
    DecodeGvEv();
}

void Group6() {
    DecoderState& s = State;
    s.PtrSizeCode = SecondIsMemory(MemorySize::Word);
    if (!DecodeRmAndRegField()) return;
    const char* text = kGroup6Texts[s.ModRmReg & 7];
    if (!text) {
        UndefinedOpcode();
        return;
    }
    RmAsOnlyOperand();
    AppendText(text);
    s.ReadPtr += 2 + s.ModRmTail;
}

void Group7() {
    DecoderState& s = State;
    if (!DecodeRmAndRegField()) return;
    const uint32_t reg = s.ModRmReg & 7;
    if (s.ModRmMod != 3) {
        const MemoryForm& form = kGroup7Memory[reg];
        if (!form.text) {
            UndefinedOpcode();
            return;
        }
        s.PtrSizeCode = SecondIsMemory(form.memory);
        RmAsOnlyOperand();
        AppendText(form.text);
    } else {
        const char* text = kGroup7Register[reg][s.ModRmRm & 7];
        if (!text || (reg == 7 && !Is64BitMode())) {
            UndefinedOpcode();
            return;
        }
        // The register forms have no operands: the decoded names are dropped.
        s.Arg1Text = nullptr;
        s.Arg2Text = nullptr;
        s.PtrSizeCode = FirstIsMemory(MemorySize::None);
        AppendText(text);
    }
    s.ReadPtr += 2 + s.ModRmTail;
}

void Group9() {
    DecoderState& s = State;
    s.PtrSizeCode = SecondIsMemory(MemorySize::Qword);
    if (!DecodeRmAndRegField()) return;
    const char* text;
    switch (s.ModRmReg & 7) {
        case 1:
            text = "cmpxchg8b ";
            break;
        case 6:
            if (s.OperandSize == 16) {
                text = "vmclear ";
            } else if (s.RepPrefix) {
                // F3 is part of the opcode here, not a repeat: its text goes.
                ErasePrefixText();
                text = "vmxon ";
            } else {
                text = "vmptrld ";
            }
            break;
        case 7:
            text = "vmptrst ";
            break;
        default:
            UndefinedOpcode();
            return;
    }
    RmAsOnlyOperand();
    AppendText(text);
    s.ReadPtr += 2 + s.ModRmTail;
}

}  // namespace vudu
