// The detail of instructions chosen for their traps: implicit operands, conditional writes, flags
// left undefined, xchg with memory, cmpxchg, the repeat prefixes, push rsp and pop [rsp], mul and
// div on rdx:rax, EVEX masking and broadcast, and the three address sizes. Each case gives the
// detail in a short form: the explicit operands (access:operand), the implicit ones after "|",
// the registers read and written, and the flags by state (t tested, m modified, 0, 1, u
// undefined; letters c p a z s t i d o).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Disasm.h"
#include "engine/detail/semantics.h"
#include "engine/modern/maps/modern_row.h"

namespace {

std::string Access(uint8_t access) {
    std::string s;
    if (access & VUDU_ACCESS_READ) s += "r";
    if (access & VUDU_ACCESS_CONDITIONAL_READ) s += "cr";
    if (access & VUDU_ACCESS_WRITE) s += "w";
    if (access & VUDU_ACCESS_CONDITIONAL_WRITE) s += "cw";
    return s.empty() ? "-" : s;
}

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
    return text;
}

std::string OperandText(const VuduOperand& op) {
    std::string s = Access(op.Access) + ":";
    switch (op.Kind) {
        case VUDU_OPERAND_REGISTER:
            return s + VuduRegisterName(op.Register);
        case VUDU_OPERAND_IMMEDIATE:
            return s + Hex(op.ImmediateExtended);
        case VUDU_OPERAND_RELATIVE:
            return s + "->" + Hex(op.ImmediateExtended);
        case VUDU_OPERAND_FAR_POINTER:
            return s + Hex(op.Selector) + ":" + Hex(op.ImmediateExtended);
        case VUDU_OPERAND_MEMORY: {
            const VuduMemory& m = op.Memory;
            s += std::to_string(op.SizeBits) + "[";
            if (m.Segment) s += std::string(VuduRegisterName(m.Segment)) + ":";
            std::string inside;
            if (m.Base) inside += VuduRegisterName(m.Base);
            if (m.Index)
                inside += (inside.empty() ? "" : "+") + std::string(VuduRegisterName(m.Index)) + "*" +
                          std::to_string(m.Scale);
            if (m.RipRelative)
                inside = "=" + Hex(m.Absolute);
            else if (m.Displacement || inside.empty())
                inside += (m.Displacement < 0 ? "-"
                           : inside.empty()   ? ""
                                              : "+") +
                          Hex(m.Displacement < 0 ? 0 - static_cast<uint64_t>(m.Displacement)
                                                 : static_cast<uint64_t>(m.Displacement));
            s += inside + "]";
            if (m.BroadcastCount) s += "{1to" + std::to_string(m.BroadcastCount) + "}";
            return s;
        }
        default:
            return s + "?";
    }
}

std::string SetText(const uint64_t* set) {
    std::string s;
    for (int r = 1; r < VUDU_REG_COUNT; ++r)
        if (VuduRegisterInSet(set, r)) s += std::string(s.empty() ? "" : ",") + VuduRegisterName(r);
    return s;
}

std::string FlagText(uint32_t mask) {
    static constexpr struct {
        uint32_t Flag;
        char Letter;
    } kLetters[] = {{VUDU_FLAG_CF, 'c'}, {VUDU_FLAG_PF, 'p'}, {VUDU_FLAG_AF, 'a'},
                    {VUDU_FLAG_ZF, 'z'}, {VUDU_FLAG_SF, 's'}, {VUDU_FLAG_TF, 't'},
                    {VUDU_FLAG_IF, 'i'}, {VUDU_FLAG_DF, 'd'}, {VUDU_FLAG_OF, 'o'}};
    std::string s;
    for (auto l : kLetters)
        if (mask & l.Flag) s += l.Letter;
    return s;
}

// "mnemonic ops | implicit ; R=... W=... ; t=.. m=.. 0=.. 1=.. u=.."
std::string Summary(const VuduDetail& d) {
    std::string s = d.Mnemonic;
    for (unsigned i = 0; i < d.OperandCount; ++i) s += (i ? ", " : " ") + OperandText(d.Operands[i]);
    if (d.ImplicitCount) {
        s += " |";
        for (unsigned i = 0; i < d.ImplicitCount; ++i) s += " " + OperandText(d.Implicit[i]);
    }
    s += " ; R=" + SetText(d.RegistersRead) + " W=" + SetText(d.RegistersWritten) + " ;";
    const std::pair<const char*, uint32_t> flags[] = {{"t", d.FlagsTested},
                                                      {"m", d.FlagsModified},
                                                      {"0", d.FlagsSet0},
                                                      {"1", d.FlagsSet1},
                                                      {"u", d.FlagsUndefined}};
    for (auto [name, mask] : flags)
        if (mask) s += std::string(" ") + name + "=" + FlagText(mask);
    return s;
}

