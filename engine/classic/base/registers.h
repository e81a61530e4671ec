// Register name tables and the rules that turn register numbers into names.
#pragma once

#include <cstdint>

namespace vudu {

// A register name padded to one 8-byte word, with its length in the last
// byte, so that the formatter copies it in one move.
struct RegisterName {
    char Text[7];
    uint8_t Length;
    constexpr RegisterName() : Text{}, Length(0) {}
    constexpr RegisterName(const char* name) : Text{}, Length(0) {
        while (name[Length] != 0) {
            Text[Length] = name[Length];
            ++Length;
        }
    }
    constexpr operator const char*() const { return Text; }
};

// Every register name of the engine, in one object, so that the formatter
// can tell a name from any other text by its address.
struct RegisterNameTables {
    RegisterName General[16][4];  // [n][0:8 1:16 2:32 3:64 bits]
    RegisterName RexByte[4];      // registers 4 to 7 under REX
    RegisterName FpuStack[8];
    RegisterName Control[16];
    RegisterName Debug[16];
    RegisterName Mmx[8];
    RegisterName Xmm[16];
    RegisterName Segment[8];
    RegisterName Address16Bases[8];
};

extern const RegisterNameTables RegisterNames;

inline constexpr const auto& GeneralRegisterNames = RegisterNames.General;
inline constexpr const auto& RexByteNames = RegisterNames.RexByte;
inline constexpr const auto& FpuStackNames = RegisterNames.FpuStack;
inline constexpr const auto& ControlRegisterNames = RegisterNames.Control;
inline constexpr const auto& DebugRegisterNames = RegisterNames.Debug;
inline constexpr const auto& MmxRegisterNames = RegisterNames.Mmx;
inline constexpr const auto& XmmRegisterNames = RegisterNames.Xmm;
inline constexpr const auto& SegmentRegisterNames = RegisterNames.Segment;
inline constexpr const auto& Address16Bases = RegisterNames.Address16Bases;

// The name whose text starts at text, or nullptr for any other text.
inline const RegisterName* AsRegisterName(const char* text) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(&RegisterNames);
    if (offset >= sizeof RegisterNames || offset % sizeof(RegisterName) != 0) return nullptr;
    return reinterpret_cast<const RegisterName*>(text);
}

// Register n (0 to 15) at operand size 8, 16, 32 or 64; registers 4 to 7
// at size 8 are spl to dil when a REX byte stands.
inline const RegisterName& GeneralRegister(uint32_t n, uint32_t size, bool rexPresent);
inline const RegisterName& GeneralRegister(uint32_t n, uint32_t size);
inline const char* GeneralRegisterName(uint32_t n, uint32_t size);
// The accumulator at the current OperandSize (REX.B plays no part).
inline const char* AccumulatorName();
// Low three bits of the opcode, plus 8 under REX.B.
inline uint32_t OpcodeRegisterNumber(uint8_t opcode);

}  // namespace vudu

#include "engine/classic/base/decoder_state.h"

namespace vudu {

// Column of GeneralRegisterNames by size (8, 16, 32, 64 -> 0, 1, 2, 3),
// looked up rather than compared: register sizes change from one
// instruction to the next and comparisons would be mispredicted.
inline constexpr uint8_t RegisterSizeColumns[8] = {0, 1, 2, 0, 3, 0, 0, 0};
constexpr uint32_t RegisterSizeColumn(uint32_t size) { return RegisterSizeColumns[(size >> 4) & 7]; }

// Inline: every register operand passes through here.
inline const RegisterName& GeneralRegister(uint32_t n, uint32_t size, bool rexPresent) {
    // Both names are looked up and one chosen, without a branch.
    const bool rexByte = (size == 8) & (n - 4 < 4u) & rexPresent;
    const RegisterName* name = &GeneralRegisterNames[n & 15][RegisterSizeColumn(size)];
    const RegisterName* rexName = &RexByteNames[(n - 4) & 3];
    return *(rexByte ? rexName : name);
}

inline const RegisterName& GeneralRegister(uint32_t n, uint32_t size) {
    return GeneralRegister(n, size, State.RexPresent);
}

inline const char* GeneralRegisterName(uint32_t n, uint32_t size) { return GeneralRegister(n, size); }

inline const char* AccumulatorName() {
    return GeneralRegisterNames[0][RegisterSizeColumn(State.OperandSize)];
}

inline uint32_t OpcodeRegisterNumber(uint8_t opcode) { return (opcode & 7u) + (State.RexB ? 8u : 0u); }

}  // namespace vudu
