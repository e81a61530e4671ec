// A first agreement figure of the modern detail against Zydis 4's full decode, 64-bit code: at
// every offset of a byte range where both decode with the same length, whether the explicit
// operands (kind, size, register, memory parts), the registers read and written (as sets of
// whole registers, without the flags register, the instruction pointer and segment registers) and
// the flags agree. Oracle only: nothing of Zydis is taken into the engine.
//   detail_agreement FILE OFFSET LENGTH
#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Disasm.h"

namespace {

// Folds a register id onto the name of its widest register so that the sets compare whole
// registers. General-purpose ids in the range below AH map to one of 16 names counted from RAX, so
// ids 16 apart share a name.
std::string Whole(int32_t r) {
    char text[16];
    if (r >= VUDU_REG_RAX && r < VUDU_REG_AH) return VuduRegisterName(VUDU_REG_RAX + (r - 1) % 16);
    // The high-byte registers sit outside that layout and map by their distance from AH: AH itself
    // gives the name of RAX.
    if (r >= VUDU_REG_AH && r <= VUDU_REG_BH) return VuduRegisterName(VUDU_REG_RAX + (r - VUDU_REG_AH));
    // Vector ids from XMM0 onward share one zmm name for each index modulo 32, so the xmm, ymm and
    // zmm forms of the same number compare as one register.
    if (r >= VUDU_REG_XMM0 && r < VUDU_REG_COUNT) {
        std::snprintf(text, sizeof text, "zmm%d", (r - VUDU_REG_XMM0) % 32);
        return text;
    }
    return VuduRegisterName(r);
}

// Names left out of both register sets on both sides: the flags registers, the instruction
// pointers, the six segment registers, and the empty name a missing register gives.
bool Skipped(const std::string& name) {
    return name == "flags" || name == "rflags" || name == "eflags" || name == "rip" || name == "eip" ||
           name == "es" || name == "cs" || name == "ss" || name == "ds" || name == "fs" || name == "gs" ||
           name.empty();
}

// Brings a Zydis register string to our spelling: a null pointer or "none" becomes empty, and
// ASCII capitals become lower case.
std::string Lower(const char* s) {
    std::string out = s ? s : "";
    if (out == "none") out.clear();
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
}

}  // namespace

