// Zydis's decoders, formatter and sweep for both checks (zydis_oracle.h says what they share).
#include "tools/diff/zydis_oracle.h"

#include <cstdio>

namespace vudu::diff {

// Both decoders are built once here, so Decode only has to pick one by mode. With forceSize the
// Intel formatter writes a size keyword on every memory operand, even where the registers already
// imply the size.
ZydisOracle::ZydisOracle(bool forceSize) {
    ZydisDecoderInit(&decoder64_, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    ZydisDecoderInit(&decoder32_, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
    ZydisFormatterInit(&formatter_, ZYDIS_FORMATTER_STYLE_INTEL);
    ZydisFormatterSetProperty(&formatter_, ZYDIS_FORMATTER_PROP_FORCE_SIZE,
                              forceSize ? ZYAN_TRUE : ZYAN_FALSE);
}

bool ZydisOracle::Decode(uint32_t mode, const uint8_t* at, size_t size, ZydisDecodedInstruction& insn,
                         ZydisDecodedOperand* operands) const {
    // A mode of 64 picks the long-mode decoder; any other value, including 0, picks the 32-bit
    // one. The call fails when the bytes run out before the instruction ends or do not form one.
    return ZYAN_SUCCESS(
        ZydisDecoderDecodeFull(mode == 64 ? &decoder64_ : &decoder32_, at, size, &insn, operands));
}

void ZydisOracle::Format(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
                         uint64_t address, char* text, size_t size) const {
    // The formatter's status is not checked, so the text is empty when formatting fails.
    text[0] = 0;
    ZydisFormatterFormatInstruction(&formatter_, &insn, operands, insn.operand_count_visible, text, size,
                                    address, nullptr);
}

bool RelativeTarget(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
                    uint64_t address, uint32_t mode, uint64_t& target) {
    // Only the first visible relative immediate gives the target; an instruction flagged relative
    // without one yields false.
    if (!(insn.attributes & ZYDIS_ATTRIB_IS_RELATIVE)) return false;
    for (uint8_t i = 0; i < insn.operand_count_visible; ++i) {
        if (operands[i].type != ZYDIS_OPERAND_TYPE_IMMEDIATE || !operands[i].imm.is_relative) continue;
        if (!ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&insn, &operands[i], address, &target))) return false;
        // In 32-bit code the target wraps at 4 GB. For example, FFFFFFF0h plus 20h gives
        // 100000010h, which is kept as 10h.
        if (mode != 64) target &= 0xFFFFFFFFu;
        return true;
    }
    return false;
}

std::string HexBytes(const uint8_t* p, size_t n) {
    std::string s;
    char part[4];
    for (size_t i = 0; i < n; ++i) {
        // The part holds " XX" and its terminator. The first byte has no leading blank, so 0F 05
        // prints as "0F 05".
        std::snprintf(part, sizeof part, i ? " %02X" : "%02X", p[i]);
        s += part;
    }
    return s;
}

std::string ZydisReading(uint32_t length, const char* text, bool relative, uint64_t target) {
    // snprintf cuts the reading to 399 characters when the text is longer.
    char line[400];
    if (relative) {
        std::snprintf(line, sizeof line, "len %u \"%s\" target %llXh", length, text,
                      static_cast<unsigned long long>(target));
    } else {
        std::snprintf(line, sizeof line, "len %u \"%s\"", length, text);
    }
    return line;
}

}  // namespace vudu::diff
