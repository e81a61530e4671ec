// DisasmModern against Zydis, objdump and LLVM over a corpus, over generated encodings, or on one
// instruction (modern_check.h).
#include "tools/diff/modern_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Disasm.h"
#include "tools/diff/generated_encodings.h"
#include "tools/diff/modern_text_normaliser.h"
#include "tools/diff/peer_oracles.h"
#include "tools/diff/peer_text_normaliser.h"
#include "tools/diff/zydis_oracle.h"

namespace vudu::diff {
namespace {

using bench::CodeSection;

// Gives the short encoding label used in the "[ISA extension, encoding]" group keys, in the
// undecoded-by-extension table and in DecodeOne; any encoding not listed prints as "?".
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
    // Tested before the category switch, so that whatever category Zydis gives xabort and xend,
    // the kind expected of ours is none.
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
            // Any category other than the four branch ones expects none, except leave, which
            // expects a return.
            return insn.mnemonic == ZYDIS_MNEMONIC_LEAVE ? VUDU_BRANCH_RETURN : VUDU_BRANCH_NONE;
    }
}

// Works in whole hundredths of a percent so that no floating point rounds up: part 2 of whole 3
// gives 20000 / 3 = 6666, printed "2 (66.66%)". A whole of 0 prints "0.00%" rather than dividing.
std::string Percent(uint64_t part, uint64_t whole) {
    char text[64];
    // Rounded down, so that 100.00% means all of them.
    const uint64_t hundredths = whole ? part * 10000 / whole : 0;
    std::snprintf(text, sizeof text, "%llu (%llu.%02llu%%)", static_cast<unsigned long long>(part),
                  static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100));
    return text;
}

// Zydis stands at index 0 so that loops over the peers can start at kObjdump; kOracleCount sizes
// every per-oracle array of the checker.
enum Oracle { kZydis, kObjdump, kLlvm, kOracleCount };
constexpr const char* kOracleNames[kOracleCount] = {"Zydis", "objdump", "LLVM"};

// What one decoder read at a boundary.
struct Reading {
    size_t Length = 0;        // 0 when it refuses the bytes (ours: also when they run out)
    bool OutOfBlock = false;  // ours only
    std::string Text;         // as the decoder wrote it
    std::string Normal;       // in the common spelling
};

// The same length and text; an oracle's text may stand first, with a wildcard broadcast count.
bool SameReading(const Reading& a, const Reading& b) {
    // TextsAgree lets its first text carry a wildcard broadcast count, so both orders are tried
    // and either reading may be the oracle's. The lengths must still match exactly.
    return a.Length == b.Length && (TextsAgree(a.Normal, b.Normal) || TextsAgree(b.Normal, a.Normal));
}

// A peer's text in the common spelling: first in ours (peer_text_normaliser.h), then the rules
// that apply to Zydis's too.
std::string PeerNormal(int oracle, const std::string& text, const PeerInstruction& insn) {
    // Any oracle other than objdump is given LLVM's spelling rules, so callers pass only kObjdump
    // or kLlvm.
    return NormaliseModernText(oracle == kObjdump ? ObjdumpInOurSpelling(text, insn)
                                                  : LlvmInOurSpelling(text, insn));
}

