// Differential check of the engine against Zydis. Zydis sweeps each code section of the corpus
// from its start; at every instruction boundary it finds, the engine decodes the same bytes with
// the block ending at the section's end. For every instruction the engine covers (legacy
// encoding; base, x87, MMX, SSE to SSSE3, system), the lengths must agree and, for relative
// branches, the targets. Each disagreement is put in a class: a behaviour the engine has on
// purpose, or a fault. Instructions outside the engine's coverage are counted by ISA extension.
//
// usage: vudu_diff [--all-dlls] [--elf64] [--examples=N] [--random=MB] [FILE...]
//   --elf64: the 64-bit ELF corpus of newer code (libc, libm, libcrypto, libx265)
//   FILE: PE32, PE32+ or 32-bit ELF files (default as the benchmark's corpus).
//   --random=MB checks MB megabytes of random bytes in each mode instead (a fixed seed): Zydis
//   then finds boundaries in encodings that compilers seldom emit.
// Exit status: 0 when no fault was found, 1 otherwise, 2 on a usage or corpus error.
//
// With --isa modern it checks DisasmModern instead, on every instruction Zydis finds whatever its
// extension: lengths, relative-branch targets, branch kinds, and the texts after the spelling rules
// of modern_text_normaliser.h (docs/modern-differential.md). It prints agreement figures and the
// disagreements grouped by Zydis mnemonic, and exits 0 unless on a usage or corpus error (2).
//   vudu_diff --isa modern [--all-dlls] [--elf64] [--random=MB] [--examples=N] [--top=N] [FILE...]
//   vudu_diff --isa modern --hex "BYTES" [--mode 32|64] [--va HEX]   one instruction, both ways
#include <Zydis/Zydis.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Disasm.h"
#include "tools/corpus/corpus.h"
#include "tools/diff/modern_text_normaliser.h"

namespace {

using vudu::bench::CodeSection;

// Each value indexes kClasses and the tallies, so the enum and kClasses must keep the same order;
// kClassCount sizes both. kAgree counts agreements and keeps no examples.
enum Class {
    kAgree,
    kGuardAtEnd,
    kRepeatList,
    kOperandSizeBranch,
    kEarlierRex,
    kUndocumentedAlias,
    kUd1,
    kSystemRegisterMemoryForm,
    kFault,
    kClassCount,
};

struct ClassInfo {
    const char* Name;
    const char* Kind;  // "agree", "on purpose" or "FAULT"
};

// One entry for each Class value, in the enum's order; Print labels each row with Kind in
// brackets, then Name.
constexpr ClassInfo kClasses[kClassCount] = {
    {"length and target agree", "agree"},
    {"guard after the last field: the instruction ends at the block end", "on purpose"},
    {"repeat-prefix lists: F2/F3 before an unlisted byte stands alone", "on purpose"},
    {"66 on near branches in 64-bit code: 16-bit displacement and target", "on purpose"},
    {"REX applies where it stands (before a legacy prefix; REX.W kept)", "on purpose"},
    {"left undefined: F6/F7 /1, x87 slots, 0F FF, 0F 18 /4-7 or reg, smsw/lmsw reg", "on purpose"},
    {"0F B9 is ud2, without a ModRM byte", "on purpose"},
    {"mov to or from CR/DR: the register form (mod 3) only", "on purpose"},
    {"other disagreement", "FAULT"},
};

struct Example {
    std::string Bytes;
    std::string Expected;  // Zydis: length, text, target
    std::string Actual;    // engine: result, text, target
};

struct Tally {
    uint64_t Count[2] = {};  // by mode: 0 for 64-bit, 1 for 32-bit
    // Holds at most gExampleLimit examples, the first ones met in sweep order.
    std::vector<Example> Examples;
};

struct Outside {
    uint64_t Count[2] = {};
    // Of the uncovered instructions under a key, those where the engine's result still equals
    // Zydis's length.
    uint64_t SameLength[2] = {};
    std::vector<Example> Examples;
};

// The cap on examples kept for each class, outside key, fault group and modern class. --examples=
// sets it in both checks; 0 keeps no examples while the counts go on.
size_t gExampleLimit = 3;

// Only legacy-encoded instructions of the listed extensions are covered. A VEX, EVEX, XOP or
// 3DNow! instruction is outside whatever its extension, and so is a legacy one of any extension
// not listed.
bool IsCovered(const ZydisDecodedInstruction& insn) {
    if (insn.encoding != ZYDIS_INSTRUCTION_ENCODING_LEGACY) return false;
    switch (insn.meta.isa_ext) {
        case ZYDIS_ISA_EXT_BASE:
        case ZYDIS_ISA_EXT_LONGMODE:
        case ZYDIS_ISA_EXT_X87:
        case ZYDIS_ISA_EXT_MMX:
        case ZYDIS_ISA_EXT_SSE:
        case ZYDIS_ISA_EXT_SSE2:
        case ZYDIS_ISA_EXT_SSE3:
        case ZYDIS_ISA_EXT_SSSE3:
        case ZYDIS_ISA_EXT_PAUSE:
        case ZYDIS_ISA_EXT_CLFSH:
        case ZYDIS_ISA_EXT_MONITOR:
        case ZYDIS_ISA_EXT_VTX:
            return true;
        default:
            return false;
    }
}

bool HasRawPrefix(const ZydisDecodedInstruction& insn, uint8_t value) {
    // True when any prefix byte Zydis recorded for the instruction has the value, wherever it
    // stands among them.
    for (uint8_t i = 0; i < insn.raw.prefix_count; ++i)
        if (insn.raw.prefixes[i].value == value) return true;
    return false;
}

// Offset of the opcode byte: after the legacy prefixes and, in 64-bit code, the REX prefixes.
size_t OpcodeOffset(const uint8_t* p, size_t length, uint32_t mode) {
    // Stops at the first byte that is neither prefix kind, and returns length if every byte is
    // one. Example: 66 48 8B C0 in 64-bit code gives 2.
    size_t i = 0;
    for (; i < length; ++i) {
        const uint8_t b = p[i];
        const bool legacy = b == 0xF0 || b == 0xF2 || b == 0xF3 || b == 0x2E || b == 0x36 || b == 0x3E ||
                            b == 0x26 || b == 0x64 || b == 0x65 || b == 0x66 || b == 0x67;
        // In 32-bit code, 40h to 4Fh are opcodes and not prefixes, so they end the scan there.
        const bool rex = mode == 64 && (b & 0xF0) == 0x40;
        if (!legacy && !rex) break;
    }
    return i;
}

// A REX byte that is not the last byte before the opcode: processors ignore it, the engine
// applies every prefix in the order in which they stand.
bool HasEarlierRex(const uint8_t* p, size_t opcode, uint32_t mode) {
    // With fewer than two prefix bytes there is no room for a REX before the last one. The loop
    // stops short of opcode - 1, the REX position processors apply. Example: 48 66 8B C0 gives
    // opcode 2 and finds 48 at 0.
    if (mode != 64 || opcode < 2) return false;
    for (size_t i = 0; i + 1 < opcode; ++i)
        if ((p[i] & 0xF0) == 0x40) return true;
    return false;
}

// Encodings that exist on processors but that the engine's tables leave undefined on purpose.
bool IsUndefinedAlias(const uint8_t* p, size_t opcode, size_t length) {
    // Every test needs the byte after the opcode. F6/F7 with ModRM.reg 1, and D8 to DF with a
    // register ModRM (C0 or above), are decided from that byte alone.
    if (opcode + 1 >= length) return false;
    const uint8_t op = p[opcode], next = p[opcode + 1];
    if ((op == 0xF6 || op == 0xF7) && ((next >> 3) & 7) == 1) return true;  // test alias
    if (op >= 0xD8 && op <= 0xDF && next >= 0xC0) return true;              // x87 register slots
    // Any opcode other than 0F gives false here; 0F with no third byte counts only as 0F FF.
    if (op != 0x0F || opcode + 2 >= length) return op == 0x0F && next == 0xFF;
    // After 0F, the third byte is the ModRM that the remaining tests read.
    const uint8_t modrm = p[opcode + 2], reg = (modrm >> 3) & 7;
    if (next == 0x18 && (reg >= 4 || modrm >= 0xC0)) return true;              // hint nops
    if (next == 0x01 && modrm >= 0xC0 && (reg == 4 || reg == 6)) return true;  // smsw, lmsw
    return next == 0xFF;                                                       // ud0
}

// The target of a relative branch, or false when the instruction has none.
bool RelativeTarget(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
                    uint64_t address, uint64_t& target) {
    // Only the visible operands are searched. The first relative immediate gives the target
    // through Zydis's own sum of address, length and displacement; if that sum fails, the
    // instruction counts as having no target.
    if (!(insn.attributes & ZYDIS_ATTRIB_IS_RELATIVE)) return false;
    for (uint8_t i = 0; i < insn.operand_count_visible; ++i) {
        if (operands[i].type == ZYDIS_OPERAND_TYPE_IMMEDIATE && operands[i].imm.is_relative)
            return ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&insn, &operands[i], address, &target));
    }
    return false;
}

