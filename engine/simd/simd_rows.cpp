// The SIMD rows of the two-byte and three-byte maps. Each row looks up its
// opcode's variants, built at compile time from the variant tables, and
// hands the chosen one to the shared decoder; the groups and emms have
// shapes of their own.
#include "engine/simd/simd_handlers.h"
#include "engine/simd/simd_variant_tables.h"

namespace vudu {

// if constexpr compiles only the branch for the instantiation's opcode. The group opcodes 0x18,
// 0xAE and 0x77, and the range 0x71 to 0x73, never touch kTwoByteVariants. Every other opcode
// reaches the else branch, where its row is looked up and checked.
template <uint8_t Opcode>
void SimdRow() {
    if constexpr (Opcode == 0x18) {
        simd::PrefetchGroup();
    } else if constexpr (Opcode == 0xAE) {
        simd::StateAndFenceGroup();
    } else if constexpr (Opcode == 0x77) {
        simd::Emms();
    } else if constexpr (Opcode >= 0x71 && Opcode <= 0x73) {
        // The three shift groups share one decoder, which tells them apart by the opcode passed at
        // run time.
        simd::ShiftByImmediateGroup(Opcode);
    } else {
        // Being static constexpr, the row is fixed at compile time. A row with no variants stops
        // the build at the static_assert instead of reaching DecodeVariant.
        static constexpr simd::OpcodeVariants kRow = simd::kTwoByteVariants.rows[Opcode];
        static_assert(kRow.IsDescribed(), "a SIMD row of the two-byte map has no variants");
        // SelectVariant chooses one of the row's variants and DecodeVariant decodes the
        // instruction with it.
        simd::DecodeVariant(simd::SelectVariant(kRow));
    }
}
// The template is defined only in this file, so these explicit instantiations are the only SimdRow
// definitions other files can link against. An opcode used elsewhere but missing from this list
// fails at link time. An opcode listed here without variants fails at the static_assert.
template void SimdRow<0x10>();
template void SimdRow<0x11>();
template void SimdRow<0x12>();
template void SimdRow<0x13>();
template void SimdRow<0x14>();
template void SimdRow<0x15>();
template void SimdRow<0x16>();
template void SimdRow<0x17>();
template void SimdRow<0x18>();
template void SimdRow<0x28>();
template void SimdRow<0x29>();
template void SimdRow<0x2A>();
template void SimdRow<0x2B>();
template void SimdRow<0x2C>();
template void SimdRow<0x2D>();
template void SimdRow<0x2E>();
template void SimdRow<0x2F>();
template void SimdRow<0x50>();
template void SimdRow<0x51>();
template void SimdRow<0x52>();
template void SimdRow<0x53>();
template void SimdRow<0x54>();
template void SimdRow<0x55>();
template void SimdRow<0x56>();
template void SimdRow<0x57>();
template void SimdRow<0x58>();
template void SimdRow<0x59>();
template void SimdRow<0x5A>();
template void SimdRow<0x5B>();
template void SimdRow<0x5C>();
template void SimdRow<0x5D>();
template void SimdRow<0x5E>();
template void SimdRow<0x5F>();
template void SimdRow<0x60>();
template void SimdRow<0x61>();
template void SimdRow<0x62>();
template void SimdRow<0x63>();
template void SimdRow<0x64>();
template void SimdRow<0x65>();
template void SimdRow<0x66>();
template void SimdRow<0x67>();
template void SimdRow<0x68>();
template void SimdRow<0x69>();
template void SimdRow<0x6A>();
template void SimdRow<0x6B>();
template void SimdRow<0x6C>();
template void SimdRow<0x6D>();
template void SimdRow<0x6E>();
template void SimdRow<0x6F>();
template void SimdRow<0x70>();
template void SimdRow<0x71>();
template void SimdRow<0x72>();
template void SimdRow<0x73>();
template void SimdRow<0x74>();
template void SimdRow<0x75>();
template void SimdRow<0x76>();
// 0x77 is instantiated like the others but goes to Emms rather than to a variant row.
template void SimdRow<0x77>();
template void SimdRow<0x7C>();
template void SimdRow<0x7D>();
template void SimdRow<0x7E>();
template void SimdRow<0x7F>();
// 0xAE takes the state and fence group branch, not the table.
template void SimdRow<0xAE>();
template void SimdRow<0xC2>();
template void SimdRow<0xC3>();
template void SimdRow<0xC4>();
template void SimdRow<0xC5>();
template void SimdRow<0xC6>();
template void SimdRow<0xD0>();
template void SimdRow<0xD1>();
template void SimdRow<0xD2>();
template void SimdRow<0xD3>();
template void SimdRow<0xD4>();
template void SimdRow<0xD5>();
template void SimdRow<0xD6>();
template void SimdRow<0xD7>();
template void SimdRow<0xD8>();
template void SimdRow<0xD9>();
template void SimdRow<0xDA>();
template void SimdRow<0xDB>();
template void SimdRow<0xDC>();
template void SimdRow<0xDD>();
template void SimdRow<0xDE>();
template void SimdRow<0xDF>();
template void SimdRow<0xE0>();
template void SimdRow<0xE1>();
template void SimdRow<0xE2>();
template void SimdRow<0xE3>();
template void SimdRow<0xE4>();
template void SimdRow<0xE5>();
template void SimdRow<0xE6>();
template void SimdRow<0xE7>();
template void SimdRow<0xE8>();
template void SimdRow<0xE9>();
template void SimdRow<0xEA>();
template void SimdRow<0xEB>();
template void SimdRow<0xEC>();
template void SimdRow<0xED>();
template void SimdRow<0xEE>();
template void SimdRow<0xEF>();
template void SimdRow<0xF0>();
template void SimdRow<0xF1>();
template void SimdRow<0xF2>();
template void SimdRow<0xF3>();
template void SimdRow<0xF4>();
template void SimdRow<0xF5>();
template void SimdRow<0xF6>();
template void SimdRow<0xF7>();
template void SimdRow<0xF8>();
template void SimdRow<0xF9>();
template void SimdRow<0xFA>();
template void SimdRow<0xFB>();
template void SimdRow<0xFC>();
template void SimdRow<0xFD>();
template void SimdRow<0xFE>();

// This works like the else branch of SimdRow but reads kMap0F38Variants. With no group opcodes
// here, every instantiation takes the table path and its static_assert.
template <uint8_t Opcode>
void Ssse3Row() {
    static constexpr simd::OpcodeVariants kRow = simd::kMap0F38Variants.rows[Opcode];
    static_assert(kRow.IsDescribed(), "a row of the 0F 38 map has no variants");
    simd::DecodeVariant(simd::SelectVariant(kRow));
}
// Only rows 0x00 to 0x0B and 0x1C to 0x1E get definitions, so only these can be linked from other
// files.
template void Ssse3Row<0x00>();
template void Ssse3Row<0x01>();
template void Ssse3Row<0x02>();
template void Ssse3Row<0x03>();
template void Ssse3Row<0x04>();
template void Ssse3Row<0x05>();
template void Ssse3Row<0x06>();
template void Ssse3Row<0x07>();
template void Ssse3Row<0x08>();
template void Ssse3Row<0x09>();
template void Ssse3Row<0x0A>();
template void Ssse3Row<0x0B>();
template void Ssse3Row<0x1C>();
template void Ssse3Row<0x1D>();
template void Ssse3Row<0x1E>();

// Unlike the templates, this is a plain function for the fixed row 0x0F of kMap0F3AVariants, and
// it has no static_assert on that row.
void Palignr() {
    static constexpr simd::OpcodeVariants kRow = simd::kMap0F3AVariants.rows[0x0F];
    simd::DecodeVariant(simd::SelectVariant(kRow));
}

}  // namespace vudu
