// The r/m operand of a ModRM byte written straight into the text, for the
// shapes: 32- and 64-bit addressing only (16-bit addressing takes the
// general path's decoders, whose texts these are).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/classic/base/registers.h"
#include "engine/classic/base/shape_context.h"
#include "engine/classic/base/text_writer.h"

namespace vudu {

// Where the addressing bytes after an opcode byte end, and what they hold.
// Bytes, so that a whole layout is one word.
struct ModRmLayout {
    uint8_t Length;  // from the opcode byte through the last addressing byte
    // The farthest byte the general path's decoders guard, from the opcode byte: a
    // 32-bit displacement is guarded at the byte after it, any other
    // addressing byte at itself.
    uint8_t GuardOffset;
    uint8_t Mod, Reg, Rm;
    uint8_t Sib;  // the SIB byte, when HasSib
    bool HasSib;
    bool NoBase;  // a 32-bit displacement stands in for the base (or RIP)
};

namespace detail {

// The layout of each ModRM byte, as far as the ModRM byte tells it: a SIB
// byte whose base is 5 under mod 0 adds a displacement the table cannot
// know of.
constexpr std::array<ModRmLayout, 256> kModRmLayouts = [] {
    std::array<ModRmLayout, 256> layouts{};
    for (unsigned modRm = 0; modRm < 256; ++modRm) {
        ModRmLayout& m = layouts[modRm];
        m.Mod = static_cast<uint8_t>(modRm >> 6);
        m.Reg = static_cast<uint8_t>((modRm >> 3) & 7);
        m.Rm = static_cast<uint8_t>(modRm & 7);
        m.HasSib = m.Rm == 4 && m.Mod != 3;
        m.NoBase = m.Mod == 0 && m.Rm == 5;
        constexpr uint8_t kDisplacementBytes[4] = {0, 1, 4, 0};
        m.Length = static_cast<uint8_t>(2 + m.HasSib + kDisplacementBytes[m.Mod] + (m.NoBase ? 4 : 0));
        m.GuardOffset = static_cast<uint8_t>(m.Length - 1 + ((m.Mod == 2) || m.NoBase));
    }
    return layouts;
}();

}  // namespace detail

// Reads the ModRM byte after the opcode at p and the SIB byte, and works out
// the length of the addressing bytes. The checks stand where the general
// decoders' guards do: the last byte read so far, so false exactly when
// they would fail. The last addressing byte is left to the caller to check
// (GuardOffset), with whatever follows it.
template <class Context>
[[gnu::always_inline]] inline bool MeasureModRm(const Context& c, const uint8_t* p, ModRmLayout& m) {
    if (!c.Readable(p + 1)) return false;
    m = detail::kModRmLayouts[p[1]];
    if (m.HasSib) {
        if (!c.Readable(p + 2)) return false;
        m.Sib = p[2];
        if (m.Mod == 0 && (m.Sib & 7) == 5) {
            m.NoBase = true;
            m.Length += 4;
            m.GuardOffset = m.Length;
        }
    }
    return true;
}

// MeasureModRm, and the check of the last addressing byte.
template <class Context>
[[gnu::always_inline]] inline bool MeasureWholeModRm(const Context& c, const uint8_t* p, ModRmLayout& m) {
    return MeasureModRm(c, p, m) && c.Readable(p + m.GuardOffset);
}

// The register form (mod 3) of the r/m field at the given operand size.
inline const RegisterName& RmRegister(const ShapeContext& c, const ModRmLayout& m, uint32_t size) {
    return GeneralRegister(m.Rm + 8 * c.RexB(), size, c.RexPresent());
}

// The register of the reg field at the given operand size.
inline const RegisterName& RegFieldRegister(const ShapeContext& c, const ModRmLayout& m, uint32_t size) {
    return GeneralRegister(m.Reg + 8 * c.RexR(), size, c.RexPresent());
}

// The memory form (mod 0 to 2): keyword, "fs:" when the 64 prefix stands
// before the instruction, and the address in brackets. end is the byte
// after the whole instruction, which a RIP-relative address counts from.
char* PutMemoryOperand(const ShapeContext& c, char* out, const uint8_t* p, const ModRmLayout& m,
                       MemorySize size, const uint8_t* end);

// The r/m operand in either form.
inline char* PutRmOperand(const ShapeContext& c, char* out, const uint8_t* p, const ModRmLayout& m,
                          MemorySize size, uint32_t registerSize, const uint8_t* end) {
    if (m.Mod == 3) return PutName(out, RmRegister(c, m, registerSize));
    return PutMemoryOperand(c, out, p, m, size, end);
}

}  // namespace vudu
