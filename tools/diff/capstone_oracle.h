// Capstone's side of the detail check: its decoders for both modes with detail on, and what the
// check compares of an instruction: its length and text, its explicit operands, the registers it
// reads and writes (cs_regs_access) and its flags (the eflags of its x86 detail).
#pragma once

#include <capstone/capstone.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vudu::diff {

class CapstoneOracle {
  public:
    CapstoneOracle();
    ~CapstoneOracle();
    CapstoneOracle(const CapstoneOracle&) = delete;
    CapstoneOracle& operator=(const CapstoneOracle&) = delete;

    // Decodes the instruction at address (mode 64, or 32-bit code); false when Capstone takes no
    // instruction there. The result stays valid until the next call.
    bool Decode(uint32_t mode, const uint8_t* at, size_t size, uint64_t address);

    const cs_insn& Instruction() const { return *insn_; }
    csh Handle(uint32_t mode) const { return mode == 64 ? handle64_ : handle32_; }
    std::string Text() const;
    // Whether the instruction is an x87 one: Capstone's x86 detail then holds the x87 condition
    // codes where the others hold the flags.
    bool IsX87() const;
    // The registers it reads and writes, by Capstone's names.
    void Registers(std::vector<const char*>& read, std::vector<const char*>& written) const;

  private:
    csh handle64_ = 0, handle32_ = 0;
    cs_insn* insn_ = nullptr;
    uint32_t mode_ = 64;
};

}  // namespace vudu::diff
