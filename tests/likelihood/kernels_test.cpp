#include "likelihood/kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/arrays.hpp"
#include "likelihood/setup.hpp"

namespace {

// Random inputs of the kernels for n states in padded blocks: numcats
// transition matrices (rows summing to 1), two partial blocks, their scale
// exponents, leaf codes (every state and the unknown code n) and
// frequencies.
struct Inputs {
  kw::BlockShape d;
  std::vector<double> P;
  kw::dcube y, z;
  std::vector<int> sy, sz;
  std::vector<char> seq;
  std::vector<double> pi;

  Inputs(int n, int numcats, int numptrn, unsigned seed)
      : d{numcats, numptrn, n, kw::padstates(n)},
        y(kw::new_aligned_dcube(numcats, numptrn, d.stride)),
        z(kw::new_aligned_dcube(numcats, numptrn, d.stride)) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.05, 1.0);
    for (int c = 0; c < numcats; c++)
      for (int i = 0; i < n; i++) {
        std::vector<double> row(n);
        double sum = 0;
        for (double& v : row) sum += v = u(gen);
        for (double v : row) P.push_back(v / sum);
      }
    for (int c = 0; c < numcats; c++)
      for (int k = 0; k < numptrn; k++)
        for (int i = 0; i < n; i++) {
          y[c][k][i] = u(gen);
          z[c][k][i] = u(gen);
        }
    for (int k = 0; k < numptrn; k++) {
      sy.push_back(k % 3);
      sz.push_back(k % 2);
      seq.push_back(static_cast<char>(k % (n + 1)));
    }
    double sum = 0;
    for (int i = 0; i < n; i++) sum += pi.emplace_back(u(gen));
    for (double& v : pi) v /= sum;
  }
  double p(int c, int i, int j) const {
    return P[(static_cast<std::size_t>(c) * d.radix + i) * d.radix + j];
  }
};

// The padding entries of every row of a block.
bool paddingzero(const kw::dcube& x, const kw::BlockShape& d) {
  for (int c = 0; c < d.numcats; c++)
    for (int k = 0; k < d.numptrn; k++)
      for (int i = d.radix; i < d.stride; i++)
        if (x[c][k][i] != 0.0) return false;
  return true;
}

// The state counts of the models and two others (the kernels for any count),
// with the padded row length each has.
struct RadixCase {
  int n, stride;
};
const RadixCase radixcases[] = {{2, 4}, {4, 4}, {16, 16}, {20, 20}, {3, 4}, {5, 8}};

TEST(Kernels, PartialsAndCategoryLikelihoodsFollowTheirDefinitionsInPaddedBlocks) {
  for (const RadixCase& r : radixcases) {
    SCOPED_TRACE(r.n);
    const int n = r.n, C = 3, np = 2 * (n + 1) + 3;
    Inputs in(n, C, np, 17u + n);
    ASSERT_EQ(in.d.stride, r.stride);
    const kw::Kernels& k = kw::portablekernels(n);
    EXPECT_EQ(k.radix, (n == 3 || n == 5) ? 0 : n);

    kw::dcube x = kw::new_aligned_dcube(C, np, in.d.stride);
    k.tippartials(in.P.data(), in.seq.data(), x.data(), in.d);
    for (int c = 0; c < C; c++)
      for (int q = 0; q < np; q++)
        for (int i = 0; i < n; i++) {
          const int s = in.seq[q];
          ASSERT_EQ(x[c][q][i], s == n ? 1.0 : in.p(c, i, s)) << c << " " << q << " " << i;
        }
    EXPECT_TRUE(paddingzero(x, in.d));

    k.carrypartials(in.P.data(), in.y.data(), x.data(), in.d);
    for (int c = 0; c < C; c++)
      for (int q = 0; q < np; q++)
        for (int i = 0; i < n; i++) {
          double s = 0;
          for (int j = 0; j < n; j++) s += in.p(c, i, j) * in.y[c][q][j];
          ASSERT_NEAR(x[c][q][i], s, 1e-15) << c << " " << q << " " << i;
        }
    EXPECT_TRUE(paddingzero(x, in.d));

    std::vector<double> cat(static_cast<std::size_t>(C) * np);
    auto catlkl = [&](int c, int q) { return cat[static_cast<std::size_t>(c) * np + q]; };
    k.rootlkl(in.y.data(), in.z.data(), in.pi.data(), cat.data(), in.d);
    for (int c = 0; c < C; c++)
      for (int q = 0; q < np; q++) {
        double s = 0;
        for (int i = 0; i < n; i++) s += in.pi[i] * in.y[c][q][i] * in.z[c][q][i];
        ASSERT_NEAR(catlkl(c, q), s, 1e-15);
      }

    k.internallkl(in.P.data(), in.y.data(), in.z.data(), in.pi.data(), cat.data(), in.d);
    for (int c = 0; c < C; c++)
      for (int q = 0; q < np; q++) {
        double s = 0;
        for (int i = 0; i < n; i++)
          for (int j = 0; j < n; j++) s += in.pi[i] * in.y[c][q][i] * in.p(c, i, j) * in.z[c][q][j];
        ASSERT_NEAR(catlkl(c, q), s, 1e-14);
      }

    k.externallkl(in.P.data(), in.y.data(), in.seq.data(), in.pi.data(), cat.data(), in.d);
    for (int c = 0; c < C; c++)
      for (int q = 0; q < np; q++) {
        const int s = in.seq[q];
        double sum = 0;
        for (int i = 0; i < n; i++)
          sum += in.pi[i] * in.y[c][q][i] * (s == n ? 1.0 : in.p(c, i, s));
        ASSERT_NEAR(catlkl(c, q), sum, 1e-15);
      }
  }
}

