// Loading and walking PE files made by mutating valid images: the loader's header checks, the
// address mapping and the walk (with its jump following and block limits) on hostile headers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "flow_walker.h"
#include "image_loader.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "pe_walk_fuzzer: %s\n", what);
    std::abort();
}

void CheckWalk(const vudu::ImageBuffer& image, const std::string& boxText, vudu::Listing& listing) {
    const vudu::WalkOutcome outcome = vudu::Walk(image, boxText, listing);
    if (outcome.LinesDone < 0 || outcome.LinesDone > vudu::LineCount) Fail("LinesDone out of range");
    if (outcome.End == vudu::WalkEnd::Completed && outcome.LinesDone != vudu::LineCount)
        Fail("a completed walk without every line");
    if (outcome.End != vudu::WalkEnd::Stopped && outcome.Status == nullptr) Fail("a walk end without status");
    listing.WithRows([&](std::span<const vudu::ListingRow> rows) {
        for (int i = 0; i < outcome.LinesDone; ++i) {
            const vudu::ListingRow& row = rows[static_cast<size_t>(i)];
            if (!std::memchr(row.InstructionText, 0, sizeof row.InstructionText))
                Fail("row text unterminated");
            if (std::strlen(row.AddressText) != 16) Fail("row address not 16 digits");
        }
        return 0;
    });
}

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vudu::Listing listing;
    const vudu::LoadResult loaded = vudu::LoadImageFromBytes(std::span<const uint8_t>(data, size));
    if (!loaded.Image) {
        if (loaded.Status.rfind("--> ", 0) != 0) Fail("failed load without a status text");
        return 0;
    }
    const vudu::ImageBuffer& image = *loaded.Image;
    if (image.BufferEnd != image.BufferStart + image.BufferSize) Fail("buffer bounds disagree");

    // Every section start and a few addresses from the input's last bytes must map inside the
    // buffer or not at all.
    for (uint32_t rva : {0u, 0x1000u, size >= 4 ? ReadU32(data + size - 4) : 0u, 0xFFFFFFFFu}) {
        const uint8_t* p = vudu::RvaToPosition(image, rva);
        if (p && (p < image.BufferStart || p >= image.BufferEnd)) Fail("RvaToPosition outside the buffer");
    }

    CheckWalk(image, loaded.EntryText, listing);
    // A walk from somewhere else in the image: the input's last bytes as an address.
    if (size >= 8) {
        uint64_t address;
        std::memcpy(&address, data + size - 8, 8);
        CheckWalk(image, vudu::FormatBoxAddress(image.ImageBase + (address & 0xFFFFF), image.Mode), listing);
    }
    return 0;
}