// Writes upper-case pairs with blanks between them: {0x0F, 0x0B} gives "0F 0B". part holds a
// blank, two digits and the terminator.
std::string HexBytes(const uint8_t* p, size_t n) {
    std::string s;
    char part[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(part, sizeof part, i ? " %02X" : "%02X", p[i]);
        s += part;
    }
    return s;
}

// Zydis's side of both checks: decoders for both modes and the Intel formatter. The modern check
// forces size keywords, as the modern texts always have them.
class ZydisOracle {
  public:
    // Sets up one decoder per mode, each with that mode's stack width, shared by every later call.
    // forceSize makes the formatter always write the size keyword of memory operands.
    explicit ZydisOracle(bool forceSize) {
        ZydisDecoderInit(&decoder64_, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
        ZydisDecoderInit(&decoder32_, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
        ZydisFormatterInit(&formatter_, ZYDIS_FORMATTER_STYLE_INTEL);
        ZydisFormatterSetProperty(&formatter_, ZYDIS_FORMATTER_PROP_FORCE_SIZE,
                                  forceSize ? ZYAN_TRUE : ZYAN_FALSE);
    }
    // operands must hold ZYDIS_MAX_OPERAND_COUNT entries, because the full decode may fill them
    // all.
    bool Decode(uint32_t mode, const uint8_t* at, size_t size, ZydisDecodedInstruction& insn,
                ZydisDecodedOperand* operands) const {
        // Mode 64 selects the long-mode decoder; any other mode selects the 32-bit one.
        return ZYAN_SUCCESS(
            ZydisDecoderDecodeFull(mode == 64 ? &decoder64_ : &decoder32_, at, size, &insn, operands));
    }
    // The text with the instruction at address, so that branch targets and RIP-relative operands
    // are absolute.
    void Format(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands, uint64_t address,
                char* text, size_t size) const {
        // Emptied first, so the buffer is "" where the formatter writes nothing.
        text[0] = 0;
        ZydisFormatterFormatInstruction(&formatter_, &insn, operands, insn.operand_count_visible, text, size,
                                        address, nullptr);
    }

    // Zydis's sweep of a section: from its start, by Zydis's lengths, and by one byte where it
    // decodes nothing. At each boundary visit gets the instruction and a record of ours for the same
    // bytes (the block ending at the section's end, the same address).
    template <class Visit>
    void Sweep(const CodeSection& section, uint64_t& undecodable, uint64_t& boundaries, Visit visit) const {
        const uint8_t* bytes = section.Bytes.data();
        const size_t size = section.Bytes.size();
        ZydisDecodedInstruction insn;
        ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
        // position advances by Zydis's length and never by the engine's, so both sides are asked
        // at the same boundaries whatever the engine answers.
        for (size_t position = 0; position < size;) {
            // A byte Zydis cannot decode is counted and stepped over alone, so the sweep can fall
            // back into step one byte later.
            if (!Decode(section.Mode, bytes + position, size - position, insn, operands)) {
                ++undecodable;
                ++position;
                continue;
            }
            ++boundaries;
            // A fresh zeroed record at each boundary. BlockSize is what is left to the section's
            // end, so the engine gets the same limit Zydis had.
            InstructionRecord record{};
            record.CodePtr = bytes + position;
            record.VirtualAddress = section.Address + position;
            record.BlockSize = static_cast<uint32_t>(size - position);
            record.Mode = section.Mode;
            // visit gets the record with only its inputs set, and runs an engine on it.
            visit(insn, operands, record);
            position += insn.length;
        }
    }

  private:
    ZydisDecoder decoder64_;
    ZydisDecoder decoder32_;
    ZydisFormatter formatter_;
};

class Checker {
  public:
    void Check(const CodeSection& section) {
        // Counter index: 0 for 64-bit code, 1 for any other mode.
        const int m = section.Mode == 64 ? 0 : 1;
        zydis_.Sweep(
            section, undecodable_[m], boundaries_[m],
            [&](const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
                InstructionRecord& record) {
                const uint8_t* const at = record.CodePtr;
                const uint64_t address = record.VirtualAddress;
                const size_t remaining = record.BlockSize;
                // The classes below read the result as the instruction's length when it matches
                // Zydis's, as 0 where the guard class may apply, and as -1 (with kind 5) for
                // encodings left undefined. The record also receives the branch kind and target.
                const int32_t result = Disasm(&record);

                uint64_t zydisTarget = 0;
                const bool relative = RelativeTarget(insn, operands, address, zydisTarget);
                // Zydis's sum is 64-bit, so in 32-bit code the target is cut to 32 bits before
                // comparing: 0x100000010 becomes 0x10.
                if (relative && section.Mode != 64) zydisTarget &= 0xFFFFFFFFu;  // 32-bit code wraps at 4 GB
                const bool sameLength = result == insn.length;
                // Without a relative operand the targets count as equal, so only the length can
                // disagree.
                const bool sameTarget = !relative || record.BranchTarget == zydisTarget;

                // Nothing outside coverage is a fault. The instruction is counted under a key of
                // its extension and encoding, along with how often the length still agrees.
                if (!IsCovered(insn)) {
                    // In 32-bit code, VEX bytes get one key of their own whatever their extension.
                    const bool vex32 = section.Mode != 64 && insn.encoding == ZYDIS_INSTRUCTION_ENCODING_VEX;
                    std::string key =
                        vex32 ? "VEX bytes in 32-bit code read as les/lds (VEX is not covered)"
                              : std::string("not covered: ") + ZydisISAExtGetString(insn.meta.isa_ext);
                    // Other non-legacy encodings append the encoding to the key, as in "not
                    // covered: AVX2 (VEX)".
                    if (insn.encoding != ZYDIS_INSTRUCTION_ENCODING_LEGACY && !vex32)
                        key += insn.encoding == ZYDIS_INSTRUCTION_ENCODING_VEX     ? " (VEX)"
                               : insn.encoding == ZYDIS_INSTRUCTION_ENCODING_EVEX  ? " (EVEX)"
                               : insn.encoding == ZYDIS_INSTRUCTION_ENCODING_3DNOW ? " (3DNow!)"
                                                                                   : " (other encoding)";
                    Outside& o = outside_[key];
                    ++o.Count[m];
                    if (sameLength) ++o.SameLength[m];
                    if (o.Examples.size() < gExampleLimit)
                        o.Examples.push_back(
                            MakeExample(insn, operands, at, address, relative, zydisTarget, result, record));
                } else {
                    // The tests run in a fixed order and the first that holds decides, so an
                    // instruction that fits two classes lands in the earlier one. Anything no test
                    // explains is kFault.
                    Class c = kAgree;
                    const size_t opcode = OpcodeOffset(at, insn.length, section.Mode);
                    if (!sameLength || !sameTarget) {
                        if (result == 0 && insn.length == remaining) {
                            // The engine's 0 counts as the guard only when Zydis's instruction
                            // ends exactly at the section's last byte.
                            c = kGuardAtEnd;
                        } else if (record.BranchKind == 6 &&
                                   (HasRawPrefix(insn, 0xF2) || HasRawPrefix(insn, 0xF3))) {
                            // Branch kind 6 ("lone repeat") with an F2 or F3 among Zydis's
                            // prefixes.
                            c = kRepeatList;
                        } else if (relative && HasRawPrefix(insn, 0x66) && section.Mode == 64) {
                            // Only relative branches in 64-bit code with a 66 prefix among the
                            // bytes.
                            c = kOperandSizeBranch;
                        } else if (HasEarlierRex(at, opcode, section.Mode)) {
                            // Any REX byte standing before the last prefix byte, whatever else
                            // disagrees.
                            c = kEarlierRex;
                        } else if (result == -1 && record.BranchKind == 5 &&
                                   IsUndefinedAlias(at, opcode, insn.length)) {
                            // An undefined result (-1, kind 5) on one of IsUndefinedAlias's
                            // encodings.
                            c = kUndocumentedAlias;
                        } else if (opcode + 1 < insn.length && at[opcode] == 0x0F && at[opcode + 1] == 0xB9 &&
                                   result == static_cast<int32_t>(opcode + 2)) {
                            // The engine's length ends right after 0F B9: 0F B9 C0 with no prefix
                            // gives 2 where Zydis gives 3.
                            c = kUd1;
                        } else if (result == -1 && opcode + 2 < insn.length && at[opcode] == 0x0F &&
                                   at[opcode + 1] >= 0x20 && at[opcode + 1] <= 0x23 &&
                                   at[opcode + 2] < 0xC0) {
                            // 0F 20 to 0F 23 with a memory ModRM (below C0), which the engine left
                            // undefined.
                            c = kSystemRegisterMemoryForm;
                        } else {
                            c = kFault;
                        }
                    }
                    // Agreements are counted too, so the class rows add up to the covered
                    // boundaries.
                    Tally& t = classes_[c];
                    ++t.Count[m];
                    if (c != kAgree) {
                        // One example serves both the class and the fault group; it is made before
                        // either cap is checked.
                        const Example e =
                            MakeExample(insn, operands, at, address, relative, zydisTarget, result, record);
                        if (t.Examples.size() < gExampleLimit) t.Examples.push_back(e);
                        if (c == kFault) {
                            // Faults are also grouped by mode, Zydis mnemonic and what failed:
                            // "(target)" when the lengths agreed, "(length)" otherwise, as in
                            // "64-bit jmp (target)".
                            Tally& f = faults_[std::string(m ? "32-bit " : "64-bit ") +
                                               ZydisMnemonicGetString(insn.mnemonic) +
                                               (sameLength ? " (target)" : " (length)")];
                            ++f.Count[m];
                            if (f.Examples.size() < gExampleLimit) f.Examples.push_back(e);
                        }
                    }
                }
            });
    }

    // The kFault count summed over both modes; main turns it into the exit status.
    uint64_t Faults() const { return classes_[kFault].Count[0] + classes_[kFault].Count[1]; }

    void Print() const {
        std::printf("%-92s %12s %12s\n", "", "64-bit", "32-bit");
        std::printf("%-92s %12llu %12llu\n", "bytes Zydis cannot decode (stepped over one by one)",
                    static_cast<unsigned long long>(undecodable_[0]),
                    static_cast<unsigned long long>(undecodable_[1]));
        std::printf("%-92s %12llu %12llu\n", "instruction boundaries found by Zydis",
                    static_cast<unsigned long long>(boundaries_[0]),
                    static_cast<unsigned long long>(boundaries_[1]));
        // Summed from the per-key counts. The covered row is the boundaries less these, which
        // equals the sum of the class rows.
        uint64_t outside[2] = {};
        for (const auto& [key, o] : outside_) {
            outside[0] += o.Count[0];
            outside[1] += o.Count[1];
        }
        std::printf("%-92s %12llu %12llu\n", "  outside the engine's coverage",
                    static_cast<unsigned long long>(outside[0]), static_cast<unsigned long long>(outside[1]));
        std::printf("%-92s %12llu %12llu\n", "  within the engine's coverage",
                    static_cast<unsigned long long>(boundaries_[0] - outside[0]),
                    static_cast<unsigned long long>(boundaries_[1] - outside[1]));
        for (int c = 0; c < kClassCount; ++c) {
            const std::string label = std::string("    [") + kClasses[c].Kind + "] " + kClasses[c].Name;
            std::printf("%-92s %12llu %12llu\n", label.c_str(),
                        static_cast<unsigned long long>(classes_[c].Count[0]),
                        static_cast<unsigned long long>(classes_[c].Count[1]));
        }

        std::printf(
            "\nOutside the engine's coverage (count; in brackets: of which the engine's length agrees)\n");
        for (const auto& [key, o] : outside_) {
            char counts[80];
            std::snprintf(counts, sizeof counts, "%llu [%llu]", static_cast<unsigned long long>(o.Count[0]),
                          static_cast<unsigned long long>(o.SameLength[0]));
            char counts32[80];
            std::snprintf(counts32, sizeof counts32, "%llu [%llu]",
                          static_cast<unsigned long long>(o.Count[1]),
                          static_cast<unsigned long long>(o.SameLength[1]));
            std::printf("  %-90s %12s %12s\n", key.c_str(), counts, counts32);
        }

        std::printf("\nExamples of each disagreement class (bytes | Zydis | engine)\n");
        // Starts at 1 because kAgree keeps no examples.
        for (int c = 1; c < kClassCount; ++c) {
            if (classes_[c].Examples.empty()) continue;
            std::printf("  [%s] %s\n", kClasses[c].Kind, kClasses[c].Name);
            PrintExamples(classes_[c].Examples);
        }
        for (const auto& [key, o] : outside_) {
            std::printf("  [outside] %s\n", key.c_str());
            PrintExamples(o.Examples);
        }

        if (!faults_.empty()) {
            std::vector<std::pair<uint64_t, std::string>> order;
            for (const auto& [key, f] : faults_) order.emplace_back(f.Count[0] + f.Count[1], key);
            // Sorting through reverse iterators orders the groups by count, descending, and equal
            // counts by key, descending.
            std::sort(order.rbegin(), order.rend());
            std::printf("\nFaults by mode and Zydis mnemonic (%zu groups)\n", order.size());
            for (const auto& [count, key] : order) {
                std::printf("  %-40s %llu\n", key.c_str(), static_cast<unsigned long long>(count));
                PrintExamples(faults_.at(key).Examples);
            }
        }
    }

  private:
    // Expected holds Zydis's length, text and, for a relative branch, its target. Actual holds the
    // engine's result and text, then its branch kind and target, which are written even for a
    // non-branch. The text is left empty when the result is 0 and is cut at VUDU_TEXT_CAPACITY
    // characters.
    Example MakeExample(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
                        const uint8_t* at, uint64_t address, bool relative, uint64_t target, int32_t result,
                        const InstructionRecord& record) const {
        char text[256];
        zydis_.Format(insn, operands, address, text, sizeof text);
        Example e;
        e.Bytes = HexBytes(at, insn.length);
        char line[400];
        if (relative) {
            std::snprintf(line, sizeof line, "len %u \"%s\" target %llXh", insn.length, text,
                          static_cast<unsigned long long>(target));
        } else {
            std::snprintf(line, sizeof line, "len %u \"%s\"", insn.length, text);
        }
        e.Expected = line;
        std::snprintf(line, sizeof line, "result %d \"%.*s\" kind %d target %llXh", result,
                      VUDU_TEXT_CAPACITY, result == 0 ? "" : record.Text, record.BranchKind,
                      static_cast<unsigned long long>(record.BranchTarget));
        e.Actual = line;
        return e;
    }

    static void PrintExamples(const std::vector<Example>& examples) {
        for (const Example& e : examples)
            std::printf("      %-36s | %-44s | %s\n", e.Bytes.c_str(), e.Expected.c_str(), e.Actual.c_str());
    }

    // No forced size keywords: the classic check compares no texts, so they serve only the
    // examples.
    const ZydisOracle zydis_{false};
    uint64_t undecodable_[2] = {};
    uint64_t boundaries_[2] = {};
    Tally classes_[kClassCount];
    std::map<std::string, Outside> outside_;
    std::map<std::string, Tally> faults_;
};

// Encoding names for keys and reports; an encoding not listed gives "?".
const char* EncodingName(ZydisInstructionEncoding encoding) {
    switch (encoding) {
        case ZYDIS_INSTRUCTION_ENCODING_LEGACY:
            return "legacy";
        case ZYDIS_INSTRUCTION_ENCODING_3DNOW:
            return "3DNow!";
        case ZYDIS_INSTRUCTION_ENCODING_XOP:
            return "XOP";
        case ZYDIS_INSTRUCTION_ENCODING_VEX:
            return "VEX";
        case ZYDIS_INSTRUCTION_ENCODING_EVEX:
            return "EVEX";
        case ZYDIS_INSTRUCTION_ENCODING_MVEX:
            return "MVEX";
        default:
            return "?";
    }
}

// Names the engine's branch-kind numbers 0 to 7; the classic check's kinds 5 and 6 are "undefined"
// and "lone repeat". Any other number gives "?".
const char* KindName(int32_t kind) {
    static constexpr const char* kNames[] = {"none",   "jump",      "conditional", "call",
                                             "return", "undefined", "lone repeat", "invalid in 64"};
    return kind >= 0 && kind < 8 ? kNames[kind] : "?";
}

// The branch kind Zydis's category calls for. leave is a return for the engine (it ends a frame),
// whatever Zydis's category. xabort and xend are no branch for the engine: neither names a target,
// and outside a transaction both go on (or fault) at the next instruction, so a walker follows on.
int32_t ExpectedKind(const ZydisDecodedInstruction& insn) {
    // xabort and xend are tested before the category. leave is caught only in the default case,
    // that is, when Zydis's category is none of the four branch categories.
    if (insn.mnemonic == ZYDIS_MNEMONIC_XABORT || insn.mnemonic == ZYDIS_MNEMONIC_XEND)
        return VUDU_BRANCH_NONE;
    switch (insn.meta.category) {
        case ZYDIS_CATEGORY_COND_BR:
            return VUDU_BRANCH_CONDITIONAL;
        case ZYDIS_CATEGORY_UNCOND_BR:
            return VUDU_BRANCH_JUMP;
        case ZYDIS_CATEGORY_CALL:
            return VUDU_BRANCH_CALL;
        case ZYDIS_CATEGORY_RET:
            return VUDU_BRANCH_RETURN;
        default:
            return insn.mnemonic == ZYDIS_MNEMONIC_LEAVE ? VUDU_BRANCH_RETURN : VUDU_BRANCH_NONE;
    }
}

// Rounding down: 1 of 3 gives 3333 hundredths and "1 (33.33%)", and 2 of 3 gives "66.66%", not
// 66.67. A whole of 0 gives "0.00%".
std::string Percent(uint64_t part, uint64_t whole) {
    char text[64];
    // Rounded down, so that 100.00% means all of them.
    const uint64_t hundredths = whole ? part * 10000 / whole : 0;
    std::snprintf(text, sizeof text, "%llu (%llu.%02llu%%)", static_cast<unsigned long long>(part),
                  static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100));
    return text;
}

struct ModernClass {
    uint64_t Count[2] = {};
    std::vector<Example> Examples;
};

class ModernChecker {
  public:
    // Each Section value indexes classes_ and the titles in Print; kSectionCount sizes both.
    enum Section { kLength, kText, kTarget, kKind, kSectionCount };

