#include "viewer/list_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace viewer {
namespace {

// A list of 100 rows paged through to its end and back, for the heights of 24, 25 and 40 rows
// (R = 23, 24 and 39), with the page each top row falls in.
TEST(ListWindowTest, PageKeysOverAHundredRows) {
  struct Case {
    int rows;
    std::vector<int64_t> downs, down_pages, ups, up_pages;
  } cases[] = {
      {23, {22, 44, 66, 77, 77}, {1, 2, 3, 4, 4}, {55, 33, 11, 0, 0}, {3, 2, 1, 1, 1}},
      {24, {23, 46, 69, 76, 76}, {1, 2, 3, 4, 4}, {53, 30, 7, 0, 0}, {3, 2, 1, 1, 1}},
      {39, {38, 61, 61}, {1, 2, 2}, {23, 0, 0}, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    const ListWindow window(100, c.rows);
    EXPECT_EQ(window.RowsShown(), c.rows);
    EXPECT_EQ(window.PageStep(), c.rows - 1);
    ASSERT_TRUE(window.Overflows());
    int64_t yd = 0;
    for (size_t i = 0; i < c.downs.size(); ++i) {
      yd = window.PageDown(yd);
      EXPECT_EQ(yd, c.downs[i]) << "PageDown " << i;
      EXPECT_EQ(window.PageNumber(yd), static_cast<uint64_t>(c.down_pages[i])) << i;
    }
    EXPECT_EQ(yd, window.LastTop());
    for (size_t i = 0; i < c.ups.size(); ++i) {
      yd = window.PageUp(yd);
      EXPECT_EQ(yd, c.ups[i]) << "PageUp " << i;
      EXPECT_EQ(window.PageNumber(yd), static_cast<uint64_t>(c.up_pages[i])) << i;
    }
  }
}

// Around a list exactly as long as the window: what is shown, whether Down scrolls and whether
// each screen's PageDown acts.
TEST(ListWindowTest, ListsAroundTheWindowsLength) {
  struct Case {
    int64_t count;
    int rows;
    int64_t shown;
    bool scrolls_from_top, overflows, fills;
    int64_t last_top;
  } cases[] = {
      {0, 24, 0, false, false, false, 0},   {10, 24, 10, false, false, false, 0},
      {23, 24, 23, false, false, false, 0}, {24, 24, 24, false, false, true, 0},
      {25, 24, 24, true, true, true, 1},    {23, 23, 23, false, false, true, 0},
      {24, 23, 23, true, true, true, 1},    {40, 39, 39, true, true, true, 1},
      {39, 39, 39, false, false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " rows in " << c.rows);
    const ListWindow window(c.count, c.rows);
    EXPECT_EQ(window.RowsShown(), c.shown);
    EXPECT_EQ(window.CanScrollDown(0), c.scrolls_from_top);
    EXPECT_EQ(window.Overflows(), c.overflows);
    EXPECT_EQ(window.Fills(), c.fills);
    EXPECT_EQ(window.LastTop(), c.last_top);
    // Down stops where the last row reaches the window's bottom.
    EXPECT_FALSE(window.CanScrollDown(c.last_top));
  }
}

// A list of exactly one window: PageDown keeps yd at 0; PageUp from any yd below R goes to 0.
TEST(ListWindowTest, PageKeysAtTheEdges) {
  EXPECT_EQ(ListWindow(24, 24).PageDown(0), 0);
  EXPECT_EQ(ListWindow(23, 23).PageDown(0), 0);
  for (int rows : {23, 24, 39}) {
    const ListWindow window(1000, rows);
    EXPECT_EQ(window.PageUp(0), 0);
    EXPECT_EQ(window.PageUp(rows - 1), 0);
    EXPECT_EQ(window.PageUp(rows), 1);
    EXPECT_EQ(window.PageNumber(rows - 1), 1u);
    EXPECT_EQ(window.PageNumber(rows), 2u);
  }
}

}  // namespace
}  // namespace viewer
