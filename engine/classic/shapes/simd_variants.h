// The vocabulary of the SIMD variant tables: what a row of them means, for
// the variant shape (variant_shape.h) and the general path's SIMD handlers.
// The tables themselves live in maps/simd/simd_variant_tables.h.
#pragma once

#include <cstdint>

#include "engine/classic/base/memory_size.h"

namespace vudu::simd {

// Operand letters of the published opcode tables. V, P and G are the ModRM
// reg field; W, Q, E and M the rm operand (register or memory).
enum Operand : uint8_t {
    V,  // xmm register from reg
    P,  // mm register from reg
    G,  // general register from reg, width from OperandSize
    W,  // xmm register or memory from rm
    Q,  // mm register or memory from rm
    E,  // general register or memory from rm
    M,  // memory in meaning; a register rm is named as a general register
};

enum Immediate : uint8_t { NoIb, Ib };

// How a row's memory rm operand gets its keyword.
enum class MemoryRule : uint8_t {
    Fixed,          // the row's MemorySize
    ByOperandSize,  // qword, dword or word by OperandSize
    RegistersOnly,  // register operands only: a memory rm is the undefined-opcode outcome
};

// The keyword of a memory rm operand, in the words the tables use.
struct Keyword {
    MemorySize size = MemorySize::None;
    MemoryRule rule = MemoryRule::Fixed;
};
inline constexpr Keyword noKeyword{};
inline constexpr Keyword byte{MemorySize::Byte};
inline constexpr Keyword word{MemorySize::Word};
inline constexpr Keyword dword{MemorySize::Dword};
inline constexpr Keyword qword{MemorySize::Qword};
inline constexpr Keyword blank{MemorySize::Blank};
inline constexpr Keyword dqword{MemorySize::Dqword};
inline constexpr Keyword bySize{MemorySize::None, MemoryRule::ByOperandSize};
inline constexpr Keyword registersOnly{MemorySize::None, MemoryRule::RegistersOnly};

// Which prefix selects a row. F2, F3 and p66 rows are tested in that
// order; none is taken when every test of the opcode failed, otherwise is
// the same slot under the name the tables give it when there is no 66
// test, and otherwiseErasing also drops the prefix texts before it.
// all marks an opcode that tests no prefix at all.
enum Selector : uint8_t { F2, F3, p66, none, otherwise, otherwiseErasing, all };

struct Form {
    Operand first;
    Operand second;
    Immediate third = NoIb;
};

// One decodable variant of an opcode. A null text is the undefined-opcode
// outcome.
struct Variant {
    const char* text = nullptr;
    // Text taken instead when the rm operand turns out to be a register.
    const char* registerText = nullptr;
    Form form{V, W};
    Keyword memory = noKeyword;
    bool erasesPrefixText = false;
};

// The variants of one opcode, in the order in which they are tested.
struct OpcodeVariants {
    bool testsF2 = false;
    bool testsF3 = false;
    bool tests66 = false;
    Variant f2, f3, p66, none;

    constexpr bool IsDescribed() const {
        return testsF2 || testsF3 || tests66 || none.text != nullptr || none.erasesPrefixText;
    }
};

}  // namespace vudu::simd
