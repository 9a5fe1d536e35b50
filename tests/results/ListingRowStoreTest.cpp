// The listing's row store: rows handed out from blocks stay where they are while the list grows
// past a block, a shrunk list's rows come back fresh, and a row moved in keeps its values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/FixedText.h"
#include "results/ResultsListing.h"

namespace mv {
namespace {

TEST(ListingRowStore, RowsStayInPlaceWhileTheListGrowsPastItsBlocks) {
  ListingRows rows;
  std::vector<const ListingRow*> placed;
  const size_t count = 2 * kListingRowBlock + 3;
  for (size_t i = 0; i < count; ++i) {
    ListingRow& row = rows.emplace_back();
    row.ident = static_cast<int32_t>(i);
    row.setupName = "a setup name longer than a short string " + std::to_string(i);
    placed.push_back(&row);
  }
  ASSERT_EQ(rows.size(), count);
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(rows[i].get(), placed[i]) << i;
    EXPECT_EQ(rows[i]->ident, static_cast<int32_t>(i));
    EXPECT_EQ(rows[i]->setupName, "a setup name longer than a short string " + std::to_string(i));
  }
  // Growing by resize adds fresh rows behind and moves none.
  rows.resize(count + kListingRowBlock);
  EXPECT_EQ(rows[0].get(), placed[0]);
  EXPECT_EQ(rows[count - 1].get(), placed[count - 1]);
  EXPECT_EQ(rows.back()->ident, 0);
}

TEST(ListingRowStore, AShrunkListHandsItsRowsOutAgainFresh) {
  ListingRows rows;
  rows.resize(3);
  for (size_t i = 0; i < 3; ++i) {
    rows[i]->ident = 10 + static_cast<int32_t>(i);
    rows[i]->numtrades = 7;
    CopyFixedText(rows[i]->ls, "S");
    rows[i]->entry_string = std::string(400, 'e');
    rows[i]->textsRead = false;
    rows[i]->selectionCount = 2;
  }
  const ListingRow* first = rows[0].get();
  rows.resize(1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].get(), first);
  EXPECT_EQ(rows[0]->ident, 10);
  // The two rows given up come back as fresh rows, whatever they held.
  rows.resize(3);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(rows[i]->ident, 0) << i;
    EXPECT_EQ(rows[i]->numtrades, 0) << i;
    EXPECT_STREQ(rows[i]->ls, "") << i;
    EXPECT_EQ(rows[i]->entry_string, "") << i;
    EXPECT_TRUE(rows[i]->textsRead) << i;
    EXPECT_EQ(rows[i]->selectionCount, 0) << i;
  }
  EXPECT_NE(rows[1].get(), rows[2].get());
  rows.clear();
  EXPECT_TRUE(rows.empty());
  rows.resize(1);
  EXPECT_EQ(rows[0]->ident, 0);
}

TEST(ListingRowStore, ARowPushedInKeepsItsValuesAndSwapsByPlace) {
  ListingRows rows;
  auto made = std::make_unique<ListingRow>();
  made->ident = 42;
  made->comments = "kept";
  rows.push_back(std::move(made));
  rows.push_back(std::make_unique<ListingRow>());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.front()->ident, 42);
  EXPECT_EQ(rows.front()->comments, "kept");
  // Swapping two entries swaps where they point, as the fill does when it closes up the list.
  const ListingRow* a = rows[0].get();
  const ListingRow* b = rows[1].get();
  std::swap(rows[0], rows[1]);
  EXPECT_EQ(rows[0].get(), b);
  EXPECT_EQ(rows[1].get(), a);
  EXPECT_EQ(rows[1]->ident, 42);
  // A list moved keeps its rows where they were.
  ListingRows moved = std::move(rows);
  EXPECT_EQ(moved[1].get(), a);
}

TEST(ListingRowStore, AListMovedOntoAnotherTakesItsPlaceAndLeavesAnEmptyList) {
  ListingRows kept;
  kept.resize(kListingRowBlock + 2);
  kept.back()->ident = 5;
  kept.back()->setupName = "a setup name longer than a short string";
  const ListingRow* last = kept.back().get();
  ListingRows replaced;
  replaced.resize(3);
  replaced[0]->comments = std::string(100, 'c');
  replaced = std::move(kept);
  ASSERT_EQ(replaced.size(), kListingRowBlock + 2);
  EXPECT_EQ(replaced.back().get(), last);
  EXPECT_EQ(replaced.back()->setupName, "a setup name longer than a short string");
  // The list moved from is empty and fills again from blocks of its own.
  EXPECT_TRUE(kept.empty());
  kept.resize(2);
  kept[1]->ident = 6;
  EXPECT_EQ(kept[0]->ident, 0);
  EXPECT_EQ(replaced.back()->ident, 5);
}

}  // namespace
}  // namespace mv
