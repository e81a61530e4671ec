// The classes of disagreement decided from the manuals (detail_classes.h).
#include "tools/diff/detail_classes.h"

#include <fnmatch.h>

#include <cstring>
#include <iterator>

namespace vudu::diff {
namespace {

// Short names for the two Verdict values that every row below ends with, so a row's verdict fits
// in one token.
constexpr Verdict kOurs = Verdict::Ours, kConvention = Verdict::Convention;

// The x87 mnemonics, for the classes where a peer misses the stack or the status word wholesale.
#define X87_ARITHMETIC                                                                                      \
    "fadd fsub fsubr fmul fdiv fdivr faddp fsubp fsubrp fmulp fdivp fdivrp fiadd fisub fisubr fimul fidiv " \
    "fidivr fchs fabs fsqrt frndint fsin fcos f2xm1 fsincos fptan fxtract fyl2x fyl2xp1 fpatan fscale "     \
    "fprem fprem1"
// Each list is space-separated words in adjacent string literals. Where rows join lists, as
// X87_ARITHMETIC " " X87_MOVES, the " " between them keeps the last word of one list and the first
// of the next apart, so Listed still finds both at word boundaries.
#define X87_MOVES                                                                                         \
    "fld fild fbld fld1 fldl2t fldl2e fldpi fldlg2 fldln2 fldz fst fstp fstpnce fist fistp fisttp fbstp " \
    "fxch"
// The x87 compares, including the forms that pop once or twice and the ones that set EFLAGS
// (fcomi, fucomip). They join the arithmetic and moves in the Capstone rows for operand count and
// registers.
#define X87_COMPARES \
    "fcom fcomp fucom fucomp ficom ficomp fcompp fucompp fcomi fcomip fucomi fucomip ftst fxam"
// The literal "ffree " ends with a space on purpose. Without it the next literal would join it
// into one word, "ffreeffreep", and neither ffree nor ffreep would be Listed in the Capstone x87
// registers row.
#define X87_CONTROL                                                                                     \
    "fnstsw fnstcw fldcw fnclex fninit fldenv fnstenv frstor fnsave fxsave fxsave64 fxrstor fxrstor64 " \
    "ffree "                                                                                            \
    "ffreep fdecstp fincstp fnop fcmovb fcmovnb fcmove fcmovne fcmovbe fcmovnbe fcmovu fcmovnu"
// The string instructions at each operand size. A Zydis registers row and a Capstone registers row
// both match against this list, so a size form missing here goes unclassified in both.
#define STRINGS                                                                                              \
    "movsb movsw movsd movsq cmpsb cmpsw cmpsd cmpsq scasb scasw scasd scasq lodsb lodsw lodsd lodsq stosb " \
    "stosw stosd stosq insb insw insd outsb outsw outsd"
// The shifts and rotates, shld and shrd included. Several Zydis and Capstone flag rows use this
// list, while the row about CF for byte and word shifts names only shl and shr.
#define SHIFTS "shl shr sar rol ror rcl rcr shld shrd"
// Shared by the two "both" rows, one for registers and one for flags, so int1, int3 and into are
// classified alongside int in each figure.
#define INTERRUPTS "int int1 int3 into"
// Legacy vector instructions that write part of their named destination and keep the rest.
#define KEEPS_REST                                                                                     \
    "cvtsi2ss cvtsi2sd cvtss2sd cvtsd2ss cvtpi2ps sqrtss sqrtsd rsqrtss rcpss roundss roundsd movlps " \
    "movlpd movhps movhpd movhlps movlhps movss movsd"

// Each row holds, in order: the peer it applies to ("both" matches any peer), the figure ("*" for
// any), the mnemonic list ("*" for any, or a "32-bit: " prefix that limits the row to modes other
// than 64), the difference patterns, the verdict and the reason. The patterns are fnmatch globs
// joined by '|', and an "each:" prefix makes every flag's part of the difference match separately.
// FindKnownClass returns the first row that matches, so an earlier row wins over a later one. For
// example, the Zydis "op? base" row with mnemonic "*" claims every such operand difference with
// Zydis before any later row is tried.
constexpr KnownClass kClasses[] = {
    // --- Both peers ---------------------------------------------------------------------------
    {"both", "registers", INTERRUPTS, "read ours+rsp; written ours+rsp", kOurs,
     "An interrupt pushes the flags, cs and the return address: it writes the stack pointer, on the "
     "current stack or on the one the gate switches to (SDM INT n: Operation)."},
    {"both", "flags", INTERRUPTS, "*", kOurs,
     "An interrupt pushes EFLAGS (it reads every flag), clears TF, and clears IF through an interrupt "
     "gate but not a trap gate; into does so only when OF is set (SDM INT n: Operation)."},
    {"both", "flags", "syscall", "*", kOurs,
     "syscall saves RFLAGS in r11: it reads every flag (SDM SYSCALL)."},
    {"both", "flags", "pushf pushfd pushfq", "*", kOurs, "pushf stores every flag (SDM PUSHF)."},
    {"both", "registers", "retf iret iretd iretq call+far jmp+far", "*written ours+cs*", kOurs,
     "A far return and iret pop cs, a far call pushes and loads it, a far jump loads it (SDM RET, IRET, "
     "CALL, JMP: Operation)."},
    {"both", "registers", "vmfunc", "read ours+*", kOurs,
     "vmfunc takes the function in eax and, for EPTP switching, the index in ecx (SDM VMFUNC)."},
    {"both", "registers", "sysenter sysexit", "*written ours+cs,ss*", kOurs,
     "sysenter and sysexit load cs and ss from IA32_SYSENTER_CS (SDM SYSENTER, SYSEXIT)."},
    {"both", "registers", "rdmsr wrmsr", "read ours+msr|written ours+msr", kOurs,
     "rdmsr reads and wrmsr writes the model-specific register ecx names (SDM RDMSR, WRMSR)."},
    {"both", "registers", "vzeroupper vzeroall", "written ours+zmm*", kOurs,
     "vzeroupper and vzeroall write every vector register of the mode (SDM VZEROUPPER)."},

    // --- Zydis --------------------------------------------------------------------------------
    {"Zydis", "operands", "bndldx bndstx", "op? address only", kConvention,
     "The MIB operand: Zydis calls it an address generation; ours is a memory operand, for the bound "
     "table entry is read or written through it (SDM BNDLDX)."},
    {"Zydis", "operands",
     "xsave xsave64 xsaveopt xsaveopt64 xsavec xsavec64 xsaves xsaves64 xrstor xrstor64 "
     "xrstors xrstors64",
     "op1 size", kOurs,
     "The XSAVE area has no size of its own: it depends on XCR0 and the processor (SDM 13.4, CPUID "
     "leaf 0Dh). Ours leaves it 0; Zydis gives 4608 bits."},
    {"Zydis", "operands", "*", "op? base", kOurs,
     "SIB.base 101 with mod 00 means no base and a disp32 whatever REX.B says (SDM Table 2-5); Zydis "
     "names r13d."},
    {"Zydis", "registers", "*", "read theirs+r13", kOurs, "The same: no base, so r13 is not read."},
    {"Zydis", "operands", "lar lsl", "op2 size", kOurs,
     "LAR r64, r32/m16: the selector comes from a 32-bit register (SDM LAR, LSL); Zydis names the 64-bit "
     "one."},
    {"Zydis", "operands", "jmp call", "op1 segment", kConvention,
     "3E before an indirect near jump or call is notrack; ours keeps it as the ds override it also is in "
     "32-bit code, Zydis lets the base choose ss."},
    {"Zydis", "operands", "nop", "op1 size", kConvention,
     "Zydis takes 66 before 0F 1E as a mandatory prefix and keeps a 32-bit operand (see "
     "docs/modern-differential.md); which register a hint nop names changes nothing."},
    {"Zydis", "*", "prefetchit0 prefetchit1", "*", kOurs,
     "0F 18 /7 and /6 with a RIP-relative operand are prefetchit0 and prefetchit1 (SDM PREFETCHh); Zydis "
     "4.0 reads them as hint nops."},
    {"Zydis", "flags", "bextr", "each:CF ours 0 theirs U|OF ours 0 theirs U", kOurs,
     "BEXTR clears every flag but ZF, AF, SF and PF (SDM BEXTR: Flags Affected)."},
    {"both", "flags", "vmcall vmlaunch vmresume", "*", kConvention,
     "When they go on to the next instruction they failed and report VMfail (CF or ZF); on success control "
     "is elsewhere with the other side's flags, which Zydis counts as all modified (SDM Vol. 3, the VMX "
     "instruction reference)."},
    {"Zydis", "registers", STRINGS, "written ours+*", kOurs,
     "A string instruction moves rsi and rdi on, with or without a repeat (SDM MOVS, CMPS, ...: "
     "Operation); Zydis lists them only under a repeat prefix."},
    {"Zydis", "registers", "xlat", "read ours+rax", kOurs,
     "xlat indexes the table with al: AL <- [rBX + ZeroExtend(AL)] (SDM XLAT)."},
    {"Zydis", "registers", "extrq insertq", "read ours+op1", kOurs,
     "extrq takes its field from the destination, insertq keeps the destination's other bits (APM "
     "EXTRQ, INSERTQ)."},
    {"Zydis", "registers", "pfrcp pfrsqrt pf2id pf2iw pi2fd pi2fw", "read theirs+op1", kOurs,
     "pfrcp, pfrsqrt and the conversions write their destination from the source alone; their "
     "iterations (pfrcpit1) are the ones that read it (APM PFRCP, PF2ID)."},
    {"Zydis", "registers", "fnstsw", "read ours+fpsw", kOurs, "fnstsw stores the status word (SDM FSTSW)."},
    {"Zydis", "registers", "fnstcw fxsave fxsave64", "read ours+fpcw*", kOurs,
     "They store the control word (and fxsave the status and tag words and MXCSR) (SDM FSTCW, FXSAVE)."},
    {"Zydis", "registers", "fldcw fninit fldenv frstor fxrstor fxrstor64", "written ours+fpcw*", kOurs,
     "They load the control word (and the tag word, and fxrstor MXCSR) (SDM FLDCW, FINIT, FLDENV, FRSTOR)."},
    {"Zydis", "registers", "fnstenv fnsave", "read ours+fpcw,fpsw,fptag; written ours+fpcw*", kOurs,
     "They store the environment, then mask the exceptions (fnsave reinitialises the unit) "
     "(SDM FSTENV, FSAVE)."},
    {"Zydis", "registers", "fnop", "written ours+fpsw", kOurs, "fnop leaves C0-C3 undefined (SDM FNOP)."},
    {"Capstone", "registers", "feni8087_nop fdisi8087_nop fsetpm287_nop", "written theirs+fpsw", kConvention,
     "The 8087 and 287 controls do nothing on later processors; the manual says no more of them. Ours "
     "and Zydis list nothing; Capstone the status word, as for fnop."},
    {"Zydis", "registers", "fxam ftst", "written theirs+st0", kOurs,
     "fxam and ftst set the condition codes from st0 and leave it as it was (SDM FXAM, FTST)."},
    {"Zydis", "registers", "ffree ffreep", "read theirs+op1; written ours+fptag", kOurs,
     "ffree marks st(i) empty in the tag word and reads nothing (SDM FFREE)."},
    {"both", "registers", "nop pause", "read theirs+*", kOurs,
     "NOP r/m reads no register and no memory (SDM NOP)."},
    {"Zydis", "registers", "lsl lar", "read theirs+op1", kConvention,
     "A destination written under a condition: Zydis reads it; ours does not, as for cmovcc (where "
     "Zydis agrees)."},
    {"Zydis", "registers", "xabort", "read theirs+rax", kOurs,
     "An abort writes the whole of eax (status bits and the immediate in 31:24); it reads nothing "
     "(SDM XABORT and RTM abort processing)."},
    {"Zydis", "registers", "getsec pconfig encls enclu enclv", "*", kConvention,
     "The leaf in eax chooses the registers these read and write; ours lists them all, Zydis a set of "
     "its own."},
    {"Zydis", "flags", "sbb", "AF ours M theirs U", kOurs,
     "SBB sets AF according to the result (SDM SBB: Flags Affected)."},
    {"Zydis", "flags", "shld shrd", "each:?F ours U theirs M", kOurs,
     "A count past the operand's width leaves every flag undefined (SDM SHLD: Flags Affected)."},
    {"Zydis", "flags", SHIFTS, "*OF ours M theirs U*|*OF ours 0 theirs U*", kOurs,
     "A count of 1 defines OF; sar clears it (SDM SAL/SAR/SHL/SHR, RCL/RCR/ROL/ROR, SHLD: Flags Affected)."},
    {"Zydis", "flags", "shl shr", "*CF ours U theirs M*", kOurs,
     "CF is undefined where shl or shr moves a byte or word by its width or more (SDM SHL: Flags Affected)."},
    {"Zydis", "flags", SHIFTS, "CF ours - theirs *", kOurs,
     "A masked count of 0 affects no flag (SDM SHL, ROL: Flags Affected)."},
    {"Zydis", "flags", "sti cli", "IF ours 1 theirs M|IF ours 0 theirs M", kConvention,
     "sti sets and cli clears IF where the privilege allows; with VME or PVI they change VIF instead "
     "(SDM CLI, STI). Ours gives the usual case."},

    // --- Both peers, continued ----------------------------------------------------------------
    {"both", "registers", KEEPS_REST, "read ours+op1", kOurs,
     "The destination keeps the bits the instruction does not write (Operation: DEST[...] "
     "(Unmodified); MOVHPS/MOVLPS: ModRM:reg (r, w)): the register is read."},

    // --- Capstone 4 ---------------------------------------------------------------------------
    // Operands.
    {"Capstone", "operands", "*", "op? segment", kOurs,
     "In 64-bit code the cs, ds, es and ss overrides are ignored (SDM: 64-bit mode segmentation); Capstone "
     "keeps them. "
     "Zydis, which agrees with ours on every segment, reads them the same way."},
    {"Capstone", "operands", "*", "op3 index", kOurs,
     "Capstone 4 names a vector register as the index of an ordinary EVEX memory operand."},
    {"Capstone", "operands", "movsxd", "op1 size", kOurs,
     "movsxd without REX.W writes a 32-bit register (SDM MOVSX/MOVSXD: MOVSXD r32, r/m32)."},
    {"Capstone", "operands", "enter retf xabort", "op? value", kOurs,
     "enter's sizes, retf's count and xabort's code are unsigned; Capstone extends them with their sign."},
    {"Capstone", "operands", "les lds lfs lgs lss call+far jmp+far", "op? size", kOurs,
     "A far pointer in memory is m16:16, m16:32 or m16:64: 32, 48 or 80 bits (SDM LDS, CALL, JMP)."},
    {"Capstone", "operands",
     "fnstsw frstor fnsave fnstenv fldenv fxsave64 fxrstor64 lsl lar xsave xsave64 xsaveopt xsaveopt64 "
     "xsavec xsavec64 xsaves xsaves64 xrstor xrstor64 xrstors xrstors64",
     "op? size", kOurs,
     "fnstsw stores 16 bits, lsl and lar read a 16-bit selector, the x87 state images have their "
     "sizes (SDM FSTSW, LSL, FSAVE); Capstone says dword or nothing."},
    {"Capstone", "operands", "jmp+far call+far", "count ours 1 theirs 2", kConvention,
     "The direct far pointer: one operand, selector and offset (SDM JMP ptr16:32); Capstone gives two "
     "immediates."},
    {"Capstone", "operands",
     "cmpss cmpsd cmpps cmppd vcmpss vcmpsd vcmpps vcmppd vcmpsh vcmpph vpcmpb vpcmpw vpcmpd vpcmpq vpcmpub "
     "vpcmpuw "
     "vpcmpud vpcmpuq vpcomb vpcomw vpcomd vpcomq vpcomub vpcomuw vpcomud vpcomuq aam aad",
     "count ours * theirs *", kConvention,
     "Capstone writes a compare's predicate (aam's and aad's base 10) into the mnemonic (cmpnlesd, "
     "vpcmpeqd, aam) and drops the immediate the instruction encodes."},
    {"Capstone", "operands", X87_ARITHMETIC " " X87_MOVES " " X87_COMPARES, "count ours * theirs *",
     kConvention,
     "x87 register forms: Capstone adds or leaves out st0 where the manual's form does the reverse "
     "(fxch st(0), st(5) for FXCH ST(i); fcomp st(0), st(4); fstp st(7), st(0))."},
    {"Capstone", "operands",
     "jo jno jb jnb jz jnz jbe jnbe js jns jp jnp jl jnl jle jnle jmp call loop loope loopne jcxz jecxz "
     "jrcxz",
     "op1 value", kConvention,
     "A near branch with 66: in 64-bit code Intel processors ignore it and AMD's truncate the target to "
     "16 bits (ours reads Intel's way, as Zydis); in 32-bit code the target is truncated to 16 bits "
     "(SDM Jcc: EIP <- tempEIP AND 0000FFFFH), which Capstone does not do."},
    {"Capstone", "operands", "in out xchg", "op? size", kOurs,
     "in and out move at most 32 bits whatever REX.W; xchg with 66 exchanges words (SDM IN, XCHG). "
     "Capstone widens them."},
    {"Capstone", "*",
     "vpperm vpcmov vpermil2ps vpermil2pd vpshlb vpshlw vpshld vpshlq vpshab vpshaw vpshad vpshaq vprotb "
     "vprotw vprotd vprotq",
     "op? register|read ours+op? theirs+*", kOurs,
     "XOP.W exchanges the second and third sources (APM VPPERM); Zydis reads them as ours."},
    {"Capstone", "operands", "clflush clflushopt clwb", "op1 size", kConvention,
     "The manual writes CLFLUSH m8; the line flushed is 64 bytes, as ours and Zydis give it."},
    {"Capstone", "*", "bndldx bndstx bndmov bndcl bndcu bndcn bndmk cldemote prefetchit0 prefetchit1", "*",
     kConvention,
     "Capstone 4 reads the MPX rows, cldemote and the code prefetches as the hint nops they are on "
     "processors without them."},
    {"Capstone", "*", "pause prefetchw", "*", kOurs,
     "Capstone 4 reads F3 REX 90 as xchg r8, rax and gives prefetchw every flag; pause and prefetchw "
     "touch no register and no flag (SDM PAUSE, PREFETCHW)."},
    {"Capstone", "operands",
     "comiss comisd vcomiss vcomisd punpcklbw punpcklwd punpckldq mov nop fxsave fxrstor", "op? size", kOurs,
     "comisd reads m64, comiss m32, the MMX low unpacks m32, mov to a segment register r/m16, nop "
     "with REX.W a qword, fxsave 512 bytes (SDM COMISD, PUNPCKLBW, MOV, NOP, FXSAVE); Capstone says "
     "otherwise."},
    {"Capstone", "operands",
     "add adc and or xor sub sbb cmp test imul rcl rcr ror rol shl shr sar push pop bt bts btr btc jmp call",
     "op? size", kOurs,
     "With 66 and F2 or F3 together the operand size is 16 bits (SDM 2.1.1); Capstone 4 drops the 66."},
    {"both", "*", "*", "no detail (text only)", kConvention,
     "Bytes the classic decoder reads otherwise than the modern one (66 before a near branch in 64-bit "
     "code, AMD's way; ud2b): the classic detail says text-only and names no operands, by design."},

    {"Capstone", "operands", "push", "op1 value", kOurs,
     "push imm32 with REX.W pushes it extended with its sign to 64 bits (SDM PUSH); Capstone keeps 32."},
    {"Capstone", "*", "32-bit: *", "op? register|*ours+op? theirs+zmm*|written theirs+zmm*", kOurs,
     "32-bit code has eight vector registers, and the bits that would name more (EVEX.R' and V', the top "
     "bit of an is4 byte) name none there (SDM, the VEX and EVEX encodings); Capstone 4 names xmm8 to "
     "xmm31, Zydis reads them as ours."},
    {"Capstone", "*", "pcmpeqb pcmpeqw pcmpeqd pcmpgtb pcmpgtw pcmpgtd", "*", kOurs,
     "A 66 before a REX that is not the last prefix still selects the xmm form (SDM 2.2.1: the REX is "
     "ignored, not the 66); Capstone 4 reads the MMX form."},
    {"Capstone", "operands", "vrndscaless vrndscalesd vgetexpss vgetexpsd vgetmantss vgetmantsd", "*", kOurs,
     "A scalar EVEX operation reads one element from memory, by an ordinary address (SDM VRNDSCALESS); "
     "Capstone 4 says xmmword and gives a vector index."},
    // Registers.
    {"Capstone", "registers", X87_ARITHMETIC " " X87_MOVES " " X87_COMPARES " " X87_CONTROL, "*", kOurs,
     "Capstone 4 lists the x87 stack registers and the status, control and tag words here and there; "
     "the manual's operation names them throughout (SDM Vol. 2, the F... pages)."},
    {"Capstone", "registers",
     "cmovo cmovno cmovb cmovnb cmovz cmovnz cmovbe cmovnbe cmovs cmovns cmovp cmovnp cmovl cmovnl cmovle "
     "cmovnle",
     "read theirs+op1", kConvention,
     "A destination written under a condition: Capstone reads it (the value it keeps), Zydis and ours do "
     "not."},
    {"Capstone", "registers", "test", "written theirs+op1", kOurs, "test discards its result (SDM TEST)."},
    {"Capstone", "registers", "mov", "read theirs+op1", kOurs,
     "mov ss, [m] with an ss override in 64-bit code: the override is ignored and ss is only written; "
     "Capstone reads it as the address's segment."},
    {"Capstone", "registers", "cwd cdq cqo", "written theirs+rax", kOurs,
     "cwd/cdq/cqo write rdx alone (SDM CWD)."},
    {"Capstone", "registers", "push pop",
     "read ours+op1,rsp; written ours+rsp|read ours+rsp; written ours+op1,rsp", kOurs,
     "Pushing and popping a segment register moves the stack pointer (SDM PUSH, POP)."},
    {"Capstone", "registers",
     "xlat enter leave aam aad aaa aas daa das sysenter sysexit sysret syscall arpl bound les lds lfs lgs "
     "lss "
     "jmp+far call+far cmpxchg vmwrite adox adcx xabort xgetbv getsec pconfig encls enclu enclv",
     "*", kOurs,
     "Capstone 4 leaves out implicit registers these read or write (al of xlat and the BCD adjustments, "
     "rbp/rsp of enter, cs of far transfers, the segment of les, the accumulator of cmpxchg, rcx/r11 "
     "of syscall) or lists ones they do not touch (bound writes nothing, vmwrite writes no register); "
     "SDM, each instruction's Operation."},
    {"Capstone", "registers", "*", "read ours+address theirs+zmm*|read ours+address", kOurs,
     "The wrong index register of an EVEX memory operand, as above."},
    {"Capstone", "registers", STRINGS, "*ours+rcx*|*theirs+rcx*|read theirs+es", kOurs,
     "rcx is the count of a repeat prefix, and only then (SDM REP); F2 before movs repeats it as F3 does; "
     "es is the segment of the destination's address, which the sets do not count."},
    {"Capstone", "registers",
     "ldmxcsr stmxcsr vldmxcsr vstmxcsr xsave xsave64 xsaveopt xsaveopt64 xsavec xsavec64 xsaves xsaves64 "
     "xrstor xrstor64 xrstors xrstors64 sldt str lldt ltr sgdt sidt lgdt lidt lmsw smsw",
     "*", kOurs,
     "MXCSR, XCR0 and the descriptor-table and task registers these read or write (SDM LDMXCSR, XSAVE, "
     "SLDT, ...); Capstone 4 leaves them out."},
    {"Capstone", "registers", "*", "read ours+op?|read ours+op?; *|*theirs+k?*", kOurs,
     "EVEX forms: Capstone 4 leaves out a source that is also the destination or lists the mask as "
     "written."},

    // Flags.
    {"Capstone", "flags", "*",
     "each:?F ours T theirs -|?F ours TM theirs M|?F ours T0 theirs M|?F ours TM theirs 0", kOurs,
     "Capstone 4's eflags leave out flags an instruction reads (adc's and sbb's CF, lahf's, the string "
     "instructions' DF) though its regs_access lists the flags register."},
    {"Capstone", "flags", SHIFTS,
     "each:OF ours U theirs M|OF ours 0 theirs M|OF ours M theirs U|CF ours U theirs M|?F ours TM theirs M|"
     "?F ours U theirs M",
     kOurs,
     "OF is defined for a count of 1 only (sar clears it), CF is undefined from the width on, and every "
     "flag past it for shld and shrd (SDM SHL, ROL, SHLD: Flags Affected)."},
    {"Capstone", "flags", "blcfill blci blcic blcmsk blcs blsfill blsic t1mskc tzmsk", "*", kOurs,
     "AMD's TBM instructions set SF, ZF and CF, clear OF and leave AF and PF undefined (APM BLCS); "
     "Capstone 4 gives them no flags."},
    {"Capstone", "flags", SHIFTS, "each:?F ours - theirs *", kOurs, "A masked count of 0 affects no flag."},
    {"Capstone", "flags", "imul mul", "each:?F ours U theirs M", kOurs,
     "SF, ZF, AF and PF are undefined after a multiplication (SDM IMUL: Flags Affected)."},
    {"Capstone", "flags", "movsd movss", "DF ours - theirs T", kOurs,
     "Capstone gives the SSE moves the string movsd's test of DF."},
    {"Capstone", "flags", "lzcnt tzcnt", "CF ours M theirs -", kOurs, "lzcnt sets CF when the source is 0."},
    {"Capstone", "flags", "blsr", "ZF ours M theirs 0", kOurs,
     "blsr's result may be 0: ZF is set by it (SDM BLSR)."},
    {"Capstone", "flags",
     "cmpss cmpsd cmpps cmppd ptest vptest vcomiss vcomisd vucomiss vucomisd pcmpistri pcmpistrm pcmpestri "
     "pcmpestrm vpcmpistri vpcmpestri vmread vmwrite vmptrld vmptrst vmclear vmxon vmlaunch vmresume "
     "bextr sysenter "
     "sysexit",
     "*", kOurs,
     "The vector compares into EFLAGS and the VMX instructions set the flags their pages give; the SSE "
     "compares into a register touch none; sysenter clears IF and leaves the others (SDM COMISS, PTEST, "
     "PCMPISTRI, the VMX conventions, SYSENTER). Capstone 4 has them otherwise."},
};

// Whether word appears in the space-separated list as a whole word, or the list is "*". Each
// strstr hit counts only when it starts the list or follows a space and is followed by a space or
// the end. So "fld" is not found in "fld1 fldz", and "jmp" is not found in "jmp+far" because the
// character after the hit is '+'.
bool Listed(const char* list, const std::string& word) {
    // A bare "*" matches every mnemonic. A list that merely contains '*' among other words gets no
    // wildcard treatment and is searched word by word.
    if (std::strcmp(list, "*") == 0) return true;
    const size_t n = word.size();
    // After a hit that fails the boundary test, the search resumes n characters further on.
    // Example: word "shr" in "shrd shr" first hits at 0, where the next character is 'd', so it
    // fails. It resumes at 3 and finds "shr" at 5, with a space before it and the end after it, so
    // it returns true.
    for (const char* p = list; (p = std::strstr(p, word.c_str())) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
    // No occurrence passed the boundary test, so the word is not in the list.
    return false;
}

// A pattern list that starts with "each:" matches a difference of the flags when each flag's part
// of it ("OF ours M theirs U") matches one of the patterns.
bool MatchesOne(const char* patterns, const std::string& difference);

// Without the "each:" prefix the whole difference string is matched against the patterns at once.
// With the prefix, the difference is cut at each ", " and every piece must match one of the
// patterns after the five prefix characters. Example: for bextr, "CF ours 0 theirs U, OF ours 0
// theirs U" splits into two pieces, and each matches one alternative of the row, so the result is
// true. An extra piece such as "ZF ours M theirs U" would match neither alternative, and the row
// would not apply.
bool Matches(const char* patterns, const std::string& difference) {
    if (std::strncmp(patterns, "each:", 5) != 0) return MatchesOne(patterns, difference);
    // start walks from one piece to the next. The loop ends only through the two returns, on the
    // first piece that fails or after the last piece.
    for (size_t start = 0;;) {
        const size_t comma = difference.find(", ", start);
        // When no ", " remains, substr is given npos as its length, so the piece runs to the end
        // of the string. An empty difference gives one empty piece, which only a pattern such as
        // "*" matches.
        if (!MatchesOne(patterns + 5,
                        difference.substr(start, comma == std::string::npos ? comma : comma - start)))
            return false;
        // The piece just checked was the last one, and every piece matched.
        if (comma == std::string::npos) return true;
        // Skip the comma and the space that follows it, so the next piece starts at its flag name.
        start = comma + 2;
    }
}

// Tries each '|'-separated alternative in turn as a shell glob on the whole string and returns
// true on the first that fits. FNM_NOESCAPE makes a backslash an ordinary character, so only '*',
// '?' and brackets are special. Example: "op? base" fits "op2 base" but not "op12 base", since '?'
// stands for exactly one character.
bool MatchesOne(const char* patterns, const std::string& difference) {
    // A std::string copy, so each alternative can be cut out with find and substr.
    std::string all = patterns;
    for (size_t start = 0;;) {
        // The alternative runs up to the next '|', or to the end when there is none. In the last
        // case substr again takes npos as its length.
        const size_t bar = all.find('|', start);
        const std::string one = all.substr(start, bar == std::string::npos ? bar : bar - start);
        // fnmatch returns 0 on a match. No flags beyond FNM_NOESCAPE are given, so '*' also
        // matches across spaces, commas and semicolons. This is what lets a pattern like "read
        // ours+op?; *" span both the read and the written parts of a registers difference.
        if (fnmatch(one.c_str(), difference.c_str(), FNM_NOESCAPE) == 0) return true;
        // The last alternative failed as well, so no alternative fits.
        if (bar == std::string::npos) return false;
        start = bar + 1;
    }
}

}  // namespace

// Finds the first row of kClasses that covers one disagreement, or nullptr when none does. The
// returned pointer points into the static table, so it stays valid for the whole run. The mnemonic
// is first put in the table's spelling, and then each row is filtered by peer, figure, mode,
// mnemonic and finally the difference. The cheap string compares run before the word search and
// the glob matching.
const KnownClass* FindKnownClass(const std::string& peer, const std::string& figure,
                                 const std::string& mnemonic, const std::string& difference, uint32_t mode) {
    std::string word = mnemonic;  // the lists join a two-word mnemonic with '+'
    // Example: "call far" becomes "call+far", which Listed finds in "jmp+far call+far". A plain
    // "call" is not found in that list, because the character after the hit is '+'.
    for (char& c : word)
        if (c == ' ') c = '+';
    for (const KnownClass& c : kClasses) {
        // A "both" row applies to whichever peer is asked about. Any other row applies only when
        // its Peers string equals the peer name exactly.
        if (std::strcmp(c.Peers, "both") != 0 && peer != c.Peers) continue;
        if (std::strcmp(c.Figure, "*") != 0 && figure != c.Figure) continue;
        const char* mnemonics = c.Mnemonics;
        // A "32-bit: " row is skipped when mode is 64 and kept for every other mode value, with
        // the prefix stripped before the list is searched. Example: "32-bit: *" in mode 32 becomes
        // the list "*", which matches any mnemonic.
        if (std::strncmp(mnemonics, "32-bit: ", 8) == 0) {
            if (mode == 64) continue;
            mnemonics += 8;
        }
        // A row applies only when both the mnemonic is listed and the difference matches. Because
        // the first such row is returned, the order of kClasses decides the verdict and the reason
        // whenever two rows could both apply.
        if (!Listed(mnemonics, word) || !Matches(c.Differences, difference)) continue;
        return &c;
    }
    // Every row was tried and none applies, so the difference is left unclassified.
    return nullptr;
}

}  // namespace vudu::diff
