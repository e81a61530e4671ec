/*
 * Tests NavigationHistory, the list of walk start addresses with the view each was left in, and
 * the helpers that capture a view from the listing rows and restore it onto them. Record, Back and
 * Forward each take the view being left and store it on the entry being left, so each step returns
 * the view last seen at the entry it moves to.
 */
#include "viewer/navigation_history.h"

#include <gtest/gtest.h>

#include <vector>

namespace vudu {
namespace {

ViewState View(int topRow, std::vector<int> selected = {}, int anchor = 0) {
    // ViewState's fields run top row, anchor, selected rows, unlike this helper's parameter order.
    return ViewState{topRow, anchor, std::move(selected)};
}

TEST(NavigationHistory, BackAndForwardReturnEachStartWithTheViewItWasLeftIn) {
    NavigationHistory history;
    EXPECT_FALSE(history.Back(View(0)));
    history.Record(0x401000, View(0));
    EXPECT_FALSE(history.Back(View(3)));  // the first start has nothing before it
    history.Record(0x401020, View(7, {2, 3}, 2));
    history.Record(0x401040, View(0, {9}, 9));

    // This Back stores View(12, {15}, 15) on 401040 before moving to 401020.
    const auto back = history.Back(View(12, {15}, 15));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Address, 0x401020u);
    EXPECT_EQ(back->View, View(0, {9}, 9));  // as it was when the walk to 401040 left it
    const auto further = history.Back(View(1));
    ASSERT_TRUE(further);
    EXPECT_EQ(further->Address, 0x401000u);
    EXPECT_EQ(further->View, View(7, {2, 3}, 2));
    EXPECT_FALSE(history.CanGoBack());

    const auto forward = history.Forward(View(4));
    ASSERT_TRUE(forward);
    EXPECT_EQ(forward->Address, 0x401020u);
    // This is the view handed to the Back that left 401020.
    EXPECT_EQ(forward->View, View(1));
    ASSERT_TRUE(history.Forward(View(5)));
    EXPECT_FALSE(history.Forward(View(5)));

    const auto again = history.Back(View(6));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->View, View(5));
}

TEST(NavigationHistory, ANewStartDropsTheForwardEntriesAndARepeatAddsNothing) {
    NavigationHistory history;
    history.Record(0x401000, View(0));
    history.Record(0x401020, View(0));
    history.Record(0x401020, View(0));  // Disassemble pressed again at the same address
    EXPECT_EQ(history.Size(), 2u);
    ASSERT_TRUE(history.Back(View(0)));
    // Recording after a Back drops 401020 from the forward side and stores View(2) on 401000 as
    // the entry being left.
    history.Record(0x401080, View(2));
    EXPECT_FALSE(history.CanGoForward());
    EXPECT_EQ(history.Size(), 2u);
    const auto back = history.Back(View(0));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Address, 0x401000u);
    EXPECT_EQ(back->View, View(2));
}

TEST(NavigationHistory, KeepsTheLast64StartsAndClears) {
    NavigationHistory history;
    for (uint64_t i = 0; i < 70; ++i) history.Record(0x401000 + i, View(0));
    EXPECT_EQ(history.Size(), HistoryLength);
    std::optional<HistoryEntry> oldest;
    while (auto entry = history.Back(View(0))) oldest = entry;
    ASSERT_TRUE(oldest);
    // Seventy records kept to 64 lose the first six, so the oldest left is 401006.
    EXPECT_EQ(oldest->Address, 0x401000u + 70 - HistoryLength);

    history.Clear();
    EXPECT_EQ(history.Size(), 0u);
    EXPECT_FALSE(history.Back(View(0)));
    EXPECT_FALSE(history.Forward(View(0)));
}

TEST(NavigationHistory, ViewsAreCapturedFromTheRowsAndRestoredOntoThem) {
    std::vector<ListingRow> rows(RowCapacity);
    rows[3].Selected = rows[4].Selected = rows[210].Selected = true;
    // Anchor 4, separator not hot.
    ListingPointer pointer{4, false};
    const ViewState view = CaptureView(rows, pointer, 17);
    EXPECT_EQ(view, View(17, {3, 4, 210}, 4));

    std::vector<ListingRow> other(RowCapacity);
    other[0].Selected = true;
    ListingPointer otherPointer;
    RestoreSelection(other, otherPointer,
                     View(0, {5, RowCapacity + 3}, 5));  // an index past the table is skipped
    // Restoring also cleared row 0, which the view did not list.
    EXPECT_EQ(CaptureView(other, otherPointer, 0), View(0, {5}, 5));
}

TEST(NavigationHistory, StepStatusNamesTheAddress) {
    EXPECT_EQ(HistoryStepStatus(true, "00401005"), "--> Back to 00401005");
    EXPECT_EQ(HistoryStepStatus(false, "0000000140001000"), "--> Forward to 0000000140001000");
}

}  // namespace
}  // namespace vudu
