// The entry: the frequent instructions decoded in registers by their
// shapes; everything else on the general path, through the context: reset
// it, dispatch the first byte, assemble the text.
#include <array>
#include <cstring>

#include "engine/classic/base/decoder_state.h"
#include "engine/classic/base/format.h"
#include "engine/classic/maps/onebyte/one_byte_cells.h"
#include "engine/classic/maps/onebyte/one_byte_map.h"
#include "engine/classic/maps/simd/simd_variant_tables.h"
#include "engine/classic/maps/twobyte/two_byte_map.h"
#include "engine/classic/shapes/shapes.h"
#include "engine/classic/shapes/variant_shape.h"

namespace vudu {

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
        UndefinedOpcode();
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

// The prefixes the entry takes before a shape, and how many of them.
constexpr auto kShapePrefixes = [] {
    std::array<bool, 256> set{};
    for (uint8_t prefix : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0xF2, 0xF3}) set[prefix] = true;
    return set;
}();
constexpr ptrdiff_t kLongestShapePrefixRun = 4;

// A row of a SIMD variant table, its variant chosen by the prefixes as the
// general path chooses it. A repeat prefix the row does not test stays in
// the text, and an undefined variant gives the undefined-opcode outcome:
// both are left to the general path.
[[gnu::always_inline]] inline ShapeResult SimdShape(const OpenShapeContext& c, const uint8_t* p, char* out,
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

// An opcode after 0F, at p. An End of null sends the instruction to the
// general path, which decodes it from the start.
[[gnu::always_inline]] inline ShapeResult DecodeTwoByteShape(const OpenShapeContext& c, const uint8_t* p,
                                                             char* out, uint32_t repeat) {
    const Shape twoByteShape = TwoByteShapes[*p];
    if (twoByteShape == Shape::Simd || twoByteShape == Shape::Escape0F38 ||
        twoByteShape == Shape::Escape0F3A) {
        // One copy of the variant shape for the three tables.
        const bool threeByte = twoByteShape != Shape::Simd;
        const simd::VariantMap& map = !threeByte                          ? simd::kTwoByteVariants
                                      : twoByteShape == Shape::Escape0F38 ? simd::kMap0F38Variants
                                                                          : simd::kMap0F3AVariants;
        return SimdShape(c, p + threeByte, out, map, repeat);
    }
    if (repeat != 0) return {};
    switch (twoByteShape) {
        case Shape::JccNear:
            return RelativeBranchShape(c, p, out, shapes::kJccTexts[*p & 15], NearDisplacementSize(c),
                                       VUDU_BRANCH_CONDITIONAL, shapes::kJccConditions[*p & 15]);
        case Shape::MovzxByte:
            return ExtendShape(c, p, out, shapes::kMovzxText, 8);
        case Shape::MovzxWord:
            return ExtendShape(c, p, out, shapes::kMovzxText, 16);
        case Shape::MovsxByte:
            return ExtendShape(c, p, out, shapes::kMovsxText, 8);
        case Shape::MovsxWord:
            return ExtendShape(c, p, out, shapes::kMovsxText, 16);
        case Shape::NopForm:
            return NopFormShape(c, p, out, shapes::kNopFormText);
        case Shape::Cmovcc:
            return PairShape(c, p, out, shapes::kCmovTexts[*p & 15], shapes::PairForm::GvEv);
        case Shape::Setcc:
            return SetccShape(c, p, out);
        default:
            return {};
    }
}

// The code of each one-byte shape, by opcode: a conditional expression of
// label addresses that the compiler folds into a constant table. Label
// addresses are an extension of GCC and Clang, the engine's compilers (a
// switch on the opcode byte made GCC build a tree of comparisons). A shape
// without a label here takes the general path.
#define VUDU_TARGET(n)                                                   \
    (OneByteShapes[n] == Shape::ModRmPair              ? &&modRmPair     \
     : OneByteShapes[n] == Shape::Immediate            ? &&immediate     \
     : OneByteShapes[n] == Shape::Group5               ? &&group5        \
     : OneByteShapes[n] == Shape::StackRegister        ? &&stackRegister \
     : OneByteShapes[n] == Shape::MovRegisterImmediate ? &&movImmediate  \
     : OneByteShapes[n] == Shape::JccShort             ? &&jccShort      \
     : OneByteShapes[n] == Shape::JmpShort             ? &&jmpShort      \
     : OneByteShapes[n] == Shape::CallNear             ? &&callNear      \
     : OneByteShapes[n] == Shape::JmpNear              ? &&jmpNear       \
     : OneByteShapes[n] == Shape::Plain                ? &&plain         \
     : OneByteShapes[n] == Shape::Nop                  ? &&nop           \
     : OneByteShapes[n] == Shape::Accumulator          ? &&accumulator   \
     : OneByteShapes[n] == Shape::PushImmediate        ? &&pushImmediate \
     : OneByteShapes[n] == Shape::Shift                ? &&shift         \
     : OneByteShapes[n] == Shape::Group3               ? &&group3        \
     : OneByteShapes[n] == Shape::Movsxd               ? &&movsxd        \
     : OneByteShapes[n] == Shape::Escape               ? &&escape        \
                                                       : &&general)
#define VUDU_TARGETS_16(n)                                                                      \
    VUDU_TARGET(n + 0x0), VUDU_TARGET(n + 0x1), VUDU_TARGET(n + 0x2), VUDU_TARGET(n + 0x3),     \
        VUDU_TARGET(n + 0x4), VUDU_TARGET(n + 0x5), VUDU_TARGET(n + 0x6), VUDU_TARGET(n + 0x7), \
        VUDU_TARGET(n + 0x8), VUDU_TARGET(n + 0x9), VUDU_TARGET(n + 0xA), VUDU_TARGET(n + 0xB), \
        VUDU_TARGET(n + 0xC), VUDU_TARGET(n + 0xD), VUDU_TARGET(n + 0xE), VUDU_TARGET(n + 0xF)

// The entry's way for one mode, so that what depends on the mode alone is
// settled when it is compiled. Neither is inlined into the entry, which
// then only jumps to one of them.
template <bool Mode64>
[[gnu::noinline]] int32_t DecodeInMode(InstructionRecord* record) {
    // One jump through this table on the opcode byte: the dispatch waits on
    // one table read rather than two (the shape, then its code), which
    // shortens every misprediction of it. The table holds addresses of
    // labels, so it lives here, in the one function that never is inlined.
    static const void* const kTargets[256] = {
        VUDU_TARGETS_16(0x00), VUDU_TARGETS_16(0x10), VUDU_TARGETS_16(0x20), VUDU_TARGETS_16(0x30),
        VUDU_TARGETS_16(0x40), VUDU_TARGETS_16(0x50), VUDU_TARGETS_16(0x60), VUDU_TARGETS_16(0x70),
        VUDU_TARGETS_16(0x80), VUDU_TARGETS_16(0x90), VUDU_TARGETS_16(0xA0), VUDU_TARGETS_16(0xB0),
        VUDU_TARGETS_16(0xC0), VUDU_TARGETS_16(0xD0), VUDU_TARGETS_16(0xE0), VUDU_TARGETS_16(0xF0),
    };

    // Near the block's end (a BlockSize of 0 sets no limit) the general path
    // decodes, and finds where a read would pass the end.
    if (record->BlockSize - 1u < kOpenShapeMargin - 1u) [[unlikely]]
        return DecodeWithContext(record);
    const uint8_t* start = record->CodePtr;
    // The segment and operand-size prefixes change nothing but the operand
    // size and "fs:", so a short run of them is taken here too: compilers
    // pad with 66 2E 0F 1F and 66 90. One F2 or F3 is taken for the SIMD
    // rows that it selects a variant of (movsd, movdqu, ...).
    const uint8_t* p = start;
    uint32_t operandSize = 32;
    bool segmentFs = false;
    uint32_t repeat = 0;
    while (kShapePrefixes[*p]) {
        const uint8_t prefix = *p;
        operandSize = prefix == 0x66 ? 16 : operandSize;
        segmentFs |= prefix == 0x64;
        if (prefix >= 0xF2) {
            if (repeat != 0) [[unlikely]]
                return DecodeWithContext(record);
            repeat = prefix;
        }
        ++p;
        if (p - start > kLongestShapePrefixRun) [[unlikely]]
            return DecodeWithContext(record);
    }
    // A lone REX prefix is the common case in 64-bit code: taken here
    // without a branch on whether it is there.
    const uint8_t rexByte = *p;
    const uint32_t rex = static_cast<uint32_t>(Mode64) & static_cast<uint32_t>((rexByte >> 4) == 4);
    p += rex;
    const uint32_t rexBits = rexByte & (0u - rex);
    const OpenShapeContext c{{record, (rexBits & 8) ? 64u : operandSize,
                              static_cast<uint8_t>(rexBits | (rex << 4)),
                              static_cast<uint8_t>(Mode64 ? 3 : 2), Mode64, segmentFs}};
    char* const out = record->Text;
    record->BranchKind = VUDU_BRANCH_NONE;
    record->BranchCondition = VUDU_CONDITION_NONE;
    record->BranchTarget = 0;
    ShapeResult result;
    // F2 and F3 are taken only before the SIMD rows that choose a variant by
    // them. A shape's End of null sends the instruction to the general path,
    // which decodes it from the start: the few encodings the shapes leave to
    // it (90 with REX.B, FF /7, F6 and F7 /1, arpl, undefined SIMD variants).
    if (repeat != 0 && *p != 0x0F) goto general;
    goto* kTargets[*p];
modRmPair:
    result = ModRmPairShape(c, p, out);
    goto done;
immediate:
    result = ImmediateShape(c, p, out);
    goto done;
group5:
    if (((p[1] >> 3) & 7) == 7) goto general;
    result = Group5Shape(c, p, out);
    goto done;
stackRegister:
    result = StackRegisterShape(c, p, out);
    goto done;
movImmediate:
    result = MovRegisterImmediateShape(c, p, out);
    goto done;
jccShort:
    result = RelativeBranchShape(c, p, out, shapes::kJccTexts[*p & 15], 1, VUDU_BRANCH_CONDITIONAL,
                                 shapes::kJccConditions[*p & 15]);
    goto done;
jmpShort:
    result = RelativeBranchShape(c, p, out, shapes::kJmpText, 1, VUDU_BRANCH_JUMP, VUDU_CONDITION_NONE);
    goto done;
callNear:
    result = RelativeBranchShape(c, p, out, shapes::kCallText, NearDisplacementSize(c), VUDU_BRANCH_CALL,
                                 VUDU_CONDITION_NONE);
    goto done;
jmpNear:
    result = RelativeBranchShape(c, p, out, shapes::kJmpText, NearDisplacementSize(c), VUDU_BRANCH_JUMP,
                                 VUDU_CONDITION_NONE);
    goto done;
plain:
    result = PlainShape(c, p, out);
    goto done;
nop:
    if (c.RexB()) goto general;
    result = shapes::Finish(PutMnemonic(out, shapes::kNopText), p + 1);
    goto done;
accumulator:
    result = AccumulatorShape(c, p, out);
    goto done;
pushImmediate:
    result = PushImmediateShape(c, p, out);
    goto done;
shift:
    result = ShiftShape(c, p, out);
    goto done;
group3:
    if (((p[1] >> 3) & 7) == 1) goto general;
    result = Group3Shape(c, p, out);
    goto done;
movsxd:
    if (!Mode64) goto general;  // arpl
    result = MovsxdShape(c, p, out);
    goto done;
escape:
    result = DecodeTwoByteShape(c, p + 1, out, repeat);
done:
    if (result.End != nullptr) return static_cast<int32_t>(result.End - start);
general:
    return DecodeWithContext(record);
}

#undef VUDU_TARGETS_16
#undef VUDU_TARGET

}  // namespace

}  // namespace vudu

extern "C" int32_t Disasm(InstructionRecord* record) {
    // Any Mode other than 64 decodes as 32-bit code.
    return record->Mode == 64 ? vudu::DecodeInMode<true>(record) : vudu::DecodeInMode<false>(record);
}
