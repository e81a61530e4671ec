// Register name tables and the rules that turn register numbers into names.
#pragma once

#include <cstdint>

namespace vudu {

extern const char* const GeneralRegisterNames[16][4];  // [n][0:8 1:16 2:32 3:64 bits]
extern const char* const RexByteNames[4];              // registers 4 to 7 under REX
extern const char* const FpuStackNames[8];
extern const char* const ControlRegisterNames[16];
extern const char* const DebugRegisterNames[16];
extern const char* const MmxRegisterNames[8];
extern const char* const XmmRegisterNames[16];
extern const char* const SegmentRegisterNames[8];
extern const char* const Address16Bases[8];

// Register n (0 to 15) at operand size 8, 16, 32 or 64.
inline const char* GeneralRegisterName(uint32_t n, uint32_t size);
// The accumulator at the current OperandSize (REX.B plays no part).
inline const char* AccumulatorName();
// Guards and reads the ModRM byte after the opcode, stores ModRmReg and
// hands the reg register over as Arg2Text. ReadPtr does not move.
void ReadRegField();
// Low three bits of the opcode, plus 8 under REX.B.
inline uint32_t OpcodeRegisterNumber(uint8_t opcode);

}  // namespace vudu

#include "engine/core/decoder_state.h"

namespace vudu {

// Column of GeneralRegisterNames by size: 8 -> 0, 16 -> 1, 32 -> 2, 64 -> 3.
constexpr uint32_t RegisterSizeColumn(uint32_t size) {
    return size == 64 ? 3 : size == 32 ? 2 : size == 16 ? 1 : 0;
}

// Inline: every register operand passes through here.
inline const char* GeneralRegisterName(uint32_t n, uint32_t size) {
    if (size == 8 && n >= 4 && n < 8 && State.RexPresent) return RexByteNames[n - 4];
    return GeneralRegisterNames[n & 15][RegisterSizeColumn(size)];
}

inline const char* AccumulatorName() {
    return GeneralRegisterNames[0][RegisterSizeColumn(State.OperandSize)];
}

inline uint32_t OpcodeRegisterNumber(uint8_t opcode) { return (opcode & 7u) + (State.RexB ? 8u : 0u); }

}  // namespace vudu