// A text on one line: LLVM writes tabs, and a newline after a prefix it prints alone.
std::string OneLine(const std::string& text) {
    // Every tab and newline becomes a space, runs of spaces shrink to one, and leading and
    // trailing spaces go: "vaddps\txmm0,\n" becomes "vaddps xmm0,".
    std::string out;
    for (char c : text) {
        if (c == '\t' || c == '\n') c = ' ';
        // A space is kept only after a non-space, which also drops any space at the start.
        if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string Show(const Reading& r, bool ours) {
    if (r.Length) return "len " + std::to_string(r.Length) + " \"" + OneLine(r.Text) + "\"";
    if (ours) return r.OutOfBlock ? "out of block" : "???";
    return r.Text.empty() ? "refuses" : "refuses (\"" + OneLine(r.Text) + "\")";
}

// The mnemonic of a normalised text, with the prefix words before it.
std::string MnemonicOf(const Reading& r) { return SplitText(r.Normal).Mnemonic; }

// The last word of a mnemonic: the mnemonic proper, after its prefix words.
std::string_view LastWord(std::string_view mnemonic) { return mnemonic.substr(mnemonic.rfind(' ') + 1); }

// Whether a peer's reading is a prefix alone, read as an instruction of its own ("rex.wx", "ds").
bool IsLonePrefix(const Reading& r) {
    // A refusal is never a lone prefix. Otherwise the reading must have no operands, and the last
    // word of its mnemonic must be a prefix word.
    if (!r.Length) return false;
    const TextParts parts = SplitText(r.Normal);
    return parts.Operands.empty() && IsPeerPrefixWord(LastWord(parts.Mnemonic));
}

// Whether, in 64-bit code, a REX prefix stands before another prefix: the manuals have the
// processor ignore it there, and the peers read it as an instruction of its own or refuse.
bool RexBeforeAnotherPrefix(const uint8_t* at, size_t size, uint32_t mode) {
    // Only 64-bit code has REX. The scan stops at the 15-byte instruction limit or the block's
    // end, and at the first byte that is neither a legacy prefix nor REX. Bytes 48 66 90 give true
    // at the 66; 66 48 90 give false at the 90, since nothing prefix-like follows the REX.
    if (mode != 64) return false;
    bool rex = false;
    for (size_t i = 0; i < size && i < 15; ++i) {
        const uint8_t b = at[i];
        const bool legacy = b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 ||
                            b == 0x66 || b == 0x67 || b == 0xF0 || b == 0xF2 || b == 0xF3;
        const bool isRex = (b & 0xF0) == 0x40;
        if (!legacy && !isRex) return false;
        // Tested before rex is updated, so that the REX byte itself does not count as the prefix
        // after a REX. A second REX after a REX does count.
        if (rex) return true;
        rex = isRex;
    }
    return false;
}

// The words of a mnemonic's prefix words that the other lacks, sorted and once each.
std::string PrefixWordsBeyond(const std::string& a, const std::string& b) {
    // Both mnemonics are split at single spaces. Only a's last word is dropped before the
    // comparison, so a prefix word of a is kept only when it stands nowhere in b. "rep lock add"
    // against "lock add" gives "rep"; no such word gives "none".
    std::vector<std::string> words, others;
    for (size_t at = 0; at < a.size();) {
        const size_t space = std::min(a.find(' ', at), a.size());
        words.push_back(a.substr(at, space - at));
        at = space + 1;
    }
    for (size_t at = 0; at < b.size();) {
        const size_t space = std::min(b.find(' ', at), b.size());
        others.push_back(b.substr(at, space - at));
        at = space + 1;
    }
    words.pop_back();  // the mnemonic proper
    std::sort(words.begin(), words.end());
    // Sorted first, because unique removes only adjacent repeats.
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::string out;
    for (const std::string& w : words)
        if (std::find(others.begin(), others.end(), w) == others.end()) out += (out.empty() ? "" : " ") + w;
    return out.empty() ? "none" : out;
}

// The group of a text disagreement with a peer. Where only prefix words differ, the group names
// them rather than the mnemonic: objdump writes an ignored repeat prefix before any instruction.
std::string PeerTextKey(const char* name, const Reading& r, const Reading& ours) {
    // The prefix-word key is chosen only when the mnemonics differ while their last words and the
    // operands agree, so that the prefix words are all that differs. Otherwise the key is the
    // peer's mnemonic and a description of the difference.
    const TextParts theirs = SplitText(r.Normal), our = SplitText(ours.Normal);
    if (theirs.Mnemonic != our.Mnemonic && LastWord(theirs.Mnemonic) == LastWord(our.Mnemonic) &&
        theirs.Operands == our.Operands)
        return std::string("prefix words: ") + name + " writes \"" +
               PrefixWordsBeyond(theirs.Mnemonic, our.Mnemonic) + "\", ours \"" +
               PrefixWordsBeyond(our.Mnemonic, theirs.Mnemonic) + "\"";
    return theirs.Mnemonic + "  " + DescribeDifference(r.Normal, ours.Normal);
}

// A group of disagreements: how many by mode (0 for 64-bit, 1 for 32-bit) and the first few.
struct Group {
    // Indexed by ModeIndex. Tags records the mnemonics already shown, so that groups passed a tag
    // show examples of different instructions.
    uint64_t Count[2] = {};
    std::vector<std::pair<std::string, std::string>> Examples;  // bytes, the readings
    std::set<std::string> Tags;
};

// Collects per-mode counts and grouped disagreements as boundaries arrive from CheckSection or
// CheckGenerated, both of which go through CheckAt; Print reports them once all input is checked.
class ModernChecker {
  public:
    // With --zydis-only no peer is made. A peer factory may also return null, and present_ records
    // which oracles take part; Zydis always does.
    explicit ModernChecker(const ModernCheckOptions& options) : options_(options) {
        if (options.Peers) {
            peers_[kObjdump] = MakeObjdumpOracle();
            peers_[kLlvm] = MakeLlvmOracle();
        }
        for (int o = 0; o < kOracleCount; ++o) present_[o] = o == kZydis || peers_[o] != nullptr;
    }

    // The second index of groups_: only Zydis's groups use kTarget and kKind, while every present
    // oracle uses kLength and kText.
    enum Section { kLength, kText, kTarget, kKind, kSectionCount };

    // Zydis's sweep of the section; each boundary it finds is checked.
    void CheckSection(const CodeSection& section) {
        // The sweep adds to the section mode's undecodable_ and boundaries_ counts, and calls back
        // at each boundary. The record it hands over gives the bytes from the boundary and the
        // block size CheckAt passes on to every decoder.
        zydis_.Sweep(section, undecodable_[ModeIndex(section.Mode)], boundaries_[ModeIndex(section.Mode)],
                     [&](const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
                         InstructionRecord& record) {
                         CheckAt(section.Mode, record.CodePtr, record.BlockSize, record.VirtualAddress, &insn,
                                 operands);
                     });
    }

    // One generated encoding at the start of its block; those that every decoder refuses are only
    // counted.
    void CheckGenerated(const GeneratedEncoding& encoding, uint32_t mode) {
        // Every encoding counts in generated_, but boundaries_ counts only those that some decoder
        // reads, so the shares printed are of readable encodings. The fixed address matches
        // GeneratedLength's, so that repaired encodings are read at the same place.
        const int m = ModeIndex(mode);
        ++generated_[m];
        const uint64_t address = mode == 64 ? 0x140001000 : 0x401000;
        ZydisDecodedInstruction insn;
        ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
        // All 16 bytes are offered as the block. When Zydis fails, a null instruction goes to
        // CheckAt, which then takes Zydis as refusing.
        const bool decoded = zydis_.Decode(mode, encoding.Bytes, GeneratedEncoding::kSize, insn, operands);
        if (CheckAt(mode, encoding.Bytes, GeneratedEncoding::kSize, address, decoded ? &insn : nullptr,
                    operands, &encoding))
            ++boundaries_[m];
    }

    // Three columns: 64-bit, 32-bit and their sum. Shares divide by boundaries_ of the same
    // column, so in generated mode they are shares of encodings that some decoder reads.
    void Print(bool generated) const {
        const auto row = [](const std::string& label, const std::string& a, const std::string& b,
                            const std::string& c) {
            std::printf("%-56s %24s %24s %24s\n", label.c_str(), a.c_str(), b.c_str(), c.c_str());
        };
        const auto counts = [&](const std::string& label, const uint64_t* v) {
            row(label, std::to_string(v[0]), std::to_string(v[1]), std::to_string(v[0] + v[1]));
        };
        const auto share = [&](const std::string& label, const uint64_t* v) {
            row(label, Percent(v[0], boundaries_[0]), Percent(v[1], boundaries_[1]),
                Percent(v[0] + v[1], boundaries_[0] + boundaries_[1]));
        };
        row("", "64-bit", "32-bit", "total");
        if (generated) {
            counts("generated encodings", generated_);
            counts("boundaries: encodings that some decoder reads", boundaries_);
            share("  ours decodes", oursDecodes_);
        } else {
            counts("bytes Zydis cannot decode (stepped over one by one)", undecodable_);
            counts("instruction boundaries found by Zydis", boundaries_);
        }
        share("  ours \"???\" where Zydis decodes", notDecoded_);
        counts("  relative-branch target faults (length agrees)", targetFaults_);
        counts("  branch-kind faults (length agrees)", kindFaults_);
        for (int o = 0; o < kOracleCount; ++o) {
            if (!present_[o]) continue;
            const std::string name = kOracleNames[o];
            share(name + ": decodes", decodes_[o]);
            share("  length agrees (or both refuse)", lengthAgree_[o]);
            share("  text agrees too (after normalisation)", textAgree_[o]);
            share("  both refuse", bothRefuse_[o]);
        }

        // Sorting the pairs ascending and reading them backwards lists the largest total first,
        // with ties in descending key order.
        std::vector<std::pair<uint64_t, std::string>> order;
        for (const auto& [key, c] : undecodedByExt_) order.emplace_back(c.Count[0] + c.Count[1], key);
        std::sort(order.rbegin(), order.rend());
        std::printf("\nOurs \"???\" by Zydis's ISA extension and encoding (%zu)\n", order.size());
        for (const auto& [count, key] : order) {
            const Group& c = undecodedByExt_.at(key);
            row("  " + key, std::to_string(c.Count[0]), std::to_string(c.Count[1]), std::to_string(count));
        }

        // Length and text groups are printed for each present oracle; target and kind faults are
        // compared with Zydis only.
        for (int o = 0; o < kOracleCount; ++o) {
            if (!present_[o]) continue;
            const std::string name = kOracleNames[o];
            PrintGroups(groups_[o][kLength], "Length disagreements with " + name + " by its mnemonic" +
                                                 (o == kZydis ? " [ISA extension, encoding]" : "") +
                                                 ", what ours did, and the other oracles");
            PrintGroups(groups_[o][kText], "Text disagreements with " + name +
                                               " (lengths agree) by its mnemonic" +
                                               (o == kZydis ? " [ISA extension, encoding]" : "") +
                                               ", what differs, and the other oracles");
        }
        PrintGroups(groups_[kZydis][kTarget], "Relative-branch target faults by Zydis mnemonic");
        PrintGroups(groups_[kZydis][kKind], "Branch-kind faults by Zydis mnemonic and category");
    }

  private:
    // Every mode other than 64, including the 0 used for 32-bit code, maps to the 32-bit column.
    static int ModeIndex(uint32_t mode) { return mode == 64 ? 0 : 1; }

    // Ordered by total count, largest first, with ties in ascending key order so the output is
    // stable. A Top of 0 shows every class: with Top 5 and 12 classes the title reads "12 classes,
    // the 5 largest".
    void PrintGroups(const std::map<std::string, Group>& groups, const std::string& title) const {
        std::vector<std::pair<uint64_t, std::string>> order;
        for (const auto& [key, c] : groups) order.emplace_back(c.Count[0] + c.Count[1], key);
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        const size_t shown = options_.Top && options_.Top < order.size() ? options_.Top : order.size();
        std::printf("\n%s: %zu classes", title.c_str(), order.size());
        if (shown < order.size()) std::printf(", the %zu largest", shown);
        std::printf(" (64-bit, 32-bit; bytes | ours | oracles)\n");
        for (size_t i = 0; i < shown; ++i) {
            const Group& c = groups.at(order[i].second);
            std::printf("  %-100s %10llu %10llu\n", order[i].second.c_str(),
                        static_cast<unsigned long long>(c.Count[0]),
                        static_cast<unsigned long long>(c.Count[1]));
            for (const auto& [bytes, readings] : c.Examples)
                std::printf("      %-36s | %s\n", bytes.c_str(), readings.c_str());
        }
    }

    // How the oracles other than o read the boundary, beside ours and o's: "as ours", "as o",
    // "refuses" or "other", by length alone for a length disagreement.
    std::string Others(int o, const Reading* readings, const Reading& ours, bool byLength) const {
        // "as ours" is tested first, so an oracle agreeing with both ours and o is reported as
        // ours. The result is empty when no other oracle is present: for example "  (Zydis as
        // ours, LLVM refuses)" for o = objdump.
        std::string out;
        for (int p = 0; p < kOracleCount; ++p) {
            if (p == o || !present_[p]) continue;
            const Reading& r = readings[p];
            const bool asOurs = byLength ? r.Length == ours.Length : SameReading(r, ours);
            const bool asO = byLength ? r.Length == readings[o].Length : SameReading(r, readings[o]);
            out += out.empty() ? "  (" : ", ";
            out += std::string(kOracleNames[p]) + " " +
                   (asOurs      ? "as ours"
                    : asO       ? std::string("as ") + kOracleNames[o]
                    : !r.Length ? "refuses"
                                : "other");
        }
        return out.empty() ? out : out + ")";
    }

    // The length one decoder reads in a generated encoding (ours when oracle is -1), 0 when it
    // refuses the bytes.
    size_t GeneratedLength(int oracle, uint32_t mode, const GeneratedEncoding& encoding) const {
        // Ours counts any result of 0 or below as a refusal. Zydis gives its decoded length, and a
        // peer's Decode returns its length with the text discarded; oracle is only ever ours or an
        // oracle that is present.
        const uint64_t address = mode == 64 ? 0x140001000 : 0x401000;
        if (oracle < 0) {
            InstructionRecord record{};
            record.CodePtr = encoding.Bytes;
            record.VirtualAddress = address;
            record.BlockSize = GeneratedEncoding::kSize;
            record.Mode = mode;
            const int32_t result = DisasmModern(&record);
            return result > 0 ? static_cast<size_t>(result) : 0;
        }
        if (oracle == kZydis) {
            ZydisDecodedInstruction insn;
            ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
            return zydis_.Decode(mode, encoding.Bytes, GeneratedEncoding::kSize, insn, operands) ? insn.length
                                                                                                 : 0;
        }
        std::string text;
        return peers_[oracle]->Decode(mode, encoding.Bytes, GeneratedEncoding::kSize, address, text);
    }

    // The group of a length disagreement over a generated encoding. Where one side refuses the
    // bytes, it is the first field (generated_encodings.h) with which that side reads them as the
    // other does; where both read them, the reader's mnemonic.
    std::string GeneratedLengthKey(int o, const Reading& r, const Reading& ours, const std::string& theirs,
                                   uint32_t mode, const GeneratedEncoding& encoding) const {
        // When both read, the key is the reader's mnemonic and which side is shorter. Otherwise
        // each repair is tried on the refuser, and it matches only when its length plus the bytes
        // removed equals the reader's. Ours refusing 66 C5 … that Zydis reads as 5 bytes, but
        // reading it as 4 without the 66, gives 4 + 1 = 5: "no legacy prefix before it".
        const std::string family = std::string("[") + encoding.Family + "] ";
        const std::string name = kOracleNames[o];
        if (r.Length && ours.Length)
            return family + theirs + (ours.Length < r.Length ? "  ours shorter" : "  ours longer");
        const bool oursRefuses = !ours.Length;
        const std::string who =
            oursRefuses ? "ours refuses, " + name + " reads" : "ours reads, " + name + " refuses";
        const size_t length = oursRefuses ? r.Length : ours.Length;
        const int refuser = oursRefuses ? -1 : o;
        const std::string reads = "; " + (oursRefuses ? std::string("ours") : name) + " reads it with ";
        const std::vector<Repair> repairs = Repairs(encoding);
        for (const Repair& repair : repairs) {
            const size_t repaired = GeneratedLength(refuser, mode, repair.Encoding);
            if (repaired && repaired + repair.Removed == length) return family + who + reads + repair.Field;
        }
        // Two fields at once, in the same order.
        for (size_t i = 0; i < repairs.size(); ++i) {
            for (const Repair& second : Repairs(repairs[i].Encoding)) {
                // Each pair is tried in one order only: the second field's name must sort after
                // the first's. The exception is a first repair that removed the prefix, which is
                // tried with every second field, since prefix removal never comes back as a second
                // repair.
                if (std::strcmp(second.Field, repairs[i].Field) <= 0 && !repairs[i].Removed) continue;
                const size_t repaired = GeneratedLength(refuser, mode, second.Encoding);
                if (repaired && repaired + repairs[i].Removed + second.Removed == length)
                    return family + who + reads + repairs[i].Field + " and " + second.Field;
            }
        }
        // The reader's mnemonic: Zydis's or the peer's when ours refuses, and ours when the peer
        // refuses.
        return family + who + "; no two fields: " + (oursRefuses ? theirs : MnemonicOf(ours));
    }

    // Checks the boundary at address; false when every decoder refuses it. A generated encoding
    // groups its length disagreements by field.
    bool CheckAt(uint32_t mode, const uint8_t* at, size_t size, uint64_t address,
                 const ZydisDecodedInstruction* insn, const ZydisDecodedOperand* operands,
                 const GeneratedEncoding* generated = nullptr) {
        const int m = ModeIndex(mode);
        InstructionRecord record{};
        record.CodePtr = at;
        record.VirtualAddress = address;
        record.BlockSize = static_cast<uint32_t>(size);
        record.Mode = mode;
        const int32_t result = DisasmModern(&record);
        Reading ours;
        ours.OutOfBlock = result == VUDU_RESULT_OUT_OF_BLOCK;
        if (result > 0) {
            ours.Length = static_cast<size_t>(result);
            // Bounded by VUDU_TEXT_CAPACITY so that reading stops at the buffer's end.
            ours.Text.assign(record.Text, strnlen(record.Text, VUDU_TEXT_CAPACITY));
            ours.Normal = NormaliseModernText(ours.Text);
        }

        Reading readings[kOracleCount];
        char zydisText[256] = {};
        uint64_t zydisTarget = 0;
        bool relative = false;
        // Without a Zydis decode, its reading keeps length 0 and counts as a refusal.
        if (insn) {
            zydis_.Format(*insn, operands, address, zydisText, sizeof zydisText);
            readings[kZydis].Length = insn->length;
            readings[kZydis].Text = zydisText;
            readings[kZydis].Normal = NormaliseModernText(zydisText);
            relative = RelativeTarget(*insn, operands, address, mode, zydisTarget);
        }
        // Each peer reads the same bytes and block size. Its text is normalised with the length it
        // read itself.
        for (int o = kObjdump; o < kOracleCount; ++o) {
            if (!present_[o]) continue;
            Reading& r = readings[o];
            r.Length = peers_[o]->Decode(mode, at, size, address, r.Text);
            if (r.Length) r.Normal = PeerNormal(o, r.Text, {at, r.Length, address, mode});
        }
        // Returns before any counter is touched when every decoder refuses. In a corpus sweep
        // Zydis has always decoded, so this happens only for generated encodings.
        if (!ours.Length) {
            bool any = false;
            for (const Reading& r : readings) any = any || r.Length;
            if (!any) return false;
        } else {
            ++oursDecodes_[m];
        }

        std::string ext;
        std::string zydisMnemonic;
        if (insn) {
            ext = std::string(ZydisISAExtGetString(insn->meta.isa_ext)) + " " + EncodingName(insn->encoding);
            zydisMnemonic = ZydisMnemonicGetString(insn->mnemonic);
            // Only ours' "not decoded" result counts here; running out of block does not.
            if (result == VUDU_RESULT_NOT_DECODED) {
                ++notDecoded_[m];
                ++undecodedByExt_[ext].Count[m];
            }
        }

        // Built once, and shared by every group this boundary joins.
        const std::string example = ExampleOf(ours, readings);
        for (int o = 0; o < kOracleCount; ++o) {
            if (!present_[o]) continue;
            const Reading& r = readings[o];
            if (r.Length) ++decodes_[o][m];
            // Zydis's groups carry its mnemonic and extension; the peers' their normalised mnemonic.
            const std::string theirs = !r.Length     ? MnemonicOf(ours)
                                       : o == kZydis ? zydisMnemonic + "  [" + ext + "]"
                                                     : MnemonicOf(r);
            // Includes one side refusing. The " refuses" text starts with a space because it
            // follows the oracle's name in the key: "objdump refuses".
            if (r.Length != ours.Length) {
                const char* what = !r.Length                ? " refuses"
                                   : ours.OutOfBlock        ? "ours out of block"
                                   : !ours.Length           ? "ours ???"
                                   : ours.Length < r.Length ? "ours shorter"
                                                            : "ours longer";
                // A REX before another prefix groups apart, whatever the instruction: the peers stop at it,
                // each in its way. Groups of many mnemonics show examples of different ones.
                const bool misplacedRex = o != kZydis && RexBeforeAnotherPrefix(at, size, mode);
                // In a generated encoding the key names a field; a misplaced REX gets a key of its
                // own for every peer. Both kinds of group pass the mnemonic as a tag, so their
                // examples show different instructions.
                const std::string key = generated ? GeneratedLengthKey(o, r, ours, theirs, mode, *generated)
                                        : misplacedRex
                                            ? std::string("a REX prefix before another prefix: ") +
                                                  (!r.Length         ? std::string(kOracleNames[o]) + what
                                                   : IsLonePrefix(r) ? std::string("a prefix alone, ") + what
                                                                     : std::string(what))
                                        : !r.Length       ? theirs + "  " + kOracleNames[o] + what
                                        : IsLonePrefix(r) ? std::string("a prefix alone, ") + what
                                                          : theirs + "  " + what;
                Add(groups_[o][kLength], key + Others(o, readings, ours, true), m, at,
                    std::max(ours.Length, r.Length), example,
                    generated || misplacedRex ? (r.Length ? theirs : MnemonicOf(ours)) : std::string());
                // Texts are compared only where lengths agree.
                continue;
            }
            ++lengthAgree_[o][m];
            // Both refusing counts as agreement in text too, so the text-agrees share includes the
            // both-refuse share.
            if (!r.Length) {
                ++bothRefuse_[o][m];
                ++textAgree_[o][m];
            } else if (TextsAgree(r.Normal, ours.Normal)) {
                ++textAgree_[o][m];
            } else {
                // Zydis's key keeps its mnemonic and extension. A peer's key goes through
                // PeerTextKey, so that prefix-word differences gather in a few groups.
                const std::string key = o == kZydis
                                            ? theirs + "  " + DescribeDifference(r.Normal, ours.Normal)
                                            : PeerTextKey(kOracleNames[o], r, ours);
                Add(groups_[o][kText], key + Others(o, readings, ours, false), m, at, r.Length, example);
            }
        }

        // Target and kind are judged only where ours' length equals Zydis's; a target is compared
        // only when Zydis finds a relative one.
        if (insn && result == static_cast<int32_t>(insn->length)) {
            const std::string branch = " kind " + std::string(KindName(record.BranchKind)) + " target " +
                                       HexAddress(record.BranchTarget) + " | Zydis " +
                                       ZydisReading(insn->length, zydisText, relative, zydisTarget);
            if (relative && record.BranchTarget != zydisTarget) {
                ++targetFaults_[m];
                Add(groups_[kZydis][kTarget], zydisMnemonic + "  [" + ext + "]", m, at, insn->length,
                    Show(ours, true) + branch);
            }
            const int32_t expected = ExpectedKind(*insn);
            if (record.BranchKind != expected) {
                ++kindFaults_[m];
                Add(groups_[kZydis][kKind],
                    zydisMnemonic + "  category " + ZydisCategoryGetString(insn->meta.category) + " wants " +
                        KindName(expected) + ", ours " + KindName(record.BranchKind),
                    m, at, insn->length, Show(ours, true) + branch);
            }
        }
        return true;
    }

    // Uppercase hex with a trailing "h": 0x401000 gives "401000h".
    static std::string HexAddress(uint64_t value) {
        char text[24];
        std::snprintf(text, sizeof text, "%llXh", static_cast<unsigned long long>(value));
        return text;
    }

    // Lists ours first, then each present oracle, as in "ours len 3 "…" | Zydis len 3 "…"".
    std::string ExampleOf(const Reading& ours, const Reading* readings) const {
        std::string out = "ours " + Show(ours, true);
        for (int o = 0; o < kOracleCount; ++o)
            if (present_[o]) out += std::string(" | ") + kOracleNames[o] + " " + Show(readings[o], false);
        return out;
    }

    // Adds an instruction to a group; its example shows when the group has room and when neither
    // its bytes nor its tag (a mnemonic, for groups of many) are among the examples already.
    void Add(std::map<std::string, Group>& groups, const std::string& key, int m, const uint8_t* at,
             size_t length, const std::string& readings, const std::string& tag = std::string()) {
        // operator[] creates the group on first use. The count grows on every call, while an
        // example is kept only below ExampleLimit. A length of 0 still shows one byte.
        Group& c = groups[key];
        ++c.Count[m];
        if (c.Examples.size() >= options_.ExampleLimit) return;
        // Tested before the tag, so a tag is recorded only when its example is kept.
        std::string bytes = HexBytes(at, length ? length : 1);
        for (const auto& seen : c.Examples)
            if (seen.first == bytes) return;  // the same bytes again show nothing new
        if (!tag.empty()) {
            if (c.Tags.count(tag)) return;
            c.Tags.insert(tag);
        }
        c.Examples.emplace_back(std::move(bytes), readings);
    }

    // A copy of the options, read by PrintGroups for Top and by Add for ExampleLimit.
    const ModernCheckOptions options_;
    const ZydisOracle zydis_{true};
    std::unique_ptr<PeerOracle> peers_[kOracleCount];
    // Set once in the constructor; every loop over the oracles skips the ones not present.
    bool present_[kOracleCount] = {};
    // This and each counter below are indexed by ModeIndex; the per-oracle ones by the oracle
    // first.
    uint64_t generated_[2] = {};
    uint64_t undecodable_[2] = {};
    uint64_t boundaries_[2] = {};
    uint64_t oursDecodes_[2] = {};
    uint64_t notDecoded_[2] = {};
    uint64_t targetFaults_[2] = {};
    uint64_t kindFaults_[2] = {};
    uint64_t decodes_[kOracleCount][2] = {};
    uint64_t lengthAgree_[kOracleCount][2] = {};
    uint64_t textAgree_[kOracleCount][2] = {};
    uint64_t bothRefuse_[kOracleCount][2] = {};
    std::map<std::string, Group> undecodedByExt_;  // examples unused
    // Indexed by oracle, then by Section.
    std::map<std::string, Group> groups_[kOracleCount][kSectionCount];
};

}  // namespace

// Sections are checked in the corpus's order into one checker, and the report is printed once at
// the end.
void RunModernCheck(const bench::Corpus& corpus, const ModernCheckOptions& options) {
    ModernChecker checker(options);
    for (const CodeSection& section : corpus.Sections) checker.CheckSection(section);
    checker.Print(false);
}

// 64-bit first, then 32-bit (mode 0). Each mode's encodings come from the generator's fixed seed
// for that mode, so runs repeat, and one checker gathers both modes into the two columns.
void RunGeneratedCheck(unsigned samples, const ModernCheckOptions& options) {
    ModernChecker checker(options);
    for (uint32_t mode : {64u, 0u})
        for (const GeneratedEncoding& encoding : GenerateEncodings(mode, samples))
            checker.CheckGenerated(encoding, mode);
    checker.Print(true);
}

// Prints each decoder's reading of one instruction and a verdict against ours; nothing is counted
// or grouped.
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
    InstructionRecord record{};
    int32_t ours = 0;
    // The modern decoder runs first (classic = 0) and its record and result are kept, so the
    // verdicts below compare against the modern reading; the classic reading is printed only.
    for (int classic = 0; classic < 2; ++classic) {
        InstructionRecord r{};
        r.CodePtr = bytes.data();
        r.VirtualAddress = address;
        r.BlockSize = static_cast<uint32_t>(bytes.size());
        r.Mode = mode;
        const int32_t result = classic ? Disasm(&r) : DisasmModern(&r);
        // "%.*s" limits the printed text to VUDU_TEXT_CAPACITY characters.
        std::printf("%-10s result %d  \"%.*s\"  kind %s condition %d target %llXh\n",
                    classic ? "classic" : "modern", result, VUDU_TEXT_CAPACITY, r.Text,
                    KindName(r.BranchKind), r.BranchCondition,
                    static_cast<unsigned long long>(r.BranchTarget));
        if (!classic) {
            record = r;
            ours = result;
        }
    }
    const std::string oursNormal =
        NormaliseModernText(std::string(record.Text, strnlen(record.Text, VUDU_TEXT_CAPACITY)));
    std::printf("normalised modern   \"%s\"\n", oursNormal.c_str());
    // The length is compared with the modern result. The texts are compared only when the lengths
    // agree.
    const auto verdict = [&](const char* name, size_t length, const std::string& normal) {
        std::printf("normalised %-8s \"%s\"\n", name, normal.c_str());
        if (ours == static_cast<int32_t>(length)) {
            std::printf("verdict    %s: length agrees, text %s\n", name,
                        TextsAgree(normal, oursNormal)
                            ? "agrees"
                            : ("differs: " + DescribeDifference(normal, oursNormal)).c_str());
        } else {
            std::printf("verdict    %s: length differs\n", name);
        }
    };
    // When Zydis did not decode, no verdict is printed for it.
    if (decoded) verdict("Zydis", insn.length, NormaliseModernText(zydisText));
    // Made here whatever --zydis-only says; a factory returning null leaves that peer out.
    const std::unique_ptr<PeerOracle> peers[] = {MakeObjdumpOracle(), MakeLlvmOracle()};
    for (const auto& peer : peers) {
        if (!peer) continue;
        std::string text;
        const size_t length = peer->Decode(mode, bytes.data(), bytes.size(), address, text);
        if (!length) {
            std::printf("%-10s refuses%s\n", peer->Name(),
                        text.empty() ? "" : (" (\"" + OneLine(text) + "\")").c_str());
            continue;
        }
        std::printf("%-10s len %zu  \"%s\"\n", peer->Name(), length, OneLine(text).c_str());
        // Chosen by the peer's name, so that only the peer named "objdump" gets objdump's spelling
        // rules in PeerNormal.
        const int oracle = std::strcmp(peer->Name(), "objdump") == 0 ? kObjdump : kLlvm;
        verdict(peer->Name(), length, PeerNormal(oracle, text, {bytes.data(), length, address, mode}));
    }
}

}  // namespace vudu::diff
