// The entry: the frequent instructions decoded in registers by their row
// shapes; everything else through the context: reset it, dispatch the first
// byte, assemble the text.
#include <array>
#include <cstring>

#include "engine/core/decoder_state.h"
#include "engine/core/format.h"
#include "engine/core/row_shapes.h"
#include "engine/onebyte/one_byte_map.h"
#include "engine/simd/simd_variant_tables.h"
#include "engine/simd/variant_shape.h"

namespace vudu {

constinit thread_local DecoderState ThreadState VUDU_THREAD_STATE_MODEL{};

static void DeclineToDecode(VuduBranchKind kind) {
    State.Record->BranchKind = kind;
    ErasePrefixText();
    AppendText("??? ");
    State.Arg1Text = nullptr;
    State.Arg2Text = nullptr;
    State.PtrSizeCode = 0;
    State.ThirdOperandMode = 0;
    State.RipPending = false;
    State.InvalidOpcode = true;
}

void UndefinedOpcode() { DeclineToDecode(VUDU_BRANCH_UNDEFINED); }
void InvalidIn64BitMode() { DeclineToDecode(VUDU_BRANCH_INVALID_IN_64); }

// Lengths are reported in 8 bits; a longer instruction is not one the
// processor would run (it stops at 15 bytes), so it is reported as
// undefined rather than with a wrapped length. The branch outputs of
// whatever the handler recognised go with it.
static constexpr intptr_t kLongestInstruction = 255;

static void RenderRipTarget() {
    const uint64_t target = NextInstructionAddress() + static_cast<uint64_t>(int64_t{State.RipDisplacement});
    // The handler's last number (a third operand) must survive the conversion.
    const char* const handlerImm = State.ImmText;
    FormatHex64(target);
    char* out = State.RipText;
    for (const char* in = State.ImmText; (*out = *in) != 0; ++in) ++out;
    State.ImmText = handlerImm;
}

namespace {

// The general path, for any instruction: prefixes, every map, 16-bit
// addressing, undefined opcodes and a read past the block.
[[gnu::noinline]] int32_t DecodeWithContext(InstructionRecord* record) {
    DecoderState& s = State;
    static_cast<CallFlags&>(s) = CallFlags{};
    s.Record = record;
    s.ReadPtr = record->CodePtr;
    s.BlockEnd =
        record->BlockSize ? reinterpret_cast<uintptr_t>(record->CodePtr) + record->BlockSize : UINTPTR_MAX;
    s.VirtualAddress = record->VirtualAddress;
    // Any Mode other than 64 decodes as 32-bit code, the way the handlers test it.
    s.Mode = record->Mode;
    s.AddressSize = s.Mode == 64 ? 64 : 32;
    s.TextStart = record->Text;
    s.TextCursor = record->Text;
    record->Text[0] = 0;
    // Every append to OperandBuffer ends what it wrote with a zero, so an
    // empty buffer is all the clearing it needs.
    s.OperandBuffer[0] = 0;
    s.OperandCursor = s.OperandBuffer;
    s.ImmText = s.HexBuffer32;
    record->BranchKind = VUDU_BRANCH_NONE;
    record->BranchCondition = VUDU_CONDITION_NONE;
    record->BranchTarget = 0;

    // A lone REX prefix is the common case in 64-bit code. It is applied
    // here without a branch on whether it is there and without a dispatch
    // of its own, with the effects of the prefix handler: a run of further
    // prefixes after it continues from the next byte with its bits applied.
    const uint8_t first = *s.ReadPtr;
    const uint32_t rex = static_cast<uint32_t>(s.Mode == 64) & static_cast<uint32_t>((first >> 4) == 4);
    const uint32_t rexBits = first & (0u - rex);
    s.RexW = (rexBits >> 3) & 1;
    s.RexR = (rexBits >> 2) & 1;
    s.RexX = (rexBits >> 1) & 1;
    s.RexB = rexBits & 1;
    s.RexPresent = rex;
    s.OperandSize = 32u << ((rexBits >> 3) & 1);
    s.ReadPtr += rex;
    if (reinterpret_cast<uintptr_t>(s.ReadPtr) >= s.BlockEnd) {
        // Only a REX prefix at the block's last byte gets here.
        *s.TextStart = 0;
        return VUDU_RESULT_OUT_OF_BLOCK;
    }
    OneByteMap[*s.ReadPtr]();

    if (s.OutOfBlock) {
        // The text means nothing then, but stays a terminated string.
        *s.TextStart = 0;
        return VUDU_RESULT_OUT_OF_BLOCK;
    }
    if (s.ReadPtr - record->CodePtr > kLongestInstruction) {
        DeclineToDecode(VUDU_BRANCH_UNDEFINED);
        record->BranchCondition = VUDU_CONDITION_NONE;
        record->BranchTarget = 0;
    }
    if (s.RipPending) RenderRipTarget();
    // The shapes that write their text themselves leave nothing to format.
    // One test for all four, as one branch.
    if ((reinterpret_cast<uintptr_t>(s.Arg1Text) | reinterpret_cast<uintptr_t>(s.Arg2Text) | s.PtrSizeCode |
         s.ThirdOperandMode) != 0) {
        FormatInstruction();
    }
    s.InstructionLength = static_cast<uint8_t>(s.ReadPtr - record->CodePtr);
    return s.InvalidOpcode ? int32_t{VUDU_RESULT_NOT_DECODED} : int32_t{s.InstructionLength};
}

// The prefixes the entry takes before a row shape, and how many of them.
constexpr auto kRowPrefixes = [] {
    std::array<bool, 256> set{};
    for (uint8_t prefix : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0xF2, 0xF3}) set[prefix] = true;
    return set;
}();
constexpr ptrdiff_t kLongestRowPrefixRun = 4;

// A row of a SIMD variant table, its variant chosen by the prefixes as the
// general path chooses it. A repeat prefix the row does not test stays in
// the text, and an undefined variant gives the undefined-opcode outcome:
// both are left to the general path.
[[gnu::always_inline]] inline ShapeResult SimdRow(const OpenRowContext& c, const uint8_t* p, char* out,
                                                  const simd::VariantMap& map, uint32_t repeat) {
    const simd::OpcodeVariants& row = map.rows[*p];
    const simd::Variant* variant;
    if (repeat == 0xF2) {
        if (!row.testsF2) return {};
        variant = &row.f2;
    } else if (repeat == 0xF3) {
        if (!row.testsF3) return {};
        variant = &row.f3;
    } else {
        variant = row.tests66 && c.OperandSize == 16 ? &row.p66 : &row.none;
    }
    if (variant->text == nullptr || (repeat != 0 && !variant->erasesPrefixText)) return {};
    return simd::VariantShape(c, p, out, *variant);
}

// The shape of the opcode at p, after no prefixes but those.
// An End of null sends the instruction to the general path, which decodes
// it from the start: the few encodings the shapes leave to it (90 with
// REX.B, FF /7, F6 and F7 /1, arpl, undefined SIMD variants).
[[gnu::always_inline]] inline ShapeResult DecodeRow(const OpenRowContext& c, const uint8_t* p, char* out,
                                                    uint32_t repeat) {
    // F2 and F3 are taken only before the SIMD rows that choose a variant by them.
    if (repeat != 0 && *p != 0x0F) return {};
    switch (OneByteShapes[*p]) {
        case Shape::ModRmPair:
            return ModRmPairShape(c, p, out);
        case Shape::Immediate:
            return ImmediateShape(c, p, out);
        case Shape::Group5:
            if (!c.Readable(p + 1) || ((p[1] >> 3) & 7) == 7) return {};
            return Group5Shape(c, p, out);
        case Shape::StackRegister:
            return StackRegisterShape(c, p, out);
        case Shape::MovRegisterImmediate:
            return MovRegisterImmediateShape(c, p, out);
        case Shape::JccShort:
            return RelativeBranchShape(c, p, out, rows::kJccTexts[*p & 15], 1, VUDU_BRANCH_CONDITIONAL,
                                       rows::kJccConditions[*p & 15]);
        case Shape::JmpShort:
            return RelativeBranchShape(c, p, out, rows::kJmpText, 1, VUDU_BRANCH_JUMP, VUDU_CONDITION_NONE);
        case Shape::CallNear:
            return RelativeBranchShape(c, p, out, rows::kCallText, NearDisplacementSize(c), VUDU_BRANCH_CALL,
                                       VUDU_CONDITION_NONE);
        case Shape::JmpNear:
            return RelativeBranchShape(c, p, out, rows::kJmpText, NearDisplacementSize(c), VUDU_BRANCH_JUMP,
                                       VUDU_CONDITION_NONE);
        case Shape::Plain:
            return PlainShape(c, p, out);
        case Shape::Nop:
            if (c.RexB()) return {};
            return rows::Finish(PutMnemonic(out, rows::kNopText), p + 1);
        case Shape::Accumulator:
            return AccumulatorShape(c, p, out);
        case Shape::PushImmediate:
            return PushImmediateShape(c, p, out);
        case Shape::Shift:
            return ShiftShape(c, p, out);
        case Shape::Group3:
            if (!c.Readable(p + 1) || ((p[1] >> 3) & 7) == 1) return {};
            return Group3Shape(c, p, out);
        case Shape::Movsxd:
            if (!c.Mode64) return {};  // arpl
            return MovsxdShape(c, p, out);
        case Shape::Escape:
            break;
        default:
            return {};
    }
    ++p;
    if (!c.Readable(p)) return {};
    const Shape twoByteShape = TwoByteShapes[*p];
    if (twoByteShape == Shape::Simd) return SimdRow(c, p, out, simd::kTwoByteVariants, repeat);
    if (twoByteShape == Shape::Escape0F38 || twoByteShape == Shape::Escape0F3A) {
        ++p;
        if (!c.Readable(p)) return {};
        return SimdRow(c, p, out,
                       twoByteShape == Shape::Escape0F38 ? simd::kMap0F38Variants : simd::kMap0F3AVariants,
                       repeat);
    }
    if (repeat != 0) return {};
    switch (twoByteShape) {
        case Shape::JccNear:
            return RelativeBranchShape(c, p, out, rows::kJccTexts[*p & 15], NearDisplacementSize(c),
                                       VUDU_BRANCH_CONDITIONAL, rows::kJccConditions[*p & 15]);
        case Shape::MovzxByte:
            return ExtendShape(c, p, out, rows::kMovzxText, 8);
        case Shape::MovzxWord:
            return ExtendShape(c, p, out, rows::kMovzxText, 16);
        case Shape::MovsxByte:
            return ExtendShape(c, p, out, rows::kMovsxText, 8);
        case Shape::MovsxWord:
            return ExtendShape(c, p, out, rows::kMovsxText, 16);
        case Shape::NopForm:
            return NopFormShape(c, p, out, rows::kNopFormText);
        case Shape::Cmovcc:
            return PairShape(c, p, out, rows::kCmovTexts[*p & 15], rows::PairForm::GvEv);
        case Shape::Setcc:
            return SetccShape(c, p, out);
        default:
            return {};
    }
}

// The entry's way for one mode, so that what depends on the mode alone is
// settled when it is compiled. Neither is inlined into the entry, which
// then only jumps to one of them.
template <bool Mode64>
[[gnu::noinline]] int32_t DecodeInMode(InstructionRecord* record) {
    // Near the block's end (a BlockSize of 0 sets no limit) the general path
    // decodes, and finds where a read would pass the end.
    if (record->BlockSize - 1u < kOpenRowMargin - 1u) return DecodeWithContext(record);
    const uint8_t* start = record->CodePtr;
    // The segment and operand-size prefixes change nothing but the operand
    // size and "fs:", so a short run of them is taken here too: compilers
    // pad with 66 2E 0F 1F and 66 90. One F2 or F3 is taken for the SIMD
    // rows that it selects a variant of (movsd, movdqu, ...).
    const uint8_t* p = start;
    uint32_t operandSize = 32;
    bool segmentFs = false;
    uint32_t repeat = 0;
    while (kRowPrefixes[*p]) {
        const uint8_t prefix = *p;
        operandSize = prefix == 0x66 ? 16 : operandSize;
        segmentFs |= prefix == 0x64;
        if (prefix >= 0xF2) {
            if (repeat != 0) return DecodeWithContext(record);
            repeat = prefix;
        }
        ++p;
        if (p - start > kLongestRowPrefixRun) return DecodeWithContext(record);
    }
    // A lone REX prefix is the common case in 64-bit code: taken here
    // without a branch on whether it is there.
    const uint8_t rexByte = *p;
    const uint32_t rex = static_cast<uint32_t>(Mode64) & static_cast<uint32_t>((rexByte >> 4) == 4);
    p += rex;
    const uint32_t rexBits = rexByte & (0u - rex);
    const OpenRowContext c{{record, (rexBits & 8) ? 64u : operandSize,
                            static_cast<uint8_t>(rexBits | (rex << 4)), static_cast<uint8_t>(Mode64 ? 3 : 2),
                            Mode64, segmentFs}};
    record->BranchKind = VUDU_BRANCH_NONE;
    record->BranchCondition = VUDU_CONDITION_NONE;
    record->BranchTarget = 0;
    const ShapeResult result = DecodeRow(c, p, record->Text, repeat);
    if (result.End != nullptr) return static_cast<int32_t>(result.End - start);
    return DecodeWithContext(record);
}

}  // namespace

}  // namespace vudu

extern "C" int32_t Disasm(InstructionRecord* record) {
    // Any Mode other than 64 decodes as 32-bit code.
    return record->Mode == 64 ? vudu::DecodeInMode<true>(record) : vudu::DecodeInMode<false>(record);
}
