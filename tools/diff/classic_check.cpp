// Disasm against Zydis over a corpus, with the classes of disagreement (classic_check.h).
#include "tools/diff/classic_check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Disasm.h"
#include "tools/diff/zydis_oracle.h"

namespace vudu::diff {
namespace {

using bench::CodeSection;

// The classes are tested in the order they appear in Check, and the first match wins. kAgree must
// stay first and kFault last, because Print skips index 0 for examples and Faults reads kFault.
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

// Indexed by Class, so the entries must stay in the enum's order.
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

// Tallies of instructions outside the engine's coverage. Index 0 is 64-bit and index 1 is 32-bit;
// SameLength counts those where the engine's length still matched Zydis.
struct Outside {
    uint64_t Count[2] = {};
    uint64_t SameLength[2] = {};
    std::vector<Example> Examples;
};

// Only legacy-encoded instructions from the listed ISA extensions are compared by class.
// Everything else goes to the outside tallies.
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
    for (uint8_t i = 0; i < insn.raw.prefix_count; ++i)
        if (insn.raw.prefixes[i].value == value) return true;
    return false;
}

// Offset of the opcode byte: after the legacy prefixes and, in 64-bit code, the REX prefixes.
size_t OpcodeOffset(const uint8_t* p, size_t length, uint32_t mode) {
    size_t i = 0;
    for (; i < length; ++i) {
        const uint8_t b = p[i];
        const bool legacy = b == 0xF0 || b == 0xF2 || b == 0xF3 || b == 0x2E || b == 0x36 || b == 0x3E ||
                            b == 0x26 || b == 0x64 || b == 0x65 || b == 0x66 || b == 0x67;
        const bool rex = mode == 64 && (b & 0xF0) == 0x40;
        if (!legacy && !rex) break;
    }
    return i;
}

// A REX byte that is not the last byte before the opcode: processors ignore it, the engine
// applies every prefix in the order in which they stand.
bool HasEarlierRex(const uint8_t* p, size_t opcode, uint32_t mode) {
    // Any REX-pattern byte before the one just before the opcode counts. For 48 66 8B, `opcode` is
    // 2 and byte 0 matches. With fewer than two prefix bytes there is nothing earlier to find.
    if (mode != 64 || opcode < 2) return false;
    for (size_t i = 0; i + 1 < opcode; ++i)
        if ((p[i] & 0xF0) == 0x40) return true;
    return false;
}

// Encodings that exist on processors but that the engine's tables leave undefined on purpose.
bool IsUndefinedAlias(const uint8_t* p, size_t opcode, size_t length) {
    // At least the opcode and one more byte are needed.
    if (opcode + 1 >= length) return false;
    const uint8_t op = p[opcode], next = p[opcode + 1];
    if ((op == 0xF6 || op == 0xF7) && ((next >> 3) & 7) == 1) return true;  // test alias
    if (op >= 0xD8 && op <= 0xDF && next >= 0xC0) return true;              // x87 register slots
    // When the opcode is 0F with no third byte, only 0F FF counts. An opcode other than 0F has
    // already had its chance above.
    if (op != 0x0F || opcode + 2 >= length) return op == 0x0F && next == 0xFF;
    // `reg` is ModRM bits 3 to 5; 0xC0 and above is the register form (mod 3).
    const uint8_t modrm = p[opcode + 2], reg = (modrm >> 3) & 7;
    if (next == 0x18 && (reg >= 4 || modrm >= 0xC0)) return true;              // hint nops
    if (next == 0x01 && modrm >= 0xC0 && (reg == 4 || reg == 6)) return true;  // smsw, lmsw
    return next == 0xFF;                                                       // ud0
}

class ClassicChecker {
  public:
    explicit ClassicChecker(size_t exampleLimit) : exampleLimit_(exampleLimit) {}

