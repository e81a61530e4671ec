/*
 * Reads only the parts of an x86 instruction's encoding that the analysis needs, without a full
 * decode. ReadOpcode skips legacy prefixes and a REX byte to find the opcode and where its ModRM
 * byte would be. ReadModRm starts from that point to split the ModRM, SIB and displacement. The
 * byte-span tests are built on ReadOpcode. ReadOpcode and ReadModRm return nothing when the bytes
 * end before the part they need.
 */
#include "analysis/instruction_bytes.h"

#include <array>

namespace vudu::analysis {

namespace {

// The legacy prefixes: 66 and 67 change the operand and address size, the others (lock, the repeats
// and the segments) only stand before the opcode.
constexpr uint8_t OperandPrefix = 1, AddressPrefix = 2, OtherPrefix = 4;
// Maps every byte to its prefix kind, with 0 for a byte that is not a prefix, so the prefix loop
// ends at the first 0.
constexpr auto Prefixes = [] {
    std::array<uint8_t, 256> table{};
    table[0x66] = OperandPrefix;
    table[0x67] = AddressPrefix;
    for (uint8_t b : {0xF0, 0xF2, 0xF3, 0x2E, 0x36, 0x3E, 0x26, 0x64, 0x65}) table[b] = OtherPrefix;
    return table;
}();

}  // namespace

// A prefix that appears twice only sets its flag again. For 66 48 0F 1F, the loop stops at 48,
// which becomes Rex, and 0F sets TwoByte. That gives PrefixLength 2, Opcode 1F and ModRmAt 4.
std::optional<OpcodeBytes> ReadOpcode(std::span<const uint8_t> bytes, bool wide) {
    OpcodeBytes op;
    size_t i = 0;
    const size_t size = bytes.size();
    for (; i < size; ++i) {
        const uint8_t kind = Prefixes[bytes[i]];
        if (!kind) break;
        op.OperandSize |= (kind & OperandPrefix) != 0;
        op.AddressSize |= (kind & AddressPrefix) != 0;
    }
    // REX counts only right before the opcode.
    if (wide && i < size && (bytes[i] & 0xF0) == 0x40) op.Rex = bytes[i++];
    if (i >= size) return std::nullopt;
    if (bytes[i] == 0x0F) {
        op.TwoByte = true;
        if (++i >= size) return std::nullopt;
    }
    // PrefixLength counts the prefixes and REX but not the 0F escape.
    op.PrefixLength = static_cast<uint8_t>(op.TwoByte ? i - 1 : i);
    op.Opcode = bytes[i];
    op.ModRmAt = static_cast<uint8_t>(i + 1);
    return op;
}

// Sign-extends by flipping the top bit and subtracting it. For width 1 and value F0, (F0 ^ 80) -
// 80 is -16.
int64_t ReadSigned(std::span<const uint8_t> bytes, uint32_t at, uint32_t width) {
    const uint64_t value = ReadUnsigned(bytes, at, width);
    if (width >= 8) return static_cast<int64_t>(value);
    const uint64_t sign = uint64_t{1} << (width * 8 - 1);
    return static_cast<int64_t>((value ^ sign) - sign);
}

// Reads little-endian. Bytes past the end of the span count as zero rather than failing.
uint64_t ReadUnsigned(std::span<const uint8_t> bytes, uint32_t at, uint32_t width) {
    uint64_t value = 0;
    for (uint32_t k = 0; k < width && at + k < bytes.size(); ++k) value |= uint64_t{bytes[at + k]} << (8 * k);
    return value;
}

std::optional<ModRm> ReadModRm(std::span<const uint8_t> bytes, const OpcodeBytes& op, bool wide) {
    uint32_t i = op.ModRmAt;
    if (i >= bytes.size()) return std::nullopt;
    const uint8_t modrm = bytes[i++];
    ModRm m;
    m.Mod = modrm >> 6;
    // REX.R becomes bit 3 of Reg, REX.X bit 3 of Index and REX.B bit 3 of Rm or Base.
    m.Reg = static_cast<uint8_t>(((modrm >> 3) & 7) | ((op.Rex & 4) << 1));
    const uint8_t rm = modrm & 7;
    if (m.Mod == 3) {
        m.Rm = static_cast<uint8_t>(rm | ((op.Rex & 1) << 3));
        m.End = static_cast<uint8_t>(i);
        return m;
    }
    m.Memory = true;
    // 16-bit addressing only outside 64-bit code; the analysis has no use for it.
    if (op.AddressSize && !wide) return std::nullopt;
    uint32_t dispWidth = m.Mod == 1 ? 1 : (m.Mod == 2 ? 4 : 0);
    // rm 4 means a SIB byte follows. In it, index 4 means no index, and base 5 with mod 0 means a
    // 32-bit displacement with no base.
    if (rm == 4) {
        if (i >= bytes.size()) return std::nullopt;
        const uint8_t sib = bytes[i++];
        m.Scale = static_cast<uint8_t>(1u << (sib >> 6));
        const uint8_t index = static_cast<uint8_t>(((sib >> 3) & 7) | ((op.Rex & 2) << 2));
        if (index != 4) {
            m.HasIndex = true;
            m.Index = index;
        }
        const uint8_t base = sib & 7;
        if (base == 5 && m.Mod == 0) {
            dispWidth = 4;
        } else {
            m.HasBase = true;
            m.Base = static_cast<uint8_t>(base | ((op.Rex & 1) << 3));
        }
    } else if (rm == 5 && m.Mod == 0) {
        dispWidth = 4;
        m.RipRelative = wide;
    } else {
        m.HasBase = true;
        m.Base = static_cast<uint8_t>(rm | ((op.Rex & 1) << 3));
    }
    if (i + dispWidth > bytes.size()) return std::nullopt;
    m.Displacement = dispWidth ? ReadSigned(bytes, i, dispWidth) : 0;
    m.End = static_cast<uint8_t>(i + dispWidth);
    return m;
}

bool IsFlagJump(std::span<const uint8_t> bytes, bool wide) {
    const std::optional<OpcodeBytes> op = ReadOpcode(bytes, wide);
    return op && IsFlagJump(*op);
}

bool StopsExecution(std::span<const uint8_t> bytes, bool wide) {
    const std::optional<OpcodeBytes> op = ReadOpcode(bytes, wide);
    return op && StopsExecution(*op, bytes);
}

// Covers ud2, int3 (CC), hlt (F4) and int 29h (CD 29). Any other two-byte opcode does not stop
// execution.
bool StopsExecution(const OpcodeBytes& op, std::span<const uint8_t> bytes) {
    if (op.TwoByte) return op.Opcode == 0x0B;  // ud2
    if (op.Opcode == 0xCC || op.Opcode == 0xF4) return true;
    return op.Opcode == 0xCD && op.ModRmAt < bytes.size() && bytes[op.ModRmAt] == 0x29;
}

}  // namespace vudu::analysis