TEST(Kernels, AProductBelowTheThresholdIsScaledByAPowerOfTwo) {
  for (const RadixCase& r : radixcases) {
    SCOPED_TRACE(r.n);
    const int n = r.n, C = 2, np = 3;
    Inputs in(n, C, np, 5u + n);
    // Pattern 1 falls far below the threshold in every category and state.
    for (int c = 0; c < C; c++)
      for (int i = 0; i < n; i++) in.z[c][1][i] *= 0x1p-600;
    kw::dcube x = kw::new_aligned_dcube(C, np, in.d.stride);
    for (int c = 0; c < C; c++)
      for (int q = 0; q < np; q++)
        for (int i = 0; i < n; i++) x[c][q][i] = in.y[c][q][i];
    std::vector<int> sx = in.sy;
    kw::portablekernels(n).multiplypartials(x.data(), sx.data(), in.z.data(), in.sz.data(), in.d);

    double big = 0;
    for (int c = 0; c < C; c++)
      for (int i = 0; i < n; i++) big = std::max(big, in.y[c][1][i] * in.z[c][1][i]);
    const int up = -std::ilogb(big);
    EXPECT_GT(up, 256);
    for (int q = 0; q < np; q++) {
      const int extra = q == 1 ? up : 0;
      EXPECT_EQ(sx[q], in.sy[q] + in.sz[q] + extra) << q;
      for (int c = 0; c < C; c++)
        for (int i = 0; i < n; i++)
          EXPECT_EQ(x[c][q][i], std::ldexp(in.y[c][q][i] * in.z[c][q][i], extra)) << q;
    }
    double largest = 0;
    for (int c = 0; c < C; c++)
      for (int i = 0; i < n; i++) largest = std::max(largest, x[c][1][i]);
    EXPECT_GE(largest, 1.0);
    EXPECT_LT(largest, 2.0);
    EXPECT_TRUE(paddingzero(x, in.d));
  }
}

TEST(Kernels, TheEngineBuffersArePaddedAndStartOnA64ByteBoundary) {
  // Binary data: two states in rows of four.
  auto ws = kwtest::setupengine(
      "4 6\na         010101\nb         011101\nc         110001\nd         100111\n");
  ASSERT_TRUE(ws);
  const kw::EngineContext& c = ws->ctx();
  EXPECT_EQ(c.tpmradix, 2);
  EXPECT_EQ(c.shape.stride, 4);
  EXPECT_EQ(c.kernels, &kw::enginekernels(2, false));
  auto aligned = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; };
  kw::usefulltree(*ws, kw::MLUSERTREE);
  for (const kw::Node& x : ws->Ctree->nodes) {
    if (!x.partials) continue;
    EXPECT_TRUE(aligned(x.partials.data()));
    EXPECT_EQ(x.partials.cols(), 4u);
  }
  EXPECT_TRUE(aligned(ws->qpairs.data()));
  EXPECT_EQ(ws->qpairs.cols(), static_cast<std::size_t>(c.numcats) * 4);
}

}  // namespace
