// Zydis: the full decoder (operands with their actions, CPU flags) and the Intel formatter, one
// instruction at a time; or the full decoder alone, which the instruction detail is measured against.
#include <Zydis/Zydis.h>

#include <cstdio>
#include <cstdlib>

#include "peer.h"

namespace vudu::bench {
namespace {

// Serves two factories. With formatted_ true, each decoded instruction is formatted to Intel text.
// With it false, the formatter is never called and the checksum is built from decoded fields.
class ZydisPeer final : public Peer {
  public:
    ZydisPeer(uint32_t mode, bool formatted) : formatted_(formatted) {
        const bool is64 = mode == 64;
        // 64-bit long mode gets a 64-bit stack width; any other mode gets 32-bit legacy mode. The
        // formatter is set up even for the unformatted peer, and any failure exits with status 2.
        if (!ZYAN_SUCCESS(ZydisDecoderInit(&decoder_,
                                           is64 ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32,
                                           is64 ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32)) ||
            !ZYAN_SUCCESS(ZydisFormatterInit(&formatter_, ZYDIS_FORMATTER_STYLE_INTEL))) {
            std::fprintf(stderr, "Zydis initialisation failed\n");
            std::exit(2);
        }
    }

    Totals Sweep(const CodeSection& section) override {
        Totals totals;
        ZydisDecodedInstruction instruction;
        ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
        char text[256];
        const uint8_t* bytes = section.Bytes.data();
        const size_t size = section.Bytes.size();
        size_t position = 0;
        while (position < size) {
            // The length passed is size - position, so the decoder never reads past the section.
            // Both instruction and operands are filled on success.
            if (ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder_, bytes + position, size - position,
                                                    &instruction, operands))) {
                if (formatted_) {
                    // Only visible operands are printed. The runtime address Address + position
                    // lets relative targets print as absolute addresses. The result of the call is
                    // not checked.
                    ZydisFormatterFormatInstruction(&formatter_, &instruction, operands,
                                                    instruction.operand_count_visible, text, sizeof text,
                                                    section.Address + position, nullptr);
                    totals.Checksum += static_cast<uint8_t>(text[0]) + static_cast<uint8_t>(text[4]);
                } else {
                    // cpu_flags may be null; when it is, 0 is added in place of the tested flags.
                    totals.Checksum += uint64_t{instruction.mnemonic} + uint64_t{operands[0].type} +
                                       (instruction.cpu_flags ? instruction.cpu_flags->tested : 0);
                }
                // Moves by the decoded instruction's length; a failed decode moves by one byte
                // below.
                position += instruction.length;
                ++totals.Instructions;
            } else {
                ++position;
            }
        }
        return totals;
    }

  private:
    bool formatted_;
    ZydisDecoder decoder_;
    ZydisFormatter formatter_;
};

}  // namespace

// The formatted peer; MakeZydisFullDecodePeer below gives the decode-only one.
std::unique_ptr<Peer> MakeZydisPeer(uint32_t mode) { return std::make_unique<ZydisPeer>(mode, true); }
std::unique_ptr<Peer> MakeZydisFullDecodePeer(uint32_t mode) {
    return std::make_unique<ZydisPeer>(mode, false);
}

}  // namespace vudu::bench
