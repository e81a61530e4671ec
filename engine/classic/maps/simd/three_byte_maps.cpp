// The three-byte maps after 0F 38 and 0F 3A, as far as SSSE3, built from
// the variant tables, and the escapes into them.
#include <array>
#include <utility>

#include "engine/classic/maps/simd/simd_handlers.h"

namespace vudu {

namespace {

template <const simd::VariantMap& Map, size_t... Opcode>
constexpr std::array<Handler, 256> ThreeByteMap(std::index_sequence<Opcode...>) {
    return {simd::ThreeByteEntry<Map, Opcode>()...};
}

}  // namespace

constinit const std::array<Handler, 256> Map0F38 =
    ThreeByteMap<simd::kMap0F38Variants>(std::make_index_sequence<256>());
constinit const std::array<Handler, 256> Map0F3A =
    ThreeByteMap<simd::kMap0F3AVariants>(std::make_index_sequence<256>());

void Escape0F38() { EscapeTo<Map0F38>(); }
void Escape0F3A() { EscapeTo<Map0F3A>(); }

}  // namespace vudu
