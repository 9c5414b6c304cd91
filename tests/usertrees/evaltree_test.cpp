// The clock's likelihood-ratio test block, worked by hand.
#include <gtest/gtest.h>

#include "support.hpp"
#include "usertrees/evaltree.hpp"

namespace {

TEST(ClockTest, BlockOfAFiveTaxonBinaryTree) {
  // 5 external + 2 internal branches against 3 vertex heights + the root:
  // df 3. delta = 2 x 3 = 6; the chi-square tail with 3 degrees of freedom
  // is erfc(sqrt(3)) + sqrt(12/pi) exp(-3) = 0.014306 + 0.097303 = 0.11161.
  const std::string text = kwtest::written([](std::FILE* fp) {
    kw::writeclocktest(fp, -100.0, -103.0, 7, 4,
                       "Degrees of freedom of chi-square distribution: %d\n");
  });
  EXPECT_EQ(text,
            "log L without clock: -100.00 (independent branch parameters: 7)\n"
            "log L with clock:    -103.00 (independent branch parameters: 4)\n\n"
            "Likelihood ratio test statistic delta: 6.00\n"
            "Degrees of freedom of chi-square distribution: 3\n"
            "Critical significance level: 11.16%\n\n"
            "The simpler (clocklike) tree can not be rejected on a significance\n"
            "level of 5%. The log-likelihood of the more complex (no clock) tree\n"
            "is not significantly increased.\n"
            "\nPlease take care that the correct root is used!\n");
  // delta 20 on 1 degree of freedom: erfc(sqrt(10)) = 7.74e-6, rejected.
  const std::string rejected = kwtest::written([](std::FILE* fp) {
    kw::writeclocktest(fp, -100.0, -110.0, 7, 6, "df %d\n");
  });
  EXPECT_NE(rejected.find("Critical significance level: 0.00%\n\n"
                          "The simpler (clocklike) tree is rejected on a significance level\n"
                          "of 5%. The log-likelihood of the more complex (no clock) tree is\n"
                          "significantly increased.\n"),
            std::string::npos)
      << rejected;
}

TEST(ClockTest, ALevelOfExactlyFivePercentCanNotReject) {
  EXPECT_FALSE(kw::clockrejected(0.05));
  EXPECT_TRUE(kw::clockrejected(0.049999));
  EXPECT_FALSE(kw::clockrejected(0.9));
}

}  // namespace
