// Instructions whose text is fixed: no operands, or implied ones only.
#include "engine/classic/base/decoder_state.h"
#include "engine/classic/maps/onebyte/one_byte_handlers.h"

namespace vudu {

namespace {

enum class In64 { Same, Invalid };

// Length is 1, or 2 for aam and aad, whose base byte is counted but neither
// read nor shown (so it needs no guard, and aam at the block's last byte
// still decodes with length 2: deliberate).
template <In64 Rule, unsigned Length = 1>
void FixedTextIn(const char* text) {
    if (Rule == In64::Invalid && Is64BitMode()) {
        InvalidIn64BitMode();
        return;
    }
    FixedText(text);
    State.ReadPtr += Length - 1;
}

}  // namespace

void Daa() { FixedTextIn<In64::Invalid>("daa"); }
void Das() { FixedTextIn<In64::Invalid>("das"); }
void Aaa() { FixedTextIn<In64::Invalid>("aaa"); }
void Aas() { FixedTextIn<In64::Invalid>("aas"); }
void Aam() { FixedTextIn<In64::Invalid, 2>("aam"); }
void Aad() { FixedTextIn<In64::Invalid, 2>("aad"); }

void ConvertAccumulator() {
    const uint32_t size = State.OperandSize;
    FixedTextIn<In64::Same>(size == 64 ? "cdqe " : size == 32 ? "cwde " : "cbw ");
}

void ConvertToDouble() {
    const uint32_t size = State.OperandSize;
    FixedTextIn<In64::Same>(size == 64 ? "cqo " : size == 32 ? "cdq " : "cwd ");
}

void Xlat() { FixedTextIn<In64::Same>(State.AddressSize == 32 ? "xlat" : "xlatb"); }

}  // namespace vudu
