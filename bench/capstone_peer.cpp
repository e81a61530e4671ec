// Capstone: cs_disasm_iter with detail off, its fastest way through a buffer; or with detail on
// (operands, registers read and written, eflags), which the instruction detail is measured against.
#include <capstone/capstone.h>

#include <cstdio>
#include <cstdlib>

#include "peer.h"

namespace vudu::bench {
namespace {

// Wraps one Capstone handle and one reusable cs_insn, opened for 64-bit or otherwise 32-bit code,
// with detail on only when asked. Sweep walks a section with cs_disasm_iter, adding the first
// bytes of mnemonic and operand text (and, with detail, register and operand counts) to a
// checksum. Bytes it cannot decode are skipped one at a time and not counted.
class CapstonePeer final : public Peer {
  public:
    CapstonePeer(uint32_t mode, bool detail) : detail_(detail) {
        // A failed open or option ends the program with status 2.
        if (cs_open(CS_ARCH_X86, mode == 64 ? CS_MODE_64 : CS_MODE_32, &handle_) != CS_ERR_OK ||
            (detail && cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON) != CS_ERR_OK)) {
            std::fprintf(stderr, "Capstone initialisation failed\n");
            std::exit(2);
        }
        // This one instruction is filled in place by every decode.
        instruction_ = cs_malloc(handle_);
    }
    ~CapstonePeer() override {
        cs_free(instruction_, 1);
        cs_close(&handle_);
    }
    // A copy would close the same handle and free the same instruction twice.
    CapstonePeer(const CapstonePeer&) = delete;
    CapstonePeer& operator=(const CapstonePeer&) = delete;

    Totals Sweep(const CodeSection& section) override {
        Totals totals;
        const uint8_t* code = section.Bytes.data();
        size_t size = section.Bytes.size();
        uint64_t address = section.Address;
        while (size > 0) {
            if (cs_disasm_iter(handle_, &code, &size, &address, instruction_)) {
                totals.Checksum += static_cast<uint8_t>(instruction_->mnemonic[0]) +
                                   static_cast<uint8_t>(instruction_->op_str[0]);
                // The detail pointer is read only when detail was switched on.
                if (detail_)
                    totals.Checksum +=
                        instruction_->detail->regs_read_count + instruction_->detail->x86.op_count;
                ++totals.Instructions;
            } else {
                // A failed cs_disasm_iter leaves code, size and address unmoved, so the loop steps
                // them itself.
                ++code;
                --size;
                ++address;
            }
        }
        return totals;
    }

  private:
    bool detail_;
    csh handle_ = 0;
    cs_insn* instruction_ = nullptr;
};

}  // namespace

std::unique_ptr<Peer> MakeCapstonePeer(uint32_t mode) { return std::make_unique<CapstonePeer>(mode, false); }
std::unique_ptr<Peer> MakeCapstoneDetailPeer(uint32_t mode) {
    return std::make_unique<CapstonePeer>(mode, true);
}

}  // namespace vudu::bench