struct Case {
    uint32_t Mode;
    std::vector<uint8_t> Bytes;
    const char* Expected;
};

VuduDetail ModernDetail(const Case& c, InstructionRecord& record) {
    std::memset(&record, 0, sizeof record);
    record.CodePtr = c.Bytes.data();
    record.BlockSize = static_cast<uint32_t>(c.Bytes.size());
    record.VirtualAddress = 0x1000;
    record.Mode = c.Mode;
    VuduDetail detail;
    std::memset(&detail, 0xCC, sizeof detail);  // every field the engine leaves must be cleared
    detail.Options = 0;
    EXPECT_EQ(DisasmModernDetail(&record, &detail), static_cast<int32_t>(c.Bytes.size())) << c.Expected;
    return detail;
}

void CheckCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        InstructionRecord record;
        const VuduDetail d = ModernDetail(c, record);
        EXPECT_EQ(Summary(d), c.Expected) << record.Text;
    }
}

TEST(Detail, GeneralInstructionsAndTheirFlags) {
    CheckCases({
        {64, {0x48, 0x01, 0xD8}, "add rw:rax, r:rbx ; R=rax,rbx W=rax,flags ; m=cpazso"},
        {64, {0x48, 0x11, 0xD8}, "adc rw:rax, r:rbx ; R=rax,rbx,flags W=rax,flags ; t=c m=cpazso"},
        {64, {0x31, 0xC0}, "xor rw:eax, r:eax ; R=eax W=eax,flags ; m=pzs 0=co u=a"},
        {64, {0x85, 0xC9}, "test r:ecx, r:ecx ; R=ecx W=flags ; m=pzs 0=co u=a"},
        {64, {0x48, 0x39, 0x07}, "cmp r:64[ds:rdi], r:rax ; R=rax,rdi W=flags ; m=cpazso"},
        {64, {0xFF, 0xC0}, "inc rw:eax ; R=eax W=eax,flags ; m=pazso"},
        {64, {0xF7, 0xD8}, "neg rw:eax ; R=eax W=eax,flags ; m=cpazso"},
        {64, {0xF7, 0xD0}, "not rw:eax ; R=eax W=eax ;"},
        // Shifts leave AF undefined, and OF but for a count of 1, which a count in cl may not be;
        // rotates touch CF and OF alone; rcl reads CF.
        {64, {0xD3, 0xE0}, "shl rw:eax, r:cl ; R=eax,cl W=eax,flags ; m=cpzs u=ao"},
        {64, {0xD1, 0xC0}, "rol rw:eax, r:1 ; R=eax W=eax,flags ; m=co"},
        // A count in the instruction decides: 0 leaves every flag, 1 defines OF (sar clears it),
        // more leaves it undefined, and a byte shifted by its width or more has CF undefined;
        // shld past the operand's width leaves every flag undefined.
        {64, {0xC1, 0xF8, 0x00}, "sar rw:eax, r:0 ; R=eax W=eax ;"},
        {64, {0xD1, 0xF8}, "sar rw:eax, r:1 ; R=eax W=eax,flags ; m=cpzs 0=o u=a"},
        {64, {0xC1, 0xE8, 0x10}, "shr rw:eax, r:10 ; R=eax W=eax,flags ; m=cpzs u=ao"},
        {64, {0xC0, 0xE0, 0x09}, "shl rw:al, r:9 ; R=al W=al,flags ; m=pzs u=cao"},
        {64, {0xC1, 0xC0, 0x08}, "rol rw:eax, r:8 ; R=eax W=eax,flags ; m=c u=o"},
        {64, {0x66, 0x0F, 0xA4, 0xC2, 0x14}, "shld rw:dx, r:ax, r:14 ; R=ax,dx W=dx,flags ; u=cpazso"},
        // blsmsk's result is never zero.
        {64, {0xC4, 0xE2, 0xF8, 0xF3, 0xD1}, "blsmsk w:rax, r:rcx ; R=rcx W=rax,flags ; m=cs 0=zo u=pa"},
        {64, {0x8F, 0xE9, 0x78, 0x01, 0xCB}, "blcfill w:eax, r:ebx ; R=ebx W=eax,flags ; m=czs 0=o u=pa"},
        {64, {0xD1, 0xD0}, "rcl rw:eax, r:1 ; R=eax,flags W=eax,flags ; t=c m=co"},
        {64, {0x0F, 0xA3, 0xC8}, "bt r:eax, r:ecx ; R=eax,ecx W=flags ; m=c u=paso"},
        {64, {0x0F, 0xBC, 0xC1}, "bsf cw:eax, r:ecx ; R=ecx W=eax,flags ; m=z u=cpaso"},
        {64, {0xF3, 0x0F, 0xB8, 0xC1}, "popcnt w:eax, r:ecx ; R=ecx W=eax,flags ; m=z 0=cpaso"},
        // cmovcc writes only under its condition; setcc always writes.
        {64, {0x0F, 0x44, 0xC1}, "cmovz cw:eax, r:ecx ; R=ecx,flags W=eax ; t=z"},
        {64, {0x0F, 0x9F, 0xC0}, "setnle w:al ; R=flags W=al ; t=zso"},
        {32, {0x7E, 0x00}, "jle r:->1002 | rw:eip ; R=eip,flags W=eip ; t=zso"},
        {64, {0xF8}, "clc ; R= W=flags ; 0=c"},
        {64, {0xFD}, "std ; R= W=flags ; 1=d"},
        {64, {0xF5}, "cmc ; R=flags W=flags ; t=c m=c"},
        {64, {0x9F}, "lahf | w:ah ; R=flags W=ah ; t=cpazs"},
        // An interrupt pushes the flags and clears IF through an interrupt gate only.
        {64,
         {0xCC},
         "int3 | rw:rsp w:64[ss:rsp] rw:rip ; R=rsp,rip,flags W=rsp,rip,flags ; t=cpazstido m=i 0=t"},
        {64, {0x9C}, "pushfq | rw:rsp w:64[ss:rsp] r:flags ; R=rsp,flags W=rsp ; t=cpazstido"},
        {64, {0x9E}, "sahf | r:ah ; R=ah W=flags ; m=cpazs"},
    });
}

