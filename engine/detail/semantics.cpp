// The semantics table: one entry per instruction (or per group that behaves alike), written from
// the Intel SDM's and AMD APM's instruction pages so that each can be checked against them.
//
//   mnemonics  one or more, separated by blanks (a '+' joins a two-word one: call+far); the entry
//              holds for each of them
//   operands   the explicit operands' use in text order: r read, w written, rw both, c before a
//              letter makes it conditional (cw: written only if a condition holds), - not
//              accessed. The number of words is the operand count the entry holds for; nullptr
//              means any count, used as the general rule (the first operand written, others read)
//   implicit   what is used without being named: access, a colon, then a register name or
//              acc/high (al/ah, ax/dx, eax/edx, rax/rdx at the first operand's size), cnt, src,
//              dst, addr (rcx, rsi, rdi, rax at the address size), sp, bp (at the stack's size), ip, or
//              memory: [sp] the stack top, [src] ds:[rsi], [dst] es:[rdi], [xlat] [rbx+al], [di]
//              ds:[rdi], with an optional size in bits after it (else the operand size)
//   flags      the manual's "Flags Affected": FLAG=T tested, M modified, 0 or 1 set to that,
//              U undefined, TM tested then modified; flags not named are unaffected
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>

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
#define SHIFT "OF=U SF=M ZF=M AF=U PF=M CF=M"
#define ALL_FLAGS "CF=M PF=M AF=M ZF=M SF=M TF=M IF=M DF=M OF=M"
// What reads the whole flags register (pushf, the interrupts, syscall's copy into r11) tests each.
#define TESTS_ALL "CF=T PF=T AF=T ZF=T SF=T TF=T IF=T DF=T OF=T"
// The VMX instructions report VMsucceed, VMfailInvalid (CF) or VMfailValid (ZF).
#define VMX_STATUS "CF=M ZF=M PF=0 AF=0 SF=0 OF=0"

constexpr VuduCategory kData = VUDU_CATEGORY_DATA_TRANSFER, kArith = VUDU_CATEGORY_ARITHMETIC,
                       kLogic = VUDU_CATEGORY_LOGIC, kShift = VUDU_CATEGORY_SHIFT, kBit = VUDU_CATEGORY_BIT,
                       kCompare = VUDU_CATEGORY_COMPARE, kCmov = VUDU_CATEGORY_CONDITIONAL_MOVE,
                       kSetcc = VUDU_CATEGORY_SET_CONDITION, kJump = VUDU_CATEGORY_JUMP,
                       kJcc = VUDU_CATEGORY_CONDITIONAL_JUMP, kCall = VUDU_CATEGORY_CALL,
                       kRet = VUDU_CATEGORY_RETURN, kInt = VUDU_CATEGORY_INTERRUPT,
                       kSystem = VUDU_CATEGORY_SYSTEM, kStack = VUDU_CATEGORY_STACK,
                       kString = VUDU_CATEGORY_STRING, kFlag = VUDU_CATEGORY_FLAG,
                       kConvert = VUDU_CATEGORY_CONVERT, kNop = VUDU_CATEGORY_NOP, kIo = VUDU_CATEGORY_IO,
                       kSem = VUDU_CATEGORY_SEMAPHORE, kX87 = VUDU_CATEGORY_X87, kSse = VUDU_CATEGORY_SSE,
                       kAvx = VUDU_CATEGORY_AVX, kAvx512 = VUDU_CATEGORY_AVX512;