    void Check(const CodeSection& section) {
        const int m = section.Mode == 64 ? 0 : 1;
        // One buffer serves the whole sweep; each visit formats into it before reading it.
        char zydisText[256];
        zydis_.Sweep(
            section, undecodable_[m], boundaries_[m],
            [&](const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
                InstructionRecord& record) {
                const uint8_t* const at = record.CodePtr;
                const uint64_t address = record.VirtualAddress;
                const int32_t result = DisasmModern(&record);
                // Counted here once, and again by extension below when the lengths differ.
                if (result == VUDU_RESULT_NOT_DECODED) ++notDecoded_[m];

                uint64_t zydisTarget = 0;
                const bool relative = RelativeTarget(insn, operands, address, zydisTarget);
                if (relative && section.Mode != 64) zydisTarget &= 0xFFFFFFFFu;  // 32-bit code wraps at 4 GB
                const std::string ext =
                    std::string(ZydisISAExtGetString(insn.meta.isa_ext)) + " " + EncodingName(insn.encoding);
                const char* mnemonic = ZydisMnemonicGetString(insn.mnemonic);

                // A length disagreement is recorded and ends the visit. Text, target and kind are
                // compared only where the lengths agree, so a length class never shares an
                // instruction with the other sections.
                if (result != static_cast<int32_t>(insn.length)) {
                    const char* ours = result == VUDU_RESULT_NOT_DECODED            ? "???"
                                       : result == VUDU_RESULT_OUT_OF_BLOCK         ? "out of block"
                                       : result < static_cast<int32_t>(insn.length) ? "shorter"
                                                                                    : "longer";
                    if (result == VUDU_RESULT_NOT_DECODED) ++undecodedByExt_[ext].Count[m];
                    zydis_.Format(insn, operands, address, zydisText, sizeof zydisText);
                    Add(kLength, std::string(mnemonic) + "  [" + ext + "]  ours " + ours, m, at, insn.length,
                        result, zydisText, record, relative, zydisTarget);
                    return;
                }
                ++lengthAgree_[m];
                zydis_.Format(insn, operands, address, zydisText, sizeof zydisText);
                // An exact match counts without normalising. Only differing texts go through
                // NormaliseModernText, and they agree if the normalised forms are equal.
                if (std::strcmp(zydisText, record.Text) == 0) {
                    ++textAgree_[m];
                } else {
                    const std::string z = vudu::diff::NormaliseModernText(zydisText);
                    const std::string o = vudu::diff::NormaliseModernText(record.Text);
                    if (z == o) {
                        ++textAgree_[m];
                    } else {
                        // The key joins the mnemonic, the extension and the described difference
                        // of the normalised texts, so different differences within one mnemonic
                        // form separate classes.
                        Add(kText,
                            std::string(mnemonic) + "  [" + ext + "]  " +
                                vudu::diff::DescribeDifference(z, o),
                            m, at, insn.length, result, zydisText, record, relative, zydisTarget);
                    }
                }
                // Independent of the text test: one instruction can fall in a text class, a target
                // class and a kind class at once.
                if (relative && record.BranchTarget != zydisTarget) {
                    ++targetFaults_[m];
                    Add(kTarget, std::string(mnemonic) + "  [" + ext + "]", m, at, insn.length, result,
                        zydisText, record, relative, zydisTarget);
                }
                const int32_t expected = ExpectedKind(insn);
                // Every instruction has an expected kind, so a non-branch the engine calls a
                // branch is a kind fault as well.
                if (record.BranchKind != expected) {
                    ++kindFaults_[m];
                    Add(kKind,
                        std::string(mnemonic) + "  category " + ZydisCategoryGetString(insn.meta.category) +
                            " wants " + KindName(expected) + ", ours " + KindName(record.BranchKind),
                        m, at, insn.length, result, zydisText, record, relative, zydisTarget);
                }
            });
    }

