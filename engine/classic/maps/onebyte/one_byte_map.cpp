// The one-byte opcode map: every first byte, and every byte after a prefix,
// is dispatched through this table.
#include "engine/classic/maps/onebyte/one_byte_map.h"

#include <utility>

#include "engine/classic/maps/onebyte/one_byte_cells.h"
#include "engine/classic/maps/twobyte/two_byte_map.h"

namespace vudu {

namespace {

// The general path's handler of each shape of this map.
constexpr Handler GeneralPathHandler(Shape shape) {
    // Each shape names the one handler that all its opcodes share; that handler tells the opcodes
    // apart by the byte at ReadPtr, as JccShort does with that byte's low four bits.
    switch (shape) {
        case Shape::ModRmPair:
            return ModRmPairHandler;
        case Shape::Immediate:
            return ImmediateHandler;
        case Shape::Group5:
            return Group5Handler;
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
            return ShiftHandler;
        case Shape::Group3:
            return Group3Handler;
        case Shape::Movsxd:
            return ArplOrMovsxd;
        default:
            return NotAShapeOfThisMap();
    }
}

// The index pack expands once for each opcode from 0 to 255, giving exactly one element of the
// 256-entry array per opcode.
template <size_t... Opcode>
constexpr std::array<Handler, 256> Handlers(std::index_sequence<Opcode...>) {
    // A cell whose Kind is Shape::None keeps its own Decode function; any other cell takes its
    // shape's general-path handler, and its Decode is ignored here.
    return {(kOneByteCells[Opcode].Kind == Shape::None ? kOneByteCells[Opcode].Decode
                                                       : GeneralPathHandler(kOneByteCells[Opcode].Kind))...};
}

}  // namespace

// constinit requires constant initialization, so the table is complete before any dynamic
// initialization, and PrefixRun can index it even during another file's static initialization.
constinit const std::array<Handler, 256> OneByteMap = Handlers(std::make_index_sequence<256>());

}  // namespace vudu
