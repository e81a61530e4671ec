// The one-byte opcode map: every first byte, and every byte after a prefix,
// is dispatched through this table.
#include "engine/onebyte/one_byte_map.h"

#include <utility>

#include "engine/core/prefixes.h"
#include "engine/core/row_shapes.h"
#include "engine/onebyte/one_byte_handlers.h"

namespace vudu {

namespace {

constexpr MapRow kRows[256] = {
    /* 00 */ Shape::ModRmPair,
    /* 01 */ Shape::ModRmPair,
    /* 02 */ Shape::ModRmPair,
    /* 03 */ Shape::ModRmPair,
    /* 04 */ Shape::Accumulator,
    /* 05 */ Shape::Accumulator,
    /* 06 */ PushEs,
    /* 07 */ PopEs,
    /* 08 */ Shape::ModRmPair,
    /* 09 */ Shape::ModRmPair,
    /* 0A */ Shape::ModRmPair,
    /* 0B */ Shape::ModRmPair,
    /* 0C */ Shape::Accumulator,
    /* 0D */ Shape::Accumulator,
    /* 0E */ PushCs,
    /* 0F */ Shape::Escape,
    /* 10 */ Shape::ModRmPair,
    /* 11 */ Shape::ModRmPair,
    /* 12 */ Shape::ModRmPair,
    /* 13 */ Shape::ModRmPair,
    /* 14 */ Shape::Accumulator,
    /* 15 */ Shape::Accumulator,
    /* 16 */ PushSs,
    /* 17 */ PopSs,
    /* 18 */ Shape::ModRmPair,
    /* 19 */ Shape::ModRmPair,
    /* 1A */ Shape::ModRmPair,
    /* 1B */ Shape::ModRmPair,
    /* 1C */ Shape::Accumulator,
    /* 1D */ Shape::Accumulator,
    /* 1E */ PushDs,
    /* 1F */ PopDs,
    /* 20 */ Shape::ModRmPair,
    /* 21 */ Shape::ModRmPair,
    /* 22 */ Shape::ModRmPair,
    /* 23 */ Shape::ModRmPair,
    /* 24 */ Shape::Accumulator,
    /* 25 */ Shape::Accumulator,
    /* 26 */ PrefixRun,
    /* 27 */ Daa,
    /* 28 */ Shape::ModRmPair,
    /* 29 */ Shape::ModRmPair,
    /* 2A */ Shape::ModRmPair,
    /* 2B */ Shape::ModRmPair,
    /* 2C */ Shape::Accumulator,
    /* 2D */ Shape::Accumulator,
    /* 2E */ PrefixRun,
    /* 2F */ Das,
    /* 30 */ Shape::ModRmPair,
    /* 31 */ Shape::ModRmPair,
    /* 32 */ Shape::ModRmPair,
    /* 33 */ Shape::ModRmPair,
    /* 34 */ Shape::Accumulator,
    /* 35 */ Shape::Accumulator,
    /* 36 */ PrefixRun,
    /* 37 */ Aaa,
    /* 38 */ Shape::ModRmPair,
    /* 39 */ Shape::ModRmPair,
    /* 3A */ Shape::ModRmPair,
    /* 3B */ Shape::ModRmPair,
    /* 3C */ Shape::Accumulator,
    /* 3D */ Shape::Accumulator,
    /* 3E */ PrefixRun,
    /* 3F */ Aas,
    /* 40 */ IncDecOrRex,
    /* 41 */ IncDecOrRex,
    /* 42 */ IncDecOrRex,
    /* 43 */ IncDecOrRex,
    /* 44 */ IncDecOrRex,
    /* 45 */ IncDecOrRex,
    /* 46 */ IncDecOrRex,
    /* 47 */ IncDecOrRex,
    /* 48 */ IncDecOrRex,
    /* 49 */ IncDecOrRex,
    /* 4A */ IncDecOrRex,
    /* 4B */ IncDecOrRex,
    /* 4C */ IncDecOrRex,
    /* 4D */ IncDecOrRex,
    /* 4E */ IncDecOrRex,
    /* 4F */ IncDecOrRex,
    /* 50 */ Shape::StackRegister,
    /* 51 */ Shape::StackRegister,
    /* 52 */ Shape::StackRegister,
    /* 53 */ Shape::StackRegister,
    /* 54 */ Shape::StackRegister,
    /* 55 */ Shape::StackRegister,
    /* 56 */ Shape::StackRegister,
    /* 57 */ Shape::StackRegister,
    /* 58 */ Shape::StackRegister,
    /* 59 */ Shape::StackRegister,
    /* 5A */ Shape::StackRegister,
    /* 5B */ Shape::StackRegister,
    /* 5C */ Shape::StackRegister,
    /* 5D */ Shape::StackRegister,
    /* 5E */ Shape::StackRegister,
    /* 5F */ Shape::StackRegister,
    /* 60 */ Pushad,
    /* 61 */ Popad,
    /* 62 */ Bound,
    /* 63 */ Shape::Movsxd,
    /* 64 */ PrefixRun,
    /* 65 */ PrefixRun,
    /* 66 */ PrefixRun,
    /* 67 */ PrefixRun,
    /* 68 */ Shape::PushImmediate,
    /* 69 */ ImulGvEvIz,
    /* 6A */ Shape::PushImmediate,
    /* 6B */ ImulGvEvIb,
    /* 6C */ Ins,
    /* 6D */ Ins,
    /* 6E */ Outs,
    /* 6F */ Outs,
    /* 70 */ Shape::JccShort,
    /* 71 */ Shape::JccShort,
    /* 72 */ Shape::JccShort,
    /* 73 */ Shape::JccShort,
    /* 74 */ Shape::JccShort,
    /* 75 */ Shape::JccShort,
    /* 76 */ Shape::JccShort,
    /* 77 */ Shape::JccShort,
    /* 78 */ Shape::JccShort,
    /* 79 */ Shape::JccShort,
    /* 7A */ Shape::JccShort,
    /* 7B */ Shape::JccShort,
    /* 7C */ Shape::JccShort,
    /* 7D */ Shape::JccShort,
    /* 7E */ Shape::JccShort,
    /* 7F */ Shape::JccShort,
    /* 80 */ Shape::Immediate,
    /* 81 */ Shape::Immediate,
    /* 82 */ Group1EbIb82,
    /* 83 */ Shape::Immediate,
    /* 84 */ Shape::ModRmPair,
    /* 85 */ Shape::ModRmPair,
    /* 86 */ Shape::ModRmPair,
    /* 87 */ Shape::ModRmPair,
    /* 88 */ Shape::ModRmPair,
    /* 89 */ Shape::ModRmPair,
    /* 8A */ Shape::ModRmPair,
    /* 8B */ Shape::ModRmPair,
    /* 8C */ MovEwSw,
    /* 8D */ Shape::ModRmPair,
    /* 8E */ MovSwEw,
    /* 8F */ PopEv,
    /* 90 */ Shape::Nop,
    /* 91 */ XchgRegister<0x91>,
    /* 92 */ XchgRegister<0x92>,
    /* 93 */ XchgRegister<0x93>,
    /* 94 */ XchgRegister<0x94>,
    /* 95 */ XchgRegister<0x95>,
    /* 96 */ XchgRegister<0x96>,
    /* 97 */ XchgRegister<0x97>,
    /* 98 */ ConvertAccumulator,
    /* 99 */ ConvertToDouble,
    /* 9A */ CallFar,
    /* 9B */ Shape::Plain,
    /* 9C */ Pushf,
    /* 9D */ Popf,
    /* 9E */ Shape::Plain,
    /* 9F */ Shape::Plain,
    /* A0 */ MovAlOb,
    /* A1 */ MovRaxOv,
    /* A2 */ MovObAl,
    /* A3 */ MovOvRax,
    /* A4 */ Movsb,
    /* A5 */ Movs,
    /* A6 */ Cmpsb,
    /* A7 */ Cmps,
    /* A8 */ Shape::Accumulator,
    /* A9 */ Shape::Accumulator,
    /* AA */ Stosb,
    /* AB */ Stos,
    /* AC */ Lodsb,
    /* AD */ Lods,
    /* AE */ Scasb,
    /* AF */ Scas,
    /* B0 */ MovRegisterIb<0xB0>,
    /* B1 */ MovRegisterIb<0xB1>,
    /* B2 */ MovRegisterIb<0xB2>,
    /* B3 */ MovRegisterIb<0xB3>,
    /* B4 */ MovRegisterIb<0xB4>,
    /* B5 */ MovRegisterIb<0xB5>,
    /* B6 */ MovRegisterIb<0xB6>,
    /* B7 */ MovRegisterIb<0xB7>,
    /* B8 */ Shape::MovRegisterImmediate,
    /* B9 */ Shape::MovRegisterImmediate,
    /* BA */ Shape::MovRegisterImmediate,
    /* BB */ Shape::MovRegisterImmediate,
    /* BC */ Shape::MovRegisterImmediate,
    /* BD */ Shape::MovRegisterImmediate,
    /* BE */ Shape::MovRegisterImmediate,
    /* BF */ Shape::MovRegisterImmediate,
    /* C0 */ Shape::Shift,
    /* C1 */ Shape::Shift,
    /* C2 */ RetnIw,
    /* C3 */ Shape::Plain,
    /* C4 */ Les,
    /* C5 */ Lds,
    /* C6 */ Shape::Immediate,
    /* C7 */ Shape::Immediate,
    /* C8 */ Enter,
    /* C9 */ Shape::Plain,
    /* CA */ RetfIw,
    /* CB */ Shape::Plain,
    /* CC */ Shape::Plain,
    /* CD */ IntIb,
    /* CE */ Into,
    /* CF */ Shape::Plain,
    /* D0 */ Shape::Shift,
    /* D1 */ Shape::Shift,
    /* D2 */ Shape::Shift,
    /* D3 */ Shape::Shift,
    /* D4 */ Aam,
    /* D5 */ Aad,
    /* D6 */ Shape::Plain,
    /* D7 */ Xlat,
    /* D8 */ FpuEscape<0xD8>,
    /* D9 */ FpuEscape<0xD9>,
    /* DA */ FpuEscape<0xDA>,
    /* DB */ FpuEscape<0xDB>,
    /* DC */ FpuEscape<0xDC>,
    /* DD */ FpuEscape<0xDD>,
    /* DE */ FpuEscape<0xDE>,
    /* DF */ FpuEscape<0xDF>,
    /* E0 */ Loopne,
    /* E1 */ Loope,
    /* E2 */ Loop,
    /* E3 */ Jecxz,
    /* E4 */ InAlIb,
    /* E5 */ InRaxIb,
    /* E6 */ OutIbAl,
    /* E7 */ OutIbRax,
    /* E8 */ Shape::CallNear,
    /* E9 */ Shape::JmpNear,
    /* EA */ JmpFar,
    /* EB */ Shape::JmpShort,
    /* EC */ InAlDx,
    /* ED */ InRaxDx,
    /* EE */ OutDxAl,
    /* EF */ OutDxRax,
    /* F0 */ PrefixRun,
    /* F1 */ Shape::Plain,
    /* F2 */ PrefixRun,
    /* F3 */ PrefixRun,
    /* F4 */ Shape::Plain,
    /* F5 */ Shape::Plain,
    /* F6 */ Shape::Group3,
    /* F7 */ Shape::Group3,
    /* F8 */ Shape::Plain,
    /* F9 */ Shape::Plain,
    /* FA */ Shape::Plain,
    /* FB */ Shape::Plain,
    /* FC */ Shape::Plain,
    /* FD */ Shape::Plain,
    /* FE */ Group4,
    /* FF */ Shape::Group5,
};

// The general path's handler of each shape of this map.
constexpr Handler GeneralHandler(Shape shape) {
    switch (shape) {
        case Shape::ModRmPair:
            return ModRmPairRow;
        case Shape::Immediate:
            return ImmediateRow;
        case Shape::Group5:
            return Group5Row;
        case Shape::StackRegister:
            return ShapeHandler<StackRegisterShape>;
        case Shape::MovRegisterImmediate:
            return ShapeHandler<MovRegisterImmediateShape>;
        case Shape::JccShort:
            return JccShort;
        case Shape::JmpShort:
            return JmpShort;
        case Shape::CallNear:
            return CallNear;
        case Shape::JmpNear:
            return JmpNear;
        case Shape::Plain:
            return ShapeHandler<PlainShape>;
        case Shape::Nop:
            return NopOrPause;
        case Shape::Escape:
            return EscapeTwoByte;
        case Shape::Accumulator:
            return ShapeHandler<AccumulatorShape>;
        case Shape::PushImmediate:
            return ShapeHandler<PushImmediateShape>;
        case Shape::Shift:
            return ShiftRow;
        case Shape::Group3:
            return Group3Row;
        case Shape::Movsxd:
            return ArplOrMovsxd;
        default:
            return NotAShapeOfThisMap();
    }
}

template <size_t... Opcode>
constexpr std::array<Handler, 256> Handlers(std::index_sequence<Opcode...>) {
    return {
        (kRows[Opcode].Row == Shape::General ? kRows[Opcode].Decode : GeneralHandler(kRows[Opcode].Row))...};
}

}  // namespace

constinit const std::array<Handler, 256> OneByteMap = Handlers(std::make_index_sequence<256>());

constexpr std::array<Shape, 256> OneByteShapes = [] {
    std::array<Shape, 256> shapes{};
    for (unsigned opcode = 0; opcode < 256; ++opcode) shapes[opcode] = kRows[opcode].Row;
    return shapes;
}();

}  // namespace vudu
