// The shapes: the most frequent instructions as data (a mnemonic, an operand
// form, an immediate kind per opcode), decoded by a few shape decoders that
// write the text straight into Text: the ModRM pairs (the arithmetic forms,
// test, xchg, mov, lea), an r/m operand with an immediate (group 1 at 80, 81,
// 83; mov at C6, C7), group 5 (FF), a register in the opcode (push and pop,
// mov with a full immediate), the relative branches, the fixed-text
// instructions, and in the two-byte map movzx, movsx, cmovcc, setcc and the
// nop forms. The texts are exactly those of the general path's decoders.
//
// A shape works on a ShapeContext alone, so the entry runs it in registers
// for an instruction without legacy prefixes, and the general path runs the
// very same code after a prefix run. 16-bit addressing stays with the
// general path's decoders.
#pragma once

#include <array>
#include <cstdint>

#include "engine/classic/base/decoder_state.h"
#include "engine/classic/base/registers.h"
#include "engine/classic/base/shape_context.h"
#include "engine/classic/base/text_writer.h"
#include "engine/classic/operands/operand_text.h"

namespace vudu {

// Which shape decodes an opcode: derived from the opcode maps, where each
// opcode is written once (OneByteShapes, TwoByteShapes).
enum class Shape : uint8_t {
    None,  // no shape: a handler of the maps decodes, on the general path
    ModRmPair,
    Immediate,
    Group5,
    StackRegister,
    MovRegisterImmediate,
    JccShort,
    JmpShort,
    CallNear,
    JmpNear,
    Plain,
    Nop,  // 90
    Accumulator,
    PushImmediate,
    Shift,
    Group3,
    Movsxd,
    Escape,  // 0F: the next byte's shape in TwoByteShapes
    JccNear,
    MovzxByte,
    MovzxWord,
    MovsxByte,
    MovsxWord,
    NopForm,  // 0F 0D, 0F 1F
    Cmovcc,
    Setcc,
    Simd,        // a row of the SIMD variant tables
    Escape0F38,  // 0F 38: the next byte's row of the 0F 38 variant table
    Escape0F3A,
};

// One cell of an opcode map (one opcode) as its source writes it: a
// handler, or a shape whose general-path handler the map looks up. Naming
// the shape in the cell (rather than comparing handlers) keeps the map a
// constant expression in every build.
struct MapCell {
    Handler Decode;
    Shape Kind;
    constexpr MapCell(Handler decode) : Decode(decode), Kind(Shape::None) {}
    constexpr MapCell(Shape kind) : Decode(nullptr), Kind(kind) {}
};

using ShapeDecoder = ShapeResult (*)(const BoundedShapeContext& c, const uint8_t* p, char* out);

// The general path's handler of a shape that needs nothing besides the
// context's view: after a prefix run, the shape runs on the opcode at
// ReadPtr.
template <ShapeDecoder Decode>
void ShapeHandler() {
    DecoderState& s = State;
    TakeShapeResult(s, Decode(ShapeContextOf(s), s.ReadPtr, s.TextCursor));
}

// Never defined, and called only where a map looks up the handler of a
// shape it has none for: in the map's constant initialisation, which then
// stops the build.
Handler NotAShapeOfThisMap();

namespace shapes {

inline constexpr const char* kArithmeticTexts[8] = {"add ", "or ",  "adc ", "sbb ",
                                                    "and ", "sub ", "xor ", "cmp "};

// The order is relied on: bit 0 is the full operand size, bit 1 the
// register first.
enum class PairForm : uint8_t { EbGb, EvGv, GbEb, GvEv };

struct PairCell {
    Mnemonic Text;
    PairForm Form;
};

inline constexpr std::array<PairCell, 256> kPairCells = [] {
    std::array<PairCell, 256> cells{};
    // 00 to 3B: the first four forms of each arithmetic row.
    for (unsigned operation = 0; operation < 8; ++operation) {
        for (unsigned form = 0; form < 4; ++form) {
            cells[operation * 8 + form] = {MakeMnemonic(kArithmeticTexts[operation]),
                                           static_cast<PairForm>(form)};
        }
    }
    cells[0x84] = {MakeMnemonic("test "), PairForm::EbGb};
    cells[0x85] = {MakeMnemonic("test "), PairForm::EvGv};
    cells[0x86] = {MakeMnemonic("xchg "), PairForm::EbGb};
    cells[0x87] = {MakeMnemonic("xchg "), PairForm::EvGv};
    cells[0x88] = {MakeMnemonic("mov "), PairForm::EbGb};
    cells[0x89] = {MakeMnemonic("mov "), PairForm::EvGv};
    cells[0x8A] = {MakeMnemonic("mov "), PairForm::GbEb};
    cells[0x8B] = {MakeMnemonic("mov "), PairForm::GvEv};
    cells[0x8D] = {MakeMnemonic("lea "), PairForm::GvEv};
    return cells;
}();

inline constexpr std::array<Mnemonic, 8> kGroup1Texts = [] {
    std::array<Mnemonic, 8> texts{};
    for (unsigned operation = 0; operation < 8; ++operation)
        texts[operation] = MakeMnemonic(kArithmeticTexts[operation]);
    return texts;
}();

inline constexpr Mnemonic kMovText = MakeMnemonic("mov ");

// An r/m operand and an immediate: the immediate's size and extension, and
// whether the reg field picks the group 1 operation or the text is mov.
enum class ImmediateKind : uint8_t { Byte, SignedByte, Full };

struct ImmediateShape {
    bool ByteForm;
    ImmediateKind Immediate;
    bool Group1;
};

constexpr ImmediateShape ImmediateShapeOf(uint8_t opcode) {
    switch (opcode) {
        case 0x80:
            return {true, ImmediateKind::Byte, true};
        case 0x81:
            return {false, ImmediateKind::Full, true};
        case 0x83:
            return {false, ImmediateKind::SignedByte, true};
        case 0xC6:
            return {true, ImmediateKind::Byte, false};
        default:  // C7
            return {false, ImmediateKind::Full, false};
    }
}

// By opcode, so that the shape reads its form rather than branching on the
// opcode: the five opcodes alternate from one instruction to the next.
inline constexpr std::array<ImmediateShape, 256> kImmediateShapes = [] {
    std::array<ImmediateShape, 256> forms{};
    for (uint8_t opcode : {0x80, 0x81, 0x83, 0xC6, 0xC7}) forms[opcode] = ImmediateShapeOf(opcode);
    return forms;
}();

// Group 5 by the reg field; /7 is undefined and never reaches the shape.
struct Group5Slot {
    Mnemonic Text;
    VuduBranchKind Kind;
    // Near calls, near jumps and pushes move a qword in 64-bit code.
    bool StackWidth;
    // Far calls and jumps name the pointer (fword).
    bool Far;
};

inline constexpr Group5Slot kGroup5Slots[8] = {
    {MakeMnemonic("inc "), VUDU_BRANCH_NONE, false, false},
    {MakeMnemonic("dec "), VUDU_BRANCH_NONE, false, false},
    {MakeMnemonic("call near "), VUDU_BRANCH_CALL, true, false},
    {MakeMnemonic("call far "), VUDU_BRANCH_CALL, false, true},
    {MakeMnemonic("jmp near "), VUDU_BRANCH_JUMP, true, false},
    {MakeMnemonic("jmp far "), VUDU_BRANCH_JUMP, false, true},
    {MakeMnemonic("push "), VUDU_BRANCH_NONE, true, false},
    {},
};

// Mnemonics and condition codes of the sixteen conditional jumps, by the
// low four bits of the opcode (70 to 7F and 0F 80 to 0F 8F alike).
inline constexpr Mnemonic kJccTexts[16] = {
    MakeMnemonic("jo "), MakeMnemonic("jno "), MakeMnemonic("jc "),  MakeMnemonic("jnc "),
    MakeMnemonic("je "), MakeMnemonic("jne "), MakeMnemonic("jna "), MakeMnemonic("ja "),
    MakeMnemonic("js "), MakeMnemonic("jns "), MakeMnemonic("jp "),  MakeMnemonic("jnp "),
    MakeMnemonic("jl "), MakeMnemonic("jnl "), MakeMnemonic("jng "), MakeMnemonic("jg "),
};
// Low bit set: the negation. The unsigned and signed "or equal" pairs
// (6, 7 and E, F) report the condition of the strict opposite, negated:
// jna is -ABOVE, jng is -GREATER.
inline constexpr int32_t kJccConditions[16] = {
    VUDU_CONDITION_OVERFLOW, -VUDU_CONDITION_OVERFLOW, VUDU_CONDITION_CARRY,    -VUDU_CONDITION_CARRY,
    VUDU_CONDITION_EQUAL,    -VUDU_CONDITION_EQUAL,    -VUDU_CONDITION_ABOVE,   VUDU_CONDITION_ABOVE,
    VUDU_CONDITION_SIGN,     -VUDU_CONDITION_SIGN,     VUDU_CONDITION_PARITY,   -VUDU_CONDITION_PARITY,
    VUDU_CONDITION_LESS,     -VUDU_CONDITION_LESS,     -VUDU_CONDITION_GREATER, VUDU_CONDITION_GREATER,
};

inline constexpr Mnemonic kCallText = MakeMnemonic("call ");
inline constexpr Mnemonic kJmpText = MakeMnemonic("jmp ");

// One-byte instructions without operands, the same in both modes: the text
// and the branch kind. Trailing blanks are part of the texts.
struct PlainCell {
    Mnemonic Text;
    VuduBranchKind Kind;
};

inline constexpr std::array<PlainCell, 256> kPlainCells = [] {
    std::array<PlainCell, 256> cells{};
    cells[0x9B] = {MakeMnemonic("wait "), VUDU_BRANCH_NONE};
    cells[0x9E] = {MakeMnemonic("sahf"), VUDU_BRANCH_NONE};
    cells[0x9F] = {MakeMnemonic("lahf"), VUDU_BRANCH_NONE};
    cells[0xC3] = {MakeMnemonic("ret "), VUDU_BRANCH_RETURN};
    // leave reports a return: it ends a frame, and the viewer colours it so.
    cells[0xC9] = {MakeMnemonic("leave "), VUDU_BRANCH_RETURN};
    cells[0xCB] = {MakeMnemonic("retf"), VUDU_BRANCH_RETURN};
    cells[0xCC] = {MakeMnemonic("int3 "), VUDU_BRANCH_NONE};
    cells[0xCF] = {MakeMnemonic("iret"), VUDU_BRANCH_RETURN};
    // salc is accepted in 64-bit code too.
    cells[0xD6] = {MakeMnemonic("salc"), VUDU_BRANCH_NONE};
    cells[0xF1] = {MakeMnemonic("int1 "), VUDU_BRANCH_NONE};
    cells[0xF4] = {MakeMnemonic("hlt"), VUDU_BRANCH_NONE};
    cells[0xF5] = {MakeMnemonic("cmc "), VUDU_BRANCH_NONE};
    cells[0xF8] = {MakeMnemonic("clc "), VUDU_BRANCH_NONE};
    cells[0xF9] = {MakeMnemonic("stc "), VUDU_BRANCH_NONE};
    cells[0xFA] = {MakeMnemonic("cli"), VUDU_BRANCH_NONE};
    cells[0xFB] = {MakeMnemonic("sti "), VUDU_BRANCH_NONE};
    cells[0xFC] = {MakeMnemonic("cld "), VUDU_BRANCH_NONE};
    cells[0xFD] = {MakeMnemonic("std "), VUDU_BRANCH_NONE};
    return cells;
}();

// 90 without REX.B and without F3.
inline constexpr Mnemonic kNopText = MakeMnemonic("nop");

// Group 2 by the reg field.
inline constexpr Mnemonic kShiftTexts[8] = {
    MakeMnemonic("rol "), MakeMnemonic("ror "), MakeMnemonic("rcl "), MakeMnemonic("rcr "),
    MakeMnemonic("shl "), MakeMnemonic("shr "), MakeMnemonic("sal "), MakeMnemonic("sar "),
};
// Group 3 by the reg field: /0 is test with an immediate, /1 is left
// undefined and never reaches the shape (processors run it as test).
inline constexpr Mnemonic kGroup3Texts[8] = {
    MakeMnemonic("test "), {},
    MakeMnemonic("not "),  MakeMnemonic("neg "),
    MakeMnemonic("mul "),  MakeMnemonic("imul "),
    MakeMnemonic("div "),  MakeMnemonic("idiv "),
};
inline constexpr Mnemonic kTestText = MakeMnemonic("test ");
inline constexpr Mnemonic kPushText = MakeMnemonic("push ");
inline constexpr Mnemonic kMovsxdText = MakeMnemonic("movsxd ");

// By the low four bits of the second opcode byte. The two families spell
// conditions C and D differently on purpose ("cmovl" beside "setnge"):
// each family keeps the spelling its texts were given.
inline constexpr Mnemonic kCmovTexts[16] = {
    MakeMnemonic("cmovo "), MakeMnemonic("cmovno "), MakeMnemonic("cmovb "),  MakeMnemonic("cmovnb "),
    MakeMnemonic("cmove "), MakeMnemonic("cmovne "), MakeMnemonic("cmovbe "), MakeMnemonic("cmovnbe "),
    MakeMnemonic("cmovs "), MakeMnemonic("cmovns "), MakeMnemonic("cmovp "),  MakeMnemonic("cmovnp "),
    MakeMnemonic("cmovl "), MakeMnemonic("cmovnl "), MakeMnemonic("cmovle "), MakeMnemonic("cmovnle "),
};
inline constexpr Mnemonic kSetTexts[16] = {
    MakeMnemonic("seto "),   MakeMnemonic("setno "), MakeMnemonic("setb "),  MakeMnemonic("setnb "),
    MakeMnemonic("sete "),   MakeMnemonic("setne "), MakeMnemonic("setbe "), MakeMnemonic("setnbe "),
    MakeMnemonic("sets "),   MakeMnemonic("setns "), MakeMnemonic("setp "),  MakeMnemonic("setnp "),
    MakeMnemonic("setnge "), MakeMnemonic("setge "), MakeMnemonic("setle "), MakeMnemonic("setnle "),
};

inline constexpr Mnemonic kMovzxText = MakeMnemonic("movzx ");
inline constexpr Mnemonic kMovsxText = MakeMnemonic("movsx ");
inline constexpr Mnemonic kNopFormText = MakeMnemonic("nop ");
inline constexpr Mnemonic kHintNopText = MakeMnemonic("hint_nop ");

inline ShapeResult Finish(char* out, const uint8_t* end) {
    *out = 0;
    return {end, out};
}

inline void SetBranch(const ShapeContext& c, VuduBranchKind kind, int32_t condition = VUDU_CONDITION_NONE,
                      uint64_t target = 0) {
    c.Record->BranchKind = kind;
    c.Record->BranchCondition = condition;
    c.Record->BranchTarget = target;
}

}  // namespace shapes

// The shapes. p is the opcode byte (for the two-byte map the byte after
// 0F), out where the text goes. Every shape checks what it reads against the
// block, at the positions the general path's decoders guard.

// A register and an r/m operand in either order, at one size: the ModRM
// pairs and cmovcc.
template <class Context>
[[gnu::always_inline]] inline ShapeResult PairShape(const Context& c, const uint8_t* p, char* out,
                                                    const Mnemonic& text, shapes::PairForm form) {
    using shapes::PairForm;
    ModRmLayout m;
    if (!MeasureWholeModRm(c, p, m)) return {};
    const uint8_t* end = p + m.Length;
    const uint32_t formBits = static_cast<uint32_t>(form);
    const uint32_t size = (formBits & 1) ? c.OperandSize : 8;
    const RegisterName& reg = RegFieldRegister(c, m, size);
    out = PutMnemonic(out, text);
    // Either order without a branch on it: the register and ", " are put
    // first and the r/m operand after them, or the r/m operand first, over
    // them, and ", " and the register after it; what is written past the
    // end is cut off by the zero. The order changes from one instruction to
    // the next, and a compiler would branch on it: a mask chooses instead.
    const uint32_t regFirstMask = 0u - (formBits >> 1);
    const uint32_t regWidth = reg.Length + 2u;
    PutPair(PutName(out, reg), ',', ' ');
    char* rmEnd = PutRmOperand(c, out + (regWidth & regFirstMask), p, m, MemorySizeOf(size), size, end);
    PutName(PutPair(rmEnd, ',', ' '), reg);
    return shapes::Finish(rmEnd + (regWidth & ~regFirstMask), end);
}

template <class Context>
[[gnu::always_inline]] inline ShapeResult ModRmPairShape(const Context& c, const uint8_t* p, char* out) {
    const shapes::PairCell& cell = shapes::kPairCells[*p];
    return PairShape(c, p, out, cell.Text, cell.Form);
}

template <class Context>
[[gnu::always_inline]] inline ShapeResult ImmediateShape(const Context& c, const uint8_t* p, char* out) {
    using namespace shapes;
    const shapes::ImmediateShape form = kImmediateShapes[*p];
    ModRmLayout m;
    if (!MeasureModRm(c, p, m)) return {};
    // Iz is a word under OperandSize 16, else a doubleword (REX.W included).
    const uint32_t immediateSize = form.Immediate != ImmediateKind::Full ? 1 : c.OperandSize == 16 ? 2 : 4;
    const uint8_t* immediate = p + m.Length;
    const uint8_t* end = immediate + immediateSize;
    // Checked at the byte after the immediate, as the general path's decoders guard.
    if (!c.Readable(end)) return {};
    uint32_t value = immediateSize == 1   ? ReadU8(immediate)
                     : immediateSize == 2 ? ReadU16(immediate)
                                          : ReadU32(immediate);
    if (form.Immediate == ImmediateKind::SignedByte) value = SignExtendImm8(value, c.OperandSize);
    const uint32_t size = form.ByteForm ? 8 : c.OperandSize;
    out = PutMnemonic(out, form.Group1 ? kGroup1Texts[m.Reg] : kMovText);
    out = PutRmOperand(c, out, p, m, MemorySizeOf(size), size, end);
    out = PutPair(out, ',', ' ');
    return Finish(PutHex32(out, value), end);
}

// p[1] has been checked and its reg field is not 7.
template <class Context>
[[gnu::always_inline]] inline ShapeResult Group5Shape(const Context& c, const uint8_t* p, char* out) {
    using namespace shapes;
    const Group5Slot& slot = kGroup5Slots[(p[1] >> 3) & 7];
    // The branch is reported before the operand's bytes are checked, as
    // the general path's decoder does.
    if (slot.Kind != VUDU_BRANCH_NONE) SetBranch(c, slot.Kind);
    ModRmLayout m;
    if (!MeasureWholeModRm(c, p, m)) return {};
    const uint8_t* end = p + m.Length;
    const uint32_t size = slot.StackWidth && c.Mode64 ? 64 : c.OperandSize;
    const MemorySize memory = slot.Far ? MemorySize::Fword : MemorySizeOf(size);
    out = PutMnemonic(out, slot.Text);
    return Finish(PutRmOperand(c, out, p, m, memory, size, end), end);
}

template <class Context>
[[gnu::always_inline]] inline ShapeResult StackRegisterShape(const Context& c, const uint8_t* p, char* out) {
    static constexpr Mnemonic kTexts[2] = {MakeMnemonic("push "), MakeMnemonic("pop ")};
    // The stack is 64 bits wide in 64-bit code whatever the 66 prefix says.
    const uint32_t size = c.Mode64 ? 64 : c.OperandSize == 16 ? 16 : 32;
    out = PutMnemonic(out, kTexts[(*p >> 3) & 1]);
    return shapes::Finish(PutName(out, GeneralRegister((*p & 7) + 8 * c.RexB(), size, c.RexPresent())),
                          p + 1);
}

template <class Context>
[[gnu::always_inline]] inline ShapeResult MovRegisterImmediateShape(const Context& c, const uint8_t* p,
                                                                    char* out) {
    const uint32_t size = c.OperandSize;
    const uint32_t immediateSize = size == 64 ? 8 : size == 16 ? 2 : 4;
    const uint8_t* end = p + 1 + immediateSize;
    if (!c.Readable(end)) return {};
    out = PutMnemonic(out, shapes::kMovText);
    out = PutPair(PutName(out, GeneralRegister((*p & 7) + 8 * c.RexB(), size, c.RexPresent())), ',', ' ');
    if (immediateSize == 8) {
        out = PutHex64(out, ReadU64(p + 1));
    } else {
        out = PutHex32(out, immediateSize == 4 ? ReadU32(p + 1) : ReadU16(p + 1));
    }
    return shapes::Finish(out, end);
}

// A relative branch whose displacement of 1, 2 or 4 bytes lies right after
// the opcode byte at p.
template <class Context>
[[gnu::always_inline]] inline ShapeResult RelativeBranchShape(const Context& c, const uint8_t* p, char* out,
                                                              const Mnemonic& text, uint32_t size,
                                                              VuduBranchKind kind, int32_t condition) {
    const uint8_t* at = p + 1;
    // An 8-bit displacement is checked at itself, a wider one at the byte
    // after it: deliberate, so a short jump ending a block decodes and a
    // near one there gives 0.
    if (!c.Readable(size == 1 ? at : at + size)) return {};
    int64_t displacement;
    if (size == 1) {
        displacement = static_cast<int8_t>(at[0]);
    } else if (size == 2) {
        displacement = static_cast<int16_t>(ReadU16(at));
    } else {
        displacement = static_cast<int32_t>(ReadU32(at));
    }
    const uint8_t* end = at + size;
    // Unsigned arithmetic wraps at 64 bits; 32-bit code wraps at 32, and an
    // operand-size prefix reduces the instruction pointer to 16 bits.
    uint64_t target = c.AddressOf(end) + static_cast<uint64_t>(displacement);
    if (!c.Mode64) target &= 0xFFFFFFFFu;
    if (c.OperandSize == 16) target &= 0xFFFFu;
    shapes::SetBranch(c, kind, condition, target);
    return shapes::Finish(PutHex64(PutMnemonic(out, text), target), end);
}

// Displacement of the near forms: a word under the 66 prefix, else a
// doubleword (REX.W included). In 64-bit code too, where processors ignore
// 66 on near branches: deliberate, the 16-bit target is what the engine
// reports there.
inline uint32_t NearDisplacementSize(const ShapeContext& c) { return c.OperandSize == 16 ? 2 : 4; }

template <class Context>
[[gnu::always_inline]] inline ShapeResult PlainShape(const Context& c, const uint8_t* p, char* out) {
    const shapes::PlainCell& cell = shapes::kPlainCells[*p];
    shapes::SetBranch(c, cell.Kind);
    return shapes::Finish(PutMnemonic(out, cell.Text), p + 1);
}

// movzx and movsx: the source is named at its own width, the destination
// at the operand size.
template <class Context>
[[gnu::always_inline]] inline ShapeResult ExtendShape(const Context& c, const uint8_t* p, char* out,
                                                      const Mnemonic& text, uint32_t sourceSize) {
    ModRmLayout m;
    if (!MeasureWholeModRm(c, p, m)) return {};
    const uint8_t* end = p + m.Length;
    out = PutMnemonic(out, text);
    out = PutPair(PutName(out, RegFieldRegister(c, m, c.OperandSize)), ',', ' ');
    return shapes::Finish(PutRmOperand(c, out, p, m, MemorySizeOf(sourceSize), sourceSize, end), end);
}

// nop and hint_nop: one r/m operand, the reg field ignored. A memory operand
// is a dword unless REX.W widens it; 66 does not narrow it.
template <class Context>
[[gnu::always_inline]] inline ShapeResult NopFormShape(const Context& c, const uint8_t* p, char* out,
                                                       const Mnemonic& text) {
    const MemorySize memory = c.OperandSize == 64 ? MemorySize::Qword : MemorySize::Dword;
    ModRmLayout m;
    if (!MeasureWholeModRm(c, p, m)) return {};
    const uint8_t* end = p + m.Length;
    return shapes::Finish(PutRmOperand(c, PutMnemonic(out, text), p, m, memory, c.OperandSize, end), end);
}

// The accumulator forms of the arithmetic rows (04, 05, ... 3C, 3D) and of
// test (A8, A9): "al" and a byte, or the accumulator at the operand size
// and a word or doubleword. Checked at the byte after the immediate.
template <class Context>
[[gnu::always_inline]] inline ShapeResult AccumulatorShape(const Context& c, const uint8_t* p, char* out) {
    const uint8_t opcode = *p;
    const bool full = opcode & 1;
    const uint32_t immediateSize = !full ? 1 : c.OperandSize == 16 ? 2 : 4;
    const uint8_t* end = p + 1 + immediateSize;
    if (!c.Readable(end)) return {};
    const uint32_t value = immediateSize == 1   ? ReadU8(p + 1)
                           : immediateSize == 2 ? ReadU16(p + 1)
                                                : ReadU32(p + 1);
    out = PutMnemonic(out, opcode >= 0xA8 ? shapes::kTestText : shapes::kGroup1Texts[opcode >> 3]);
    // The accumulator takes no REX byte register: al stays al.
    out = PutName(out, GeneralRegisterNames[0][RegisterSizeColumn(full ? c.OperandSize : 8)]);
    return shapes::Finish(PutHex32(PutPair(out, ',', ' '), value), end);
}

// 68 and 6A. The byte form is checked at its immediate itself, 68 at the
// byte after its immediate: deliberate, 6A ending a block decodes, 68
// ending a block gives 0, and callers stepping through blocks see exactly
// that.
template <class Context>
[[gnu::always_inline]] inline ShapeResult PushImmediateShape(const Context& c, const uint8_t* p, char* out) {
    const bool byteForm = *p == 0x6A;
    const uint32_t immediateSize = byteForm ? 1 : c.OperandSize == 16 ? 2 : 4;
    const uint8_t* end = p + 1 + immediateSize;
    if (!c.Readable(byteForm ? p + 1 : end)) return {};
    const uint32_t value = byteForm             ? SignExtendImm8(p[1], c.OperandSize)
                           : immediateSize == 2 ? ReadU16(p + 1)
                                                : ReadU32(p + 1);
    return shapes::Finish(PutHex32(PutMnemonic(out, shapes::kPushText), value), end);
}

// Group 2 (C0, C1, D0 to D3): the r/m operand and the count, a byte
// immediate (checked at the byte after it), "1h" or "cl".
template <class Context>
[[gnu::always_inline]] inline ShapeResult ShiftShape(const Context& c, const uint8_t* p, char* out) {
    const uint8_t opcode = *p;
    ModRmLayout m;
    if (!MeasureModRm(c, p, m)) return {};
    const bool immediate = opcode < 0xD0;
    const uint8_t* end = p + m.Length + (immediate ? 1 : 0);
    if (!c.Readable(immediate ? end : p + m.GuardOffset)) return {};
    const uint32_t size = (opcode & 1) ? c.OperandSize : 8;
    out = PutMnemonic(out, shapes::kShiftTexts[m.Reg]);
    out = PutPair(PutRmOperand(c, out, p, m, MemorySizeOf(size), size, end), ',', ' ');
    if (immediate) {
        out = PutHex32(out, p[m.Length]);
    } else {
        out = PutPair(out, opcode >= 0xD2 ? 'c' : '1', opcode >= 0xD2 ? 'l' : 'h');
    }
    return shapes::Finish(out, end);
}

// Group 3 (F6, F7) but /1: test with an immediate (checked at the byte
// after it), or the r/m operand alone.
template <class Context>
[[gnu::always_inline]] inline ShapeResult Group3Shape(const Context& c, const uint8_t* p, char* out) {
    const bool byteForm = !(*p & 1);
    ModRmLayout m;
    if (!MeasureModRm(c, p, m)) return {};
    const uint32_t size = byteForm ? 8 : c.OperandSize;
    const uint32_t immediateSize = m.Reg != 0 ? 0 : byteForm ? 1 : c.OperandSize == 16 ? 2 : 4;
    const uint8_t* immediate = p + m.Length;
    const uint8_t* end = immediate + immediateSize;
    if (!c.Readable(immediateSize != 0 ? end : p + m.GuardOffset)) return {};
    out = PutMnemonic(out, shapes::kGroup3Texts[m.Reg]);
    out = PutRmOperand(c, out, p, m, MemorySizeOf(size), size, end);
    if (immediateSize != 0) {
        const uint32_t value = immediateSize == 1   ? ReadU8(immediate)
                               : immediateSize == 2 ? ReadU16(immediate)
                                                    : ReadU32(immediate);
        out = PutHex32(PutPair(out, ',', ' '), value);
    }
    return shapes::Finish(out, end);
}

// movsxd (63 in 64-bit code): the source is always a doubleword, the
// destination keeps the operand size.
template <class Context>
[[gnu::always_inline]] inline ShapeResult MovsxdShape(const Context& c, const uint8_t* p, char* out) {
    ModRmLayout m;
    if (!MeasureWholeModRm(c, p, m)) return {};
    const uint8_t* end = p + m.Length;
    out = PutMnemonic(out, shapes::kMovsxdText);
    out = PutPair(PutName(out, RegFieldRegister(c, m, c.OperandSize)), ',', ' ');
    return shapes::Finish(PutRmOperand(c, out, p, m, MemorySize::Dword, 32, end), end);
}

// setcc: a byte r/m operand; the reg field is not part of the instruction,
// so any value decodes alike.
template <class Context>
[[gnu::always_inline]] inline ShapeResult SetccShape(const Context& c, const uint8_t* p, char* out) {
    ModRmLayout m;
    if (!MeasureWholeModRm(c, p, m)) return {};
    const uint8_t* end = p + m.Length;
    out = PutMnemonic(out, shapes::kSetTexts[*p & 15]);
    return shapes::Finish(PutRmOperand(c, out, p, m, MemorySize::Byte, 8, end), end);
}

}  // namespace vudu
