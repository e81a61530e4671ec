// DisasmModern against Zydis over a corpus, or on one instruction (modern_check.h).
#include "tools/diff/modern_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "Disasm.h"
#include "tools/diff/modern_text_normaliser.h"
#include "tools/diff/zydis_oracle.h"

namespace vudu::diff {
namespace {

using bench::CodeSection;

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

const char* KindName(int32_t kind) {
    static constexpr const char* kNames[] = {"none",   "jump",      "conditional", "call",
                                             "return", "undefined", "lone repeat", "invalid in 64"};
    return kind >= 0 && kind < 8 ? kNames[kind] : "?";
}

// The branch kind Zydis's category calls for. leave is a return for the engine (it ends a frame),
// whatever Zydis's category. xabort and xend are no branch for the engine: neither names a target,
// and outside a transaction both go on (or fault) at the next instruction, so a walker follows on.
int32_t ExpectedKind(const ZydisDecodedInstruction& insn) {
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

std::string Percent(uint64_t part, uint64_t whole) {
    char text[64];
    // Rounded down, so that 100.00% means all of them.
    const uint64_t hundredths = whole ? part * 10000 / whole : 0;
    std::snprintf(text, sizeof text, "%llu (%llu.%02llu%%)", static_cast<unsigned long long>(part),
                  static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100));
    return text;
}

class ModernChecker {
  public:
    explicit ModernChecker(size_t exampleLimit) : exampleLimit_(exampleLimit) {}

    enum Section { kLength, kText, kTarget, kKind, kSectionCount };

