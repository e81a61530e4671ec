// The general path's handlers for the one-byte rows: after a prefix run,
// the shapes run on the context's view of the instruction. 16-bit
// addressing takes the general decoders, whose texts the shapes share.
#include "engine/classic/base/decoder_state.h"
#include "engine/classic/maps/onebyte/one_byte_handlers.h"
#include "engine/classic/operands/operand_forms.h"
#include "engine/classic/shapes/shapes.h"

namespace vudu {

namespace {

constexpr Handler kPairDecoders[4] = {DecodeEbGb, DecodeEvGv, DecodeGbEb, DecodeGvEv};

}  // namespace

void ModRmPairRow() {
    DecoderState& s = State;
    const uint8_t* p = s.ReadPtr;
    if (s.AddressSize == 16) {
        const rows::PairRow& row = rows::kPairRows[*p];
        AppendText(row.Text.Text);
        kPairDecoders[static_cast<unsigned>(row.Form)]();
        return;
    }
    TakeShapeResult(s, ModRmPairShape(RowContextOf(s), p, s.TextCursor));
}

void ImmediateRow() {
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
    TakeShapeResult(s, ImmediateShape(RowContextOf(s), s.ReadPtr, s.TextCursor));
}

void Group5Row() {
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
    TakeShapeResult(s, Group5Shape(RowContextOf(s), p, s.TextCursor));
}

}  // namespace vudu
