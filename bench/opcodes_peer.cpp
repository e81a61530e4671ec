// GNU libopcodes: the disassembler() of the i386 architecture in its Intel-syntax machine variant,
// printing through the callbacks into a text buffer, as objdump does.
#include <dis-asm.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "peer.h"

namespace vudu::bench {
namespace {

// The stream that the print callbacks write into. Text holds a NUL-terminated string, and Length
// counts the characters kept so far. Length never goes past sizeof Text - 1, so Text + Length
// always stays inside the array.
struct TextBuffer {
    char Text[256];
    size_t Length = 0;
};

// Appends one formatted piece at the end of the text. vsnprintf cuts the piece to fit room but
// returns the full length it wanted, so Length grows by at most room - 1, which lands on the NUL
// it wrote. Example: with Length 250 and a 10-character piece, room is 6, so 5 characters and the
// NUL are written and Length becomes 255. After that, each piece writes only the NUL. A negative
// result leaves Length as it was.
int AppendV(void* stream, const char* format, va_list arguments) {
    TextBuffer& buffer = *static_cast<TextBuffer*>(stream);
    const size_t room = sizeof buffer.Text - buffer.Length;
    const int written = std::vsnprintf(buffer.Text + buffer.Length, room, format, arguments);
    if (written > 0) buffer.Length += std::min(static_cast<size_t>(written), room - 1);
    return written;
}

// The plain printf-style callback: it hands its variable arguments to AppendV as a va_list.
int Append(void* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = AppendV(stream, format, arguments);
    va_end(arguments);
    return written;
}

// Since binutils 2.39 the disassembler prints most pieces through the styled callback.
int AppendStyled(void* stream, enum disassembler_style, const char* format, ...) {
    // The style argument is ignored, so styled and plain pieces end up in one unstyled text.
    va_list arguments;
    va_start(arguments, format);
    const int written = AppendV(stream, format, arguments);
    va_end(arguments);
    return written;
}

// info_ keeps a pointer to buffer_, so an OpcodesPeer must stay where it was built. The copy
// operations are deleted, and that also leaves it without implicit moves.
class OpcodesPeer final : public Peer {
  public:
    explicit OpcodesPeer(uint32_t mode) {
        // Binds &buffer_ as the stream, so every piece the decoder prints lands in this object's
        // buffer_.
        init_disassemble_info(&info_, &buffer_, Append, AppendStyled);
        info_.arch = bfd_arch_i386;
        info_.mach = mode == 64 ? bfd_mach_x86_64_intel_syntax : bfd_mach_i386_i386_intel_syntax;
        // buffer_read_memory reads from info_.buffer, which each Sweep points at its section.
        info_.read_memory_func = buffer_read_memory;
        disassemble_init_for_target(&info_);
        // Asks for the printing function of i386 with the mach chosen above; false selects
        // little-endian. If none is available, the program exits with status 2.
        print_ = disassembler(bfd_arch_i386, false, info_.mach, nullptr);
        if (!print_) {
            std::fprintf(stderr, "libopcodes has no i386 disassembler\n");
            std::exit(2);
        }
    }
    OpcodesPeer(const OpcodesPeer&) = delete;
    OpcodesPeer& operator=(const OpcodesPeer&) = delete;

    Totals Sweep(const CodeSection& section) override {
        Totals totals;
        // The whole section is the readable window. A read past buffer_length fails through
        // read_memory_func rather than leaving the vector.
        info_.buffer = const_cast<bfd_byte*>(section.Bytes.data());
        info_.buffer_vma = section.Address;
        info_.buffer_length = section.Bytes.size();
        const size_t size = section.Bytes.size();
        size_t position = 0;
        while (position < size) {
            // Emptied before each call, so a call that prints nothing leaves Text[0] == 0.
            buffer_.Length = 0;
            buffer_.Text[0] = 0;
            // Returns the number of bytes consumed, or a negative value when a read failed.
            const int length = print_(section.Address + position, &info_);
            // "(bad)" is libopcodes's text for bytes it cannot decode.
            if (length > 0 && buffer_.Text[0] != '(') {
                totals.Checksum +=
                    static_cast<uint8_t>(buffer_.Text[0]) + static_cast<uint8_t>(buffer_.Text[4]);
                position += static_cast<size_t>(length);
                ++totals.Instructions;
            } else {
                // A failed call or a "(bad)" text moves the sweep one byte on.
                ++position;
            }
        }
        return totals;
    }

  private:
    TextBuffer buffer_;
    disassemble_info info_{};
    disassembler_ftype print_ = nullptr;
};

}  // namespace

// Gives the caller a libopcodes peer for mode 64 or 32-bit code.
std::unique_ptr<Peer> MakeOpcodesPeer(uint32_t mode) { return std::make_unique<OpcodesPeer>(mode); }

}  // namespace vudu::bench