    // `m` selects the counter column: 0 for 64-bit and 1 for 32-bit code. The counters passed by
    // reference to Sweep are the ones Print reports as undecodable bytes and boundaries.
    void Check(const CodeSection& section) {
        const int m = section.Mode == 64 ? 0 : 1;
        zydis_.Sweep(
            section, undecodable_[m], boundaries_[m],
            [&](const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
                InstructionRecord& record) {
                const uint8_t* const at = record.CodePtr;
                const uint64_t address = record.VirtualAddress;
                const size_t remaining = record.BlockSize;
                // The engine decodes the same record Zydis was given, and its result is compared
                // against Zydis' length. Results 0 and -1 are singled out below.
                const int32_t result = Disasm(&record);

                uint64_t zydisTarget = 0;
                // A target is compared only when Zydis reports a relative one; otherwise only the
                // lengths decide.
                const bool relative = RelativeTarget(insn, operands, address, section.Mode, zydisTarget);
                const bool sameLength = result == insn.length;
                const bool sameTarget = !relative || record.BranchTarget == zydisTarget;

                if (!IsCovered(insn)) {
                    // VEX-pattern bytes in 32-bit code get one fixed key. Other uncovered
                    // instructions are keyed by ISA extension, with the encoding added when it is
                    // not legacy.
                    const bool vex32 = section.Mode != 64 && insn.encoding == ZYDIS_INSTRUCTION_ENCODING_VEX;
                    std::string key =
                        vex32 ? "VEX bytes in 32-bit code read as les/lds (VEX is not covered)"
                              : std::string("not covered: ") + ZydisISAExtGetString(insn.meta.isa_ext);
                    if (insn.encoding != ZYDIS_INSTRUCTION_ENCODING_LEGACY && !vex32)
                        key += insn.encoding == ZYDIS_INSTRUCTION_ENCODING_VEX     ? " (VEX)"
                               : insn.encoding == ZYDIS_INSTRUCTION_ENCODING_EVEX  ? " (EVEX)"
                               : insn.encoding == ZYDIS_INSTRUCTION_ENCODING_3DNOW ? " (3DNow!)"
                                                                                   : " (other encoding)";
                    // The map creates each key on first use and keeps the keys sorted, which is
                    // the order Print lists them in.
                    Outside& o = outside_[key];
                    ++o.Count[m];
                    if (sameLength) ++o.SameLength[m];
                    if (o.Examples.size() < exampleLimit_)
                        o.Examples.push_back(
                            MakeExample(insn, operands, at, address, relative, zydisTarget, result, record));
                } else {
                    Class c = kAgree;
                    const size_t opcode = OpcodeOffset(at, insn.length, section.Mode);
                    // Disagreements are matched against the known classes in a fixed order.
                    // Anything that fits none of them is a fault.
                    if (!sameLength || !sameTarget) {
                        // The engine returned 0 while Zydis' instruction filled exactly the bytes
                        // left in the block.
                        if (result == 0 && insn.length == remaining) {
                            c = kGuardAtEnd;
                        } else if (record.BranchKind == 6 &&
                                   (HasRawPrefix(insn, 0xF2) || HasRawPrefix(insn, 0xF3))) {
                            c = kRepeatList;
                        } else if (relative && HasRawPrefix(insn, 0x66) && section.Mode == 64) {
                            c = kOperandSizeBranch;
                        } else if (HasEarlierRex(at, opcode, section.Mode)) {
                            c = kEarlierRex;
                        } else if (result == -1 && record.BranchKind == 5 &&
                                   IsUndefinedAlias(at, opcode, insn.length)) {
                            c = kUndocumentedAlias;
                        } else if (opcode + 1 < insn.length && at[opcode] == 0x0F && at[opcode + 1] == 0xB9 &&
                                   result == static_cast<int32_t>(opcode + 2)) {
                            c = kUd1;
                        } else if (result == -1 && opcode + 2 < insn.length && at[opcode] == 0x0F &&
                                   at[opcode + 1] >= 0x20 && at[opcode + 1] <= 0x23 &&
                                   at[opcode + 2] < 0xC0) {
                            c = kSystemRegisterMemoryForm;
                        } else {
                            c = kFault;
                        }
                    }
                    Tally& t = classes_[c];
                    ++t.Count[m];
                    if (c != kAgree) {
                        // The example is built once and goes to both the class list and the fault
                        // group, each capped at `exampleLimit_`.
                        const Example e =
                            MakeExample(insn, operands, at, address, relative, zydisTarget, result, record);
                        if (t.Examples.size() < exampleLimit_) t.Examples.push_back(e);
                        if (c == kFault) {
                            // Faults are grouped by mode, Zydis mnemonic and whether the length
                            // differed, or only the target when the lengths matched.
                            Tally& f = faults_[std::string(m ? "32-bit " : "64-bit ") +
                                               ZydisMnemonicGetString(insn.mnemonic) +
                                               (sameLength ? " (target)" : " (length)")];
                            ++f.Count[m];
                            if (f.Examples.size() < exampleLimit_) f.Examples.push_back(e);
                        }
                    }
                }
            });
    }

