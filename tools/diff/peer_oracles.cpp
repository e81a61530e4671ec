// libopcodes and LLVM MC as oracles (peer_oracles.h). Each is compiled in when its library was found:
// VUDU_DIFF_OPCODES and VUDU_DIFF_LLVM.
#include "tools/diff/peer_oracles.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if VUDU_DIFF_OPCODES
#include <dis-asm.h>
#endif
#if VUDU_DIFF_LLVM
#include <llvm-c/Disassembler.h>
#include <llvm-c/Target.h>
#endif

namespace vudu::diff {

#if VUDU_DIFF_OPCODES
namespace {

struct TextBuffer {
    char Text[512];
    size_t Length = 0;
};

int AppendV(void* stream, const char* format, va_list arguments) {
    TextBuffer& buffer = *static_cast<TextBuffer*>(stream);
    const size_t room = sizeof buffer.Text - buffer.Length;
    const int written = std::vsnprintf(buffer.Text + buffer.Length, room, format, arguments);
    if (written > 0) buffer.Length += std::min(static_cast<size_t>(written), room - 1);
    return written;
}

int Append(void* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = AppendV(stream, format, arguments);
    va_end(arguments);
    return written;
}

// Since binutils 2.39 the disassembler prints most pieces through the styled callback.
int AppendStyled(void* stream, enum disassembler_style, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = AppendV(stream, format, arguments);
    va_end(arguments);
    return written;
}

// An instruction that runs past the block is a refusal, not a message in the text.
void QuietMemoryError(int, bfd_vma, struct disassemble_info*) {}

// objdump -D -M intel's disassembler: the i386 architecture in its Intel-syntax machines.
class ObjdumpOracle final : public PeerOracle {
  public:
    ObjdumpOracle() {
        for (int m = 0; m < 2; ++m) {
            disassemble_info& info = info_[m];
            init_disassemble_info(&info, &buffer_, Append, AppendStyled);
            info.arch = bfd_arch_i386;
            info.mach = m == 0 ? bfd_mach_x86_64_intel_syntax : bfd_mach_i386_i386_intel_syntax;
            info.read_memory_func = buffer_read_memory;
            info.memory_error_func = QuietMemoryError;
            disassemble_init_for_target(&info);
        }
        print_ = disassembler(bfd_arch_i386, false, bfd_mach_x86_64_intel_syntax, nullptr);
        if (!print_) {
            std::fprintf(stderr, "libopcodes has no i386 disassembler\n");
            std::exit(2);
        }
    }
    ObjdumpOracle(const ObjdumpOracle&) = delete;
    ObjdumpOracle& operator=(const ObjdumpOracle&) = delete;

    const char* Name() const override { return "objdump"; }

    size_t Decode(uint32_t mode, const uint8_t* block, size_t size, uint64_t address,
                  std::string& text) override {
        disassemble_info& info = info_[mode == 64 ? 0 : 1];
        info.buffer = const_cast<bfd_byte*>(block);  // only read
        info.buffer_vma = address;
        info.buffer_length = size;
        buffer_.Length = 0;
        buffer_.Text[0] = 0;
        const int length = print_(address, &info);
        text.assign(buffer_.Text, buffer_.Length);
        // "(bad)" is its text for bytes it cannot decode, also after prefixes it has printed, and
        // "{bad}" or "{rn-bad}" marks a field it finds wrong (an EVEX W, broadcast or rounding bit)
        // in a text it writes anyway; ".byte" stands for a first byte it cannot finish within the
        // block.
        if (length <= 0 || std::strstr(buffer_.Text, "(bad)") || std::strstr(buffer_.Text, "bad}") ||
            std::strncmp(buffer_.Text, ".byte", 5) == 0)
            return 0;
        return static_cast<size_t>(length);
    }

  private:
    TextBuffer buffer_;
    disassemble_info info_[2]{};
    disassembler_ftype print_ = nullptr;
};

}  // namespace

std::unique_ptr<PeerOracle> MakeObjdumpOracle() { return std::make_unique<ObjdumpOracle>(); }
#else
std::unique_ptr<PeerOracle> MakeObjdumpOracle() { return nullptr; }
#endif

#if VUDU_DIFF_LLVM
namespace {

// The text of a prefix that LLVM decodes alone: "\tlock", "\txacquire", "\txrelease".
bool IsLonePrefix(const char* text) {
    while (*text == '\t' || *text == ' ') ++text;
    return std::strcmp(text, "lock") == 0 || std::strcmp(text, "xacquire") == 0 ||
           std::strcmp(text, "xrelease") == 0;
}

// LLVM MC through its C interface, in the Intel printer variant with hexadecimal immediates and no
// symbolizer.
class LlvmOracle final : public PeerOracle {
  public:
    LlvmOracle() {
        LLVMInitializeX86TargetInfo();
        LLVMInitializeX86TargetMC();
        LLVMInitializeX86Disassembler();
        for (int m = 0; m < 2; ++m) {
            context_[m] = LLVMCreateDisasm(m == 0 ? "x86_64-pc-linux-gnu" : "i686-pc-linux-gnu", nullptr, 0,
                                           nullptr, nullptr);
            // Choosing the printer variant replaces the instruction printer, which forgets
            // hexadecimal immediates: they are asked for afterwards, on the new printer.
            if (!context_[m] ||
                !LLVMSetDisasmOptions(context_[m], LLVMDisassembler_Option_AsmPrinterVariant) ||
                !LLVMSetDisasmOptions(context_[m], LLVMDisassembler_Option_PrintImmHex)) {
                std::fprintf(stderr, "LLVM disassembler initialisation failed\n");
                std::exit(2);
            }
        }
    }
    ~LlvmOracle() override {
        for (LLVMDisasmContextRef context : context_) LLVMDisasmDispose(context);
    }
    LlvmOracle(const LlvmOracle&) = delete;
    LlvmOracle& operator=(const LlvmOracle&) = delete;

    const char* Name() const override { return "LLVM"; }

    // LLVM reads lock, xacquire and xrelease as instructions of their own, one byte long; the
    // instruction they belong to is read on after them and joined, as the others read it.
    size_t Decode(uint32_t mode, const uint8_t* block, size_t size, uint64_t address,
                  std::string& text) override {
        text.clear();
        size_t total = 0;
        while (total < size) {
            char buffer[512];
            buffer[0] = 0;
            // The interface takes a mutable pointer but only reads.
            const size_t length =
                LLVMDisasmInstruction(context_[mode == 64 ? 0 : 1], const_cast<uint8_t*>(block + total),
                                      size - total, address + total, buffer, sizeof buffer);
            if (!length) return 0;
            text += buffer;
            total += length;
            if (length != 1 || !IsLonePrefix(buffer) || total >= 15) return total;
        }
        return 0;
    }

  private:
    LLVMDisasmContextRef context_[2] = {};
};

}  // namespace

std::unique_ptr<PeerOracle> MakeLlvmOracle() { return std::make_unique<LlvmOracle>(); }
#else
std::unique_ptr<PeerOracle> MakeLlvmOracle() { return nullptr; }
#endif

}  // namespace vudu::diff
