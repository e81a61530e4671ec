// The SIMD variant tables: one row per opcode and variant, with its text,
// operands and memory keyword, written the way the instruction-set tables
// read so that each cell can be checked against them. The maps that the
// handlers index are built from these rows at compile time; nothing here is
// searched while decoding.
#pragma once

#include <cstdint>

#include "engine/classic/shapes/simd_variants.h"

namespace vudu::simd {

// Marks a variant that has no instruction text. Such a row still fills its slot in the built map,
// so a prefix that selects it reaches this null text rather than falling through to another row's
// text.
inline constexpr const char* undefined = nullptr;

// An opcode key is the escape bytes followed by the opcode byte:
// 0x0F58 is 0F 58, 0x0F3800 is 0F 38 00, 0x0F3A0F is 0F 3A 0F.
struct VariantRow {
    // The key's low byte indexes the 256 rows of a map, and the bytes above it pick the map. For
    // example, 0x0F3A0F >> 8 is 0x0F3A, so BuildVariantMap places it in kMap0F3AVariants at row
    // 0x0F.
    uint32_t opcode;
    // F2, F3 and p66 each fill their own slot and make the opcode test that prefix. none,
    // otherwise, all and otherwiseErasing all fill the no-prefix slot without setting a test. So
    // an otherwise row answers to every prefix the opcode does not test: 66 0F 52 gives rsqrtps,
    // because only F3 is tested there.
    Selector variant;
    const char* text;
    // Most rows take the register operand first and the rm operand second, so that order is the
    // default. A store lists {W, V} explicitly.
    Form operands{V, W};
    // Rows that omit the keyword, such as the undefined ones, get noKeyword.
    Keyword memory = noKeyword;
    // Only the 0F 12 and 0F 16 no-prefix rows set this (movhlps, movlhps). Every other table
    // passes nullptr for it in BuildVariantMap.
    const char* registerText = nullptr;  // text when the rm operand is a register
};

// --- Packed and scalar arithmetic: operands V, W; F2 and F3 erase. -------

struct TextAndKeyword {
    // The text of one prefix variant, together with the size keyword its memory operand takes.
    const char* text;
    Keyword memory;
};

// One row places all four slots. Every arithmetic opcode therefore tests F2, F3 and 66, and its F2
// and F3 variants get erasesPrefixText from Place.
struct ArithmeticRow {
    uint32_t opcode;
    // Fields are in SelectVariant's order of precedence: F2 before F3 before 66 before no prefix.
    TextAndKeyword f2, f3, p66, none;
};

// clang-format off
inline constexpr ArithmeticRow kArithmetic[] = {
    // opcode F2                   F3                   66                    none
    {0x0F51, {"sqrtsd ", qword},  {"sqrtss ", dword},  {"sqrtpd ", dqword},  {"sqrtps ", dqword}},
    {0x0F58, {"addsd ", qword},   {"addss ", dword},   {"addpd ", dqword},   {"addps ", dqword}},
    {0x0F59, {"mulsd ", qword},   {"mulss ", dword},   {"mulpd ", dqword},   {"mulps ", dqword}},
    {0x0F5C, {"subsd ", qword},   {"subss ", dword},   {"subpd ", dqword},   {"subps ", dqword}},
    {0x0F5D, {"minsd ", qword},   {"minss ", dword},   {"minpd ", dqword},   {"minps ", dqword}},
    {0x0F5E, {"divsd ", qword},   {"divss ", dword},   {"divpd ", dqword},   {"divps ", dqword}},
    {0x0F5F, {"maxsd ", qword},   {"maxss ", dword},   {"maxpd ", dqword},   {"maxps ", dqword}},
};

// --- Logical operations and unpacks: only the 66 test; V, W; dqword. -----

struct LogicalRow {
    // Only the 66 and no-prefix slots are placed, so an F2 or F3 prefix on these opcodes selects
    // the no-prefix text, with erasesPrefixText left false.
    uint32_t opcode;
    const char* p66;
    const char* none;
};

// Every key here is in the two-byte map, so only BuildVariantMap(0x0F) takes rows from this table.
inline constexpr LogicalRow kLogical[] = {
    // opcode 66            none
    {0x0F14, "unpcklpd ",  "unpcklps "},
    {0x0F15, "unpckhpd ",  "unpckhps "},
    {0x0F54, "andpd ",     "andps "},
    {0x0F55, "andnpd ",    "andnps "},
    {0x0F56, "orpd ",      "orps "},
    {0x0F57, "xorpd ",     "xorps "},
};

// --- SSE, SSE2 and SSE3 moves, conversions, compares and the rest. -------

inline constexpr VariantRow kSseForms[] = {
    // opcode variant          text          operands    memory  text for a register rm
    {0x0F10, F2,               "movsd ",     {V, W},     qword},
    {0x0F10, F3,               "movss ",     {V, W},     dword},
    {0x0F10, p66,              "movupd ",    {V, W},     dqword},
    {0x0F10, none,             "movups ",    {V, W},     dqword},
    {0x0F11, F2,               "movsd ",     {W, V},     qword},
    {0x0F11, F3,               "movss ",     {W, V},     dword},
    {0x0F11, p66,              "movupd ",    {W, V},     dqword},
    {0x0F11, none,             "movups ",    {W, V},     dqword},
    {0x0F12, F2,               "movddup ",   {V, W},     qword},
    {0x0F12, F3,               "movsldup ",  {V, W},     dqword},
    {0x0F12, p66,              "movlpd ",    {V, W},     qword},
    {0x0F12, none,             "movlps ",    {V, W},     qword,  "movhlps "},
    {0x0F13, p66,              "movlpd ",    {W, V},     qword},
    {0x0F13, none,             "movlps ",    {W, V},     qword},
    {0x0F16, F3,               "movshdup ",  {V, W},     dqword},
    {0x0F16, p66,              "movhpd ",    {V, W},     qword},
    {0x0F16, none,             "movhps ",    {V, W},     qword,  "movlhps "},
    {0x0F17, p66,              "movhpd ",    {W, V},     qword},
    {0x0F17, none,             "movhps ",    {W, V},     qword},
    {0x0F28, p66,              "movapd ",    {V, W},     dqword},
    {0x0F28, none,             "movaps ",    {V, W},     dqword},
    {0x0F29, p66,              "movapd ",    {W, V},     dqword},
    {0x0F29, none,             "movaps ",    {W, V},     dqword},
    {0x0F2A, F2,               "cvtsi2sd ",  {V, E},     dword},
    {0x0F2A, F3,               "cvtsi2ss ",  {V, E},     dword},
    {0x0F2A, p66,              "cvtpi2pd ",  {V, Q},     qword},
    {0x0F2A, none,             "cvtpi2ps ",  {V, Q},     qword},
    {0x0F2B, p66,              "movntpd ",   {M, V},     dqword},
    {0x0F2B, none,             "movntps ",   {M, V},     dqword},
    {0x0F2C, F2,               "cvttsd2si ", {G, W},     qword},
    {0x0F2C, F3,               "cvttss2si ", {G, W},     dword},
    {0x0F2C, p66,              "cvttpd2pi ", {P, W},     dqword},
    {0x0F2C, none,             "cvttps2pi ", {P, W},     qword},
    {0x0F2D, F2,               "cvtsd2si ",  {G, W},     qword},
    {0x0F2D, F3,               "cvtss2si ",  {G, W},     dword},
    {0x0F2D, p66,              "cvtpd2pi ",  {P, W},     dqword},
    {0x0F2D, none,             "cvtps2pi ",  {P, W},     qword},
    {0x0F2E, p66,              "ucomisd ",   {V, W},     qword},
    {0x0F2E, none,             "ucomiss ",   {V, W},     dword},
    {0x0F2F, p66,              "comisd ",    {V, W},     qword},
    {0x0F2F, none,             "comiss ",    {V, W},     dword},
    {0x0F50, p66,              "movmskpd ",  {G, W},     dqword},
    {0x0F50, none,             "movmskps ",  {G, W},     dqword},
    {0x0F52, F3,               "rsqrtss ",   {V, W},     dword},
    {0x0F52, otherwise,        "rsqrtps ",   {V, W},     dqword},
    {0x0F53, F3,               "rcpss ",     {V, W},     dword},
    {0x0F53, otherwise,        "rcpps ",     {V, W},     dqword},
    {0x0F5A, F2,               "cvtsd2ss ",  {V, W},     qword},
    {0x0F5A, F3,               "cvtss2sd ",  {V, W},     dword},
    {0x0F5A, p66,              "cvtpd2ps ",  {V, W},     dqword},
    {0x0F5A, none,             "cvtps2pd ",  {V, W},     qword},
    {0x0F5B, F3,               "cvttps2dq ", {V, W},     dqword},
    {0x0F5B, p66,              "cvtps2dq ",  {V, W},     dqword},
    {0x0F5B, none,             "cvtdq2ps ",  {V, W},     dqword},
    {0x0F7C, p66,              "haddpd ",    {V, W},     dqword},
    {0x0F7C, otherwiseErasing, "haddps ",    {V, W},     dqword},
    {0x0F7D, p66,              "hsubpd ",    {V, W},     dqword},
    {0x0F7D, otherwiseErasing, "hsubps ",    {V, W},     dqword},
    {0x0FC2, F2,               "cmpsd ",     {V, W, Ib}, qword},
    {0x0FC2, F3,               "cmpss ",     {V, W, Ib}, dword},
    {0x0FC2, p66,              "cmppd ",     {V, W, Ib}, dqword},
    {0x0FC2, none,             "cmpps ",     {V, W, Ib}, dqword},
    {0x0FC3, all,              "movnti ",    {E, G},     bySize},
    {0x0FC6, p66,              "shufpd ",    {V, W, Ib}, dqword},
    {0x0FC6, none,             "shufps ",    {V, W, Ib}, dqword},
    {0x0FD0, F2,               "addsubps ",  {V, W},     dqword},
    {0x0FD0, p66,              "addsubpd ",  {V, W},     dqword},
    {0x0FD0, none,             undefined},
    {0x0FE6, F2,               "cvtpd2dq ",  {V, W},     dqword},
    {0x0FE6, F3,               "cvtdq2pd ",  {V, W},     qword},
    {0x0FE6, p66,              "cvttpd2dq ", {V, W},     dqword},
    {0x0FE6, none,             undefined},
    {0x0FF0, F2,               "lddqu ",     {V, M},     dqword},
    {0x0FF0, otherwise,        undefined},
};

// --- The common integer family: one text, only the 66 test. --------------
// 66: operands V, W, memory dqword. None: operands P, Q, memory as listed.

struct IntegerRow {
    // The same text goes to both placed slots; only the operands and the keyword differ between
    // the 66 and no-prefix forms.
    uint32_t opcode;
    const char* text;
    // Used only for the no-prefix P, Q form. The 66 form always takes dqword.
    Keyword noPrefixMemory;
};

// This table feeds two maps. Keys 0x0F38xx have 0x0F38 above the low byte, so they land in
// kMap0F38Variants. For example, 0x0F381C (pabsb) becomes row 0x1C there.
inline constexpr IntegerRow kIntegerFamily[] = {
    // opcode   text          no-prefix memory
    {0x0F60,   "punpcklbw ", dword},
    {0x0F61,   "punpcklwd ", dword},
    {0x0F62,   "punpckldq ", dword},
    {0x0F63,   "packsswb ",  qword},
    {0x0F64,   "pcmpgtb ",   qword},
    {0x0F65,   "pcmpgtw ",   qword},
    {0x0F66,   "pcmpgtd ",   qword},
    {0x0F67,   "packuswb ",  qword},
    {0x0F68,   "punpckhbw ", qword},
    {0x0F69,   "punpckhwd ", qword},
    {0x0F6A,   "punpckhdq ", qword},
    {0x0F6B,   "packssdw ",  qword},
    {0x0F74,   "pcmpeqb ",   qword},
    {0x0F75,   "pcmpeqw ",   qword},
    {0x0F76,   "pcmpeqd ",   qword},
    {0x0FD1,   "psrlw ",     qword},
    {0x0FD2,   "psrld ",     qword},
    {0x0FD3,   "psrlq ",     qword},
    {0x0FD4,   "paddq ",     qword},
    {0x0FD5,   "pmullw ",    qword},
    {0x0FD8,   "psubusb ",   qword},
    {0x0FD9,   "psubusw ",   qword},
    {0x0FDA,   "pminub ",    qword},
    {0x0FDB,   "pand ",      qword},
    {0x0FDC,   "paddusb ",   qword},
    {0x0FDD,   "paddusw ",   qword},
    {0x0FDE,   "pmaxub ",    qword},
    {0x0FDF,   "pandn ",     qword},
    {0x0FE0,   "pavgb ",     qword},
    {0x0FE1,   "psraw ",     qword},
    {0x0FE2,   "psrad ",     qword},
    {0x0FE3,   "pavgw ",     qword},
    {0x0FE4,   "pmulhuw ",   qword},
    {0x0FE5,   "pmulhw ",    qword},
    {0x0FE8,   "psubsb ",    qword},
    {0x0FE9,   "psubsw ",    qword},
    {0x0FEA,   "pminsw ",    qword},
    {0x0FEB,   "por ",       qword},
    {0x0FEC,   "paddsb ",    qword},
    {0x0FED,   "paddsw ",    qword},
    {0x0FEE,   "pmaxsw ",    qword},
    {0x0FEF,   "pxor ",      qword},
    {0x0FF1,   "psllw ",     qword},
    {0x0FF2,   "pslld ",     qword},
    {0x0FF3,   "psllq ",     qword},
    {0x0FF4,   "pmuludq ",   qword},
    {0x0FF5,   "pmaddwd ",   qword},
    {0x0FF6,   "psadbw ",    qword},
    {0x0FF8,   "psubb ",     qword},
    {0x0FF9,   "psubw ",     qword},
    {0x0FFA,   "psubd ",     qword},
    {0x0FFB,   "psubq ",     qword},
    {0x0FFC,   "paddb ",     qword},
    {0x0FFD,   "paddw ",     qword},
    {0x0FFE,   "paddd ",     qword},
    {0x0F3800, "pshufb ",    qword},
    {0x0F3801, "phaddw ",    qword},
    {0x0F3802, "phaddd ",    qword},
    {0x0F3803, "phaddsw ",   qword},
    {0x0F3804, "pmaddubsw ", qword},
    {0x0F3805, "phsubw ",    qword},
    {0x0F3806, "phsubd ",    qword},
    {0x0F3807, "phsubsw ",   qword},
    {0x0F3808, "psignb ",    qword},
    {0x0F3809, "psignw ",    qword},
    {0x0F380A, "psignd ",    qword},
    {0x0F380B, "pmulhrsw ",  qword},
    {0x0F381C, "pabsb ",     qword},
    {0x0F381D, "pabsw ",     qword},
    {0x0F381E, "pabsd ",     qword},
};

// --- The other MMX-form and SSE2 integer forms, and palignr. -------------

inline constexpr VariantRow kIntegerForms[] = {
    // opcode   variant    text           operands    memory
    // "puncklqdq" without the second p: deliberate, it is the text of
    // 66 0F 6C and callers match it as it stands.
    {0x0F6C,   p66,       "puncklqdq ",  {V, W},     dqword},
    {0x0F6C,   otherwise, undefined},
    {0x0F6D,   p66,       "punpckhqdq ", {V, W},     dqword},
    {0x0F6D,   otherwise, undefined},
    {0x0F6E,   p66,       "movd ",       {V, E},     dword},
    {0x0F6E,   none,      "movd ",       {P, E},     dword},
    {0x0F6F,   F3,        "movdqu ",     {V, W},     dqword},
    {0x0F6F,   p66,       "movdqa ",     {V, W},     dqword},
    {0x0F6F,   none,      "movq ",       {P, Q},     qword},
    {0x0F70,   F2,        "pshuflw ",    {V, W, Ib}, dqword},
    {0x0F70,   F3,        "pshufhw ",    {V, W, Ib}, dqword},
    {0x0F70,   p66,       "pshufd ",     {V, W, Ib}, dqword},
    {0x0F70,   none,      "pshufw ",     {P, Q, Ib}, qword},
    {0x0F7E,   F3,        "movq ",       {V, W},     qword},
    {0x0F7E,   p66,       "movd ",       {E, V},     dword},
    {0x0F7E,   none,      "movd ",       {E, P},     dword},
    {0x0F7F,   F3,        "movdqu ",     {W, V},     dqword},
    {0x0F7F,   p66,       "movdqa ",     {W, V},     dqword},
    {0x0F7F,   none,      "movq ",       {Q, P},     qword},
    {0x0FC4,   p66,       "pinsrw ",     {V, E, Ib}, word},
    {0x0FC4,   none,      "pinsrw ",     {P, E, Ib}, word},
    {0x0FC5,   p66,       "pextrw ",     {G, W, Ib}, dqword},
    {0x0FC5,   none,      "pextrw ",     {G, Q, Ib}, qword},
    // Register-to-register moves between the classes: a memory rm is no
    // encoding of theirs, so it takes the undefined-opcode outcome rather
    // than reaching the text as a bare, bracketless address.
    {0x0FD6,   F2,        "movdq2q ",    {P, W},     registersOnly},
    {0x0FD6,   F3,        "movq2dq ",    {V, Q},     registersOnly},
    {0x0FD6,   p66,       "movq ",       {W, V},     qword},
    {0x0FD6,   none,      undefined},
    {0x0FD7,   p66,       "pmovmskb ",   {G, W},     dqword},
    {0x0FD7,   none,      "pmovmskb ",   {G, Q},     qword},
    {0x0FE7,   p66,       "movntq ",     {W, V},     dqword},
    {0x0FE7,   none,      "movntq ",     {Q, P},     qword},
    {0x0FF7,   p66,       "maskmovdqu ", {V, W},     dqword},
    {0x0FF7,   none,      "maskmovq ",   {P, Q},     qword},
    {0x0F3A0F, p66,       "palignr ",    {V, W, Ib}, dqword},
    {0x0F3A0F, none,      "palignr ",    {P, Q, Ib}, qword},
};
// clang-format on

// --- Building the per-opcode maps. ---------------------------------------

struct VariantMap {
    // Indexed by the opcode's low byte. Opcodes that no table lists keep the value-initialized
    // row; ThreeByteEntry and HasTwoByteEntry check whether a row IsDescribed.
    OpcodeVariants rows[256];
};

// Not constexpr: reaching it makes the table build fail to compile, which
// is the point (two rows claim the same opcode and variant).
void TwoRowsForOneVariant();

// Constexpr accumulator used inside the consteval BuildVariantMap. It writes variants into the map
// and records which slots are already taken.
struct MapBuilder {
    VariantMap map{};
    // One flag per row and slot. Slots are 0 for F2, 1 for F3, 2 for 66 and 3 for the no-prefix
    // form.
    bool placed[256][4]{};

