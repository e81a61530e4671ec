// The r/m operand of a ModRM byte written straight into the text, for the
// row-driven shapes: 32- and 64-bit addressing only (16-bit addressing takes
// the general decoders). The texts are those of the general decoders.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/decoder_state.h"
#include "engine/core/text_writer.h"
#include "engine/operands/registers.h"

namespace vudu {

// Where the addressing bytes after an opcode byte end, and what they hold.
struct ModRmLayout {
    uint32_t Length;  // from the opcode byte through the last addressing byte
    // The farthest byte the general decoders guard, from the opcode byte: a
    // 32-bit displacement is guarded at the byte after it, any other
    // addressing byte at itself.
    uint32_t GuardOffset;
    uint32_t Mod, Reg, Rm;
    uint32_t Sib;  // the SIB byte, when HasSib
    bool HasSib;
    bool NoBase;  // a 32-bit displacement stands in for the base (or RIP)
};

// Guards and reads the ModRM byte after the opcode at p and the SIB byte,
// and works out the length of the addressing bytes. The guards stand where
// the general decoders' do: the last byte read so far, so false (with
// OutOfBlock set) exactly when they would fail. The last addressing byte is
// left to the caller to guard (GuardOffset), with whatever follows it.
[[gnu::always_inline]] inline bool MeasureModRm(DecoderState& s, const uint8_t* p, ModRmLayout& m) {
    if (reinterpret_cast<uintptr_t>(p + 1) >= s.BlockEnd) {
        s.OutOfBlock = true;
        return false;
    }
    const uint32_t modRm = p[1];
    m.Mod = modRm >> 6;
    m.Reg = (modRm >> 3) & 7;
    m.Rm = modRm & 7;
    m.HasSib = (m.Rm == 4) & (m.Mod != 3);
    if (reinterpret_cast<uintptr_t>(p + 1 + m.HasSib) >= s.BlockEnd) {
        s.OutOfBlock = true;
        return false;
    }
    m.Sib = p[1 + m.HasSib];
    const uint32_t base = m.HasSib ? (m.Sib & 7) : m.Rm;
    m.NoBase = (m.Mod == 0) & (base == 5);
    static constexpr uint8_t kDisplacementBytes[4] = {0, 1, 4, 0};
    m.Length = 2 + m.HasSib + kDisplacementBytes[m.Mod] + (m.NoBase ? 4 : 0);
    m.GuardOffset = m.Length - 1 + ((m.Mod == 2) | m.NoBase);
    return true;
}

// The register form (mod 3) of the r/m field at the given operand size.
inline const RegisterName& RmRegister(const DecoderState& s, const ModRmLayout& m, uint32_t size) {
    return GeneralRegister(m.Rm + (s.RexB ? 8 : 0), size);
}

// The register of the reg field at the given operand size.
inline const RegisterName& RegFieldRegister(const DecoderState& s, const ModRmLayout& m, uint32_t size) {
    return GeneralRegister(m.Reg + (s.RexR ? 8 : 0), size);
}

// The memory form (mod 0 to 2): keyword, "fs:" when the 64 prefix stands
// before the instruction, and the address in brackets. end is the byte
// after the whole instruction, which a RIP-relative address counts from.
char* PutMemoryOperand(char* out, const uint8_t* p, const ModRmLayout& m, MemorySize size,
                       const uint8_t* end);

// The r/m operand in either form.
inline char* PutRmOperand(char* out, const uint8_t* p, const ModRmLayout& m, MemorySize size,
                          uint32_t registerSize, const uint8_t* end) {
    if (m.Mod == 3) return PutName(out, RmRegister(State, m, registerSize));
    return PutMemoryOperand(out, p, m, size, end);
}

}  // namespace vudu