TEST(Detail, ImplicitOperands) {
    CheckCases({
        // mul and div on rdx:rax at the operand's size; the byte forms on ax.
        {64, {0x48, 0xF7, 0xE1}, "mul r:rcx | rw:rax w:rdx ; R=rax,rcx W=rax,rdx,flags ; m=co u=pazs"},
        {64, {0xF6, 0xE1}, "mul r:cl | rw:al w:ah ; R=al,cl W=al,ah,flags ; m=co u=pazs"},
        {64,
         {0x48, 0xF7, 0x33},
         "div r:64[ds:rbx] | rw:rax rw:rdx ; R=rax,rdx,rbx W=rax,rdx,flags ; u=cpazso"},
        {64, {0x0F, 0xAF, 0xC1}, "imul rw:eax, r:ecx ; R=eax,ecx W=eax,flags ; m=co u=pazs"},
        {64, {0x99}, "cdq | r:eax w:edx ; R=eax W=edx ;"},
        {64, {0x0F, 0xA2}, "cpuid | rw:eax rw:ecx w:ebx w:edx ; R=eax,ecx W=eax,ecx,edx,ebx ;"},
        {64, {0x0F, 0x31}, "rdtsc | w:eax w:edx ; R= W=eax,edx ;"},
        {64,
         {0x0F, 0x05},
         "syscall | w:rcx w:r11 rw:rip w:cs w:ss ; R=rip,flags W=rcx,r11,cs,ss,rip,flags ; t=cpazstido "
         "m=cpazstido"},
        {64, {0xD7}, "xlat | rw:al r:8[ds:rbx+al*1] ; R=rbx,al W=al ;"},
        // Loads of a far pointer write the segment register; bound and lsl write under a condition
        // (bound none at all); the descriptor-table loads and monitor have registers of their own.
        {32, {0xC4, 0x18}, "les w:ebx, r:48[ds:eax] | w:es ; R=eax W=ebx,es ;"},
        {32, {0x62, 0x40, 0x22}, "bound r:eax, r:64[ds:eax+22] ; R=eax W= ;"},
        {64, {0x0F, 0x03, 0xC1}, "lsl cw:eax, r:ecx ; R=ecx W=eax,flags ; m=z"},
        {64, {0x0F, 0x01, 0x10}, "lgdt r:80[ds:rax] | w:gdtr ; R=rax W=gdtr ;"},
        {64, {0x0F, 0x01, 0xC8}, "monitor | r:rax r:ecx r:edx ; R=rax,ecx,edx W= ;"},
        {32, {0xFF, 0x2C, 0x24}, "jmp far r:48[ss:esp] | w:eip w:cs ; R=esp W=cs,eip ;"},
        {64, {0xC4, 0xE1, 0xF8, 0x98, 0xC1}, "kortestq r:k0, r:k1 ; R=k0,k1 W=flags ; m=cz 0=paso"},
        {64, {0xC7, 0xF8, 0, 0, 0, 0}, "xbegin r:->1006 | cw:eax ; R= W=eax ;"},
        {64, {0x0F, 0xAE, 0x20}, "xsave w:0[ds:rax] | r:edx r:eax r:xcr0 ; R=rax,eax,edx,xcr0 W= ;"},
        // SVM's invlpga names the registers it reads; an MPX check takes an address, not memory.
        {64, {0x0F, 0x01, 0xDF}, "invlpga r:rax, r:ecx ; R=rax,ecx W= ;"},
        {64, {0xF2, 0x0F, 0x1A, 0x00}, "bndcu r:bnd0, -:0[rax] ; R=rax,bnd0 W= ;"},
    });
}