    // Writes one variant into its slot and sets the row's test flag for a prefix slot. The variant
    // is taken by value, so setting erasesPrefixText here changes only the stored copy, never the
    // caller's row.
    constexpr void Place(uint32_t opcode, Selector selector, Variant variant) {
        // Only the low byte is kept, since the escape was already matched by the caller. For
        // example, 0x0F3800 becomes row 0x00.
        OpcodeVariants& row = map.rows[opcode & 0xFF];
        // Every selector that does not name a prefix falls to the no-prefix slot.
        int slot = 3;
        switch (selector) {
            case F2:
                row.testsF2 = true;
                // F2 and F3 variants always erase the prefix text, whatever the source row set. A
                // 66 variant never gets this flag from Place.
                variant.erasesPrefixText = true;
                slot = 0;
                break;
            case F3:
                row.testsF3 = true;
                variant.erasesPrefixText = true;
                slot = 1;
                break;
            case p66:
                row.tests66 = true;
                slot = 2;
                break;
            // Fills the no-prefix slot like otherwise, but also erases. For example, F2 0F 7C is
            // not tested for F2, so it selects haddps with erasesPrefixText set.
            case otherwiseErasing:
                variant.erasesPrefixText = true;
                break;
            // These three selectors build the same entry here. Their different names only document
            // how the row reads in the tables.
            case none:
            case otherwise:
            case all:
                break;
        }
        // A second placement into the same opcode and slot, even from a different table, calls the
        // non-constexpr function during constant evaluation. That stops the build instead of
        // letting the later row silently overwrite the earlier one.
        if (placed[opcode & 0xFF][slot]) TwoRowsForOneVariant();
        placed[opcode & 0xFF][slot] = true;
        (slot == 0 ? row.f2 : slot == 1 ? row.f3 : slot == 2 ? row.p66 : row.none) = variant;
    }
};

// consteval, so each map exists only as a compile-time constant. The escape is compared with the
// key shifted right by one byte: 0x0F for the two-byte map, 0x0F38 and 0x0F3A for the three-byte
// maps.
consteval VariantMap BuildVariantMap(uint32_t escape) {
    MapBuilder b;
    for (const ArithmeticRow& r : kArithmetic) {
        // For example, 0x0F58 >> 8 is 0x0F, so the row goes to the two-byte map. A three-byte key
        // such as 0x0F3800 shifts to 0x0F38 and is skipped there.
        if (r.opcode >> 8 != escape) continue;
        // The initializer order is text, register text, operands, memory keyword, the same order
        // the VariantRow loops below pass.
        b.Place(r.opcode, F2, {r.f2.text, nullptr, {V, W}, r.f2.memory});
        b.Place(r.opcode, F3, {r.f3.text, nullptr, {V, W}, r.f3.memory});
        b.Place(r.opcode, p66, {r.p66.text, nullptr, {V, W}, r.p66.memory});
        b.Place(r.opcode, none, {r.none.text, nullptr, {V, W}, r.none.memory});
    }
    for (const LogicalRow& r : kLogical) {
        if (r.opcode >> 8 != escape) continue;
        b.Place(r.opcode, p66, {r.p66, nullptr, {V, W}, dqword});
        b.Place(r.opcode, none, {r.none, nullptr, {V, W}, dqword});
    }
    for (const IntegerRow& r : kIntegerFamily) {
        if (r.opcode >> 8 != escape) continue;
        b.Place(r.opcode, p66, {r.text, nullptr, {V, W}, dqword});
        // The no-prefix form uses the MMX operand classes P and Q with the row's keyword. For
        // example, punpcklbw takes dword with no prefix but dqword with 66.
        b.Place(r.opcode, none, {r.text, nullptr, {P, Q}, r.noPrefixMemory});
    }
    for (const VariantRow& r : kSseForms) {
        if (r.opcode >> 8 != escape) continue;
        // These rows carry their own selector, operands and register text. Several may share an
        // opcode as long as each fills a different slot.
        b.Place(r.opcode, r.variant, {r.text, r.registerText, r.operands, r.memory});
    }
    for (const VariantRow& r : kIntegerForms) {
        if (r.opcode >> 8 != escape) continue;
        b.Place(r.opcode, r.variant, {r.text, r.registerText, r.operands, r.memory});
    }
    // Slots that no row placed stay value-initialized, and so do their row's test flags.
    return b.map;
}

// The map that TwoByteSimdHandler and HasTwoByteEntry read.
inline constexpr VariantMap kTwoByteVariants = BuildVariantMap(0x0F);
// Filled only from kIntegerFamily's 0x0F38 keys.
inline constexpr VariantMap kMap0F38Variants = BuildVariantMap(0x0F38);
// Filled only from palignr's two rows in kIntegerForms.
inline constexpr VariantMap kMap0F3AVariants = BuildVariantMap(0x0F3A);

// --- The groups selected by the ModRM reg field. --------------------------

// Shift by immediate: the rm operand is a register; a slot marked 66-only
// exists in the xmm form alone.
struct ShiftSlot {
    // A null text is an undefined slot for that reg field.
    const char* text;
    // Set only for /3 and /7 of 0F 73 (psrldq, pslldq).
    bool only66 = false;
};

// clang-format off
inline constexpr ShiftSlot kShiftByImmediate[3][8] = {
    //           /0           /1           /2          /3                 /4           /5           /6          /7
    /* 0F 71 */ {{undefined}, {undefined}, {"psrlw "},  {undefined},        {"psraw "},  {undefined}, {"psllw "},  {undefined}},
    /* 0F 72 */ {{undefined}, {undefined}, {"psrld "},  {undefined},        {"psrad "},  {undefined}, {"pslld "},  {undefined}},
    /* 0F 73 */ {{undefined}, {undefined}, {"psrlq "},  {"psrldq ", true}, {undefined}, {undefined}, {"psllq "},  {"pslldq ", true}},
};

// A slot of 0F AE or 0F 18: its memory form with the keyword, and its form
// without operands when mod is 3.
struct GroupSlot {
    // The text used when the rm operand is memory; null where the slot has no memory form.
    const char* memoryText;
    Keyword memory;
    // The operand-free text used when mod is 3; null where the slot has no register form.
    const char* registerText;
};

// Indexed by the ModRM reg field. /7 has both forms: clflush with a byte keyword on memory, and
// sfence on a register. /4 has neither form.
inline constexpr GroupSlot kStateAndFence[8] = {
    /* /0 */ {"fxsave ",  blank,     undefined},
    /* /1 */ {"fxstor ",  blank,     undefined},  // "fxstor", not "fxrstor": the text as given
    /* /2 */ {"ldmxcsr ", dword,     undefined},
    /* /3 */ {"stmxcsr ", dword,     undefined},
    /* /4 */ {undefined,  noKeyword, undefined},
    /* /5 */ {undefined,  noKeyword, "lfence"},
    /* /6 */ {undefined,  noKeyword, "mfence"},
    /* /7 */ {"clflush ", byte,      "sfence"},
};

// Indexed by the ModRM reg field. Only /0 to /3 have a text, each on memory with a byte keyword.
// No slot has a register form, so every mod-3 encoding of 0F 18 meets a null text.
inline constexpr GroupSlot kPrefetch[8] = {
    /* /0 */ {"prefetchNTA ", byte,      undefined},
    /* /1 */ {"prefetchT0 ",  byte,      undefined},
    /* /2 */ {"prefetchT1 ",  byte,      undefined},
    /* /3 */ {"prefetchT2 ",  byte,      undefined},
    /* /4 */ {undefined,      noKeyword, undefined},
    /* /5 */ {undefined,      noKeyword, undefined},
    /* /6 */ {undefined,      noKeyword, undefined},
    /* /7 */ {undefined,      noKeyword, undefined},
};
// clang-format on

}  // namespace vudu::simd
