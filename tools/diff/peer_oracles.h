// The second and third oracles of the modern check: GNU libopcodes (objdump's disassembler) and LLVM
// MC, each through its library. Either may be missing from a build (tools/diff/CMakeLists.txt finds
// them); the factories then return nothing and the check runs without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vudu::diff {

class PeerOracle {
  public:
    virtual ~PeerOracle() = default;
    virtual const char* Name() const = 0;
    // The length of the instruction at block[0], decoded at address in code of the mode (64, or 0 for
    // 32-bit code), with the block's size bytes readable; 0 when the oracle refuses the bytes. text
    // gets the oracle's own text, unchanged.
    virtual size_t Decode(uint32_t mode, const uint8_t* block, size_t size, uint64_t address,
                          std::string& text) = 0;
};

std::unique_ptr<PeerOracle> MakeObjdumpOracle();  // nullptr when built without libopcodes
std::unique_ptr<PeerOracle> MakeLlvmOracle();     // nullptr when built without LLVM

}  // namespace vudu::diff