    void Print(size_t top) const {
        // Prints a label and three right-aligned columns: 64-bit, 32-bit and total. counts shows
        // the raw numbers; share shows each as a Percent of the boundaries in its own column.
        const auto row = [](const char* label, const std::string& a, const std::string& b,
                            const std::string& c) {
            std::printf("%-52s %24s %24s %24s\n", label, a.c_str(), b.c_str(), c.c_str());
        };
        const auto counts = [&](const char* label, const uint64_t* v) {
            row(label, std::to_string(v[0]), std::to_string(v[1]), std::to_string(v[0] + v[1]));
        };
        const auto share = [&](const char* label, const uint64_t* v) {
            row(label, Percent(v[0], boundaries_[0]), Percent(v[1], boundaries_[1]),
                Percent(v[0] + v[1], boundaries_[0] + boundaries_[1]));
        };
        row("", "64-bit", "32-bit", "total");
        counts("bytes Zydis cannot decode (stepped over one by one)", undecodable_);
        counts("instruction boundaries found by Zydis", boundaries_);
        share("  length agrees", lengthAgree_);
        share("  text agrees too (after normalisation)", textAgree_);
        share("  ours \"???\" where Zydis decodes", notDecoded_);
        counts("  relative-branch target faults (length agrees)", targetFaults_);
        counts("  branch-kind faults (length agrees)", kindFaults_);

        std::vector<std::pair<uint64_t, std::string>> order;
        for (const auto& [key, c] : undecodedByExt_) order.emplace_back(c.Count[0] + c.Count[1], key);
        // Descending by count, and equal counts by key, descending.
        std::sort(order.rbegin(), order.rend());
        std::printf("\nOurs \"???\" by Zydis's ISA extension and encoding (%zu)\n", order.size());
        for (const auto& [count, key] : order) {
            const ModernClass& c = undecodedByExt_.at(key);
            row(("  " + key).c_str(), std::to_string(c.Count[0]), std::to_string(c.Count[1]),
                std::to_string(count));
        }

        static constexpr const char* kTitles[kSectionCount] = {
            "Length disagreements by Zydis mnemonic [ISA extension, encoding] and what ours did",
            "Text disagreements (lengths agree) by Zydis mnemonic [ISA extension, encoding] and what differs",
            "Relative-branch target faults by Zydis mnemonic",
            "Branch-kind faults by Zydis mnemonic and category",
        };
        for (int s = 0; s < kSectionCount; ++s) {
            order.clear();
            for (const auto& [key, c] : classes_[s]) order.emplace_back(c.Count[0] + c.Count[1], key);
            // Descending by count, and equal counts by key, ascending.
            std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first > b.first : a.second < b.second;
            });
            // A top of 0 shows every class.
            const size_t shown = top && top < order.size() ? top : order.size();
            std::printf("\n%s: %zu classes", kTitles[s], order.size());
            if (shown < order.size()) std::printf(", the %zu largest", shown);
            std::printf(" (64-bit, 32-bit; bytes | Zydis | ours)\n");
            for (size_t i = 0; i < shown; ++i) {
                const ModernClass& c = classes_[s].at(order[i].second);
                std::printf("  %-90s %10llu %10llu\n", order[i].second.c_str(),
                            static_cast<unsigned long long>(c.Count[0]),
                            static_cast<unsigned long long>(c.Count[1]));
                for (const Example& e : c.Examples)
                    std::printf("      %-36s | %-50s | %s\n", e.Bytes.c_str(), e.Expected.c_str(),
                                e.Actual.c_str());
            }
        }
    }

  private:
    void Add(Section s, const std::string& key, int m, const uint8_t* at, size_t length, int32_t result,
             const char* zydisText, const InstructionRecord& record, bool relative, uint64_t target) {
        // The count goes up on every call. An example is kept only while under the cap and only if
        // its bytes are new, so a class can show fewer examples than the cap.
        ModernClass& c = classes_[s][key];
        ++c.Count[m];
        if (c.Examples.size() >= gExampleLimit) return;
        Example e;
        e.Bytes = HexBytes(at, length);
        for (const Example& seen : c.Examples)
            if (seen.Bytes == e.Bytes) return;  // the same bytes again show nothing new
        char line[400];
        if (relative) {
            std::snprintf(line, sizeof line, "len %zu \"%s\" target %llXh", length, zydisText,
                          static_cast<unsigned long long>(target));
        } else {
            std::snprintf(line, sizeof line, "len %zu \"%s\"", length, zydisText);
        }
        e.Expected = line;
        if (result <= 0) {
            std::snprintf(line, sizeof line, "%s", result == 0 ? "out of block" : "???");
        } else if (s == kTarget || s == kKind) {
            // Target and kind classes also show the engine's kind and target.
            std::snprintf(line, sizeof line, "len %d \"%.*s\" kind %s target %llXh", result,
                          VUDU_TEXT_CAPACITY, record.Text, KindName(record.BranchKind),
                          static_cast<unsigned long long>(record.BranchTarget));
        } else {
            std::snprintf(line, sizeof line, "len %d \"%.*s\"", result, VUDU_TEXT_CAPACITY, record.Text);
        }
        e.Actual = line;
        c.Examples.push_back(std::move(e));
    }

    const ZydisOracle zydis_{true};
    uint64_t undecodable_[2] = {};
    uint64_t boundaries_[2] = {};
    uint64_t lengthAgree_[2] = {};
    uint64_t textAgree_[2] = {};
    uint64_t notDecoded_[2] = {};
    uint64_t targetFaults_[2] = {};
    uint64_t kindFaults_[2] = {};
    std::map<std::string, ModernClass> undecodedByExt_;  // examples unused
    std::map<std::string, ModernClass> classes_[kSectionCount];
};

