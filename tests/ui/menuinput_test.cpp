#include <gtest/gtest.h>

#include <string>

#include "support.hpp"
#include "ui/menuparts.hpp"

namespace {

// The bounded-value prompt: what it prints, and which answers it takes.
TEST(BoundedValue, PrintsTheRangeAndTakesOnlyNumbersWithinIt) {
  struct Case {
    const char* answer;
    int decimals;
    bool taken;
    double value;
  };
  const Case cases[] = {
      {"2.5\n", 2, true, 2.5},   {"0.2\n", 2, true, 0.2},      {"30\n", 2, true, 30.0},
      {"0.19\n", 2, false, 0},   {"30.01\n", 2, false, 0},     {"abc\n", 2, false, 0},
      {"inf\n", 2, false, 0},    {"  \n\n7 rest\n", 2, true, 7.0},
      {"12.7\n", 0, true, 12.0},  // whole numbers read like "%d"
      {"0.5\n", 0, false, 0},    {"x\n", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::FILE* in = kwtest::textstream(c.answer);
    double v = -1.0;
    bool taken = false;
    kwtest::Outcome o = kwtest::capture([&] {
      const double lo = c.decimals == 0 ? 4.0 : 0.2, hi = c.decimals == 0 ? 16.0 : 30.0;
      taken = kw::menu::boundedvalue(in, "note\n", "\nLabel", lo, hi, c.decimals, &v);
    });
    std::fclose(in);
    EXPECT_FALSE(o.exited);
    EXPECT_EQ(o.out, c.decimals == 0 ? "note\n\nLabel (4-16): " : "note\n\nLabel (0.20-30.00): ");
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(v, c.taken ? c.value : -1.0);
  }
}

TEST(BoundedValue, InputThatEndsEndsTheRun) {
  std::FILE* in = kwtest::textstream("");
  double v = 0;
  kwtest::Outcome o = kwtest::capture([&] { kw::menu::boundedvalue(in, "", "L", 0, 1, 2, &v); });
  std::fclose(in);
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
}

}  // namespace