    // The total over both modes; RunClassicCheck prints and returns it.
    uint64_t Faults() const { return classes_[kFault].Count[0] + classes_[kFault].Count[1]; }

    void Print() const {
        std::printf("%-92s %12s %12s\n", "", "64-bit", "32-bit");
        std::printf("%-92s %12llu %12llu\n", "bytes Zydis cannot decode (stepped over one by one)",
                    static_cast<unsigned long long>(undecodable_[0]),
                    static_cast<unsigned long long>(undecodable_[1]));
        std::printf("%-92s %12llu %12llu\n", "instruction boundaries found by Zydis",
                    static_cast<unsigned long long>(boundaries_[0]),
                    static_cast<unsigned long long>(boundaries_[1]));
        uint64_t outside[2] = {};
        for (const auto& [key, o] : outside_) {
            outside[0] += o.Count[0];
            outside[1] += o.Count[1];
        }
        std::printf("%-92s %12llu %12llu\n", "  outside the engine's coverage",
                    static_cast<unsigned long long>(outside[0]), static_cast<unsigned long long>(outside[1]));
        // The instructions within coverage are the boundaries minus the outside count of each
        // mode.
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
        // The examples start at 1 to skip the agree class, which never collects examples.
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
            // Sorting through reverse iterators orders the groups by count from high to low, with
            // ties in reverse key order.
            std::sort(order.rbegin(), order.rend());
            std::printf("\nFaults by mode and Zydis mnemonic (%zu groups)\n", order.size());
            for (const auto& [count, key] : order) {
                std::printf("  %-40s %llu\n", key.c_str(), static_cast<unsigned long long>(count));
                PrintExamples(faults_.at(key).Examples);
            }
        }
    }

  private:
    // Formats one disagreement: the hex bytes, Zydis' reading with its target when relative, and
    // the engine's result, text, branch kind and target.
    Example MakeExample(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
                        const uint8_t* at, uint64_t address, bool relative, uint64_t target, int32_t result,
                        const InstructionRecord& record) const {
        char text[256];
        zydis_.Format(insn, operands, address, text, sizeof text);
        Example e;
        e.Bytes = HexBytes(at, insn.length);
        e.Expected = ZydisReading(insn.length, text, relative, target);
        char line[400];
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

    const size_t exampleLimit_;
    const ZydisOracle zydis_{false};
    uint64_t undecodable_[2] = {};
    uint64_t boundaries_[2] = {};
    // Indexed by Class, with per-mode counts and capped examples.
    Tally classes_[kClassCount];
    std::map<std::string, Outside> outside_;
    std::map<std::string, Tally> faults_;
};

}  // namespace

// Every section is checked before anything is printed. The fault count is printed last and
// returned.
uint64_t RunClassicCheck(const bench::Corpus& corpus, size_t exampleLimit) {
    ClassicChecker checker(exampleLimit);
    for (const CodeSection& section : corpus.Sections) checker.Check(section);
    checker.Print();
    std::printf("\nfaults: %llu\n", static_cast<unsigned long long>(checker.Faults()));
    return checker.Faults();
}

}  // namespace vudu::diff
