#include "base/arrays.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "base/pages.hpp"
#include "support.hpp"

namespace {

TEST(Arrays, MatrixAndCubeAreOneZeroFilledBlockInRowOrder) {
  kw::dmatrix m = kw::new_dmatrix(3, 4);
  for (int i = 0; i < 12; i++) EXPECT_EQ(m.data()[i], 0.0);
  m[2][1] = 7.0;
  EXPECT_EQ(m.data()[2 * 4 + 1], 7.0);
  EXPECT_EQ(m[1], m.data() + 4);

  kw::icube c = kw::new_icube(2, 3, 5);
  c[1][2][4] = 9;
  // Plane 1, row 2, column 4 lands on element (3 + 2) * 5 + 4 = 29, the last of the 30.
  EXPECT_EQ(c.data()[(1 * 3 + 2) * 5 + 4], 9);
  EXPECT_EQ(c[1][0], c.data() + 15);
  // Clearing planes*rows*cols elements from the first row clears all.
  std::fill(c[0][0], c[0][0] + 2 * 3 * 5, 0);
  EXPECT_EQ(c[1][2][4], 0);

  kw::ulimatrix one = kw::new_ulimatrix(1, 3);
  EXPECT_EQ(one[0], one.data());
}

TEST(Arrays, ReleasedArraysAreEmptyAndMovesTransferOwnership) {
  kw::cvector v = kw::new_cvector(10);
  EXPECT_TRUE(v);
  kw::cvector w = std::move(v);
  EXPECT_FALSE(v);
  EXPECT_EQ(w.size(), 10u);
  kw::free_cvector(w);
  EXPECT_FALSE(w);
}

TEST(Arrays, AllocationFailureEndsTheRunWithTheMemoryMessage) {
  kwtest::Outcome o = kwtest::capture([] { kw::new_dcube(SIZE_MAX / 2, 4, 4); });
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "\n\n\nUnable to proceed (lack of memory: step 3 in in new_dcube)\n\n"
            "Hint for Macintosh users:\n"
            "Use the <Get Info> command of the Finder to increase the memory partition!\n\n");
}

// A block of pages is zero-filled and writable to its end; a cube borrowing
// from it reads and writes the block and leaves it to its owner (the block
// outlives the cube here, and releasing both must not free it twice); a
// block too large ends the run with the memory message.
TEST(Arrays, PageBlocksAreZeroFilledAndBorrowedCubesLeaveThemToTheirOwner) {
  kw::PageBlock block(3 * 4096 + 5, "pages");
  ASSERT_NE(block.data(), nullptr);
  EXPECT_GE(block.size(), 3u * 4096 + 5);
  unsigned char* bytes = static_cast<unsigned char*>(block.data());
  for (std::size_t i = 0; i < block.size(); i++) ASSERT_EQ(bytes[i], 0) << i;
  bytes[block.size() - 1] = 1;
  {
    kw::dcube view(static_cast<double*>(block.data()), 2, 3, 4, kw::Borrowed{});
    view[1][2][3] = 2.5;
    kw::dcube moved = std::move(view);
    EXPECT_FALSE(view);
    EXPECT_EQ(moved.data(), block.data());
  }
  EXPECT_EQ(static_cast<double*>(block.data())[(1 * 3 + 2) * 4 + 3], 2.5);
  kw::PageBlock other = std::move(block);
  EXPECT_EQ(block.data(), nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(other.data())[other.size() - 1], 1);
  kwtest::Outcome o =
      kwtest::capture([] { kw::PageBlock huge(SIZE_MAX / 2, "step 3 in new_aligned_dcube"); });
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("lack of memory: step 3 in new_aligned_dcube"), std::string::npos);
}

TEST(Arrays, MyreallocKeepsTheContents) {
  char* p = static_cast<char*>(kw::myrealloc(nullptr, 4));
  std::memcpy(p, "abc", 4);
  // The block may move when it grows, so the old pointer must be replaced by the result.
  p = static_cast<char*>(kw::myrealloc(p, 1 << 20));
  EXPECT_STREQ(p, "abc");
  std::free(p);
}

}  // namespace