constexpr VuduIsaSet kBase = VUDU_ISA_BASE, kCmovIsa = VUDU_ISA_CMOV, kSys = VUDU_ISA_SYSTEM,
                     kX87Isa = VUDU_ISA_X87, kNoIsa = VUDU_ISA_NONE;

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
    {"pushf pushfd pushfq", "", "rw:sp w:[sp] r:flags", TESTS_ALL, kStack, kBase},
    {"popf popfd popfq", "", "rw:sp r:[sp]", ALL_FLAGS, kStack, kBase},
    {"pusha pushad", "", "rw:sp w:[sp] r:eax r:ecx r:edx r:ebx r:ebp r:esi r:edi", "", kStack, kBase},
    {"popa popad", "", "rw:sp r:[sp] w:eax w:ecx w:edx w:ebx w:ebp w:esi w:edi", "", kStack, kBase},
    {"enter", "r r", "rw:sp rw:bp w:[sp]", "", kStack, kBase},
    {"leave", "", "rw:sp rw:bp r:[sp]", "", kStack, kBase},

    // Control transfer.
    {"jmp", "r", "w:ip", "", kJump, kBase},
    {"call", "r", "rw:sp w:[sp] rw:ip", "", kCall, kBase},
    {"call+far", "r", "rw:sp w:[sp] rw:ip rw:cs", "", kCall, kBase},
    {"jmp+far", "r", "w:ip w:cs", "", kJump, kBase},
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
    // An interrupt pushes the flags, clears TF, and clears IF through an interrupt gate but not
    // through a trap gate. into does all that only when OF is set.
    {"int", "r", "rw:sp w:[sp] rw:ip", TESTS_ALL " TF=0 IF=M", kInt, kBase},
    {"int3 int1", "", "rw:sp w:[sp] rw:ip", TESTS_ALL " TF=0 IF=M", kInt, kBase},
    {"into", "", "rw:sp w:[sp] rw:ip", TESTS_ALL " TF=M IF=M", kInt, kBase},
    {"iret iretd iretq", "", "rw:sp r:[sp] w:ip w:cs", ALL_FLAGS, kRet, kBase},
    {"syscall", "", "w:rcx w:r11 rw:ip w:cs w:ss", TESTS_ALL " " ALL_FLAGS, kSystem, kBase},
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
    // blsmsk's result always has its lowest bit set: ZF is cleared.
    {"blsmsk", "w r", "", "OF=0 SF=M ZF=0 AF=U PF=U CF=M", kLogic, VUDU_ISA_BMI1},
    {"blsr", "w r", "", "OF=0 SF=M ZF=M AF=U PF=U CF=M", kLogic, VUDU_ISA_BMI1},
    {"bextr", "w r r", "", "OF=0 SF=U ZF=M AF=U PF=U CF=0", kBit, VUDU_ISA_BMI1},
    {"bzhi", "w r r", "", "OF=0 SF=M ZF=M AF=U PF=U CF=M", kBit, VUDU_ISA_BMI2},
    {"pdep pext", "w r r", "", "", kBit, VUDU_ISA_BMI2},
    // AMD's TBM: CF reports the source's edge case each page names.
    {"blcfill blci blcic blcmsk blcs blsfill blsic t1mskc tzmsk", "w r", "", "OF=0 SF=M ZF=M AF=U PF=U CF=M",
     kLogic, VUDU_ISA_OTHER},
    {"sarx shlx shrx rorx", "w r r", "", "", kShift, VUDU_ISA_BMI2},

    // Shifts and rotates. The count is 1, cl or an immediate; a masked count of 0 leaves the flags
    // alone, and OF is defined for a count of 1 only. These rows hold for a count in cl, which the
    // decoder cannot know; where the count is in the instruction, kCountRules below refine them.
    {"shl shr sar", "rw r", "", SHIFT, kShift, kBase},
    {"rol ror", "rw r", "", "OF=U CF=M", kShift, kBase},
    {"rcl rcr", "rw r", "", "OF=U CF=TM", kShift, kBase},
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
    // A selector that fails the checks leaves the destination as it was.
    {"lsl lar", "cw r", "", "ZF=M", kSystem, kSys},
    {"verr verw", "r", "", "ZF=M", kSystem, kSys},
    {"lgdt", "r", "w:gdtr", "", kSystem, kSys},
    {"lidt", "r", "w:idtr", "", kSystem, kSys},
    {"lldt", "r", "w:ldtr", "", kSystem, kSys},
    {"ltr", "r", "w:tr", "", kSystem, kSys},
    {"lmsw", "r", "w:cr0", "", kSystem, kSys},
    {"sgdt", "w", "r:gdtr", "", kSystem, kSys},
    {"sidt", "w", "r:idtr", "", kSystem, kSys},
    {"sldt", "w", "r:ldtr", "", kSystem, kSys},
    {"str", "w", "r:tr", "", kSystem, kSys},
    {"smsw", "w", "r:cr0", "", kSystem, kSys},
    // monitor arms the address in rax (at the address size) with extensions in ecx and hints in
    // edx; mwait takes hints in eax and extensions in ecx, mwaitx a timeout in ebx besides.
    {"monitor monitorx", "", "r:addr r:ecx r:edx", "", kSystem, VUDU_ISA_OTHER},
    {"mwait", "", "r:eax r:ecx", "", kSystem, VUDU_ISA_OTHER},
    {"mwaitx", "", "r:eax r:ecx r:ebx", "", kSystem, VUDU_ISA_OTHER},
    {"umonitor", "r", "", "", kSystem, VUDU_ISA_OTHER},
    // tpause and umwait wait until the time stamp counter reaches edx:eax; CF says it did.
    {"tpause umwait", "r", "r:edx r:eax", "CF=M OF=0 SF=0 ZF=0 AF=0 PF=0", kSystem, VUDU_ISA_OTHER},
    {"clzero", "r", "", "", kData, VUDU_ISA_OTHER},
    // AMD's SVM instructions take the address or ASID in their named registers and write none.
    {"invlpga", "r r", "", "", kSystem, kSys},
    {"invlpgb", "r r r", "", "", kSystem, kSys},
    {"skinit vmload vmsave vmrun", "r", "", "", kSystem, kSys},
    {"rdpru", "", "r:ecx w:eax w:edx", "", kSystem, VUDU_ISA_OTHER},
    // The leaf in eax chooses what pconfig and the enclave instructions read and write: all of them.
    {"pconfig", "", "rw:eax r:rbx r:rcx r:rdx", "ZF=M CF=0 PF=0 AF=0 OF=0 SF=0", kSystem, kSys},
    {"encls enclu enclv", "", "rw:eax rcw:ebx rcw:ecx rcw:edx", "", kSystem, VUDU_ISA_OTHER},
    // VIA's random number store: the bytes go to es:[rdi], the status to eax; edx is the quality.
    {"xstore", "", "r:edx rw:dst w:[dst] w:eax", "", kSystem, VUDU_ISA_OTHER},
    // MPX: the checks read the bound register and the address (no memory is read).
    {"bndcl bndcu bndcn", "r r", "", "", kSystem, VUDU_ISA_OTHER},
    {"wrfsbase wrgsbase", "r", "", "", kSystem, VUDU_ISA_OTHER},
    {"rdpkru", "", "r:ecx w:eax w:edx r:pkru", "", kSystem, VUDU_ISA_OTHER},
    {"wrpkru", "", "r:eax r:ecx r:edx w:pkru", "", kSystem, VUDU_ISA_OTHER},
    {"incsspd incsspq", "r", "rw:ssp", "", kSystem, VUDU_ISA_OTHER},
    {"rdsspd rdsspq", "w", "r:ssp", "", kSystem, VUDU_ISA_OTHER},
    // The leaf in eax chooses what getsec reads and writes: this is all of them.
    {"getsec", "", "rw:eax rcw:ebx rcw:ecx r:edx", "", kSystem, kSys},
    // A transaction that aborts leaves its status in eax, xabort's immediate in its top byte.
    {"xbegin", "r", "cw:eax", "", kSystem, VUDU_ISA_OTHER},
    {"xabort", "r", "cw:eax", "", kSystem, VUDU_ISA_OTHER},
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

    // Legacy vector instructions with a register read besides their operands.
    {"blendvps blendvpd pblendvb", "rw r", "r:xmm0", "", kSse, kNoIsa},
    {"sha256rnds2", "rw r", "r:xmm0", "", kSse, kNoIsa},
    // maskmovq and maskmovdqu store the selected bytes at ds:[rdi]; no register is written.
    {"maskmovq", "r r", "cw:[di]64", "", VUDU_CATEGORY_MMX, kNoIsa},
    {"maskmovdqu", "r r", "cw:[di]128", "", kSse, kNoIsa},
    {"vmaskmovdqu", "r r", "cw:[di]128", "", kAvx, VUDU_ISA_AVX},

    // VEX and EVEX instructions whose destination is also a source: the fused multiply-adds (the
    // 132, 213 and 231 forms; AMD's four-operand forms write a fourth register), the permutes that
    // overwrite their index or table, and the multiply-accumulates.
    {"vfmadd132pd vfmadd132ph vfmadd132ps vfmadd132sd vfmadd132sh vfmadd132ss vfmadd213pd vfmadd213ph "
     "vfmadd213ps vfmadd213sd vfmadd213sh vfmadd213ss vfmadd231pd vfmadd231ph vfmadd231ps vfmadd231sd "
     "vfmadd231sh vfmadd231ss vfmaddsub132pd vfmaddsub132ph vfmaddsub132ps vfmaddsub213pd vfmaddsub213ph "
     "vfmaddsub213ps vfmaddsub231pd vfmaddsub231ph vfmaddsub231ps vfmsub132pd vfmsub132ph vfmsub132ps "
     "vfmsub132sd vfmsub132sh vfmsub132ss vfmsub213pd vfmsub213ph vfmsub213ps vfmsub213sd vfmsub213sh "
     "vfmsub213ss vfmsub231pd vfmsub231ph vfmsub231ps vfmsub231sd vfmsub231sh vfmsub231ss vfmsubadd132pd "
     "vfmsubadd132ph vfmsubadd132ps vfmsubadd213pd vfmsubadd213ph vfmsubadd213ps vfmsubadd231pd "
     "vfmsubadd231ph vfmsubadd231ps vfnmadd132pd vfnmadd132ph vfnmadd132ps vfnmadd132sd vfnmadd132sh "
     "vfnmadd132ss vfnmadd213pd vfnmadd213ph vfnmadd213ps vfnmadd213sd vfnmadd213sh vfnmadd213ss "
     "vfnmadd231pd vfnmadd231ph vfnmadd231ps vfnmadd231sd vfnmadd231sh vfnmadd231ss vfnmsub132pd "
     "vfnmsub132ph vfnmsub132ps vfnmsub132sd vfnmsub132sh vfnmsub132ss vfnmsub213pd vfnmsub213ph "
     "vfnmsub213ps vfnmsub213sd vfnmsub213sh vfnmsub213ss vfnmsub231pd vfnmsub231ph vfnmsub231ps "
     "vfnmsub231sd vfnmsub231sh vfnmsub231ss vfmaddcph vfcmaddcph vfmaddcsh vfcmaddcsh",
     "rw r r", "", "", VUDU_CATEGORY_NONE, kNoIsa},
    {"vpermi2b vpermi2w vpermi2d vpermi2q vpermi2ps vpermi2pd vpermt2b vpermt2w vpermt2d vpermt2q "
     "vpermt2ps vpermt2pd",
     "rw r r", "", "", kAvx512, VUDU_ISA_AVX512},
    {"vpmadd52luq vpmadd52huq vpdpbusd vpdpbusds vpdpwssd vpdpwssds vpdpbssd vpdpbssds vpdpbsud vpdpbsuds "
     "vpdpbuud vpdpbuuds vdpbf16ps vpshldvw vpshldvd vpshldvq vpshrdvw vpshrdvd vpshrdvq",
     "rw r r", "", "", VUDU_CATEGORY_NONE, kNoIsa},
    {"vpternlogd vpternlogq vfixupimmps vfixupimmpd vfixupimmss vfixupimmsd", "rw r r r", "", "", kAvx512,
     VUDU_ISA_AVX512},
    {"v4fmaddps v4fmaddss v4fnmaddps v4fnmaddss vp4dpwssd vp4dpwssds", "rw r r", "", "", kAvx512,
     VUDU_ISA_AVX512},
    {"tdpbf16ps tdpbssd tdpbsud tdpbusd tdpbuud tdpfp16ps", "rw r r", "", "", VUDU_CATEGORY_AMX,
     VUDU_ISA_AMX},
    // VEX gathers: the destination keeps the elements the mask leaves out, and the mask register
    // is cleared as the elements arrive. The EVEX forms do the same with their k register.
    {"vgatherdps vgatherqps vgatherdpd vgatherqpd vpgatherdd vpgatherqd vpgatherdq vpgatherqq", "rcw r rw",
     "", "", kAvx, VUDU_ISA_AVX2},
    {"vgatherdps vgatherqps vgatherdpd vgatherqpd vpgatherdd vpgatherqd vpgatherdq vpgatherqq", "rcw r", "",
     "", kAvx512, VUDU_ISA_AVX512},
    {"vscatterdps vscatterqps vscatterdpd vscatterqpd vpscatterdd vpscatterqd vpscatterdq vpscatterqq",
     "cw r", "", "", kAvx512, VUDU_ISA_AVX512},

    // Mask-register tests.
    {"kortestb kortestw kortestd kortestq", "r r", "", "ZF=M CF=M OF=0 SF=0 AF=0 PF=0", kAvx512,
     VUDU_ISA_AVX512},
    {"ktestb ktestw ktestd ktestq", "r r", "", "ZF=M CF=M OF=0 SF=0 AF=0 PF=0", kAvx512, VUDU_ISA_AVX512},

    // Segments, bounds, privilege levels.
    {"lds", "w r", "w:ds", "", kData, kBase},
    {"les", "w r", "w:es", "", kData, kBase},
    {"lfs", "w r", "w:fs", "", kData, kBase},
    {"lgs", "w r", "w:gs", "", kData, kBase},
    {"lss", "w r", "w:ss", "", kData, kBase},
    {"bound", "r r", "", "", kInt, kBase},
    {"arpl", "rcw r", "", "ZF=M", kSystem, kSys},

    // Processor state: the component mask is edx:eax, ANDed with XCR0.
    {"xsave xsave64 xsaveopt xsaveopt64 xsavec xsavec64 xsaves xsaves64", "w", "r:edx r:eax r:xcr0", "",
     kData, VUDU_ISA_OTHER},
    {"xrstor xrstor64 xrstors xrstors64", "r", "r:edx r:eax r:xcr0", "", kData, VUDU_ISA_OTHER},
    {"xsetbv", "", "r:ecx r:edx r:eax w:xcr0", "", kSystem, kSys},
    {"xtest", "", "", "ZF=M CF=0 OF=0 SF=0 AF=0 PF=0", kSystem, VUDU_ISA_OTHER},
    {"rsm", "", "", ALL_FLAGS, kSystem, kSys},
    {"vmread", "w r", "", VMX_STATUS, kSystem, kSys},
    {"vmwrite", "r r", "", VMX_STATUS, kSystem, kSys},
    {"vmptrld vmclear vmxon", "r", "", VMX_STATUS, kSystem, kSys},
    {"vmptrst", "w", "", VMX_STATUS, kSystem, kSys},
    {"vmlaunch vmresume vmxoff vmcall", "", "", VMX_STATUS, kSystem, kSys},
    {"vmfunc", "", "r:eax r:ecx", "", kSystem, kSys},
    {"invept invvpid", "r r", "", VMX_STATUS, kSystem, kSys},

    // x87. The stack registers are named as the instruction finds them: a load writes st0, the
    // new top; a store reads st0 before it pops. Nearly every x87 instruction writes the status
    // word (its condition codes, if only to leave them undefined, and the top on a push or pop);
    // the tag word and the control word are named where the manual's operation names them. The
    // control word's rounding and precision, which every computation reads, are not listed.
    {"fld fild fbld", "r", "w:st0 w:fpsw", "", kX87, kX87Isa},
    {"fld1 fldl2t fldl2e fldpi fldlg2 fldln2 fldz", "", "w:st0 w:fpsw", "", kX87, kX87Isa},
    {"fst fstp fstpnce fist fistp fbstp", "w", "r:st0 w:fpsw", "", kX87, kX87Isa},
    {"fisttp", "w", "r:st0 w:fpsw", "", kX87, VUDU_ISA_SSE3},
    {"fadd fsub fsubr fmul fdiv fdivr fiadd fisub fisubr fimul fidiv fidivr", "r", "rw:st0 w:fpsw", "", kX87,
     kX87Isa},
    {"fadd fsub fsubr fmul fdiv fdivr faddp fsubp fsubrp fmulp fdivp fdivrp", "rw r", "w:fpsw", "", kX87,
     kX87Isa},
    {"fcom fcomp fucom fucomp ficom ficomp", "r", "r:st0 w:fpsw", "", kX87, kX87Isa},
    {"fcom fcomp fucom fucomp", "r r", "w:fpsw", "", kX87, kX87Isa},
    {"fcompp fucompp", "", "r:st0 r:st1 w:fpsw", "", kX87, kX87Isa},
    {"fcomi fcomip fucomi fucomip", "r r", "w:fpsw", "ZF=M PF=M CF=M OF=0 SF=0 AF=0", kX87, kX87Isa},
    {"fcmovb fcmovnb", "cw r", "w:fpsw", "CF=T", kX87, kX87Isa},
    {"fcmove fcmovne", "cw r", "w:fpsw", "ZF=T", kX87, kX87Isa},
    {"fcmovbe fcmovnbe", "cw r", "w:fpsw", "CF=T ZF=T", kX87, kX87Isa},
    {"fcmovu fcmovnu", "cw r", "w:fpsw", "PF=T", kX87, kX87Isa},
    {"fxch", "rw", "rw:st0 w:fpsw", "", kX87, kX87Isa},
    {"fchs fabs fsqrt frndint fsin fcos f2xm1", "", "rw:st0 w:fpsw", "", kX87, kX87Isa},
    {"ftst fxam", "", "r:st0 w:fpsw", "", kX87, kX87Isa},
    {"fsincos fptan fxtract", "", "rw:st0 w:st1 w:fpsw", "", kX87, kX87Isa},
    {"fyl2x fyl2xp1 fpatan", "", "r:st0 rw:st1 w:fpsw", "", kX87, kX87Isa},
    {"fscale fprem fprem1", "", "rw:st0 r:st1 w:fpsw", "", kX87, kX87Isa},
    {"fdecstp fincstp fnclex fnop", "", "w:fpsw", "", kX87, kX87Isa},
    {"ffree ffreep", "-", "w:fptag w:fpsw", "", kX87, kX87Isa},
    {"fninit", "", "w:fpcw w:fpsw w:fptag", "", kX87, kX87Isa},
    {"fldcw", "r", "w:fpcw w:fpsw", "", kX87, kX87Isa},
    {"fnstcw", "w", "r:fpcw w:fpsw", "", kX87, kX87Isa},
    {"fnstsw", "w", "rw:fpsw", "", kX87, kX87Isa},
    {"fldenv frstor", "r", "w:fpcw w:fpsw w:fptag", "", kX87, kX87Isa},
    // fnstenv masks every exception after it stores; fnsave initialises the unit after it stores.
    {"fnstenv", "w", "rw:fpcw rw:fpsw r:fptag", "", kX87, kX87Isa},
    {"fnsave", "w", "rw:fpcw rw:fpsw rw:fptag", "", kX87, kX87Isa},
    {"fxsave fxsave64", "w", "r:fpcw r:fpsw r:fptag r:mxcsr", "", kX87, kX87Isa},
    {"fxrstor fxrstor64", "r", "w:fpcw w:fpsw w:fptag w:mxcsr", "", kX87, kX87Isa},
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