// Exits with 2 on too few arguments or an unreadable file. OFFSET and LENGTH are parsed with base
// 0, so both 0x10 and 16 name the same offset.
int main(int argc, char** argv) {
    if (argc < 4) return 2;
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 2;
    std::vector<uint8_t> bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    const size_t start = std::strtoull(argv[2], nullptr, 0), length = std::strtoull(argv[3], nullptr, 0);
    ZydisDecoder decoder;
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    size_t both = 0, operandsAgree = 0, setsAgree = 0, flagsAgree = 0;
    std::map<std::string, size_t> setMisses, flagMisses, operandMisses;
    // Decodes at every offset in the range, not only at instruction boundaries. The bound at + 15
    // < size gives each decode a full 15-byte window, so the last 15 bytes of the file are never
    // checked.
    for (size_t at = start; at < start + length && at + 15 < bytes.size(); ++at) {
        InstructionRecord record{};
        record.CodePtr = bytes.data() + at;
        record.BlockSize = 15;
        // The address is a fixed base plus the offset. Both decoders see the same bytes, but only
        // ours is given the address.
        record.VirtualAddress = 0x180000000ull + at;
        record.Mode = 64;
        VuduDetail d{};
        d.Options = VUDU_DETAIL_NO_TEXT;
        const int32_t n = DisasmModernDetail(&record, &d);
        ZydisDecodedInstruction zi;
        ZydisDecodedOperand zo[ZYDIS_MAX_OPERAND_COUNT];
        // Offsets Zydis cannot decode, or where the two lengths differ, count in none of the
        // figures.
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, bytes.data() + at, 15, &zi, zo))) continue;
        if (n != zi.length) continue;
        ++both;
        const std::string mnemonic = d.Mnemonic;
        // Explicit operands.
        bool same = d.OperandCount == zi.operand_count_visible;
        // The operand counts must first match Zydis's visible operands. After that the loop
        // compares operands in order and stops at the first one that differs.
        for (unsigned i = 0; same && i < d.OperandCount; ++i) {
            const VuduOperand& o = d.Operands[i];
            const ZydisDecodedOperand& z = zo[i];
            if (o.Kind == VUDU_OPERAND_REGISTER) {
                same = z.type == ZYDIS_OPERAND_TYPE_REGISTER &&
                       Lower(ZydisRegisterGetString(z.reg.value)) == VuduRegisterName(o.Register);
            } else if (o.Kind == VUDU_OPERAND_MEMORY) {
                // The memory size check is waived for address-only operands, for operands of size
                // 0 and for broadcasts. The base is not compared when the operand is RIP-relative.
                same = z.type == ZYDIS_OPERAND_TYPE_MEMORY &&
                       (z.mem.type == ZYDIS_MEMOP_TYPE_AGEN || o.SizeBits == 0 || z.size == o.SizeBits ||
                        o.Memory.BroadcastCount) &&
                       Lower(ZydisRegisterGetString(z.mem.index)) == VuduRegisterName(o.Memory.Index) &&
                       (o.Memory.RipRelative ||
                        Lower(ZydisRegisterGetString(z.mem.base)) == VuduRegisterName(o.Memory.Base));
            } else {
                // For immediates, relatives and far pointers only Zydis's operand type is checked,
                // not the value.
                same = z.type == ZYDIS_OPERAND_TYPE_IMMEDIATE || z.type == ZYDIS_OPERAND_TYPE_POINTER;
            }
        }
        if (same) {
            ++operandsAgree;
        } else {
            ++operandMisses[mnemonic];
        }
        // Register sets.
        std::set<std::string> ourRead, ourWritten, theirRead, theirWritten;
        // Walks every register id from 1 and keeps those in our read and written sets, each folded
        // by Whole.
        for (int32_t r = 1; r < VUDU_REG_COUNT; ++r) {
            if (VuduRegisterInSet(d.RegistersRead, r) && !Skipped(Whole(r))) ourRead.insert(Whole(r));
            if (VuduRegisterInSet(d.RegistersWritten, r) && !Skipped(Whole(r))) ourWritten.insert(Whole(r));
        }
        // Zydis's sets come from all its operands, hidden ones included. Each register is widened
        // with ZydisRegisterGetLargestEnclosing, and a memory operand's base and index count as
        // reads.
        for (unsigned i = 0; i < zi.operand_count; ++i) {
            const ZydisDecodedOperand& z = zo[i];
            auto add = [&](ZydisRegister reg, std::set<std::string>& to) {
                if (reg == ZYDIS_REGISTER_NONE) return;
                const std::string name = Lower(ZydisRegisterGetString(
                    ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LONG_64, reg)));
                if (!Skipped(name)) to.insert(name);
            };
            if (z.type == ZYDIS_OPERAND_TYPE_REGISTER) {
                if (z.actions & ZYDIS_OPERAND_ACTION_MASK_READ) add(z.reg.value, theirRead);
                if (z.actions & ZYDIS_OPERAND_ACTION_MASK_WRITE) add(z.reg.value, theirWritten);
            } else if (z.type == ZYDIS_OPERAND_TYPE_MEMORY) {
                add(z.mem.base, theirRead);
                add(z.mem.index, theirRead);
            }
        }
        if (ourRead == theirRead && ourWritten == theirWritten) {
            ++setsAgree;
        } else {
            // With SHOW set in the environment, only the first mismatch of each mnemonic is
            // printed, showing both sets as "read / written".
            if (++setMisses[mnemonic] == 1 && std::getenv("SHOW")) {
                std::string a, b;
                for (auto& r : ourRead) a += r + " ";
                a += "/ ";
                for (auto& r : ourWritten) a += r + " ";
                for (auto& r : theirRead) b += r + " ";
                b += "/ ";
                for (auto& r : theirWritten) b += r + " ";
                std::printf("%s: ours %s| zydis %s\n", mnemonic.c_str(), a.c_str(), b.c_str());
            }
        }
        // Flags.
        const uint32_t nine = 0xFD5;
        const ZydisAccessedFlags* zf = zi.cpu_flags;
        // Each of Zydis's five flag masks is cut to the bits of nine before it is compared with
        // ours, so other bits Zydis reports do not count. If Zydis gives no flags at all, the
        // instruction counts as a miss.
        const bool flags = zf && (zf->tested & nine) == d.FlagsTested &&
                           (zf->modified & nine) == d.FlagsModified && (zf->set_0 & nine) == d.FlagsSet0 &&
                           (zf->set_1 & nine) == d.FlagsSet1 && (zf->undefined & nine) == d.FlagsUndefined;
        if (flags) {
            ++flagsAgree;
        } else {
            ++flagMisses[mnemonic];
        }
    }
    std::printf(
        "same length: %zu\noperands agree: %zu (%.2f%%)\nregister sets agree: %zu (%.2f%%)\nflags agree: %zu "
        "(%.2f%%)\n",
        both, operandsAgree, 100.0 * operandsAgree / both, setsAgree, 100.0 * setsAgree / both, flagsAgree,
        100.0 * flagsAgree / both);
    // For each figure, prints up to 14 mnemonics with the most misses. The sort is descending over
    // (count, mnemonic) pairs, so ties fall in reverse name order.
    for (auto* misses : {&operandMisses, &setMisses, &flagMisses}) {
        std::vector<std::pair<size_t, std::string>> top;
        for (auto& [m, count] : *misses) top.push_back({count, m});
        std::sort(top.rbegin(), top.rend());
        std::printf("--");
        for (size_t i = 0; i < top.size() && i < 14; ++i)
            std::printf(" %s:%zu", top[i].second.c_str(), top[i].first);
        std::printf("\n");
    }
    return 0;
}
