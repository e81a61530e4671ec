// The walker on worker threads, as the window drives it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "viewer/flow_walker.h"
#include "pe_builder.h"

namespace vudu {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const ImageBuffer> Image(std::vector<uint8_t> code) {
    const LoadResult r = test::Load(test::CodeLayout(std::move(code)));
    EXPECT_TRUE(r.Image) << Describe(r.Error);
    return r.Image;
}

struct Recorder {
    std::mutex mutex;
    std::vector<std::string> statuses;
    std::atomic<int> repaints{0};
    std::atomic<int> inCallback{0};
    std::atomic<bool> overlapped{false};
    std::chrono::milliseconds delay{0};

    FlowWalker::StatusCallback Status() {
        return [this](const char* status) {
            if (inCallback.fetch_add(1) != 0) overlapped = true;
            std::this_thread::sleep_for(delay);  // a window that is slow to handle the message
            {
                std::lock_guard<std::mutex> lock(mutex);
                statuses.push_back(status);
            }
            inCallback.fetch_sub(1);
        };
    }
    FlowWalker::RepaintCallback Repaint() {
        return [this] { ++repaints; };
    }
};

TEST(FlowWalker, RunsAWalkOnAWorkerAndReportsItsEnd) {
    Listing listing;
    Recorder recorder;
    FlowWalker walker(listing, recorder.Status(), recorder.Repaint());
    walker.Start(Image({0x90, 0xC3}), "401000");
    ASSERT_TRUE(walker.WaitUntilIdle(10s));
    EXPECT_FALSE(walker.IsRunning());
    ASSERT_EQ(recorder.statuses, std::vector<std::string>{CompletedStatus});
    EXPECT_EQ(recorder.repaints, 1);
    EXPECT_STREQ(listing.Row(1).InstructionText, "ret ");

    // A walk started with a status of its own shows it when it completes.
    walker.Start(Image({0x90, 0xC3}), "401000", "--> Back to 00401000");
    ASSERT_TRUE(walker.WaitUntilIdle(10s));
    EXPECT_EQ(recorder.statuses.back(), "--> Back to 00401000");
}

TEST(FlowWalker, EachWalkDecodesInTheInstructionSetItWasStartedWith) {
    Listing listing;
    Recorder recorder;
    FlowWalker walker(listing, recorder.Status(), recorder.Repaint());
    const auto image = Image({0x90, 0xC3});
    walker.Start(image, "401000", {}, InstructionSet::Modern);
    ASSERT_TRUE(walker.WaitUntilIdle(10s));
    EXPECT_STREQ(listing.Row(1).InstructionText, "ret");
    walker.Start(image, "401000", "--> Back to 00401000");
    ASSERT_TRUE(walker.WaitUntilIdle(10s));
    EXPECT_STREQ(listing.Row(1).InstructionText, "ret ");
    EXPECT_EQ(recorder.statuses, (std::vector<std::string>{CompletedStatus, "--> Back to 00401000"}));
}

TEST(FlowWalker, EarlyEndsReportTheirStatusWithoutARepaint) {
    Listing listing;
    Recorder recorder;
    FlowWalker walker(listing, recorder.Status(), recorder.Repaint());
    walker.Start(Image({0x90}), "0x401000");
    ASSERT_TRUE(walker.WaitUntilIdle(10s));
    walker.Start(Image({0x90}), "501000", "--> Back to 00501000");  // an early end keeps its own status
    ASSERT_TRUE(walker.WaitUntilIdle(10s));
    EXPECT_EQ(recorder.statuses, (std::vector<std::string>{EnterAddressStatus, OutOfRangeStatus}));
    EXPECT_EQ(recorder.repaints, 0);
}

// Starts in quick succession, with a slow window: walks never overlap, the last one always ends
// with its status, and the listing holds its rows.
TEST(FlowWalker, NewStartsNeverOverlapARunningWalk) {
    Listing listing;
    Recorder recorder;
    recorder.delay = 2ms;
    auto nops = Image(std::vector<uint8_t>(300, 0x90));
    auto rets = Image(std::vector<uint8_t>(300, 0xC3));
    {
        FlowWalker walker(listing, recorder.Status(), recorder.Repaint());
        std::atomic<bool> reading{true};
        // A painter reading rows meanwhile.
        std::thread painter([&] {
            while (reading) {
                listing.WithRows([](std::span<const ListingRow> rows) {
                    for (const ListingRow& row : rows) {
                        // Every text is either empty or complete.
                        const std::string text = row.InstructionText;
                        if (!text.empty() && text != "nop" && text != "ret ") std::abort();
                    }
                });
            }
        });
        for (int i = 0; i < 30; ++i) walker.Start(i % 2 ? rets : nops, "401000");
        walker.Start(nops, "401000");
        ASSERT_TRUE(walker.WaitUntilIdle(30s));
        reading = false;
        painter.join();
    }
    EXPECT_FALSE(recorder.overlapped);
    ASSERT_FALSE(recorder.statuses.empty());
    EXPECT_EQ(recorder.statuses.back(), CompletedStatus);
    for (int i = 0; i < LineCount; ++i) ASSERT_STREQ(listing.Row(i).InstructionText, "nop") << i;
}

// Open File drops the window's reference to the image while its walk runs: the walk keeps it.
TEST(FlowWalker, AWalkKeepsItsImageAliveWhenTheWindowDropsIt) {
    Listing listing;
    Recorder recorder;
    FlowWalker walker(listing, recorder.Status(), recorder.Repaint());
    auto image = Image({0x90, 0xC3});
    std::weak_ptr<const ImageBuffer> watch = image;
    walker.Start(std::move(image), "401000");
    ASSERT_TRUE(walker.WaitUntilIdle(10s));
    EXPECT_EQ(recorder.statuses.back(), CompletedStatus);
    EXPECT_TRUE(watch.expired());
}

// Closing the window mid-walk: the walk is asked to stop and the destructor returns.
TEST(FlowWalker, DestroyingTheWalkerStopsARunningWalk) {
    Listing listing;
    Recorder recorder;
    recorder.delay = 50ms;
    auto image = Image({0xEB, 0xFE});
    {
        FlowWalker walker(listing, recorder.Status(), recorder.Repaint());
        for (int i = 0; i < 5; ++i) walker.Start(image, "401000");
        walker.RequestStop();
    }
    EXPECT_LE(recorder.statuses.size(), 5u);
}

TEST(FlowWalker, WithoutAnyWalkItIsIdle) {
    Listing listing;
    FlowWalker walker(listing, nullptr, nullptr);
    EXPECT_FALSE(walker.IsRunning());
    EXPECT_TRUE(walker.WaitUntilIdle(0ms));
    walker.RequestStop();
    walker.Start(nullptr, "401000");  // no image: nothing to walk, and no callback to call
    EXPECT_TRUE(walker.WaitUntilIdle(10s));
}

}  // namespace
}  // namespace vudu