TEST(Detail, StackOperands) {
    CheckCases({
        // push rsp reads the pointer it moves; pop [rsp] addresses through the pointer it moved.
        {64, {0x54}, "push r:rsp | rw:rsp w:64[ss:rsp] ; R=rsp W=rsp ;"},
        {64, {0x8F, 0x04, 0x24}, "pop w:64[ss:rsp] | rw:rsp r:64[ss:rsp] ; R=rsp W=rsp ;"},
        {32, {0x50}, "push r:eax | rw:esp w:32[ss:esp] ; R=eax,esp W=esp ;"},
        {64, {0x66, 0x50}, "push r:ax | rw:rsp w:16[ss:rsp] ; R=rsp,ax W=rsp ;"},
        {64, {0xE8, 0, 0, 0, 0}, "call r:->1005 | rw:rsp w:64[ss:rsp] rw:rip ; R=rsp,rip W=rsp,rip ;"},
        {64, {0xFF, 0xD0}, "call r:rax | rw:rsp w:64[ss:rsp] rw:rip ; R=rax,rsp,rip W=rsp,rip ;"},
        {64, {0xC3}, "ret | rw:rsp r:64[ss:rsp] w:rip ; R=rsp W=rsp,rip ;"},
        {64, {0xC9}, "leave | rw:rsp rw:rbp r:64[ss:rsp] ; R=rsp,rbp W=rsp,rbp ;"},
        {64, {0x9D}, "popfq | rw:rsp r:64[ss:rsp] ; R=rsp W=rsp,flags ; m=cpazstido"},
    });
}

TEST(Detail, ExchangesAndSemaphores) {
    CheckCases({
        {64, {0x48, 0x87, 0x03}, "xchg rw:64[ds:rbx], rw:rax ; R=rax,rbx W=rax ;"},
        {64,
         {0xF0, 0x0F, 0xB1, 0x0B},
         "cmpxchg rcw:32[ds:rbx], r:ecx | r:eax cw:eax ; R=rbx,eax,ecx W=eax,flags ; m=cpazso"},
        {64,
         {0x0F, 0xC7, 0x0E},
         "cmpxchg8b rcw:64[ds:rsi] | r:eax r:edx cw:eax cw:edx r:ebx r:ecx ; R=rsi,eax,ecx,edx,ebx "
         "W=eax,edx,flags ; m=z"},
        {64, {0x0F, 0xC1, 0xC8}, "xadd rw:eax, rw:ecx ; R=eax,ecx W=eax,ecx,flags ; m=cpazso"},
    });
}

TEST(Detail, StringsAndRepeats) {
    CheckCases({
        {64,
         {0xF3, 0xA4},
         "movsb | rw:rsi rw:rdi r:8[ds:rsi] w:8[es:rdi] rw:rcx ; R=rcx,rsi,rdi,flags W=rcx,rsi,rdi ; t=d"},
        {64,
         {0xF3, 0x48, 0xAB},
         "stosq | r:rax rw:rdi w:64[es:rdi] rw:rcx ; R=rax,rcx,rdi,flags W=rcx,rdi ; t=d"},
        {64,
         {0xF2, 0xAE},
         "scasb | r:al rw:rdi r:8[es:rdi] rw:rcx ; R=rcx,rdi,al,flags W=rcx,rdi,flags ; t=zd m=cpazso"},
        // F2 repeats movs as F3 does: it tests nothing.
        {64,
         {0xF2, 0xA4},
         "movsb | rw:rsi rw:rdi r:8[ds:rsi] w:8[es:rdi] rw:rcx ; R=rcx,rsi,rdi,flags W=rcx,rsi,rdi ; t=d"},
        // 67 makes the string registers the 32-bit ones; a segment override moves the source.
        {64, {0x67, 0x64, 0xAC}, "lodsb | w:al rw:esi r:8[fs:esi] ; R=esi,flags W=esi,al ; t=d"},
        {32,
         {0x66, 0xA5},
         "movsw | rw:esi rw:edi r:16[ds:esi] w:16[es:edi] ; R=esi,edi,flags W=esi,edi ; t=d"},
    });
}

