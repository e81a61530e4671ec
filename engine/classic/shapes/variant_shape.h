// A SIMD variant written straight into the text: the two ModRM operands in
// their register classes, the memory keyword and the immediate byte, for
// 32- and 64-bit addressing. The entry runs it for an instruction whose
// prefixes it takes, and the general path runs it once it has chosen the
// variant.
#pragma once

#include <cstdint>

#include "engine/classic/base/registers.h"
#include "engine/classic/base/shape_context.h"
#include "engine/classic/base/text_writer.h"
#include "engine/classic/operands/operand_text.h"
#include "engine/classic/shapes/simd_variants.h"

namespace vudu::simd {

constexpr bool IsRmOperand(Operand op) { return op == W || op == Q || op == E || op == M; }

// The register an operand names: field is the ModRM field's three bits, rex
// the matching REX bit. mm registers take no REX bit.
inline const RegisterName& ClassRegister(const ShapeContext& c, Operand op, uint32_t field, uint32_t rex) {
    switch (op) {
        case V:
        case W:
            return XmmRegisterNames[field + 8 * rex];
        case P:
        case Q:
            return MmxRegisterNames[field];
        default:
            return GeneralRegister(field + 8 * rex, c.OperandSize, c.RexPresent());
    }
}

// Copies a variant's text, which is a plain string rather than a padded
// word.
inline char* PutVariantText(char* out, const char* text) {
    while (*text != 0) *out++ = *text++;
    return out;
}

// The guards and outcomes are those of the general path's decoder, in its order:
// an undefined variant before anything is read, the addressing bytes, a
// memory operand where the variant takes registers only, and the immediate
// byte, checked at itself.
template <class Context>
[[gnu::always_inline]] inline ShapeResult VariantShape(const Context& c, const uint8_t* p, char* out,
                                                       const Variant& variant) {
    if (variant.text == nullptr) return NotDecoded(out);
    ModRmLayout m;
    if (!MeasureWholeModRm(c, p, m)) return {};
    const bool registerRm = m.Mod == 3;
    if (variant.memory.rule == MemoryRule::RegistersOnly && !registerRm) return NotDecoded(out);
    const uint8_t* end = p + m.Length;
    const bool immediate = variant.form.third == Ib;
    if (immediate && !c.Readable(end)) return {};
    const bool rmIsFirst = IsRmOperand(variant.form.first);
    const Operand regOperand = rmIsFirst ? variant.form.second : variant.form.first;
    const Operand rmOperand = rmIsFirst ? variant.form.first : variant.form.second;
    const MemorySize memory =
        variant.memory.rule == MemoryRule::ByOperandSize ? MemorySizeOf(c.OperandSize) : variant.memory.size;

    out = PutVariantText(out, registerRm && variant.registerText ? variant.registerText : variant.text);
    const RegisterName& reg = ClassRegister(c, regOperand, m.Reg, c.RexR());
    if (!rmIsFirst) out = PutPair(PutName(out, reg), ',', ' ');
    if (registerRm) {
        out = PutName(out, ClassRegister(c, rmOperand, m.Rm, c.RexB()));
    } else {
        out = PutMemoryOperand(c, out, p, m, memory, end + immediate);
    }
    if (rmIsFirst) out = PutName(PutPair(out, ',', ' '), reg);
    if (immediate) out = PutHex32(PutPair(out, ',', ' '), *end);
    *out = 0;
    return {end + immediate, out};
}

}  // namespace vudu::simd
