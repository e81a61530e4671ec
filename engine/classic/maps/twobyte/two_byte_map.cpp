// The two-byte opcode map: the byte after 0F is dispatched through this
// table, built from its cells and the SIMD tables.
#include "engine/classic/maps/twobyte/two_byte_map.h"

#include <utility>

#include "engine/classic/maps/simd/simd_handlers.h"
#include "engine/classic/maps/twobyte/two_byte_handlers.h"
#include "engine/classic/shapes/shapes.h"

namespace vudu {

namespace {

// The SIMD opcodes take their handlers from the SIMD tables, where each of
// them is written. A function of its own marks them rather than
// null, which the sanitizer build cannot compare in a constant expression.
void FromSimdRows() {}

constexpr MapCell kTwoByteCells[256] = {
    /* 0F 00 */ Group6,
    /* 0F 01 */ Group7,
    /* 0F 02 */ Lar,
    /* 0F 03 */ Lsl,
    /* 0F 04 */ UndefinedOpcode,
    /* 0F 05 */ Syscall,
    /* 0F 06 */ Clts,
    /* 0F 07 */ Sysret,
    /* 0F 08 */ Invd,
    /* 0F 09 */ Wbinvd,
    /* 0F 0A */ UndefinedOpcode,
    /* 0F 0B */ Ud2,
    /* 0F 0C */ UndefinedOpcode,
    /* 0F 0D */ Shape::NopForm,
    /* 0F 0E */ Femms,
    /* 0F 0F */ UndefinedOpcode,
    /* 0F 10 */ FromSimdRows,
    /* 0F 11 */ FromSimdRows,
    /* 0F 12 */ FromSimdRows,
    /* 0F 13 */ FromSimdRows,
    /* 0F 14 */ FromSimdRows,
    /* 0F 15 */ FromSimdRows,
    /* 0F 16 */ FromSimdRows,
    /* 0F 17 */ FromSimdRows,
    /* 0F 18 */ FromSimdRows,
    /* 0F 19 */ HintNop,
    /* 0F 1A */ HintNop,
    /* 0F 1B */ HintNop,
    /* 0F 1C */ HintNop,
    /* 0F 1D */ HintNop,
    /* 0F 1E */ HintNop,
    /* 0F 1F */ Shape::NopForm,
    /* 0F 20 */ MovRegCr,
    /* 0F 21 */ MovRegDr,
    /* 0F 22 */ MovCrReg,
    /* 0F 23 */ MovDrReg,
    /* 0F 24 */ UndefinedOpcode,
    /* 0F 25 */ UndefinedOpcode,
    /* 0F 26 */ UndefinedOpcode,
    /* 0F 27 */ UndefinedOpcode,
    /* 0F 28 */ FromSimdRows,
    /* 0F 29 */ FromSimdRows,
    /* 0F 2A */ FromSimdRows,
    /* 0F 2B */ FromSimdRows,
    /* 0F 2C */ FromSimdRows,
    /* 0F 2D */ FromSimdRows,
    /* 0F 2E */ FromSimdRows,
    /* 0F 2F */ FromSimdRows,
    /* 0F 30 */ Wrmsr,
    /* 0F 31 */ Rdtsc,
    /* 0F 32 */ Rdmsr,
    /* 0F 33 */ Rdpmc,
    /* 0F 34 */ Sysenter,
    /* 0F 35 */ Sysexit,
    /* 0F 36 */ UndefinedOpcode,
    /* 0F 37 */ UndefinedOpcode,
    /* 0F 38 */ Shape::Escape0F38,
    /* 0F 39 */ UndefinedOpcode,
    /* 0F 3A */ Shape::Escape0F3A,
    /* 0F 3B */ UndefinedOpcode,
    /* 0F 3C */ UndefinedOpcode,
    /* 0F 3D */ UndefinedOpcode,
    /* 0F 3E */ UndefinedOpcode,
    /* 0F 3F */ UndefinedOpcode,
    /* 0F 40 */ Shape::Cmovcc,
    /* 0F 41 */ Shape::Cmovcc,
    /* 0F 42 */ Shape::Cmovcc,
    /* 0F 43 */ Shape::Cmovcc,
    /* 0F 44 */ Shape::Cmovcc,
    /* 0F 45 */ Shape::Cmovcc,
    /* 0F 46 */ Shape::Cmovcc,
    /* 0F 47 */ Shape::Cmovcc,
    /* 0F 48 */ Shape::Cmovcc,
    /* 0F 49 */ Shape::Cmovcc,
    /* 0F 4A */ Shape::Cmovcc,
    /* 0F 4B */ Shape::Cmovcc,
    /* 0F 4C */ Shape::Cmovcc,
    /* 0F 4D */ Shape::Cmovcc,
    /* 0F 4E */ Shape::Cmovcc,
    /* 0F 4F */ Shape::Cmovcc,
    /* 0F 50 */ FromSimdRows,
    /* 0F 51 */ FromSimdRows,
    /* 0F 52 */ FromSimdRows,
    /* 0F 53 */ FromSimdRows,
    /* 0F 54 */ FromSimdRows,
    /* 0F 55 */ FromSimdRows,
    /* 0F 56 */ FromSimdRows,
    /* 0F 57 */ FromSimdRows,
    /* 0F 58 */ FromSimdRows,
    /* 0F 59 */ FromSimdRows,
    /* 0F 5A */ FromSimdRows,
    /* 0F 5B */ FromSimdRows,
    /* 0F 5C */ FromSimdRows,
    /* 0F 5D */ FromSimdRows,
    /* 0F 5E */ FromSimdRows,
    /* 0F 5F */ FromSimdRows,
    /* 0F 60 */ FromSimdRows,
    /* 0F 61 */ FromSimdRows,
    /* 0F 62 */ FromSimdRows,
    /* 0F 63 */ FromSimdRows,
    /* 0F 64 */ FromSimdRows,
    /* 0F 65 */ FromSimdRows,
    /* 0F 66 */ FromSimdRows,
    /* 0F 67 */ FromSimdRows,
    /* 0F 68 */ FromSimdRows,
    /* 0F 69 */ FromSimdRows,
    /* 0F 6A */ FromSimdRows,
    /* 0F 6B */ FromSimdRows,
    /* 0F 6C */ FromSimdRows,
    /* 0F 6D */ FromSimdRows,
    /* 0F 6E */ FromSimdRows,
    /* 0F 6F */ FromSimdRows,
    /* 0F 70 */ FromSimdRows,
    /* 0F 71 */ FromSimdRows,
    /* 0F 72 */ FromSimdRows,
    /* 0F 73 */ FromSimdRows,
    /* 0F 74 */ FromSimdRows,
    /* 0F 75 */ FromSimdRows,
    /* 0F 76 */ FromSimdRows,
    /* 0F 77 */ FromSimdRows,
    /* 0F 78 */ Vmread,
    /* 0F 79 */ Vmwrite,
    /* 0F 7A */ UndefinedOpcode,
    /* 0F 7B */ UndefinedOpcode,
    /* 0F 7C */ FromSimdRows,
    /* 0F 7D */ FromSimdRows,
    /* 0F 7E */ FromSimdRows,
    /* 0F 7F */ FromSimdRows,
    /* 0F 80 */ Shape::JccNear,
    /* 0F 81 */ Shape::JccNear,
    /* 0F 82 */ Shape::JccNear,
    /* 0F 83 */ Shape::JccNear,
    /* 0F 84 */ Shape::JccNear,
    /* 0F 85 */ Shape::JccNear,
    /* 0F 86 */ Shape::JccNear,
    /* 0F 87 */ Shape::JccNear,
    /* 0F 88 */ Shape::JccNear,
    /* 0F 89 */ Shape::JccNear,
    /* 0F 8A */ Shape::JccNear,
    /* 0F 8B */ Shape::JccNear,
    /* 0F 8C */ Shape::JccNear,
    /* 0F 8D */ Shape::JccNear,
    /* 0F 8E */ Shape::JccNear,
    /* 0F 8F */ Shape::JccNear,
    /* 0F 90 */ Shape::Setcc,
    /* 0F 91 */ Shape::Setcc,
    /* 0F 92 */ Shape::Setcc,
    /* 0F 93 */ Shape::Setcc,
    /* 0F 94 */ Shape::Setcc,
    /* 0F 95 */ Shape::Setcc,
    /* 0F 96 */ Shape::Setcc,
    /* 0F 97 */ Shape::Setcc,
    /* 0F 98 */ Shape::Setcc,
    /* 0F 99 */ Shape::Setcc,
    /* 0F 9A */ Shape::Setcc,
    /* 0F 9B */ Shape::Setcc,
    /* 0F 9C */ Shape::Setcc,
    /* 0F 9D */ Shape::Setcc,
    /* 0F 9E */ Shape::Setcc,
    /* 0F 9F */ Shape::Setcc,
    /* 0F A0 */ PushFs,
    /* 0F A1 */ PopFs,
    /* 0F A2 */ Cpuid,
    /* 0F A3 */ Bt,
    /* 0F A4 */ ShldIb,
    /* 0F A5 */ ShldCl,
    /* 0F A6 */ UndefinedOpcode,
    /* 0F A7 */ UndefinedOpcode,
    /* 0F A8 */ PushGs,
    /* 0F A9 */ PopGs,
    /* 0F AA */ Rsm,
    /* 0F AB */ Bts,
    /* 0F AC */ ShrdIb,
    /* 0F AD */ ShrdCl,
    /* 0F AE */ FromSimdRows,
    /* 0F AF */ ImulGvEv,
    /* 0F B0 */ CmpxchgEbGb,
    /* 0F B1 */ CmpxchgEvGv,
    /* 0F B2 */ Lss,
    /* 0F B3 */ Btr,
    /* 0F B4 */ Lfs,
    /* 0F B5 */ Lgs,
    /* 0F B6 */ Shape::MovzxByte,
    /* 0F B7 */ Shape::MovzxWord,
    /* 0F B8 */ UndefinedOpcode,
    /* 0F B9 */ Ud2,
    /* 0F BA */ Group8,
    /* 0F BB */ Btc,
    /* 0F BC */ Bsf,
    /* 0F BD */ Bsr,
    /* 0F BE */ Shape::MovsxByte,
    /* 0F BF */ Shape::MovsxWord,
    /* 0F C0 */ XaddEbGb,
    /* 0F C1 */ XaddEvGv,
    /* 0F C2 */ FromSimdRows,
    /* 0F C3 */ FromSimdRows,
    /* 0F C4 */ FromSimdRows,
    /* 0F C5 */ FromSimdRows,
    /* 0F C6 */ FromSimdRows,
    /* 0F C7 */ Group9,
    /* 0F C8 */ Bswap<0xC8>,
    /* 0F C9 */ Bswap<0xC9>,
    /* 0F CA */ Bswap<0xCA>,
    /* 0F CB */ Bswap<0xCB>,
    /* 0F CC */ Bswap<0xCC>,
    /* 0F CD */ Bswap<0xCD>,
    /* 0F CE */ Bswap<0xCE>,
    /* 0F CF */ Bswap<0xCF>,
    /* 0F D0 */ FromSimdRows,
    /* 0F D1 */ FromSimdRows,
    /* 0F D2 */ FromSimdRows,
    /* 0F D3 */ FromSimdRows,
    /* 0F D4 */ FromSimdRows,
    /* 0F D5 */ FromSimdRows,
    /* 0F D6 */ FromSimdRows,
    /* 0F D7 */ FromSimdRows,
    /* 0F D8 */ FromSimdRows,
    /* 0F D9 */ FromSimdRows,
    /* 0F DA */ FromSimdRows,
    /* 0F DB */ FromSimdRows,
    /* 0F DC */ FromSimdRows,
    /* 0F DD */ FromSimdRows,
    /* 0F DE */ FromSimdRows,
    /* 0F DF */ FromSimdRows,
    /* 0F E0 */ FromSimdRows,
    /* 0F E1 */ FromSimdRows,
    /* 0F E2 */ FromSimdRows,
    /* 0F E3 */ FromSimdRows,
    /* 0F E4 */ FromSimdRows,
    /* 0F E5 */ FromSimdRows,
    /* 0F E6 */ FromSimdRows,
    /* 0F E7 */ FromSimdRows,
    /* 0F E8 */ FromSimdRows,
    /* 0F E9 */ FromSimdRows,
    /* 0F EA */ FromSimdRows,
    /* 0F EB */ FromSimdRows,
    /* 0F EC */ FromSimdRows,
    /* 0F ED */ FromSimdRows,
    /* 0F EE */ FromSimdRows,
    /* 0F EF */ FromSimdRows,
    /* 0F F0 */ FromSimdRows,
    /* 0F F1 */ FromSimdRows,
    /* 0F F2 */ FromSimdRows,
    /* 0F F3 */ FromSimdRows,
    /* 0F F4 */ FromSimdRows,
    /* 0F F5 */ FromSimdRows,
    /* 0F F6 */ FromSimdRows,
    /* 0F F7 */ FromSimdRows,
    /* 0F F8 */ FromSimdRows,
    /* 0F F9 */ FromSimdRows,
    /* 0F FA */ FromSimdRows,
    /* 0F FB */ FromSimdRows,
    /* 0F FC */ FromSimdRows,
    /* 0F FD */ FromSimdRows,
    /* 0F FE */ FromSimdRows,
    /* 0F FF */ UndefinedOpcode,
};

constexpr bool TakenFromSimdRows(size_t opcode) { return kTwoByteCells[opcode].Decode == FromSimdRows; }

// The general path's handler of each shape of this map.
constexpr Handler GeneralPathHandler(const MapCell& cell) {
    switch (cell.Kind) {
        case Shape::None:
            return cell.Decode;
        case Shape::JccNear:
            return JccNear;
        case Shape::MovzxByte:
            return MovzxGvEb;
        case Shape::MovzxWord:
            return MovzxGvEw;
        case Shape::MovsxByte:
            return MovsxGvEb;
        case Shape::MovsxWord:
            return MovsxGvEw;
        case Shape::NopForm:
            return NopEv;
        case Shape::Cmovcc:
            return CmovHandler;
        case Shape::Setcc:
            return SetccHandler;
        case Shape::Escape0F38:
            return Escape0F38;
        case Shape::Escape0F3A:
            return Escape0F3A;
        default:
            return NotAShapeOfThisMap();
    }
}

template <size_t Opcode>
constexpr Handler Cell() {
    constexpr Handler simdEntry = simd::TwoByteEntry<Opcode>();
    static_assert(TakenFromSimdRows(Opcode) == simd::HasTwoByteEntry(Opcode),
                  "an opcode of the two-byte map is SIMD in one table and not in the other");
    if constexpr (TakenFromSimdRows(Opcode)) {
        return simdEntry;
    } else {
        return GeneralPathHandler(kTwoByteCells[Opcode]);
    }
}

template <size_t... Opcode>
constexpr std::array<Handler, 256> Merge(std::index_sequence<Opcode...>) {
    return {Cell<Opcode>()...};
}

}  // namespace

constinit const std::array<Handler, 256> TwoByteMap = Merge(std::make_index_sequence<256>());

void EscapeTwoByte() { EscapeTo<TwoByteMap>(); }

constexpr std::array<Shape, 256> TwoByteShapes = [] {
    std::array<Shape, 256> shapes{};
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        const bool variantRow = TakenFromSimdRows(opcode) && !simd::IsTwoByteGroup(opcode);
        shapes[opcode] = variantRow ? Shape::Simd : kTwoByteCells[opcode].Kind;
    }
    return shapes;
}();

}  // namespace vudu