// Blanks and commas are dropped before pairing, so "0F 0B", "0F,0B" and "0F0B" all give 0F 0B. An
// odd number of digits, no digit at all, or any other character fails. Bytes are appended to what
// the vector already holds.
bool ParseHexBytes(const char* text, std::vector<uint8_t>& bytes) {
    std::string digits;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ' || *p == ',') continue;
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
        digits += *p;
    }
    if (digits.empty() || digits.size() % 2) return false;
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return true;
}

// One instruction with Zydis, the modern decoder and the classic one, for a developer's look.
int DecodeOne(const std::vector<uint8_t>& bytes, uint32_t mode, uint64_t address) {
    // Prints Zydis first, then the modern engine, then the classic one, each on a fresh record
    // over the same bytes and address. Only the modern run is followed by the normalised texts and
    // a verdict. Always returns 0.
    std::printf("bytes      %s  (%u-bit, address %llXh)\n", HexBytes(bytes.data(), bytes.size()).c_str(),
                mode == 64 ? 64u : 32u, static_cast<unsigned long long>(address));
    const ZydisOracle zydis(true);
    ZydisDecodedInstruction insn;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    char zydisText[256] = {};
    // Zydis decodes one instruction from the start of the bytes, while each engine gets all of
    // them as its block.
    const bool decoded = zydis.Decode(mode, bytes.data(), bytes.size(), insn, operands);
    if (decoded) {
        zydis.Format(insn, operands, address, zydisText, sizeof zydisText);
        uint64_t target = 0;
        const bool relative = RelativeTarget(insn, operands, address, target);
        if (relative && mode != 64) target &= 0xFFFFFFFFu;
        std::printf("Zydis      len %u  \"%s\"  [%s %s, category %s, wants kind %s]", insn.length, zydisText,
                    ZydisISAExtGetString(insn.meta.isa_ext), EncodingName(insn.encoding),
                    ZydisCategoryGetString(insn.meta.category), KindName(ExpectedKind(insn)));
        if (relative) std::printf("  target %llXh", static_cast<unsigned long long>(target));
        std::printf("\n");
    } else {
        std::printf("Zydis      not an instruction\n");
    }
    // classic 0 runs DisasmModern, and classic 1 runs Disasm.
    for (int classic = 0; classic < 2; ++classic) {
        InstructionRecord record{};
        record.CodePtr = bytes.data();
        record.VirtualAddress = address;
        record.BlockSize = static_cast<uint32_t>(bytes.size());
        record.Mode = mode;
        const int32_t result = classic ? Disasm(&record) : DisasmModern(&record);
        std::printf("%-10s result %d  \"%.*s\"  kind %s condition %d target %llXh\n",
                    classic ? "classic" : "modern", result, VUDU_TEXT_CAPACITY, record.Text,
                    KindName(record.BranchKind), record.BranchCondition,
                    static_cast<unsigned long long>(record.BranchTarget));
        if (classic) continue;
        if (decoded)
            std::printf("normalised Zydis  \"%s\"\n", vudu::diff::NormaliseModernText(zydisText).c_str());
        std::printf("normalised modern \"%s\"\n", vudu::diff::NormaliseModernText(record.Text).c_str());
        // A verdict needs Zydis's decode; without one, only the normalised modern text is printed.
        if (decoded && result == static_cast<int32_t>(insn.length)) {
            const std::string z = vudu::diff::NormaliseModernText(zydisText);
            const std::string o = vudu::diff::NormaliseModernText(record.Text);
            std::printf("verdict    length agrees, text %s\n",
                        z == o ? "agrees" : ("differs: " + vudu::diff::DescribeDifference(z, o)).c_str());
        } else if (decoded) {
            std::printf("verdict    length differs\n");
        }
    }
    return 0;
}