// The rules some mnemonics follow besides their entries (semantics.h says what each does).
struct RuleList {
    Rule Which;
    const char* Mnemonics;
};

constexpr RuleList kRules[] = {
    {Rule::CountShift, "shl shr"},
    {Rule::CountShiftArith, "sar"},
    {Rule::CountRotate, "rol ror rcl rcr"},
    {Rule::CountDoubleShift, "shld shrd"},
    {Rule::KeepsRest,
     "cvtsi2ss cvtsi2sd cvtss2sd cvtsd2ss cvtpi2ps sqrtss sqrtsd rsqrtss rcpss roundss roundsd movlps movlpd "
     "movhps movhpd movhlps movlhps"},
    {Rule::KeepsRestFromReg, "movss movsd"},
    {Rule::EnvironmentSize, "fldenv fnstenv"},
    {Rule::StateSize, "frstor fnsave"},
    {Rule::FxStateSize, "fxsave fxsave64 fxrstor fxrstor64"},
    {Rule::ZeroesVectors, "vzeroupper vzeroall"},
    {Rule::AddressOperand, "bndmk bndcl bndcu bndcn"},
    {Rule::MaskSelects, "vblendmps vblendmpd vpblendmb vpblendmw vpblendmd vpblendmq"},
    {Rule::MaskCleared,
     "vgatherdps vgatherqps vgatherdpd vgatherqpd vpgatherdd vpgatherqd vpgatherdq vpgatherqq vscatterdps "
     "vscatterqps vscatterdpd vscatterqpd vpscatterdd vpscatterqd vpscatterdq vpscatterqq"},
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

// A '+' in a table's word stands for the blank of a two-word mnemonic (call+far).
constexpr uint16_t MustFind(std::string_view text) {
    char spelled[VUDU_MNEMONIC_CAPACITY] = {};
    if (text.size() >= sizeof spelled) SemanticsTableError();
    for (size_t i = 0; i < text.size(); ++i) spelled[i] = text[i] == '+' ? ' ' : text[i];
    const uint16_t id = Lookup(std::string_view(spelled, text.size()));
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
                   : inside == "di"   ? Implicit::DataDest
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
               : what == "addr" ? Implicit::AddressAcc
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

// Move-like forms of the legacy vector encodings: the destination is written whole. The other
// two-operand legacy forms compute from their destination (addps xmm1, xmm2 reads xmm1). A
// mnemonic is one of them when it begins with one of these.
constexpr const char* kWritesOnlyPrefixes[] = {
    "mov",   "cvt",        "pshufd", "pshufhw", "pshuflw",         "pshufw",  "sqrt",
    "rsqrt", "rcp",        "pmovsx", "pmovzx",  "lddqu",           "pextr",   "extractps",
    "round", "phminposuw", "pabs",   "aesimc",  "aeskeygenassist", "pmovmsk", "maskmov",
    "pf2i",  "pi2f",       "pswapd", "pfrsqrt"};

constexpr bool WritesOnly(std::string_view mnemonic) {
    for (const char* prefix : kWritesOnlyPrefixes)
        if (mnemonic.starts_with(prefix)) return true;
    // pfrcp's estimate is written whole; its iterations (pfrcpit1, pfrcpit2) refine the destination.
    return mnemonic == "pfrcp";
}

constexpr uint8_t SpellingOf(std::string_view text) {
    uint8_t spelling = 0;
    if (text.starts_with("vfmadd") || text.starts_with("vfmsub") || text.starts_with("vfnmadd") ||
        text.starts_with("vfnmsub")) {
        spelling |= kSpellsFma;
        if (text.find_first_of("0123456789") != std::string_view::npos) spelling |= kSpellsFmaOrder;
    }
    if (text.starts_with("vp")) spelling |= kSpellsVectorInt;
    if (text.starts_with("p")) spelling |= kSpellsPacked;
    return spelling;
}

constexpr std::array<MnemonicInfo, kMnemonicCount> BuildInfo() {
    std::array<MnemonicInfo, kMnemonicCount> info{};
    for (uint16_t id = 1; id < kMnemonicCount; ++id) {
        const std::string_view text = kMnemonics[id];
        if (text.size() >= VUDU_MNEMONIC_CAPACITY) SemanticsTableError();
        for (size_t i = 0; i < text.size(); ++i) info[id].Text[i] = text[i];
        info[id].Length = static_cast<uint8_t>(text.size());
        info[id].WritesOnly = WritesOnly(text);
        info[id].Spelling = SpellingOf(text);
    }
    // The first entry for the count itself, else the last for any count.
    for (size_t i = 0; i < kCompiled.size(); ++i)
        if (kCompiled[i].OperandCount == 0xFF)
            for (uint16_t& entry : info[kCompiled[i].Mnemonic].Entry) entry = static_cast<uint16_t>(i);
    for (size_t i = kCompiled.size(); i-- > 0;)
        if (kCompiled[i].OperandCount <= VUDU_DETAIL_MAX_OPERANDS)
            info[kCompiled[i].Mnemonic].Entry[kCompiled[i].OperandCount] = static_cast<uint16_t>(i);
    for (const RuleList& list : kRules) {
        Words words{list.Mnemonics};
        std::string_view word;
        while (words.Next(word)) info[MustFind(word)].Which = list.Which;
    }
    for (const IsaList& list : kIsaLists) {
        Words words{list.Mnemonics};
        std::string_view word;
        while (words.Next(word)) info[MustFind(word)].ListedIsa = static_cast<uint8_t>(list.Isa);
    }
    return info;
}

}  // namespace

constexpr std::array<MnemonicInfo, kMnemonicCount> kMnemonicInfo = BuildInfo();
constexpr const Semantics* kSemantics = kCompiled.data();

namespace {

// Every instruction asks for its mnemonic's id, so the run-time lookup is a hash table built here
// at compile time. A mnemonic's key is its length and at most three words that together cover its
// text (overlapping where it is shorter): equal keys are equal texts, so a slot is checked by its
// key, and the key reads nothing outside the text.
struct Key {
    uint64_t A = 0, B = 0, C = 0;
    constexpr bool operator==(const Key&) const = default;
};

template <size_t Bytes>
constexpr uint64_t Load(const char* text) {
    if (std::is_constant_evaluated()) {
        uint64_t value = 0;
        for (size_t i = 0; i < Bytes; ++i) value |= uint64_t{static_cast<uint8_t>(text[i])} << (8 * i);
        return value;
    }
    std::conditional_t<Bytes == 8, uint64_t, uint32_t> value;
    std::memcpy(&value, text, Bytes);
    return value;
}

constexpr Key KeyOf(const char* text, size_t n) {
    if (n >= 8) return {Load<8>(text), Load<8>(text + n - 8), n > 16 ? Load<8>(text + 8) : 0};
    if (n >= 4) return {Load<4>(text), Load<4>(text + n - 4), 0};
    if (n == 0) return {};
    const auto byte = [text](size_t i) { return uint64_t{static_cast<uint8_t>(text[i])}; };
    return {byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16, 0, 0};
}

constexpr size_t kHashSlots = 4096;  // a power of two, more than twice the mnemonics
static_assert(kHashSlots > 2 * kMnemonicCount);

constexpr size_t SlotOf(const Key& key, size_t n) {
    const uint64_t mixed = (key.A * 0x9E3779B97F4A7C15ull) ^ (key.B * 0xC2B2AE3D27D4EB4Full) ^
                           (key.C * 0x165667B19E3779F9ull) ^ n;
    return static_cast<size_t>(mixed >> 40) & (kHashSlots - 1);
}

constexpr auto kHashTable = [] {
    std::array<uint16_t, kHashSlots> slots{};
    for (uint16_t id = 1; id < kMnemonicCount; ++id) {
        const size_t n = kMnemonicInfo[id].Length;
        size_t slot = SlotOf(KeyOf(kMnemonicInfo[id].Text, n), n);
        while (slots[slot] != 0) slot = (slot + 1) & (kHashSlots - 1);
        slots[slot] = id;
    }
    return slots;
}();

}  // namespace

uint16_t MnemonicId(const char* text, size_t length) {
    if (length == 0 || length >= VUDU_MNEMONIC_CAPACITY) return 0;
    const Key key = KeyOf(text, length);
    for (size_t slot = SlotOf(key, length);; slot = (slot + 1) & (kHashSlots - 1)) {
        const uint16_t id = kHashTable[slot];
        if (id == 0) return 0;
        if (kMnemonicInfo[id].Length == length && KeyOf(kMnemonicInfo[id].Text, length) == key) return id;
    }
}

}  // namespace vudu::detail
