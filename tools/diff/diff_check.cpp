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
#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Disasm.h"
#include "corpus.h"

namespace {

using vudu::bench::CodeSection;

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
    std::vector<Example> Examples;
};

struct Outside {
    uint64_t Count[2] = {};
    uint64_t SameLength[2] = {};
    std::vector<Example> Examples;
};

size_t gExampleLimit = 3;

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
    if (mode != 64 || opcode < 2) return false;
    for (size_t i = 0; i + 1 < opcode; ++i)
        if ((p[i] & 0xF0) == 0x40) return true;
    return false;
}

// Encodings that exist on processors but that the engine's tables leave undefined on purpose.
bool IsUndefinedAlias(const uint8_t* p, size_t opcode, size_t length) {
    if (opcode + 1 >= length) return false;
    const uint8_t op = p[opcode], next = p[opcode + 1];
    if ((op == 0xF6 || op == 0xF7) && ((next >> 3) & 7) == 1) return true;  // test alias
    if (op >= 0xD8 && op <= 0xDF && next >= 0xC0) return true;              // x87 register slots
    if (op != 0x0F || opcode + 2 >= length) return op == 0x0F && next == 0xFF;
    const uint8_t modrm = p[opcode + 2], reg = (modrm >> 3) & 7;
    if (next == 0x18 && (reg >= 4 || modrm >= 0xC0)) return true;              // hint nops
    if (next == 0x01 && modrm >= 0xC0 && (reg == 4 || reg == 6)) return true;  // smsw, lmsw
    return next == 0xFF;                                                       // ud0
}

// The target of a relative branch, or false when the instruction has none.
bool RelativeTarget(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
                    uint64_t address, uint64_t& target) {
    if (!(insn.attributes & ZYDIS_ATTRIB_IS_RELATIVE)) return false;
    for (uint8_t i = 0; i < insn.operand_count_visible; ++i) {
        if (operands[i].type == ZYDIS_OPERAND_TYPE_IMMEDIATE && operands[i].imm.is_relative)
            return ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&insn, &operands[i], address, &target));
    }
    return false;
}

std::string HexBytes(const uint8_t* p, size_t n) {
    std::string s;
    char part[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(part, sizeof part, i ? " %02X" : "%02X", p[i]);
        s += part;
    }
    return s;
}

