// The semantics table: one entry per instruction (or per group that behaves alike), written from
// the Intel SDM's and AMD APM's instruction pages so that each can be checked against them.
//
//   mnemonics  one or more, separated by blanks; the entry holds for each of them
//   operands   the explicit operands' use in text order: r read, w written, rw both, c before a
//              letter makes it conditional (cw: written only if a condition holds), - not
//              accessed. The number of words is the operand count the entry holds for; nullptr
//              means any count, used as the general rule (the first operand written, others read)
//   implicit   what is used without being named: access, a colon, then a register name or
//              acc/high (al/ah, ax/dx, eax/edx, rax/rdx at the first operand's size), cnt, src,
//              dst (rcx, rsi, rdi at the address size), sp, bp (at the stack's size), ip, or
//              memory: [sp] the stack top, [src] ds:[rsi], [dst] es:[rdi], [xlat] [rbx+al], with
//              an optional size in bits after it (else the operand size)
//   flags      the manual's "Flags Affected": FLAG=T tested, M modified, 0 or 1 set to that,
//              U undefined, TM tested then modified; flags not named are unaffected
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "engine/detail/register_table.h"
#include "engine/detail/semantics.h"

namespace vudu::detail {

// Not constexpr, and defined nowhere: reaching it while the table is compiled stops the compilation
// (a name that is no mnemonic of the rows, or a word the notation does not have).
void SemanticsTableError();

namespace {

struct Entry {
    const char* Mnemonics;
    const char* Operands;
    const char* Implicit;
    const char* Flags;
    VuduCategory Category;
    VuduIsaSet Isa;
};

#define ARITH "OF=M SF=M ZF=M AF=M PF=M CF=M"
#define CARRY_ARITH "OF=M SF=M ZF=M AF=M PF=M CF=TM"
#define LOGIC "OF=0 SF=M ZF=M AF=U PF=M CF=0"
#define SHIFT "OF=M SF=M ZF=M AF=U PF=M CF=M"
#define ALL_FLAGS "CF=M PF=M AF=M ZF=M SF=M TF=M IF=M DF=M OF=M"

constexpr VuduCategory kData = VUDU_CATEGORY_DATA_TRANSFER, kArith = VUDU_CATEGORY_ARITHMETIC,
                       kLogic = VUDU_CATEGORY_LOGIC, kShift = VUDU_CATEGORY_SHIFT, kBit = VUDU_CATEGORY_BIT,
                       kCompare = VUDU_CATEGORY_COMPARE, kCmov = VUDU_CATEGORY_CONDITIONAL_MOVE,
                       kSetcc = VUDU_CATEGORY_SET_CONDITION, kJump = VUDU_CATEGORY_JUMP,
                       kJcc = VUDU_CATEGORY_CONDITIONAL_JUMP, kCall = VUDU_CATEGORY_CALL,
                       kRet = VUDU_CATEGORY_RETURN, kInt = VUDU_CATEGORY_INTERRUPT,
                       kSystem = VUDU_CATEGORY_SYSTEM, kStack = VUDU_CATEGORY_STACK,
                       kString = VUDU_CATEGORY_STRING, kFlag = VUDU_CATEGORY_FLAG,
                       kConvert = VUDU_CATEGORY_CONVERT, kNop = VUDU_CATEGORY_NOP, kIo = VUDU_CATEGORY_IO,
                       kSem = VUDU_CATEGORY_SEMAPHORE;
constexpr VuduIsaSet kBase = VUDU_ISA_BASE, kCmovIsa = VUDU_ISA_CMOV, kSys = VUDU_ISA_SYSTEM;

constexpr Entry kEntries[] = {
    // Data transfer.
    {"mov", "w r", "", "", kData, kBase},
    {"movzx movsx movsxd", "w r", "", "", kData, kBase},
    {"lea", "w -", "", "", kData, kBase},
    {"xchg", "rw rw", "", "", kData, kBase},
    {"bswap", "rw", "", "", kData, kBase},
    {"movbe", "w r", "", "", kData, VUDU_ISA_OTHER},
    {"cbw", "", "r:al w:ax", "", kConvert, kBase},
    {"cwde", "", "r:ax w:eax", "", kConvert, kBase},
    {"cdqe", "", "r:eax w:rax", "", kConvert, kBase},
    {"cwd", "", "r:ax w:dx", "", kConvert, kBase},
    {"cdq", "", "r:eax w:edx", "", kConvert, kBase},
    {"cqo", "", "r:rax w:rdx", "", kConvert, kBase},
    {"xlat", "", "rw:al r:[xlat]8", "", kData, kBase},
    {"lahf", "", "w:ah", "SF=T ZF=T AF=T PF=T CF=T", kFlag, kBase},
    {"sahf", "", "r:ah", "SF=M ZF=M AF=M PF=M CF=M", kFlag, kBase},

    // Stack.
    {"push", "r", "rw:sp w:[sp]", "", kStack, kBase},
    {"pop", "w", "rw:sp r:[sp]", "", kStack, kBase},
    {"pushf pushfd pushfq", "", "rw:sp w:[sp] r:flags", "", kStack, kBase},
    {"popf popfd popfq", "", "rw:sp r:[sp]", ALL_FLAGS, kStack, kBase},
    {"pusha pushad", "", "rw:sp w:[sp] r:eax r:ecx r:edx r:ebx r:ebp r:esi r:edi", "", kStack, kBase},
    {"popa popad", "", "rw:sp r:[sp] w:eax w:ecx w:edx w:ebx w:ebp w:esi w:edi", "", kStack, kBase},
    {"enter", "r r", "rw:sp rw:bp w:[sp]", "", kStack, kBase},
    {"leave", "", "rw:sp rw:bp r:[sp]", "", kStack, kBase},

    // Control transfer.
    {"jmp", "r", "w:ip", "", kJump, kBase},
    {"call", "r", "rw:sp w:[sp] rw:ip", "", kCall, kBase},
    {"ret", "", "rw:sp r:[sp] w:ip", "", kRet, kBase},
    {"ret", "r", "rw:sp r:[sp] w:ip", "", kRet, kBase},
    {"retf", "", "rw:sp r:[sp] w:ip w:cs", "", kRet, kBase},
    {"retf", "r", "rw:sp r:[sp] w:ip w:cs", "", kRet, kBase},
    {"jo jno", "r", "rw:ip", "OF=T", kJcc, kBase},
    {"jb jnb", "r", "rw:ip", "CF=T", kJcc, kBase},
    {"jz jnz", "r", "rw:ip", "ZF=T", kJcc, kBase},
    {"jbe jnbe", "r", "rw:ip", "CF=T ZF=T", kJcc, kBase},
    {"js jns", "r", "rw:ip", "SF=T", kJcc, kBase},
    {"jp jnp", "r", "rw:ip", "PF=T", kJcc, kBase},
    {"jl jnl", "r", "rw:ip", "SF=T OF=T", kJcc, kBase},
    {"jle jnle", "r", "rw:ip", "ZF=T SF=T OF=T", kJcc, kBase},
    {"jcxz jecxz jrcxz", "r", "r:cnt rw:ip", "", kJcc, kBase},
    {"loop", "r", "rw:cnt rw:ip", "", kJcc, kBase},
    {"loope loopne", "r", "rw:cnt rw:ip", "ZF=T", kJcc, kBase},
    {"int", "r", "rw:sp w:[sp] rw:ip", "TF=0 IF=0", kInt, kBase},
    {"int3 int1", "", "rw:sp w:[sp] rw:ip", "TF=0 IF=0", kInt, kBase},
    {"into", "", "rw:sp w:[sp] rw:ip", "OF=T TF=0 IF=0", kInt, kBase},
    {"iret iretd iretq", "", "rw:sp r:[sp] w:ip w:cs", ALL_FLAGS, kRet, kBase},
    {"syscall", "", "w:rcx w:r11 rw:ip w:cs w:ss", ALL_FLAGS, kSystem, kBase},
    {"sysret", "", "r:rcx r:r11 w:ip w:cs w:ss", ALL_FLAGS, kSystem, kSys},
    {"sysenter", "", "w:sp w:ip w:cs w:ss", "VM=0 IF=0", kSystem, kBase},
    {"sysexit", "", "r:ecx r:edx w:sp w:ip w:cs w:ss", "", kSystem, kSys},

    // Arithmetic.
    {"add sub", "rw r", "", ARITH, kArith, kBase},
    {"adc sbb", "rw r", "", CARRY_ARITH, kArith, kBase},
    {"cmp", "r r", "", ARITH, kCompare, kBase},
    {"inc dec", "rw", "", "OF=M SF=M ZF=M AF=M PF=M", kArith, kBase},
    {"neg", "rw", "", ARITH, kArith, kBase},
    {"mul", "r", "rw:acc w:high", "OF=M CF=M SF=U ZF=U AF=U PF=U", kArith, kBase},
    {"imul", "r", "rw:acc w:high", "OF=M CF=M SF=U ZF=U AF=U PF=U", kArith, kBase},
    {"imul", "rw r", "", "OF=M CF=M SF=U ZF=U AF=U PF=U", kArith, kBase},
    {"imul", "w r r", "", "OF=M CF=M SF=U ZF=U AF=U PF=U", kArith, kBase},
    {"div idiv", "r", "rw:acc rw:high", "OF=U SF=U ZF=U AF=U PF=U CF=U", kArith, kBase},
    {"xadd", "rw rw", "", ARITH, kArith, kBase},
    {"cmpxchg", "rcw r", "r:acc cw:acc", ARITH, kSem, kBase},
    {"cmpxchg8b", "rcw", "r:eax r:edx cw:eax cw:edx r:ebx r:ecx", "ZF=M", kSem, kBase},
    {"cmpxchg16b", "rcw", "r:rax r:rdx cw:rax cw:rdx r:rbx r:rcx", "ZF=M", kSem, kBase},
    {"daa das", "", "rw:al", "OF=U SF=M ZF=M AF=TM PF=M CF=TM", kArith, kBase},
    {"aaa aas", "", "rw:al rw:ah", "OF=U SF=U ZF=U AF=TM PF=U CF=M", kArith, kBase},
    {"aam", "r", "rw:al w:ah", "OF=U SF=M ZF=M AF=U PF=M CF=U", kArith, kBase},
    {"aad", "r", "rw:al rw:ah", "OF=U SF=M ZF=M AF=U PF=M CF=U", kArith, kBase},
    {"adcx", "rw r", "", "CF=TM", kArith, VUDU_ISA_ADX},
    {"adox", "rw r", "", "OF=TM", kArith, VUDU_ISA_ADX},
    {"mulx", "w w r", "r:edx", "", kArith, VUDU_ISA_BMI2},

    // Logic.
    {"and or xor", "rw r", "", LOGIC, kLogic, kBase},
    {"test", "r r", "", LOGIC, kCompare, kBase},
    {"not", "rw", "", "", kLogic, kBase},
    {"andn", "w r r", "", "OF=0 SF=M ZF=M AF=U PF=U CF=0", kLogic, VUDU_ISA_BMI1},
    {"blsi", "w r", "", "OF=0 SF=M ZF=M AF=U PF=U CF=M", kLogic, VUDU_ISA_BMI1},
    {"blsmsk blsr", "w r", "", "OF=0 SF=M ZF=M AF=U PF=U CF=M", kLogic, VUDU_ISA_BMI1},
    {"bextr", "w r r", "", "OF=0 SF=U ZF=M AF=U PF=U CF=0", kBit, VUDU_ISA_BMI1},
    {"bzhi", "w r r", "", "OF=0 SF=M ZF=M AF=U PF=U CF=M", kBit, VUDU_ISA_BMI2},
    {"pdep pext", "w r r", "", "", kBit, VUDU_ISA_BMI2},
    {"sarx shlx shrx rorx", "w r r", "", "", kShift, VUDU_ISA_BMI2},

    // Shifts and rotates. The count's second operand is 1, cl or an immediate; a count of 0 leaves
    // the flags alone, and OF is defined for a count of 1 only.
    {"shl shr sar", "rw r", "", SHIFT, kShift, kBase},
    {"rol ror", "rw r", "", "OF=M CF=M", kShift, kBase},
    {"rcl rcr", "rw r", "", "OF=M CF=TM", kShift, kBase},
    {"shld shrd", "rw r r", "", SHIFT, kShift, kBase},

    // Bits.
    {"bt", "r r", "", "CF=M OF=U SF=U AF=U PF=U", kBit, kBase},
    {"bts btr btc", "rw r", "", "CF=M OF=U SF=U AF=U PF=U", kBit, kBase},
    {"bsf bsr", "cw r", "", "ZF=M CF=U OF=U SF=U AF=U PF=U", kBit, kBase},
    {"tzcnt", "w r", "", "ZF=M CF=M OF=U SF=U AF=U PF=U", kBit, VUDU_ISA_BMI1},
    {"lzcnt", "w r", "", "ZF=M CF=M OF=U SF=U AF=U PF=U", kBit, VUDU_ISA_LZCNT},
    {"popcnt", "w r", "", "ZF=M OF=0 SF=0 AF=0 PF=0 CF=0", kBit, VUDU_ISA_POPCNT},

    // Conditional moves and sets.
    {"cmovo cmovno", "cw r", "", "OF=T", kCmov, kCmovIsa},
    {"cmovb cmovnb", "cw r", "", "CF=T", kCmov, kCmovIsa},
    {"cmovz cmovnz", "cw r", "", "ZF=T", kCmov, kCmovIsa},
    {"cmovbe cmovnbe", "cw r", "", "CF=T ZF=T", kCmov, kCmovIsa},
    {"cmovs cmovns", "cw r", "", "SF=T", kCmov, kCmovIsa},
    {"cmovp cmovnp", "cw r", "", "PF=T", kCmov, kCmovIsa},
    {"cmovl cmovnl", "cw r", "", "SF=T OF=T", kCmov, kCmovIsa},
    {"cmovle cmovnle", "cw r", "", "ZF=T SF=T OF=T", kCmov, kCmovIsa},
    {"seto setno", "w", "", "OF=T", kSetcc, kBase},
    {"setb setnb", "w", "", "CF=T", kSetcc, kBase},
    {"setz setnz", "w", "", "ZF=T", kSetcc, kBase},
    {"setbe setnbe", "w", "", "CF=T ZF=T", kSetcc, kBase},
    {"sets setns", "w", "", "SF=T", kSetcc, kBase},
    {"setp setnp", "w", "", "PF=T", kSetcc, kBase},
    {"setl setnl", "w", "", "SF=T OF=T", kSetcc, kBase},
    {"setle setnle", "w", "", "ZF=T SF=T OF=T", kSetcc, kBase},
    {"salc", "", "w:al", "CF=T", kFlag, kBase},

    // Strings: the repeat prefixes add the counter (and ZF for repe and repne) where they stand.
    {"movsb", "", "rw:src rw:dst r:[src]8 w:[dst]8", "DF=T", kString, kBase},
    {"movsw movsd movsq", "", "rw:src rw:dst r:[src] w:[dst]", "DF=T", kString, kBase},
    {"cmpsb", "", "rw:src rw:dst r:[src]8 r:[dst]8", ARITH " DF=T", kString, kBase},
    {"cmpsw cmpsd cmpsq", "", "rw:src rw:dst r:[src] r:[dst]", ARITH " DF=T", kString, kBase},
    {"scasb", "", "r:al rw:dst r:[dst]8", ARITH " DF=T", kString, kBase},
    {"scasw scasd scasq", "", "r:acc rw:dst r:[dst]", ARITH " DF=T", kString, kBase},
    {"lodsb", "", "w:al rw:src r:[src]8", "DF=T", kString, kBase},
    {"lodsw lodsd lodsq", "", "w:acc rw:src r:[src]", "DF=T", kString, kBase},
    {"stosb", "", "r:al rw:dst w:[dst]8", "DF=T", kString, kBase},
    {"stosw stosd stosq", "", "r:acc rw:dst w:[dst]", "DF=T", kString, kBase},
    {"insb", "", "r:dx rw:dst w:[dst]8", "DF=T", kIo, kBase},
    {"insw insd", "", "r:dx rw:dst w:[dst]", "DF=T", kIo, kBase},
    {"outsb", "", "r:dx rw:src r:[src]8", "DF=T", kIo, kBase},
    {"outsw outsd", "", "r:dx rw:src r:[src]", "DF=T", kIo, kBase},
    {"in", "w r", "", "", kIo, kBase},
    {"out", "r r", "", "", kIo, kBase},

    // Flags.
    {"clc", "", "", "CF=0", kFlag, kBase},
    {"stc", "", "", "CF=1", kFlag, kBase},
    {"cmc", "", "", "CF=TM", kFlag, kBase},
    {"cld", "", "", "DF=0", kFlag, kBase},
    {"std", "", "", "DF=1", kFlag, kBase},
    {"cli", "", "", "IF=0", kFlag, kBase},
    {"sti", "", "", "IF=1", kFlag, kBase},
    {"clac", "", "", "", kFlag, kSys},
    {"stac", "", "", "", kFlag, kSys},

    // Processor identification, time, fences, no-operations.
    {"cpuid", "", "rw:eax rw:ecx w:ebx w:edx", "", kSystem, kBase},
    {"rdtsc", "", "w:eax w:edx", "", kSystem, kBase},
    {"rdtscp", "", "w:eax w:edx w:ecx", "", kSystem, kBase},
    {"rdpmc", "", "r:ecx w:eax w:edx", "", kSystem, kBase},
    {"rdmsr", "", "r:ecx w:eax w:edx r:msr", "", kSystem, kSys},
    {"wrmsr", "", "r:ecx r:eax r:edx w:msr", "", kSystem, kSys},
    {"xgetbv", "", "r:ecx w:eax w:edx r:xcr0", "", kSystem, VUDU_ISA_OTHER},
    {"rdrand rdseed", "w", "", "CF=M OF=0 SF=0 ZF=0 AF=0 PF=0", kData, VUDU_ISA_OTHER},
    {"nop fnop", "", "", "", kNop, kBase},
    {"nop", "-", "", "", kNop, kBase},
    {"nop", "- -", "", "", kNop, kBase},
    {"pause", "", "", "", kNop, kBase},
    {"endbr64 endbr32", "", "", "", kNop, VUDU_ISA_OTHER},
    {"hlt", "", "", "", kSystem, kSys},
    {"ud0 ud1", "r r", "", "", kInt, kBase},
    {"ud2", "", "", "", kInt, kBase},
    {"lfence mfence sfence", "", "", "", kSem, VUDU_ISA_SSE2},
    {"clflush clflushopt clwb", "-", "", "", kData, VUDU_ISA_OTHER},
    {"prefetchnta prefetcht0 prefetcht1 prefetcht2 prefetchw prefetchwt1 prefetch", "-", "", "", kData,
     VUDU_ISA_OTHER},
    {"lsl lar", "w r", "", "ZF=M", kSystem, kSys},
    {"verr verw", "r", "", "ZF=M", kSystem, kSys},
    {"lgdt lidt lldt ltr lmsw", "r", "", "", kSystem, kSys},
    {"sgdt sidt sldt str smsw", "w", "", "", kSystem, kSys},
    {"swapgs clts invd wbinvd wbnoinvd", "", "", "", kSystem, kSys},
    {"invlpg", "-", "", "", kSystem, kSys},

    // Vector instructions whose first operand is not simply written.
    {"comiss comisd ucomiss ucomisd", "r r", "", "OF=0 SF=0 AF=0 ZF=M PF=M CF=M", kCompare, VUDU_ISA_NONE},
    {"vcomiss vcomisd vucomiss vucomisd", "r r", "", "OF=0 SF=0 AF=0 ZF=M PF=M CF=M", kCompare,
     VUDU_ISA_NONE},
    {"ptest vptest vtestps vtestpd", "r r", "", "OF=0 SF=0 AF=0 ZF=M PF=0 CF=M", kCompare, VUDU_ISA_NONE},
    {"ldmxcsr", "r", "w:mxcsr", "", kData, VUDU_ISA_SSE},
    {"stmxcsr", "w", "r:mxcsr", "", kData, VUDU_ISA_SSE},
    {"vldmxcsr", "r", "w:mxcsr", "", kData, VUDU_ISA_AVX},
    {"vstmxcsr", "w", "r:mxcsr", "", kData, VUDU_ISA_AVX},
    {"pcmpestri vpcmpestri", "r r r", "r:eax r:edx w:ecx", "CF=M ZF=M SF=M OF=M AF=0 PF=0", kCompare,
     VUDU_ISA_NONE},
    {"pcmpestrm vpcmpestrm", "r r r", "r:eax r:edx w:xmm0", "CF=M ZF=M SF=M OF=M AF=0 PF=0", kCompare,
     VUDU_ISA_NONE},
    {"pcmpistri vpcmpistri", "r r r", "w:ecx", "CF=M ZF=M SF=M OF=M AF=0 PF=0", kCompare, VUDU_ISA_NONE},
    {"pcmpistrm vpcmpistrm", "r r r", "w:xmm0", "CF=M ZF=M SF=M OF=M AF=0 PF=0", kCompare, VUDU_ISA_NONE},
    {"emms femms", "", "", "", VUDU_CATEGORY_MMX, VUDU_ISA_MMX},
    {"vzeroupper vzeroall", "", "", "", VUDU_CATEGORY_AVX, VUDU_ISA_AVX},
};

// The lists by extension where the general rules of the encoding cannot tell it.
struct IsaList {
    VuduIsaSet Isa;
    const char* Mnemonics;
};

constexpr IsaList kIsaLists[] = {
    {VUDU_ISA_SSE,
     "addps addss andnps andps cmpps cmpss comiss cvtpi2ps cvtps2pi cvtsi2ss cvtss2si cvttps2pi cvttss2si "
     "divps divss maxps maxss minps minss movaps movhlps movhps movlhps movlps movmskps movntps movss "
     "movups mulps mulss orps rcpps rcpss rsqrtps rsqrtss shufps sqrtps sqrtss subps subss ucomiss "
     "unpckhps unpcklps xorps"},
    {VUDU_ISA_SSE2,
     "addpd addsd andnpd andpd cmppd comisd cvtdq2pd cvtdq2ps cvtpd2dq cvtpd2pi cvtpd2ps cvtpi2pd "
     "cvtps2dq cvtps2pd cvtsd2si cvtsd2ss cvtsi2sd cvtss2sd cvttpd2dq cvttpd2pi cvttps2dq cvttsd2si divpd "
     "divsd maxpd maxsd minpd minsd movapd movhpd movlpd movmskpd movupd mulpd mulsd orpd shufpd sqrtpd "
     "sqrtsd subpd subsd ucomisd unpckhpd unpcklpd xorpd movdqa movdqu movq2dq movdq2q pshufd pshufhw "
     "pshuflw pslldq psrldq punpckhqdq punpcklqdq maskmovdqu movntdq movntpd movnti"},
    {VUDU_ISA_SSE3, "addsubpd addsubps haddpd haddps hsubpd hsubps lddqu movddup movshdup movsldup fisttp"},
    {VUDU_ISA_SSSE3,
     "pabsb pabsw pabsd palignr phaddw phaddd phaddsw phsubw phsubd phsubsw pmaddubsw pmulhrsw pshufb "
     "psignb psignw psignd"},
    {VUDU_ISA_SSE4_1,
     "blendpd blendps blendvpd blendvps dppd dpps extractps insertps movntdqa mpsadbw packusdw pblendvb "
     "pblendw pcmpeqq pextrb pextrd pextrq phminposuw pinsrb pinsrd pinsrq pmaxsb pmaxsd pmaxud pmaxuw "
     "pminsb pminsd pminud pminuw pmovsxbd pmovsxbq pmovsxbw pmovsxdq pmovsxwd pmovsxwq pmovzxbd pmovzxbq "
     "pmovzxbw pmovzxdq pmovzxwd pmovzxwq pmuldq pmulld ptest roundpd roundps roundsd roundss"},
    {VUDU_ISA_SSE4_2, "crc32 pcmpestri pcmpestrm pcmpistri pcmpistrm pcmpgtq"},
    {VUDU_ISA_SSE4A, "extrq insertq movntsd movntss"},
    {VUDU_ISA_AES, "aesdec aesdeclast aesenc aesenclast aesimc aeskeygenassist"},
    {VUDU_ISA_PCLMULQDQ, "pclmulqdq"},
    {VUDU_ISA_SHA, "sha1msg1 sha1msg2 sha1nexte sha1rnds4 sha256msg1 sha256msg2 sha256rnds2"},
    {VUDU_ISA_F16C, "vcvtph2ps vcvtps2ph"},
};

// --- Compiling the entries -------------------------------------------------------------------

constexpr bool Equal(std::string_view a, const char* b) { return a == std::string_view(b); }

// The mnemonic list's order, sorted by text, for the lookup.
constexpr auto kSorted = [] {
    std::array<uint16_t, kMnemonicCount - 1> order{};
    for (uint16_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint16_t>(i + 1);
    std::sort(order.begin(), order.end(), [](uint16_t a, uint16_t b) {
        return std::string_view(kMnemonics[a]) < std::string_view(kMnemonics[b]);
    });
    return order;
}();

constexpr uint16_t Lookup(std::string_view text) {
    size_t low = 0, high = kSorted.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        const std::string_view here = kMnemonics[kSorted[middle]];
        if (here == text) return kSorted[middle];
        if (here < text) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return 0;
}

constexpr uint16_t MustFind(std::string_view text) {
    const uint16_t id = Lookup(text);
    if (id == 0) SemanticsTableError();
    return id;
}

// The words of a text separated by blanks, one at a time.
struct Words {
    std::string_view Rest;
    constexpr bool Next(std::string_view& word) {
        while (!Rest.empty() && Rest.front() == ' ') Rest.remove_prefix(1);
        if (Rest.empty()) return false;
        size_t end = Rest.find(' ');
        if (end == std::string_view::npos) end = Rest.size();
        word = Rest.substr(0, end);
        Rest.remove_prefix(end);
        return true;
    }
};

constexpr uint8_t ParseAccess(std::string_view word) {
    if (word == "-") return VUDU_ACCESS_NONE;
    uint8_t access = 0;
    bool conditional = false;
    for (char c : word) {
        if (c == 'c') {
            conditional = true;
        } else if (c == 'r') {
            access |= conditional ? VUDU_ACCESS_CONDITIONAL_READ : VUDU_ACCESS_READ;
            conditional = false;
        } else if (c == 'w') {
            access |= conditional ? VUDU_ACCESS_CONDITIONAL_WRITE : VUDU_ACCESS_WRITE;
            conditional = false;
        } else {
            SemanticsTableError();
        }
    }
    return access;
}

constexpr uint16_t RegisterByName(std::string_view name) {
    for (uint16_t r = 1; r < VUDU_REG_COUNT; ++r)
        if (Equal(name, kRegisterNames[r])) return r;
    SemanticsTableError();
    return 0;
}

constexpr ImplicitUse ParseUse(std::string_view word) {
    const size_t colon = word.find(':');
    if (colon == std::string_view::npos) SemanticsTableError();
    ImplicitUse use;
    use.Access = ParseAccess(word.substr(0, colon));
    std::string_view what = word.substr(colon + 1);
    if (!what.empty() && what.front() == '[') {
        const size_t close = what.find(']');
        if (close == std::string_view::npos) SemanticsTableError();
        const std::string_view inside = what.substr(1, close - 1);
        for (char c : what.substr(close + 1)) use.Bits = static_cast<uint8_t>(use.Bits * 10 + (c - '0'));
        use.What = inside == "sp"     ? Implicit::StackTop
                   : inside == "src"  ? Implicit::SourceMem
                   : inside == "dst"  ? Implicit::DestMem
                   : inside == "xlat" ? Implicit::XlatMem
                                      : Implicit::None;
        if (use.What == Implicit::None) SemanticsTableError();
        return use;
    }
    use.What = what == "acc"    ? Implicit::Acc
               : what == "high" ? Implicit::High
               : what == "cnt"  ? Implicit::Counter
               : what == "src"  ? Implicit::Source
               : what == "dst"  ? Implicit::Dest
               : what == "sp"   ? Implicit::Stack
               : what == "bp"   ? Implicit::Frame
               : what == "ip"   ? Implicit::Ip
                                : Implicit::Register;
    if (use.What == Implicit::Register) use.Fixed = RegisterByName(what);
    return use;
}

constexpr uint16_t FlagByName(std::string_view name) {
    if (name == "CF") return VUDU_FLAG_CF;
    if (name == "PF") return VUDU_FLAG_PF;
    if (name == "AF") return VUDU_FLAG_AF;
    if (name == "ZF") return VUDU_FLAG_ZF;
    if (name == "SF") return VUDU_FLAG_SF;
    if (name == "TF") return VUDU_FLAG_TF;
    if (name == "IF") return VUDU_FLAG_IF;
    if (name == "DF") return VUDU_FLAG_DF;
    if (name == "OF") return VUDU_FLAG_OF;
    if (name == "VM") return 0;  // the virtual-8086 flag, outside the nine the detail reports
    SemanticsTableError();
    return 0;
}

constexpr void ParseFlags(std::string_view text, Semantics& s) {
    Words words{text};
    std::string_view word;
    while (words.Next(word)) {
        const size_t equals = word.find('=');
        if (equals == std::string_view::npos) SemanticsTableError();
        const uint16_t flag = FlagByName(word.substr(0, equals));
        const std::string_view state = word.substr(equals + 1);
        if (state == "T" || state == "TM") s.Tested |= flag;
        if (state == "M" || state == "TM") s.Modified |= flag;
        if (state == "0") s.Set0 |= flag;
        if (state == "1") s.Set1 |= flag;
        if (state == "U") s.Undefined |= flag;
        if (state != "T" && state != "TM" && state != "M" && state != "0" && state != "1" && state != "U")
            SemanticsTableError();
    }
}

constexpr Semantics Compile(const Entry& entry, uint16_t mnemonic) {
    Semantics s;
    s.Mnemonic = mnemonic;
    s.Category = static_cast<uint8_t>(entry.Category);
    s.Isa = static_cast<uint8_t>(entry.Isa);
    if (entry.Operands) {
        s.HasAccess = true;
        s.OperandCount = 0;
        Words words{entry.Operands};
        std::string_view word;
        while (words.Next(word)) {
            if (s.OperandCount == VUDU_DETAIL_MAX_OPERANDS) SemanticsTableError();
            s.Access[s.OperandCount++] = ParseAccess(word);
        }
    }
    Words uses{entry.Implicit};
    std::string_view word;
    while (uses.Next(word)) {
        if (s.UseCount == kMaxImplicitUses) SemanticsTableError();
        s.Uses[s.UseCount++] = ParseUse(word);
    }
    ParseFlags(entry.Flags, s);
    return s;
}

constexpr size_t CountCompiled() {
    size_t n = 0;
    for (const Entry& entry : kEntries) {
        Words words{entry.Mnemonics};
        std::string_view word;
        while (words.Next(word)) ++n;
    }
    return n;
}

// The entries, one per mnemonic, ordered by mnemonic id and operand count.
constexpr auto kCompiled = [] {
    std::array<Semantics, CountCompiled()> table{};
    size_t n = 0;
    for (const Entry& entry : kEntries) {
        Words words{entry.Mnemonics};
        std::string_view word;
        while (words.Next(word)) table[n++] = Compile(entry, MustFind(word));
    }
    std::sort(table.begin(), table.end(), [](const Semantics& a, const Semantics& b) {
        return a.Mnemonic != b.Mnemonic ? a.Mnemonic < b.Mnemonic : a.OperandCount < b.OperandCount;
    });
    return table;
}();

// The first compiled entry of each mnemonic id, or 0xFFFF.
constexpr auto kFirstEntry = [] {
    std::array<uint16_t, kMnemonicCount> first{};
    for (auto& f : first) f = 0xFFFF;
    for (size_t i = kCompiled.size(); i-- > 0;) first[kCompiled[i].Mnemonic] = static_cast<uint16_t>(i);
    return first;
}();

constexpr auto kListedIsa = [] {
    std::array<uint8_t, kMnemonicCount> isa{};
    for (const IsaList& list : kIsaLists) {
        Words words{list.Mnemonics};
        std::string_view word;
        while (words.Next(word)) isa[MustFind(word)] = static_cast<uint8_t>(list.Isa);
    }
    return isa;
}();

}  // namespace

// Every instruction asks for its mnemonic's id, so the run-time lookup is a hash table, built here at
// compile time, instead of the binary search of texts (which took a third of the detail's time).
// The hash reads the text in at most two overlapping words, nothing outside it.
constexpr uint64_t Load(std::string_view text, size_t at, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= uint64_t{static_cast<uint8_t>(text[at + i])} << (8 * i);
    return value;
}

constexpr uint32_t MnemonicHash(std::string_view text) {
    const size_t n = text.size();
    uint64_t a = n, b = 0;
    if (n >= 8) {
        a ^= Load(text, 0, 8);
        b = Load(text, n - 8, 8);
    } else if (n >= 4) {
        a ^= Load(text, 0, 4);
        b = Load(text, n - 4, 4);
    } else {
        a ^= Load(text, 0, n);
    }
    const uint64_t mixed = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ n;
    return static_cast<uint32_t>(mixed >> 40);
}

constexpr size_t kHashSlots = 4096;  // a power of two, more than twice the mnemonics
static_assert(kHashSlots > 2 * kMnemonicCount);

constexpr auto kHashTable = [] {
    std::array<uint16_t, kHashSlots> slots{};
    for (uint16_t id = 1; id < kMnemonicCount; ++id) {
        size_t slot = MnemonicHash(kMnemonics[id]) & (kHashSlots - 1);
        while (slots[slot] != 0) slot = (slot + 1) & (kHashSlots - 1);
        slots[slot] = id;
    }
    return slots;
}();

constexpr auto kMnemonicLengths = [] {
    std::array<uint8_t, kMnemonicCount> lengths{};
    for (uint16_t id = 1; id < kMnemonicCount; ++id)
        lengths[id] = static_cast<uint8_t>(std::string_view(kMnemonics[id]).size());
    return lengths;
}();

uint16_t MnemonicId(const char* text, size_t length) {
    const std::string_view wanted(text, length);
    for (size_t slot = MnemonicHash(wanted) & (kHashSlots - 1);; slot = (slot + 1) & (kHashSlots - 1)) {
        const uint16_t id = kHashTable[slot];
        if (id == 0) return 0;
        if (kMnemonicLengths[id] == length && std::memcmp(kMnemonics[id], text, length) == 0) return id;
    }
}

const Semantics* FindSemantics(uint16_t mnemonic, unsigned operandCount) {
    if (mnemonic >= kMnemonicCount) return nullptr;
    const Semantics* general = nullptr;
    for (size_t i = kFirstEntry[mnemonic]; i < kCompiled.size() && kCompiled[i].Mnemonic == mnemonic; ++i) {
        if (kCompiled[i].OperandCount == operandCount) return &kCompiled[i];
        if (kCompiled[i].OperandCount == 0xFF) general = &kCompiled[i];
    }
    return general;
}

uint8_t ListedIsa(uint16_t mnemonic) { return mnemonic < kMnemonicCount ? kListedIsa[mnemonic] : 0; }

}  // namespace vudu::detail