TEST(Detail, AddressSizesAndMemoryParts) {
    CheckCases({
        {32, {0x67, 0x8B, 0x40, 0x10}, "mov w:eax, r:32[ds:bx+si*1+10] ; R=bx,si W=eax ;"},
        {32, {0x8B, 0x44, 0x8D, 0xF0}, "mov w:eax, r:32[ss:ebp+ecx*4-10] ; R=ecx,ebp W=eax ;"},
        {64, {0x48, 0x8B, 0x05, 0x10, 0, 0, 0}, "mov w:rax, r:64[ds:=1017] ; R= W=rax ;"},
        {64, {0x67, 0x8B, 0x04, 0x91}, "mov w:eax, r:32[ds:ecx+edx*4] ; R=ecx,edx W=eax ;"},
        {64, {0x48, 0x8D, 0x04, 0x91}, "lea w:rax, -:0[rcx+rdx*4] ; R=rcx,rdx W=rax ;"},
        {64, {0x65, 0x48, 0x8B, 0x04, 0x25, 0x30, 0, 0, 0}, "mov w:rax, r:64[gs:30] ; R= W=rax ;"},
        {64, {0x48, 0xA1, 1, 2, 3, 4, 5, 6, 7, 8}, "mov w:rax, r:64[ds:807060504030201] ; R= W=rax ;"},
    });
}

TEST(Detail, VectorInstructions) {
    CheckCases({
        // Legacy two-operand arithmetic reads its destination; a move does not.
        {64, {0x0F, 0x58, 0xC1}, "addps rw:xmm0, r:xmm1 ; R=xmm0,xmm1 W=xmm0 ;"},
        {64, {0x0F, 0x28, 0xC1}, "movaps w:xmm0, r:xmm1 ; R=xmm1 W=xmm0 ;"},
        {64, {0xC5, 0xF0, 0x58, 0xC2}, "vaddps w:xmm0, r:xmm1, r:xmm2 ; R=xmm1,xmm2 W=xmm0 ;"},
        {64, {0x66, 0x0F, 0x2F, 0xC1}, "comisd r:xmm0, r:xmm1 ; R=xmm0,xmm1 W=flags ; m=cpz 0=aso"},
        // pshufb shuffles its destination; a scalar conversion and a half load keep the rest of
        // theirs; movss keeps it between registers and clears it on a load.
        {64, {0x66, 0x0F, 0x38, 0x00, 0xC2}, "pshufb rw:xmm0, r:xmm2 ; R=xmm0,xmm2 W=xmm0 ;"},
        {64, {0xF2, 0x0F, 0x2A, 0xC0}, "cvtsi2sd rw:xmm0, r:eax ; R=eax,xmm0 W=xmm0 ;"},
        {64, {0x0F, 0x16, 0x00}, "movhps rw:xmm0, r:64[ds:rax] ; R=rax,xmm0 W=xmm0 ;"},
        {64, {0xF3, 0x0F, 0x10, 0xC1}, "movss rw:xmm0, r:xmm1 ; R=xmm0,xmm1 W=xmm0 ;"},
        {64, {0xF3, 0x0F, 0x10, 0x00}, "movss w:xmm0, r:32[ds:rax] ; R=rax W=xmm0 ;"},
        // Registers read without being named: xmm0 of the blends and sha256rnds2; maskmovdqu
        // writes memory at ds:[rdi] and no register.
        {64, {0x66, 0x0F, 0x38, 0x14, 0xC1}, "blendvps rw:xmm0, r:xmm1 | r:xmm0 ; R=xmm0,xmm1 W=xmm0 ;"},
        {64, {0x0F, 0x38, 0xCB, 0xD1}, "sha256rnds2 rw:xmm2, r:xmm1 | r:xmm0 ; R=xmm0,xmm1,xmm2 W=xmm2 ;"},
        {64, {0x66, 0x0F, 0xF7, 0xC1}, "maskmovdqu r:xmm0, r:xmm1 | cw:128[ds:rdi] ; R=rdi,xmm0,xmm1 W= ;"},
        // 3DNow!'s reciprocal iterations refine their destination.
        {64, {0x0F, 0x0F, 0xC1, 0xA6}, "pfrcpit1 rw:mm0, r:mm1 ; R=mm0,mm1 W=mm0 ;"},
        // A fused multiply-add accumulates into its destination.
        {64,
         {0xC4, 0xE2, 0xF1, 0xA9, 0xC2},
         "vfmadd213sd rw:xmm0, r:xmm1, r:xmm2 ; R=xmm0,xmm1,xmm2 W=xmm0 ;"},
        // vzeroupper writes every vector register of the mode.
        {32, {0xC5, 0xF8, 0x77}, "vzeroupper ; R= W=zmm0,zmm1,zmm2,zmm3,zmm4,zmm5,zmm6,zmm7 ;"},
        // EVEX: merging writes under the mask and reads the elements it keeps, zeroing writes it
        // all; {1to16} reads one dword.
        {64,
         {0x62, 0xF1, 0x74, 0x49, 0x58, 0xC2},
         "vaddps rcw:zmm0, r:zmm1, r:zmm2 | r:k1 ; R=k1,zmm0,zmm1,zmm2 W=zmm0 ;"},
        {64,
         {0x62, 0xF1, 0x74, 0xC9, 0x58, 0xC2},
         "vaddps w:zmm0, r:zmm1, r:zmm2 | r:k1 ; R=k1,zmm1,zmm2 W=zmm0 ;"},
        {64,
         {0x62, 0xF1, 0x74, 0x58, 0x58, 0x00},
         "vaddps w:zmm0, r:zmm1, r:32[ds:rax]{1to16} ; R=rax,zmm1 W=zmm0 ;"},
        // A compare into a mask zeroes the elements left out, a blend takes them from its first
        // source: both write whole; a scatter clears its mask as it goes.
        {64,
         {0x62, 0xF1, 0x7D, 0x49, 0x76, 0xC1},
         "vpcmpeqd w:k0, r:zmm0, r:zmm1 | r:k1 ; R=k1,zmm0,zmm1 W=k0 ;"},
        {64,
         {0x62, 0xF2, 0x7D, 0x49, 0x66, 0xC1},
         "vpblendmb w:zmm0, r:zmm0, r:zmm1 | r:k1 ; R=k1,zmm0,zmm1 W=zmm0 ;"},
        {64,
         {0x62, 0xF2, 0x7D, 0x09, 0xA2, 0x04, 0x01},
         "vscatterdps cw:32[ds:rcx+xmm0*1], r:xmm0 | rw:k1 ; R=rcx,k1,xmm0 W=k1 ;"},
    });
}