class Checker {
  public:
    Checker() {
        ZydisDecoderInit(&decoder64_, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
        ZydisDecoderInit(&decoder32_, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
        ZydisFormatterInit(&formatter_, ZYDIS_FORMATTER_STYLE_INTEL);
    }

    void Check(const CodeSection& section) {
        const int m = section.Mode == 64 ? 0 : 1;
        const ZydisDecoder& decoder = section.Mode == 64 ? decoder64_ : decoder32_;
        const uint8_t* bytes = section.Bytes.data();
        const size_t size = section.Bytes.size();
        ZydisDecodedInstruction insn;
        ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
        size_t position = 0;
        while (position < size) {
            const size_t remaining = size - position;
            if (!ZYAN_SUCCESS(
                    ZydisDecoderDecodeFull(&decoder, bytes + position, remaining, &insn, operands))) {
                ++undecodable_[m];
                ++position;
                continue;
            }
            ++boundaries_[m];
            const uint64_t address = section.Address + position;
            InstructionRecord record{};
            record.CodePtr = bytes + position;
            record.VirtualAddress = address;
            record.BlockSize = static_cast<uint32_t>(remaining);
            record.Mode = section.Mode;
            const int32_t result = Disasm(&record);

            uint64_t zydisTarget = 0;
            const bool relative = RelativeTarget(insn, operands, address, zydisTarget);
            if (relative && section.Mode != 64) zydisTarget &= 0xFFFFFFFFu;  // 32-bit code wraps at 4 GB
            const bool sameLength = result == insn.length;
            const bool sameTarget = !relative || record.BranchTarget == zydisTarget;

            if (!IsCovered(insn)) {
                const bool vex32 = section.Mode != 64 && insn.encoding == ZYDIS_INSTRUCTION_ENCODING_VEX;
                std::string key =
                    vex32 ? "VEX bytes in 32-bit code read as les/lds (VEX is not covered)"
                          : std::string("not covered: ") + ZydisISAExtGetString(insn.meta.isa_ext);
                if (insn.encoding != ZYDIS_INSTRUCTION_ENCODING_LEGACY && !vex32)
                    key += insn.encoding == ZYDIS_INSTRUCTION_ENCODING_VEX     ? " (VEX)"
                           : insn.encoding == ZYDIS_INSTRUCTION_ENCODING_EVEX  ? " (EVEX)"
                           : insn.encoding == ZYDIS_INSTRUCTION_ENCODING_3DNOW ? " (3DNow!)"
                                                                               : " (other encoding)";
                Outside& o = outside_[key];
                ++o.Count[m];
                if (sameLength) ++o.SameLength[m];
                if (o.Examples.size() < gExampleLimit)
                    o.Examples.push_back(MakeExample(insn, operands, bytes + position, address, relative,
                                                     zydisTarget, result, record));
            } else {
                Class c = kAgree;
                const uint8_t* const at = bytes + position;
                const size_t opcode = OpcodeOffset(at, insn.length, section.Mode);
                if (!sameLength || !sameTarget) {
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
                               at[opcode + 1] >= 0x20 && at[opcode + 1] <= 0x23 && at[opcode + 2] < 0xC0) {
                        c = kSystemRegisterMemoryForm;
                    } else {
                        c = kFault;
                    }
                }
                Tally& t = classes_[c];
                ++t.Count[m];
                if (c != kAgree) {
                    const Example e = MakeExample(insn, operands, bytes + position, address, relative,
                                                  zydisTarget, result, record);
                    if (t.Examples.size() < gExampleLimit) t.Examples.push_back(e);
                    if (c == kFault) {
                        Tally& f = faults_[std::string(m ? "32-bit " : "64-bit ") +
                                           ZydisMnemonicGetString(insn.mnemonic) +
                                           (sameLength ? " (target)" : " (length)")];
                        ++f.Count[m];
                        if (f.Examples.size() < gExampleLimit) f.Examples.push_back(e);
                    }
                }
            }
            position += insn.length;
        }
    }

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
            std::sort(order.rbegin(), order.rend());
            std::printf("\nFaults by mode and Zydis mnemonic (%zu groups)\n", order.size());
            for (const auto& [count, key] : order) {
                std::printf("  %-40s %llu\n", key.c_str(), static_cast<unsigned long long>(count));
                PrintExamples(faults_.at(key).Examples);
            }
        }
    }

  private:
    Example MakeExample(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
                        const uint8_t* at, uint64_t address, bool relative, uint64_t target, int32_t result,
                        const InstructionRecord& record) const {
        char text[256] = {};
        ZydisFormatterFormatInstruction(&formatter_, &insn, operands, insn.operand_count_visible, text,
                                        sizeof text, address, nullptr);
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

    ZydisDecoder decoder64_;
    ZydisDecoder decoder32_;
    ZydisFormatter formatter_;
    uint64_t undecodable_[2] = {};
    uint64_t boundaries_[2] = {};
    Tally classes_[kClassCount];
    std::map<std::string, Outside> outside_;
    std::map<std::string, Tally> faults_;
};

}  // namespace

int main(int argc, char** argv) {
    bool allDlls = false;
    unsigned randomMegabytes = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--all-dlls") == 0) {
            allDlls = true;
        } else if (std::strcmp(argv[i], "--elf64") == 0) {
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
        std::mt19937_64 random(20240611);
        for (uint32_t mode : {64u, 0u}) {
            for (unsigned i = 0; i < randomMegabytes; ++i) {
                CodeSection section;
                section.Origin = "random";
                section.Mode = mode;
                section.Address = mode == 64 ? 0x140001000 + (i << 20) : 0x401000 + (i << 20);
                section.Bytes.resize(1 << 20);
                for (uint8_t& b : section.Bytes) b = static_cast<uint8_t>(random());
                corpus.Sections.push_back(std::move(section));
            }
        }
    } else {
        corpus = vudu::bench::LoadCorpus(files, allDlls);
    }
    Checker checker;
    for (const CodeSection& section : corpus.Sections) checker.Check(section);
    checker.Print();
    std::printf("\nfaults: %llu\n", static_cast<unsigned long long>(checker.Faults()));
    return checker.Faults() == 0 ? 0 : 1;
}
