// Work memory mapped with its pages at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "core/PopulatedMemory.h"

namespace mv::test {
namespace {

struct Counts {
  int32_t date = 0;
  int64_t volume = 0;
  double ratio = 1.5;  // not zero: the array's objects are made, not only zeroed pages
};

TEST(PopulatedMemoryTest, ArraysHoldValueInitialisedObjectsAndMoveTheirMemory) {
  PopulatedArray<Counts> counts(100000);
  ASSERT_EQ(100000u, counts.Size());
  for (size_t i = 0; i < counts.Size(); i += 997) {
    EXPECT_EQ(0, counts[i].date);
    EXPECT_EQ(1.5, counts[i].ratio);
  }
  counts[99999].volume = 7;
  EXPECT_EQ(7, counts.Data()[99999].volume);

  PopulatedArray<int32_t> none(0);
  EXPECT_EQ(0u, none.Size());

  PopulatedMemory block(1 << 20);
  ASSERT_TRUE(block);
  static_cast<unsigned char*>(block.Data())[12345] = 9;
  PopulatedMemory moved(std::move(block));
  EXPECT_FALSE(block);
  ASSERT_TRUE(moved);
  EXPECT_EQ(9, static_cast<unsigned char*>(moved.Data())[12345]);
  EXPECT_EQ(size_t{1} << 20, moved.Size());
  EXPECT_FALSE(PopulatedMemory(0));
}

}  // namespace
}  // namespace mv::test