    void Check(const CodeSection& section) {
        const int m = section.Mode == 64 ? 0 : 1;
        char zydisText[256];
        zydis_.Sweep(
            section, undecodable_[m], boundaries_[m],
            [&](const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
                InstructionRecord& record) {
                const uint8_t* const at = record.CodePtr;
                const uint64_t address = record.VirtualAddress;
                const int32_t result = DisasmModern(&record);
                if (result == VUDU_RESULT_NOT_DECODED) ++notDecoded_[m];

                uint64_t zydisTarget = 0;
                const bool relative = RelativeTarget(insn, operands, address, section.Mode, zydisTarget);
                const std::string ext =
                    std::string(ZydisISAExtGetString(insn.meta.isa_ext)) + " " + EncodingName(insn.encoding);
                const char* mnemonic = ZydisMnemonicGetString(insn.mnemonic);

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
                if (std::strcmp(zydisText, record.Text) == 0) {
                    ++textAgree_[m];
                } else {
                    const std::string z = NormaliseModernText(zydisText);
                    const std::string o = NormaliseModernText(record.Text);
                    if (z == o) {
                        ++textAgree_[m];
                    } else {
                        Add(kText, std::string(mnemonic) + "  [" + ext + "]  " + DescribeDifference(z, o), m,
                            at, insn.length, result, zydisText, record, relative, zydisTarget);
                    }
                }
                if (relative && record.BranchTarget != zydisTarget) {
                    ++targetFaults_[m];
                    Add(kTarget, std::string(mnemonic) + "  [" + ext + "]", m, at, insn.length, result,
                        zydisText, record, relative, zydisTarget);
                }
                const int32_t expected = ExpectedKind(insn);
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
        std::sort(order.rbegin(), order.rend());
        std::printf("\nOurs \"???\" by Zydis's ISA extension and encoding (%zu)\n", order.size());
        for (const auto& [count, key] : order) {
            const Tally& c = undecodedByExt_.at(key);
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
            std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first > b.first : a.second < b.second;
            });
            const size_t shown = top && top < order.size() ? top : order.size();
            std::printf("\n%s: %zu classes", kTitles[s], order.size());
            if (shown < order.size()) std::printf(", the %zu largest", shown);
            std::printf(" (64-bit, 32-bit; bytes | Zydis | ours)\n");
            for (size_t i = 0; i < shown; ++i) {
                const Tally& c = classes_[s].at(order[i].second);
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
        Tally& c = classes_[s][key];
        ++c.Count[m];
        if (c.Examples.size() >= exampleLimit_) return;
        Example e;
        e.Bytes = HexBytes(at, length);
        for (const Example& seen : c.Examples)
            if (seen.Bytes == e.Bytes) return;  // the same bytes again show nothing new
        e.Expected = ZydisReading(static_cast<uint32_t>(length), zydisText, relative, target);
        char line[400];
        if (result <= 0) {
            std::snprintf(line, sizeof line, "%s", result == 0 ? "out of block" : "???");
        } else if (s == kTarget || s == kKind) {
            std::snprintf(line, sizeof line, "len %d \"%.*s\" kind %s target %llXh", result,
                          VUDU_TEXT_CAPACITY, record.Text, KindName(record.BranchKind),
                          static_cast<unsigned long long>(record.BranchTarget));
        } else {
            std::snprintf(line, sizeof line, "len %d \"%.*s\"", result, VUDU_TEXT_CAPACITY, record.Text);
        }
        e.Actual = line;
        c.Examples.push_back(std::move(e));
    }

    const size_t exampleLimit_;
    const ZydisOracle zydis_{true};
    uint64_t undecodable_[2] = {};
    uint64_t boundaries_[2] = {};
    uint64_t lengthAgree_[2] = {};
    uint64_t textAgree_[2] = {};
    uint64_t notDecoded_[2] = {};
    uint64_t targetFaults_[2] = {};
    uint64_t kindFaults_[2] = {};
    std::map<std::string, Tally> undecodedByExt_;  // examples unused
    std::map<std::string, Tally> classes_[kSectionCount];
};

}  // namespace

void RunModernCheck(const bench::Corpus& corpus, size_t exampleLimit, size_t top) {
    ModernChecker checker(exampleLimit);
    for (const CodeSection& section : corpus.Sections) checker.Check(section);
    checker.Print(top);
}

void DecodeOne(const std::vector<uint8_t>& bytes, uint32_t mode, uint64_t address) {
    std::printf("bytes      %s  (%u-bit, address %llXh)\n", HexBytes(bytes.data(), bytes.size()).c_str(),
                mode == 64 ? 64u : 32u, static_cast<unsigned long long>(address));
    const ZydisOracle zydis(true);
    ZydisDecodedInstruction insn;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    char zydisText[256] = {};
    const bool decoded = zydis.Decode(mode, bytes.data(), bytes.size(), insn, operands);
    if (decoded) {
        zydis.Format(insn, operands, address, zydisText, sizeof zydisText);
        uint64_t target = 0;
        const bool relative = RelativeTarget(insn, operands, address, mode, target);
        std::printf("Zydis      len %u  \"%s\"  [%s %s, category %s, wants kind %s]", insn.length, zydisText,
                    ZydisISAExtGetString(insn.meta.isa_ext), EncodingName(insn.encoding),
                    ZydisCategoryGetString(insn.meta.category), KindName(ExpectedKind(insn)));
        if (relative) std::printf("  target %llXh", static_cast<unsigned long long>(target));
        std::printf("\n");
    } else {
        std::printf("Zydis      not an instruction\n");
    }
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
        if (decoded) std::printf("normalised Zydis  \"%s\"\n", NormaliseModernText(zydisText).c_str());
        std::printf("normalised modern \"%s\"\n", NormaliseModernText(record.Text).c_str());
        if (decoded && result == static_cast<int32_t>(insn.length)) {
            const std::string z = NormaliseModernText(zydisText);
            const std::string o = NormaliseModernText(record.Text);
            std::printf("verdict    length agrees, text %s\n",
                        z == o ? "agrees" : ("differs: " + DescribeDifference(z, o)).c_str());
        } else if (decoded) {
            std::printf("verdict    length differs\n");
        }
    }
}

}  // namespace vudu::diff
