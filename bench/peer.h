// What every decoder in the benchmark offers: a sweep over one code section that produces the full
// text of each instruction. A sweep starts at the section's first byte, steps by the instruction's
// length, and by one byte where the decoder cannot decode.
#pragma once

#include <cstdint>
#include <memory>

#include "tools/corpus/corpus.h"

namespace vudu::bench {

struct Totals {
    uint64_t Instructions = 0;
    uint64_t Checksum = 0;  // keeps the texts observable, so no work is optimised away
};

class Peer {
  public:
    virtual ~Peer() = default;
    // Not const: some peers keep per-sweep state in their context.
    virtual Totals Sweep(const CodeSection& section) = 0;
};

// mode: 64 for x86-64 code, 0 for 32-bit code (as in CodeSection). Each exits the program with a
// message when the library cannot be set up.
std::unique_ptr<Peer> MakeZydisPeer(uint32_t mode);
std::unique_ptr<Peer> MakeCapstonePeer(uint32_t mode);
std::unique_ptr<Peer> MakeDistormPeer(uint32_t mode);
std::unique_ptr<Peer> MakeLlvmPeer(uint32_t mode);
std::unique_ptr<Peer> MakeOpcodesPeer(uint32_t mode);
// The peers of the instruction detail: Zydis's full decode without formatting, Capstone with detail.
std::unique_ptr<Peer> MakeZydisFullDecodePeer(uint32_t mode);
std::unique_ptr<Peer> MakeCapstoneDetailPeer(uint32_t mode);

}  // namespace vudu::bench