// The x87 stack is named as the instruction finds it; the status word is written by nearly every
// instruction, the control and tag words where the operation names them, and the flags by the
// compares into EFLAGS and read by the conditional moves.
TEST(Detail, X87) {
    CheckCases({
        {32, {0xD9, 0x00}, "fld r:32[ds:eax] | w:st0 w:fpsw ; R=eax W=fpsw,st0 ;"},
        {32, {0xDD, 0xD9}, "fstp w:st1 | r:st0 w:fpsw ; R=st0 W=fpsw,st1 ;"},
        {32, {0xD9, 0xC9}, "fxch rw:st1 | rw:st0 w:fpsw ; R=st0,st1 W=fpsw,st0,st1 ;"},
        {32, {0xDE, 0xC1}, "faddp rw:st1, r:st0 | w:fpsw ; R=st0,st1 W=fpsw,st1 ;"},
        {32, {0xD9, 0xF1}, "fyl2x | r:st0 rw:st1 w:fpsw ; R=st0,st1 W=fpsw,st1 ;"},
        {32, {0xD9, 0xE5}, "fxam | r:st0 w:fpsw ; R=st0 W=fpsw ;"},
        {32, {0xDB, 0xE9}, "fucomi r:st0, r:st1 | w:fpsw ; R=st0,st1 W=flags,fpsw ; m=cpz 0=aso"},
        {32, {0xDA, 0xC1}, "fcmovb cw:st0, r:st1 | w:fpsw ; R=flags,st1 W=fpsw,st0 ; t=c"},
        {32, {0xDF, 0xE0}, "fnstsw w:ax | rw:fpsw ; R=fpsw W=ax,fpsw ;"},
        {32, {0xD9, 0x2F}, "fldcw r:16[ds:edi] | w:fpcw w:fpsw ; R=edi W=fpcw,fpsw ;"},
        {32, {0xDD, 0xC1}, "ffree -:st1 | w:fptag w:fpsw ; R= W=fpsw,fptag ;"},
        // The environment and the state have sizes the text does not name.
        {32, {0xD9, 0x21}, "fldenv r:224[ds:ecx] | w:fpcw w:fpsw w:fptag ; R=ecx W=fpcw,fpsw,fptag ;"},
        {32,
         {0x66, 0xDD, 0x30},
         "fnsave w:752[ds:eax] | rw:fpcw rw:fpsw rw:fptag ; R=eax,fpcw,fpsw,fptag "
         "W=fpcw,fpsw,fptag ;"},
    });
}

