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
const char* GeneralRegisterName(uint32_t n, uint32_t size);
// The accumulator at the current OperandSize (REX.B plays no part).
const char* AccumulatorName();
// Guards and reads the ModRM byte after the opcode, stores ModRmReg and
// hands the reg register over as Arg2Text. ReadPtr does not move.
void ReadRegField();
// Low three bits of the opcode, plus 8 under REX.B.
inline uint32_t OpcodeRegisterNumber(uint8_t opcode);

}  // namespace vudu

#include "engine/core/decoder_state.h"

namespace vudu {
inline uint32_t OpcodeRegisterNumber(uint8_t opcode) { return (opcode & 7u) + (State.RexB ? 8u : 0u); }
}  // namespace vudu
