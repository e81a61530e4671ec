// The SIMD handlers of the two-byte and three-byte maps, derived from the
// variant tables: an opcode is written once, in its rows, and the maps take
// their entries from there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/classic/base/decoder_state.h"
#include "engine/classic/maps/simd/simd_variant_tables.h"

namespace vudu {

extern const std::array<Handler, 256> Map0F38;
extern const std::array<Handler, 256> Map0F3A;
void Escape0F38();  // 0F 38: the escape into Map0F38
void Escape0F3A();  // 0F 3A: the escape into Map0F3A

namespace simd {

// The fixed order: F2, then F3, then 66, then the form without prefix; an
// untested prefix takes no part in the choice.
inline const Variant& SelectVariant(const OpcodeVariants& row) {
    if (row.testsF2 && State.RepnePrefix) return row.f2;
    if (row.testsF3 && State.RepPrefix) return row.f3;
    if (row.tests66 && State.OperandSize == 16) return row.p66;
    return row.none;
}

// Decodes the chosen variant: text, both ModRM operands with their register
// classes, the size keyword and the immediate byte.
void DecodeVariant(const Variant& variant);

// The SIMD opcodes that are not a pair of ModRM operands.
void ShiftByImmediateGroup(uint8_t opcode);  // 0F 71, 0F 72, 0F 73
void Emms();                                 // 0F 77
void PrefetchGroup();                        // 0F 18
void StateAndFenceGroup();                   // 0F AE

// The SIMD opcodes of the two-byte map whose shape is not a pair of ModRM
// operands, and so have no variant rows.
constexpr bool IsTwoByteGroup(size_t opcode) {
    return opcode == 0x18 || opcode == 0xAE || opcode == 0x77 || (opcode >= 0x71 && opcode <= 0x73);
}

template <const VariantMap& Map, size_t Opcode>
void VariantHandler() {
    static constexpr OpcodeVariants kRow = Map.rows[Opcode];
    DecodeVariant(SelectVariant(kRow));
}

template <size_t Opcode>
void TwoByteSimdHandler() {
    if constexpr (Opcode == 0x18) {
        PrefetchGroup();
    } else if constexpr (Opcode == 0xAE) {
        StateAndFenceGroup();
    } else if constexpr (Opcode == 0x77) {
        Emms();
    } else if constexpr (Opcode >= 0x71 && Opcode <= 0x73) {
        ShiftByImmediateGroup(Opcode);
    } else {
        VariantHandler<kTwoByteVariants, Opcode>();
    }
}

// Whether the SIMD tables give a row of the two-byte map. Asked apart from
// the handler, because comparing a function's address with null is no
// constant expression where the compiler keeps null-pointer checks (UBSan).
constexpr bool HasTwoByteEntry(size_t opcode) {
    return IsTwoByteGroup(opcode) || kTwoByteVariants.rows[opcode].IsDescribed();
}

// The handler of a row of the two-byte map, or nullptr where the SIMD
// tables say nothing of that opcode.
template <size_t Opcode>
constexpr Handler TwoByteEntry() {
    if constexpr (HasTwoByteEntry(Opcode)) {
        return &TwoByteSimdHandler<Opcode>;
    } else {
        return nullptr;
    }
}

// The handler of a row of a three-byte map: its variants, or the
// undefined-opcode outcome where the tables have none.
template <const VariantMap& Map, size_t Opcode>
constexpr Handler ThreeByteEntry() {
    if constexpr (Map.rows[Opcode].IsDescribed()) {
        return &VariantHandler<Map, Opcode>;
    } else {
        return &UndefinedOpcode;
    }
}

}  // namespace simd

}  // namespace vudu
