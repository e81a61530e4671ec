// ModRM and SIB addressing on the general path: the r/m operand's text, the
// reg field's register and the count of addressing bytes that follow the
// ModRM byte.
#pragma once

#include <cstdint>

#include "engine/classic/base/decoder_state.h"

namespace vudu {

extern const Handler ModRmDispatch[32];

// Reads the ModRM byte at ReadPtr + 1; leaves the r/m text in Arg1Text and
// sets ModRmMod, ModRmRm, ModRmTail. ReadPtr does not move.
void DecodeModRm();
// Guards and reads the ModRM byte after the opcode, stores ModRmReg and
// hands the reg register over as Arg2Text. ReadPtr does not move.
void ReadRegField();
// Appends a signed displacement of 8, 16 or 32 bits to OperandBuffer.
void AppendDisplacement(uint32_t raw, uint32_t width);
// The SIB byte at ReadPtr + 2, for rm 4 under 32- and 64-bit addressing.
void DecodeSib();
// The register form of the r/m field (mod 3), one per rm value.
template <uint32_t Rm>
void RmRegisterOperand();

}  // namespace vudu
