// Threads decoding and walking different images at once get exactly what one thread alone gets.
// Built under ThreadSanitizer too (VUDU_THREAD_SANITIZE), where any shared decoding state shows.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Disasm.h"
#include "viewer/flow_walker.h"
#include "pe/image_loader.h"
#include "walk/address_text.h"

namespace vudu {
namespace {

const std::string kSourceDir = VUDU_SOURCE_DIR;

// Everything a run produces, as text, so two runs compare in one assertion.
using Transcript = std::vector<std::string>;

// Decodes every byte position of the image's buffer as the start of an instruction: every opcode
// path the bytes reach, prefixes and failed reads included.
Transcript SweepBuffer(const ImageBuffer& image) {
    Transcript out;
    InstructionRecord record{};
    record.Mode = image.Mode;
    const uint32_t size = static_cast<uint32_t>(image.BufferEnd - image.BufferStart);
    for (uint32_t at = 0; at < size; ++at) {
        record.CodePtr = image.BufferStart + at;
        record.VirtualAddress = image.ImageBase + at;
        record.BlockSize = size - at;
        const int32_t length = Disasm(&record);
        char line[160];
        std::snprintf(line, sizeof line, "%d %d %d %llx %s", length, record.BranchKind,
                      record.BranchCondition, static_cast<unsigned long long>(record.BranchTarget),
                      record.Text);
        out.emplace_back(line);
    }
    return out;
}

Transcript WalkFromEntry(const ImageBuffer& image, const std::string& entryText) {
    Listing listing;
    const WalkOutcome outcome = Walk(image, entryText, listing);
    Transcript out;
    for (int i = 0; i < outcome.LinesDone; ++i) {
        const ListingRow row = listing.Row(i);
        out.push_back(std::string(row.AddressText) + " " + row.InstructionText);
    }
    out.emplace_back(outcome.Status ? outcome.Status : "");
    return out;
}

Transcript DecodeAndWalk(const LoadResult& loaded) {
    Transcript out = SweepBuffer(*loaded.Image);
    const Transcript walk =
        WalkFromEntry(*loaded.Image, AddressText(loaded.Image->EntryAddress, loaded.Image->Mode));
    out.insert(out.end(), walk.begin(), walk.end());
    return out;
}

TEST(ConcurrentDecoding, ThreadsOnDifferentImagesMatchASingleThreadedRun) {
    // 32-bit and 64-bit images, so that threads decode in different modes at the same moment.
    const char* const files[] = {"tests/fixtures/obfuscated32.exe", "tests/fixtures/obfuscated64.exe",
                                 "samples/obfuscated_sample.exe"};
    std::vector<LoadResult> images;
    for (const char* file : files) {
        images.push_back(LoadImage(kSourceDir + "/" + file));
        ASSERT_TRUE(images.back().Image) << file << ": " << Describe(images.back().Error);
    }
    std::vector<Transcript> expected;
    for (const LoadResult& loaded : images) expected.push_back(DecodeAndWalk(loaded));

    // Two threads per image, each starting on a different one, all released together.
    constexpr size_t kThreads = 6;
    std::vector<Transcript> results(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            results[t] = DecodeAndWalk(images[t % images.size()]);
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(files[t % images.size()]);
        EXPECT_EQ(results[t], expected[t % images.size()]);
    }
}

}  // namespace
}  // namespace vudu