int ModernUsage() {
    std::fprintf(stderr,
                 "usage: vudu_diff --isa modern [--all-dlls] [--elf64] [--examples=N] [--top=N] "
                 "[--random=MB] [FILE...]\n"
                 "       vudu_diff --isa modern --hex \"BYTES\" [--mode 32|64] [--va HEX]\n");
    // 2, the status of every usage error.
    return 2;
}

int RunModern(int argc, char** argv) {
    bool allDlls = false;
    unsigned randomMegabytes = 0;
    size_t top = 40;
    const char* hex = nullptr;
    uint32_t mode = 64;
    bool modeGiven = false;
    const char* va = nullptr;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(a, "--isa") == 0 && hasValue) {
            // Steps over the option's value.
            ++i;  // "modern", or main would not have come here
        } else if (std::strcmp(a, "--isa=modern") == 0) {
        } else if (std::strcmp(a, "--all-dlls") == 0) {
            allDlls = true;
        } else if (std::strcmp(a, "--elf64") == 0) {
            for (const std::string& file : vudu::bench::Elf64Files()) files.push_back(file);
        } else if (std::strncmp(a, "--examples=", 11) == 0) {
            // The same global cap the classic check uses; text that is not a number reads as 0.
            gExampleLimit = static_cast<size_t>(std::strtoul(a + 11, nullptr, 10));
        } else if (std::strncmp(a, "--top=", 6) == 0) {
            top = static_cast<size_t>(std::strtoul(a + 6, nullptr, 10));
        } else if (std::strncmp(a, "--random=", 9) == 0) {
            randomMegabytes = static_cast<unsigned>(std::strtoul(a + 9, nullptr, 10));
        } else if (std::strcmp(a, "--hex") == 0 && hasValue) {
            hex = argv[++i];
        } else if (std::strcmp(a, "--mode") == 0 && hasValue) {
            const char* value = argv[++i];
            // Any mode other than 32 or 64 is a usage error. 32 is stored as 0, since every value
            // but 64 means 32-bit code.
            if (std::strcmp(value, "64") != 0 && std::strcmp(value, "32") != 0) return ModernUsage();
            mode = std::strcmp(value, "64") == 0 ? 64 : 0;
            modeGiven = true;
        } else if (std::strcmp(a, "--va") == 0 && hasValue) {
            va = argv[++i];
        } else if (a[0] == '-') {
            return ModernUsage();
        } else {
            files.push_back(a);
        }
    }
    if (hex) {
        std::vector<uint8_t> bytes;
        char* end = nullptr;
        // The default address depends on the mode; --va replaces it with a hex value. The end
        // pointer is checked below, so a trailing non-hex character or an empty value is a usage
        // error.
        const uint64_t address = va ? std::strtoull(va, &end, 16) : mode == 64 ? 0x140001000 : 0x401000;
        // --hex decodes one instruction only, so files, --all-dlls or --random given with it are
        // usage errors.
        if (!ParseHexBytes(hex, bytes) || (va && (*end || end == va)) || !files.empty() || allDlls ||
            randomMegabytes)
            return ModernUsage();
        return DecodeOne(bytes, mode, address);
    }
    // --mode and --va belong to --hex; without it they are usage errors.
    if (modeGiven || va) return ModernUsage();
    // With --random, the files and --all-dlls are not used.
    const vudu::bench::Corpus corpus = randomMegabytes ? vudu::bench::RandomCorpus(randomMegabytes)
                                                       : vudu::bench::LoadCorpus(files, allDlls);
    ModernChecker checker;
    for (const CodeSection& section : corpus.Sections) checker.Check(section);
    checker.Print(top);
    return 0;
}

