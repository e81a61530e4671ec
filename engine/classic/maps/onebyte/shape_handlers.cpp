// The general path's handlers of the one-byte shapes: after a prefix run,
// the shapes run on the context's view of the instruction. 16-bit
// addressing takes the general path's decoders, whose texts the shapes
// share.
#include "engine/classic/base/decoder_state.h"
#include "engine/classic/maps/onebyte/one_byte_handlers.h"
#include "engine/classic/operands/operand_forms.h"
#include "engine/classic/shapes/shapes.h"

namespace vudu {

namespace {

constexpr Handler kPairDecoders[4] = {DecodeEbGb, DecodeEvGv, DecodeGbEb, DecodeGvEv};

}  // namespace

void ModRmPairHandler() {
    DecoderState& s = State;
    const uint8_t* p = s.ReadPtr;
    if (s.AddressSize == 16) {
        const shapes::PairCell& row = shapes::kPairCells[*p];
        AppendText(row.Text.Text);
        kPairDecoders[static_cast<unsigned>(row.Form)]();
        return;
    }
    TakeShapeResult(s, ModRmPairShape(ShapeContextOf(s), p, s.TextCursor));
}

void ImmediateHandler() {
    DecoderState& s = State;
    const uint8_t opcode = *s.ReadPtr;
    if (s.AddressSize == 16) {
        if (opcode == 0x80) Group1EbIb();
        if (opcode == 0x81) Group1EvIz();
        if (opcode == 0x83) Group1EvIb();
        if (opcode == 0xC6) MovEbIb();
        if (opcode == 0xC7) MovEvIz();
        return;
    }
    TakeShapeResult(s, ImmediateShape(ShapeContextOf(s), s.ReadPtr, s.TextCursor));
}

void Group5Handler() {
    DecoderState& s = State;
    const uint8_t* p = s.ReadPtr;
    if (s.AddressSize == 16) {
        Group5();
        return;
    }
    if (!ReadGuard(p + 1)) return;
    if (((p[1] >> 3) & 7) == 7) {
        UndefinedOpcode();
        return;
    }
    TakeShapeResult(s, Group5Shape(ShapeContextOf(s), p, s.TextCursor));
}

}  // namespace vudu
