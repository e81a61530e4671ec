// How the decoders' fuzz targets read an input: the first byte chooses the mode and whether the
// block has a limit, the second the virtual address; the rest is code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "guarded_area.h"

namespace vudu::fuzz {

// Zero bytes after the code when the block has no limit: enough for any instruction cut at the
// end of the input to finish inside them (a zero byte is an opcode with a short ModRM form).
constexpr size_t kUnlimitedPadding = 64;
constexpr size_t kMaxCode = 1 << 16;
constexpr size_t kAreaCapacity = kMaxCode + kUnlimitedPadding;

struct CodeInput {
    uint32_t Mode = 0;
    bool NoLimit = false;
    uint64_t Va = 0;
    const uint8_t* Bytes = nullptr;
    size_t Count = 0;
};

// False when the input is too short to hold any code. modes: the four modes the first byte's low
// bits choose from.
inline bool ReadCodeInput(const uint8_t* data, size_t size, const uint32_t (&modes)[4], CodeInput& in) {
    static constexpr uint64_t kAddresses[] = {0,          0x401000,           0x140001000,
                                              0xFFFFFFF0, 0xFFFFFFFFFFFFFFF0, 0x7FFFFFFE};
    if (size < 3) return false;
    in.Mode = modes[data[0] & 3];
    in.NoLimit = (data[0] & 4) != 0;
    in.Va = kAddresses[data[1] % std::size(kAddresses)];
    if (data[1] >= 0xF0) in.Va += static_cast<uint64_t>(data[1]) << 24;  // a few unaligned high addresses
    in.Bytes = data + 2;
    in.Count = size - 2 < kMaxCode ? size - 2 : kMaxCode;
    return true;
}

// The input's code placed so that its block ends at an unreadable page: right at it under a limit,
// followed by kUnlimitedPadding zero bytes without one (Padded: always so).
inline const uint8_t* PlaceCode(const CodeInput& in, bool padded = false) {
    static test::GuardedArea limited(kAreaCapacity);
    static test::GuardedArea unlimited(kAreaCapacity);
    if (in.NoLimit || padded) return unlimited.Place(in.Bytes, in.Count, kUnlimitedPadding);
    return limited.Place(in.Bytes, in.Count, 0);
}

}  // namespace vudu::fuzz
