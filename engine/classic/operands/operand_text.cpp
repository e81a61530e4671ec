// The memory operand of a ModRM byte written straight into the text.
#include "engine/classic/operands/operand_text.h"

namespace vudu {

char* PutMemoryOperand(const ShapeContext& c, char* out, const uint8_t* p, const ModRmLayout& m,
                       MemorySize size, const uint8_t* end) {
    out = PutKeyword(out, size);
    // Only the 64 prefix leaves a segment in the text.
    if (c.SegmentFs) {
        std::memcpy(out, "fs:", 3);
        out += 3;
    }
    *out++ = '[';
    const uint32_t column = c.AddressColumn;
    // One test of the SIB byte for base and index alike. Without one, a
    // missing base is RIP in 64-bit code (frequent there); with one, it is
    // rare: each case gets its own test, so that each is predicted apart.
    if (!m.HasSib) {
        const uint8_t* displacement = p + 2;
        if (m.NoBase) {
            const uint32_t value = ReadU32(displacement);
            if (c.Mode64) {
                // RIP-relative: the target, counted from the end of the instruction.
                out = PutHex64(
                    out, c.AddressOf(end) + static_cast<uint64_t>(int64_t{static_cast<int32_t>(value)}));
            } else {
                out = PutHex32(out, value);
            }
        } else {
            // A missing base comes only with mod 0, so only a base takes a displacement.
            out = PutName(out, GeneralRegisterNames[m.Rm + 8 * c.RexB()][column]);
            if (m.Mod == 1) {
                out = PutDisplacement8(out, displacement[0]);
            } else if (m.Mod == 2) {
                out = PutSignedDisplacement(out, static_cast<int32_t>(ReadU32(displacement)));
            }
        }
    } else {
        const uint8_t* displacement = p + 3;
        if (m.NoBase) {
            out = PutHex32(out, ReadU32(displacement));
        } else {
            out = PutName(out, GeneralRegisterNames[(m.Sib & 7) + 8 * c.RexB()][column]);
        }
        const uint32_t index = ((m.Sib >> 3) & 7) + 8 * c.RexX();
        if (index != 4) {
            *out++ = '+';
            out = PutName(out, GeneralRegisterNames[index][column]);
            static constexpr char kScale[4][2] = {{0, 0}, {'*', '2'}, {'*', '4'}, {'*', '8'}};
            const uint32_t scale = m.Sib >> 6;
            std::memcpy(out, kScale[scale], 2);
            out += scale ? 2 : 0;
        }
        if (m.Mod == 1) {
            out = PutDisplacement8(out, displacement[0]);
        } else if (m.Mod == 2) {
            out = PutSignedDisplacement(out, static_cast<int32_t>(ReadU32(displacement)));
        }
    }
    *out = ']';
    return out + 1;
}

}  // namespace vudu