TEST(Detail, RecordFieldsBesidesOperands) {
    InstructionRecord record;
    // rep movsd with a segment override and a REX byte.
    Case c{64, {0xF3, 0x65, 0x48, 0xA5}, ""};
    VuduDetail d = ModernDetail(c, record);
    EXPECT_STREQ(d.Mnemonic, "movsq");
    EXPECT_STREQ(VuduMnemonicText(d.MnemonicId), "movsq");
    EXPECT_EQ(d.Prefixes, uint32_t{VUDU_PREFIX_REP | VUDU_PREFIX_SEGMENT | VUDU_PREFIX_REX});
    EXPECT_EQ(d.Segment, VUDU_REG_GS);
    EXPECT_EQ(d.OperandBits, 64);
    EXPECT_EQ(d.AddressBits, 64);
    EXPECT_EQ(d.Category, VUDU_CATEGORY_STRING);
    EXPECT_STREQ(record.Text, "rep gs movsq");

    // EVEX with rounding: the encoding, vector length, mask and rounding mode.
    Case e{64, {0x62, 0xF1, 0x74, 0x79, 0x58, 0xC2}, ""};  // vaddps zmm0{k1}, zmm1, zmm2, {rz-sae}
    d = ModernDetail(e, record);
    EXPECT_EQ(d.Encoding, VUDU_ENCODING_EVEX);
    EXPECT_EQ(d.VectorBits, 512);
    EXPECT_EQ(d.MaskRegister, VUDU_REG_K0 + 1);
    EXPECT_EQ(d.Rounding, 4);
    EXPECT_EQ(d.IsaSet, VUDU_ISA_AVX512);

    // Immediates as encoded and as extended; a branch's outputs.
    Case i{64, {0x48, 0x83, 0xC0, 0xFF}, ""};
    d = ModernDetail(i, record);
    EXPECT_EQ(d.Operands[1].ImmediateEncoded, 0xFFu);
    EXPECT_EQ(d.Operands[1].ImmediateExtended, ~0ull);
    EXPECT_EQ(d.Operands[1].ImmediateBytes, 1);
    Case j{64, {0x0F, 0x84, 0x10, 0, 0, 0}, ""};
    d = ModernDetail(j, record);
    EXPECT_EQ(d.BranchKind, VUDU_BRANCH_CONDITIONAL);
    EXPECT_EQ(d.BranchTarget, 0x1016u);
    EXPECT_EQ(d.Category, VUDU_CATEGORY_CONDITIONAL_JUMP);
}

}  // namespace

namespace vudu::modern {
namespace {

// The record's fixed room holds whatever the tables can put in it: every mnemonic of every row has
// an id and fits the mnemonic's room, no row names more explicit operands than the record holds,
// and no entry lists more implicit ones than the record holds beside a repeat's counter and a mask.
TEST(DetailBounds, EveryRowFitsTheRecord) {
    const MapView* maps[] = {&kLegacyMap, &kLegacy0FMap, &kLegacy0F38Map, &kLegacy0F3AMap,
                             &k3DNowMap,  &kVex0FMap,    &kVex0F38Map,    &kVex0F3AMap,
                             &kEvex0FMap, &kEvex0F38Map, &kEvex0F3AMap,   &kEvex5Map,
                             &kEvex6Map,  &kXop8Map,     &kXop9Map,       &kXopAMap};
    for (const MapView* map : maps) {
        for (const Row* row = map->Rows; row != map->Rows + map->First[256]; ++row) {
            std::string text = row->Mnemonic;
            size_t start = 0;
            for (;;) {
                const size_t bar = text.find('|', start);
                const std::string one = text.substr(start, bar == std::string::npos ? bar : bar - start);
                EXPECT_NE(detail::MnemonicId(one.data(), one.size()), 0) << one;
                EXPECT_LT(one.size(), size_t{VUDU_MNEMONIC_CAPACITY}) << one;
                if (bar == std::string::npos) break;
                start = bar + 1;
            }
        }
    }
    static_assert(sizeof(Row{}.Ops) / sizeof(Operand) <= VUDU_DETAIL_MAX_OPERANDS);
    static_assert(detail::kMaxImplicitUses + 2 <= VUDU_DETAIL_MAX_IMPLICIT);
}

}  // namespace
}  // namespace vudu::modern

