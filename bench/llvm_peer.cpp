// LLVM MC through its C interface: LLVMDisasmInstruction, Intel printer variant, hexadecimal
// immediates, no symbolizer.
#include <llvm-c/Disassembler.h>
#include <llvm-c/Target.h>

#include <cstdio>
#include <cstdlib>

#include "peer.h"

namespace vudu::bench {
namespace {

class LlvmPeer final : public Peer {
  public:
    explicit LlvmPeer(uint32_t mode) {
        LLVMInitializeX86TargetInfo();
        LLVMInitializeX86TargetMC();
        LLVMInitializeX86Disassembler();
        context_ = LLVMCreateDisasm(mode == 64 ? "x86_64-pc-linux-gnu" : "i686-pc-linux-gnu", nullptr, 0,
                                    nullptr, nullptr);
        // Choosing the printer variant replaces the instruction printer, which forgets hexadecimal
        // immediates: they are asked for afterwards, on the new printer.
        if (!context_ || !LLVMSetDisasmOptions(context_, LLVMDisassembler_Option_AsmPrinterVariant) ||
            !LLVMSetDisasmOptions(context_, LLVMDisassembler_Option_PrintImmHex)) {
            std::fprintf(stderr, "LLVM disassembler initialisation failed\n");
            std::exit(2);
        }
    }
    ~LlvmPeer() override { LLVMDisasmDispose(context_); }
    LlvmPeer(const LlvmPeer&) = delete;
    LlvmPeer& operator=(const LlvmPeer&) = delete;

    Totals Sweep(const CodeSection& section) override {
        Totals totals;
        char text[256];
        // The interface takes a mutable pointer but only reads.
        uint8_t* bytes = const_cast<uint8_t*>(section.Bytes.data());
        const size_t size = section.Bytes.size();
        size_t position = 0;
        while (position < size) {
            const size_t length = LLVMDisasmInstruction(context_, bytes + position, size - position,
                                                        section.Address + position, text, sizeof text);
            if (length > 0) {
                totals.Checksum += static_cast<uint8_t>(text[1]) + static_cast<uint8_t>(text[5]);
                position += length;
                ++totals.Instructions;
            } else {
                ++position;
            }
        }
        return totals;
    }

  private:
    LLVMDisasmContextRef context_ = nullptr;
};

}  // namespace

std::unique_ptr<Peer> MakeLlvmPeer(uint32_t mode) { return std::make_unique<LlvmPeer>(mode); }

}  // namespace vudu::bench
