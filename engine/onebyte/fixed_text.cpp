// Instructions whose text is fixed: no operands, or implied ones only.
#include "engine/core/decoder_state.h"
#include "engine/onebyte/one_byte_handlers.h"

namespace vudu {

namespace {

enum class In64 { Same, Invalid };

// Length is 1, or 2 for aam and aad, whose base byte is counted but neither
// read nor shown (so it needs no guard).
template <In64 Rule, unsigned Length = 1>
void FixedText(const char* text) {
    if (Rule == In64::Invalid && Is64BitMode()) {
        InvalidIn64BitMode();
        return;
    }
    AppendText(text);
    State.ReadPtr += Length;
}

}  // namespace

void Daa() { FixedText<In64::Invalid>("daa"); }
void Das() { FixedText<In64::Invalid>("das"); }
void Aaa() { FixedText<In64::Invalid>("aaa"); }
void Aas() { FixedText<In64::Invalid>("aas"); }
void Aam() { FixedText<In64::Invalid, 2>("aam"); }
void Aad() { FixedText<In64::Invalid, 2>("aad"); }

void ConvertAccumulator() {
    const uint32_t size = State.OperandSize;
    FixedText<In64::Same>(size == 64 ? "cdqe " : size == 32 ? "cwde " : "cbw ");
}

void ConvertToDouble() {
    const uint32_t size = State.OperandSize;
    FixedText<In64::Same>(size == 64 ? "cqo " : size == 32 ? "cdq " : "cwd ");
}

void Xlat() { FixedText<In64::Same>(State.AddressSize == 32 ? "xlat" : "xlatb"); }

void Wait() { FixedText<In64::Same>("wait "); }
void Sahf() { FixedText<In64::Same>("sahf"); }
void Lahf() { FixedText<In64::Same>("lahf"); }
void Salc() { FixedText<In64::Same>("salc"); }
void Hlt() { FixedText<In64::Same>("hlt"); }
void Cmc() { FixedText<In64::Same>("cmc "); }
void Clc() { FixedText<In64::Same>("clc "); }
void Stc() { FixedText<In64::Same>("stc "); }
void Cli() { FixedText<In64::Same>("cli"); }
void Sti() { FixedText<In64::Same>("sti "); }
void Cld() { FixedText<In64::Same>("cld "); }
void Std() { FixedText<In64::Same>("std "); }

}  // namespace vudu