namespace {

// Classic mode describes what the classic decoder took: the modern detail where both take the same
// bytes, a kind of its own and no operands where the classic decoder stands alone.
TEST(DetailClassic, SameBytesSameDetailAndOwnKinds) {
    struct ClassicCase {
        uint32_t Mode;
        std::vector<uint8_t> Bytes;
        uint32_t Kind;
    };
    const ClassicCase cases[] = {
        {32, {0x01, 0xD8}, VUDU_DETAIL_INSTRUCTION},                    // add eax, ebx
        {64, {0x48, 0x8B, 0x44, 0x24, 0x08}, VUDU_DETAIL_INSTRUCTION},  // mov rax, [rsp+8]
        {32, {0xF3, 0xA5}, VUDU_DETAIL_INSTRUCTION},                    // rep movsd
        {64, {0x06}, VUDU_DETAIL_INVALID_IN_64},                        // push es
        {32, {0xF3, 0x90 + 0x01}, VUDU_DETAIL_LONE_REPEAT},             // F3 before xchg ecx, eax
        {32, {0x0F, 0x0B}, VUDU_DETAIL_INSTRUCTION},                    // ud2
        {32, {0x0F, 0x04}, VUDU_DETAIL_UNDEFINED},                      // no instruction
    };
    for (const ClassicCase& c : cases) {
        InstructionRecord classic{}, plain{}, modern{};
        classic.CodePtr = plain.CodePtr = modern.CodePtr = c.Bytes.data();
        classic.BlockSize = plain.BlockSize = modern.BlockSize = static_cast<uint32_t>(c.Bytes.size());
        classic.Mode = plain.Mode = modern.Mode = c.Mode;
        VuduDetail d{}, m{};
        const int32_t length = DisasmDetail(&classic, &d);
        // The text path is the same call: same length, text and branch outputs.
        EXPECT_EQ(length, Disasm(&plain));
        EXPECT_STREQ(classic.Text, plain.Text);
        EXPECT_EQ(classic.BranchKind, plain.BranchKind);
        EXPECT_EQ(d.Kind, c.Kind) << plain.Text;
        if (c.Kind != VUDU_DETAIL_INSTRUCTION) {
            EXPECT_EQ(d.OperandCount, 0) << plain.Text;
            EXPECT_EQ(d.ImplicitCount, 0) << plain.Text;
            continue;
        }
        ASSERT_EQ(DisasmModernDetail(&modern, &m), length) << plain.Text;
        EXPECT_EQ(Summary(d), Summary(m)) << plain.Text;
        EXPECT_EQ(d.BranchKind, plain.BranchKind);
    }
}

// Without text the detail is the same and the record's text is left empty.
TEST(DetailClassic, NoTextOption) {
    const uint8_t bytes[] = {0x48, 0xF7, 0xE1};
    for (auto entry : {&DisasmDetail, &DisasmModernDetail}) {
        InstructionRecord a{}, b{};
        a.CodePtr = b.CodePtr = bytes;
        a.Mode = b.Mode = 64;
        VuduDetail with{}, without{};
        without.Options = VUDU_DETAIL_NO_TEXT;
        EXPECT_EQ(entry(&a, &with), 3);
        EXPECT_EQ(entry(&b, &without), 3);
        EXPECT_STRNE(a.Text, "");
        EXPECT_STREQ(b.Text, "");
        EXPECT_EQ(Summary(with), Summary(without));
    }
}

// The detail keeps what it works out for a row, the first time the row is met, in a table the
// threads share. Threads meeting the same new rows at once (random bytes reach rows no earlier test
// met) each get the detail that one thread alone gets.
TEST(DetailThreads, RowsMetAtOnceGiveOneThreadsDetail) {
    std::vector<uint8_t> bytes(1 << 14);
    uint32_t seed = 0x2545F491;
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    // A digest of the defined part of every record, at every offset, in one mode of one decoder.
    const auto digest = [&bytes](uint32_t mode, bool modern) {
        uint64_t h = 1469598103934665603ull;
        const auto mix = [&h](const void* data, size_t size) {
            for (size_t i = 0; i < size; ++i)
                h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
        };
        for (size_t at = 0; at < bytes.size(); ++at) {
            InstructionRecord record{};
            record.CodePtr = bytes.data() + at;
            record.BlockSize = static_cast<uint32_t>(bytes.size() - at);
            record.VirtualAddress = 0x401000 + at;
            record.Mode = mode;
            VuduDetail d{};
            d.Options = VUDU_DETAIL_NO_TEXT;
            const int32_t length = modern ? DisasmModernDetail(&record, &d) : DisasmDetail(&record, &d);
            mix(&length, sizeof length);
            mix(&d, offsetof(VuduDetail, Operands));
            mix(d.Operands, d.OperandCount * sizeof(VuduOperand));
            mix(d.Implicit, d.ImplicitCount * sizeof(VuduOperand));
            mix(d.RegistersRead, sizeof d - offsetof(VuduDetail, RegistersRead));
        }
        return h;
    };
    const std::pair<uint32_t, bool> runs[] = {{64, true}, {32, true}, {64, false}, {32, false}};
    constexpr size_t kThreads = 4;
    std::vector<uint64_t> got(kThreads * std::size(runs));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (size_t r = 0; r < std::size(runs); ++r)
                got[t * std::size(runs) + r] = digest(runs[r].first, runs[r].second);
        });
    go = true;
    for (std::thread& thread : threads) thread.join();
    for (size_t r = 0; r < std::size(runs); ++r) {
        const uint64_t alone = digest(runs[r].first, runs[r].second);
        for (size_t t = 0; t < kThreads; ++t)
            EXPECT_EQ(got[t * std::size(runs) + r], alone)
                << "mode " << runs[r].first << (runs[r].second ? " modern" : " classic");
    }
}

}  // namespace