// Scanned before main's own parse, which would reject --isa as an unknown option. Both
// "--isa=modern" and "--isa modern" select the modern check.
bool IsModern(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--isa=modern") == 0) return true;
        if (std::strcmp(argv[i], "--isa") == 0 && i + 1 < argc && std::strcmp(argv[i + 1], "modern") == 0)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (IsModern(argc, argv)) return RunModern(argc, argv);
    bool allDlls = false;
    unsigned randomMegabytes = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--all-dlls") == 0) {
            allDlls = true;
        } else if (std::strcmp(argv[i], "--elf64") == 0) {
            // Adds the ELF64 corpus to any files named on the line.
            for (const std::string& file : vudu::bench::Elf64Files()) files.push_back(file);
        } else if (std::strncmp(argv[i], "--examples=", 11) == 0) {
            gExampleLimit = static_cast<size_t>(std::strtoul(argv[i] + 11, nullptr, 10));
        } else if (std::strncmp(argv[i], "--random=", 9) == 0) {
            randomMegabytes = static_cast<unsigned>(std::strtoul(argv[i] + 9, nullptr, 10));
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr,
                         "usage: vudu_diff [--all-dlls] [--elf64] [--examples=N] [--random=MB] [FILE...]\n");
            return 2;
        } else {
            files.push_back(argv[i]);
        }
    }
    vudu::bench::Corpus corpus;
    if (randomMegabytes) {
        // A random corpus replaces the files and --all-dlls.
        corpus = vudu::bench::RandomCorpus(randomMegabytes);
    } else {
        corpus = vudu::bench::LoadCorpus(files, allDlls);
    }
    Checker checker;
    for (const CodeSection& section : corpus.Sections) checker.Check(section);
    checker.Print();
    std::printf("\nfaults: %llu\n", static_cast<unsigned long long>(checker.Faults()));
    // 1 when either mode has a fault, 0 otherwise.
    return checker.Faults() == 0 ? 0 : 1;
}
