// An engine context sent as bytes to another rank evaluates quartets to
// exactly the same numbers as the original.
#include "parallel/contextimage.hpp"

#include <gtest/gtest.h>

#include "likelihood/setup.hpp"
#include "quartets/qeval.hpp"

namespace {

TEST(ContextImage, CopyEvaluatesQuartetsToTheSameBits) {
  auto ws = kwtest::setupengine(kwtest::datafile("lungfish17.dna.phy"), [](kw::Settings& s) {
    s.rhetmode = 3;  // Gamma rates and invariable sites
    s.numcats = 4;
    s.Geta = 0.4;
    s.fracinv = 0.2;
  });
  ASSERT_TRUE(ws);
  kw::MemoryPacker out;
  kw::packcontext(ws->ctx(), out);
  kw::MemoryUnpacker in(out.bytes);
  std::unique_ptr<kw::ContextCopy> copy = kw::unpackcontext(in);
  EXPECT_EQ(in.left(), 0u);
  kw::Workspace other(copy->context);

  const kw::QuartetTask quartets[] = {{0, 1, 2, 3}, {2, 5, 9, 16}, {4, 7, 11, 13}};
  for (int approx : {1, 0}) {
    for (const kw::QuartetTask& q : quartets) {
      SCOPED_TRACE(std::to_string(q.a) + " " + std::to_string(q.d) + " approx " + std::to_string(approx));
      kw::QuartetLklhds a, b;
      kw::scorequartet(*ws, q, approx, a);
      kw::scorequartet(other, q, approx, b);
      for (int t = 0; t < 3; t++) {
        EXPECT_EQ(a.l[t], b.l[t]);
        EXPECT_EQ(a.ib[t], b.ib[t]);
        EXPECT_LT(a.l[t], 0);
      }
    }
  }
}

}  // namespace
