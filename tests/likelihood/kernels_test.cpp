#include "likelihood/kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/arrays.hpp"
#include "likelihood/context.hpp"
#include "likelihood/setup.hpp"

namespace {

// Random inputs of the kernels for n states in padded blocks: numcats
// transition matrices (rows summing to 1), two partial blocks, their scale
// exponents, leaf codes (every state and the unknown code n) and
// frequencies.
struct Inputs {
  // Must stay declared before y and z: members are initialised in declaration order, and the
  // allocations of both blocks read d.stride.
  kw::BlockShape d;
  // Row-major and without padding, numcats * n * n entries; p() holds the index formula.
  std::vector<double> P;
  kw::dcube y, z;
  // One exponent per pattern, shared by all its categories and states.
  std::vector<int> sy, sz;
  std::vector<char> seq;
  std::vector<double> pi;

  Inputs(int n, int numcats, int numptrn, unsigned seed)
      : d{numcats, numptrn, n, kw::padstates(n), numptrn},
        y(kw::new_aligned_dcube(numcats, numptrn, d.stride)),
        z(kw::new_aligned_dcube(numcats, numptrn, d.stride)) {
    std::mt19937 gen(seed);
    // The lower bound keeps row sums away from zero and products of a y and a z entry at about
    // 0.0025 or more, so a pattern needs rescaling only where a test shrinks it on purpose.
    std::uniform_real_distribution<double> u(0.05, 1.0);
    for (int c = 0; c < numcats; c++)
      for (int i = 0; i < n; i++) {
        std::vector<double> row(n);
        double sum = 0;
        for (double& v : row) sum += v = u(gen);
        for (double v : row) P.push_back(v / sum);
      }
    // Writes just the n real states of each row; the padding entries stay as the allocation left
    // them.
    for (int c = 0; c < numcats; c++)
      for (int k = 0; k < numptrn; k++)
        for (int i = 0; i < n; i++) {
          y[c][k][i] = u(gen);
          z[c][k][i] = u(gen);
        }
    // The exponents cycle with periods 3 and 2, so pattern 5 gets 2 and 1. The codes run through
    // 0..n: for n = 4, pattern 4 is unknown and pattern 5 is state 0 again. At least n + 1
    // patterns are needed to meet every code.
    for (int k = 0; k < numptrn; k++) {
      sy.push_back(k % 3);
      sz.push_back(k % 2);
      seq.push_back(static_cast<char>(k % (n + 1)));
    }
    double sum = 0;
    for (int i = 0; i < n; i++) sum += pi.emplace_back(u(gen));
    for (double& v : pi) v /= sum;
  }
  // Steps by radix, not stride, because the matrices are unpadded. For n = 4, p(1, 2, 3) reads
  // entry (1 * 4 + 2) * 4 + 3 = 27.
  double p(int c, int i, int j) const {
    return P[(static_cast<std::size_t>(c) * d.radix + i) * d.radix + j];
  }
};

// The padding entries of every row of a block.
bool paddingzero(const kw::dcube& x, const kw::BlockShape& d) {
  // When radix equals stride the inner loop is empty and the result is true.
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
// The expected strides are the counts rounded up to a multiple of four: 5 becomes 8, while 16 and
// 20 stay.
const RadixCase radixcases[] = {{2, 4}, {4, 4}, {16, 16}, {20, 20}, {3, 4}, {5, 8}};

TEST(Kernels, PartialsAndCategoryLikelihoodsFollowTheirDefinitionsInPaddedBlocks) {
  for (const RadixCase& r : radixcases) {
    SCOPED_TRACE(r.n);
    // Every leaf code occurs at least twice, and the pattern count is odd: n = 4 gives 13.
    const int n = r.n, C = 3, np = 2 * (n + 1) + 3;
    Inputs in(n, C, np, 17u + n);
    ASSERT_EQ(in.d.stride, r.stride);
    const kw::Kernels& k = kw::portablekernels(n);
    // A radix of 0 marks the table that serves any state count.
    EXPECT_EQ(k.radix, (n == 3 || n == 5) ? 0 : n);

    kw::dcube x = kw::new_aligned_dcube(C, np, in.d.stride);
    k.tippartials(in.P.data(), in.seq.data(), x.data(), in.d);
    for (int c = 0; c < C; c++)
      for (int q = 0; q < np; q++)
        for (int i = 0; i < n; i++) {
          const int s = in.seq[q];
          // Exact equality is fair here, since a known state just picks an entry of P. The unknown
          // code stands for a sum over a whole row, which is 1.
          ASSERT_EQ(x[c][q][i], s == n ? 1.0 : in.p(c, i, s)) << c << " " << q << " " << i;
        }
    EXPECT_TRUE(paddingzero(x, in.d));

    // x still holds the leaf partials, so the kernel has to overwrite the entries rather than add
    // to them.
    k.carrypartials(in.P.data(), in.y.data(), x.data(), in.d);
    for (int c = 0; c < C; c++)
      for (int q = 0; q < np; q++)
        for (int i = 0; i < n; i++) {
          double s = 0;
          // The terms are positive and the sum stays below about 1, so an absolute tolerance near
          // one rounding unit is meaningful.
          for (int j = 0; j < n; j++) s += in.p(c, i, j) * in.y[c][q][j];
          ASSERT_NEAR(x[c][q][i], s, 1e-15) << c << " " << q << " " << i;
        }
    EXPECT_TRUE(paddingzero(x, in.d));

    std::vector<double> cat(static_cast<std::size_t>(C) * np);
    // Category likelihoods lie category by category without padding: with np = 13, category 2 and
    // pattern 1 are at 2 * 13 + 1 = 27.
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
        // This sums n * n terms, 400 for 20 states, hence a tolerance ten times wider than for the
        // single sums.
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
    // multiplypartials works in place on x and sx, so both start as copies and in.y and in.sy
    // remain available for the expected values.
    for (int c = 0; c < C; c++)
      for (int q = 0; q < np; q++)
        for (int i = 0; i < n; i++) x[c][q][i] = in.y[c][q][i];
    std::vector<int> sx = in.sy;
    kw::portablekernels(n).multiplypartials(x.data(), sx.data(), in.z.data(), in.sz.data(), in.d);

    // The maximum runs over all categories as well as states, because a pattern has a single
    // exponent: scaling categories separately would lose their relative sizes.
    double big = 0;
    for (int c = 0; c < C; c++)
      for (int i = 0; i < n; i++) big = std::max(big, in.y[c][1][i] * in.z[c][1][i]);
    // Minus the binary exponent of the largest product. If that is 0.3 * 2^-600 = 1.2 * 2^-602, up
    // is 602 and the scaled maximum is 1.2. With these inputs up lies between about 601 and 609.
    const int up = -std::ilogb(big);
    EXPECT_GT(up, 256);
    for (int q = 0; q < np; q++) {
      const int extra = q == 1 ? up : 0;
      // The exponent grows by the same power the values were multiplied by, so x * 2^-sx is
      // unchanged by scaling. Patterns 0 and 2 just add their two exponents.
      EXPECT_EQ(sx[q], in.sy[q] + in.sz[q] + extra) << q;
      // Multiplying by a power of two changes no mantissa bits at these magnitudes, so the
      // comparison can be exact.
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

// The products with tips read from the leaf codes are, to the bit and in
// their exponents, the tip partials written out (tippartials) and then
// multiplied (multiplypartials), rescaled patterns among them: for the
// portable kernels and the AVX2 ones, on every state count.
TEST(Kernels, ProductsWithTipsFromTheCodesAreTheTipsWrittenThenMultiplied) {
  for (const RadixCase& r : radixcases) {
    SCOPED_TRACE(r.n);
    const int n = r.n, C = 4, np = 2 * (n + 1) + 5;
    Inputs in(n, C, np, 41u + n), other(n, C, np, 43u + n);
    for (int c = 0; c < C; c++)
      for (int i = 0; i < n; i++) in.y[c][1][i] *= 0x1p-600, in.z[c][2][i] *= 0x1p-500;
    std::vector<char> seqq(in.seq.rbegin(), in.seq.rend());
    const kw::BlockShape d = in.d;
    const std::size_t block = static_cast<std::size_t>(C) * np * d.stride;
    auto same = [&](const kw::dcube& a, const kw::dcube& b) {
      return std::equal(a.data(), a.data() + block, b.data());
    };
    auto copy = [&](const kw::dcube& from) {
      kw::dcube x = kw::new_aligned_dcube(C, np, d.stride);
      std::copy(from.data(), from.data() + block, x.data());
      return x;
    };
    std::vector<const kw::Kernels*> tables = {&kw::portablekernels(n)};
    if (kw::avx2available()) tables.push_back(&kw::avx2kernels(n));
    for (const kw::Kernels* k : tables) {
      SCOPED_TRACE(k == tables[0] ? "portable" : "avx2");
      const std::vector<int> zero(static_cast<std::size_t>(np), 0);
      kw::dcube tip = kw::new_aligned_dcube(C, np, d.stride);
      k->tippartials(in.P.data(), in.seq.data(), tip.data(), d);

      // x *= tip
      kw::dcube want = copy(in.y), got = copy(in.y);
      std::vector<int> swant = in.sy, sgot = in.sy;
      k->multiplypartials(want.data(), swant.data(), tip.data(), zero.data(), d);
      k->multiplytip(got.data(), sgot.data(), in.P.data(), in.seq.data(), d);
      EXPECT_TRUE(same(got, want)) << "multiplytip";
      EXPECT_EQ(sgot, swant);
      EXPECT_GT(sgot[1], in.sy[1] + 500);

      // x := tip * z
      want = copy(tip);
      swant = zero;
      sgot.assign(static_cast<std::size_t>(np), -7);
      k->multiplypartials(want.data(), swant.data(), in.z.data(), in.sz.data(), d);
      k->tipmultiply(got.data(), sgot.data(), in.P.data(), in.seq.data(), in.z.data(),
                     in.sz.data(), d);
      EXPECT_TRUE(same(got, want)) << "tipmultiply";
      EXPECT_EQ(sgot, swant);
      EXPECT_GT(sgot[2], in.sz[2] + 400);

      // x := tip * another leaf's tip
      kw::dcube tipq = kw::new_aligned_dcube(C, np, d.stride);
      k->tippartials(other.P.data(), seqq.data(), tipq.data(), d);
      want = copy(tip);
      swant = zero;
      sgot.assign(static_cast<std::size_t>(np), -7);
      k->multiplypartials(want.data(), swant.data(), tipq.data(), zero.data(), d);
      k->tiptip(got.data(), sgot.data(), in.P.data(), in.seq.data(), other.P.data(), seqq.data(), d);
      EXPECT_TRUE(same(got, want)) << "tiptip";
      EXPECT_EQ(sgot, swant);
      EXPECT_TRUE(paddingzero(got, d));
    }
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
    // Nodes that hold no partials have nothing to check.
    if (!x.partials) continue;
    EXPECT_TRUE(aligned(x.partials.data()));
    // Rows are as long as the stride, not the two states; a row of qpairs below holds one such
    // stretch per category.
    EXPECT_EQ(x.partials.cols(), 4u);
  }
  EXPECT_TRUE(aligned(ws->qpairs.data()));
  EXPECT_EQ(ws->qpairs.cols(), static_cast<std::size_t>(c.numcats) * 4);
}

}  // namespace

// Every kernel of the AVX2 table against the portable one on the same
// random inputs, for every state count, with four rate categories,
// invariable sites and scaled partials. The AVX2 kernels add in the order of
// the portable ones and fuse no products, so the results must be the same
// to the bit (stricter than the 1e-12 relative the likelihoods need).
TEST(Kernels, TheAvx2KernelsAgreeWithThePortableOnes) {
  if (!kw::avx2available()) GTEST_SKIP() << "the processor has no AVX2";
  for (const RadixCase& r : radixcases) {
    SCOPED_TRACE(r.n);
    const int n = r.n, C = 4, np = 4 * (n + 1) + 3;  // not a multiple of four
    const kw::Kernels& a = kw::avx2kernels(n);
    const kw::Kernels& p = kw::portablekernels(n);
    ASSERT_NE(&a, &p);
    ASSERT_EQ(a.radix, p.radix);
    Inputs in(n, C, np, 101u + n);
    const kw::BlockShape d = in.d;
    const std::size_t block = static_cast<std::size_t>(C) * np * d.stride;
    auto sameblock = [&](const kw::dcube& x, const kw::dcube& y) {
      for (std::size_t i = 0; i < block; i++)
        if (x.data()[i] != y.data()[i]) return false;
      return true;
    };
    auto samerow = [](const std::vector<double>& x, const std::vector<double>& y) { return x == y; };

    kw::dcube xa = kw::new_aligned_dcube(C, np, d.stride), xp = kw::new_aligned_dcube(C, np, d.stride);
    a.tippartials(in.P.data(), in.seq.data(), xa.data(), d);
    p.tippartials(in.P.data(), in.seq.data(), xp.data(), d);
    EXPECT_TRUE(sameblock(xa, xp)) << "tippartials";
    a.carrypartials(in.P.data(), in.y.data(), xa.data(), d);
    p.carrypartials(in.P.data(), in.y.data(), xp.data(), d);
    EXPECT_TRUE(sameblock(xa, xp)) << "carrypartials";
    EXPECT_TRUE(paddingzero(xa, d));
    // Patterns 1 and 5 far below the threshold: scaled.
    for (int c = 0; c < C; c++)
      for (int i = 0; i < n; i++) in.z[c][1][i] *= 0x1p-700, in.z[c][5][i] *= 0x1p-300;
    std::vector<int> sa = in.sy, sp = in.sy;
    a.multiplypartials(xa.data(), sa.data(), in.z.data(), in.sz.data(), d);
    p.multiplypartials(xp.data(), sp.data(), in.z.data(), in.sz.data(), d);
    EXPECT_TRUE(sameblock(xa, xp)) << "multiplypartials";
    EXPECT_EQ(sa, sp);
    EXPECT_GT(sp[1], in.sy[1] + in.sz[1] + 600);
    EXPECT_GT(sp[5], in.sy[5] + in.sz[5] + 200);

    std::vector<double> ca(static_cast<std::size_t>(C) * np), cp(ca.size());
    a.rootlkl(xa.data(), in.z.data(), in.pi.data(), ca.data(), d);
    p.rootlkl(xp.data(), in.z.data(), in.pi.data(), cp.data(), d);
    EXPECT_TRUE(samerow(ca, cp)) << "rootlkl";
    a.internallkl(in.P.data(), in.y.data(), in.z.data(), in.pi.data(), ca.data(), d);
    p.internallkl(in.P.data(), in.y.data(), in.z.data(), in.pi.data(), cp.data(), d);
    EXPECT_TRUE(samerow(ca, cp)) << "internallkl";
    a.externallkl(in.P.data(), in.y.data(), in.seq.data(), in.pi.data(), ca.data(), d);
    p.externallkl(in.P.data(), in.y.data(), in.seq.data(), in.pi.data(), cp.data(), d);
    EXPECT_TRUE(samerow(ca, cp)) << "externallkl";

    // An eigensystem of random entries of both signs: the sum-table kernels
    // only multiply and add them.
    kw::EngineContext ctx;
    ctx.tpmradix = n;
    ctx.numcats = C;
    ctx.fracinv = 0.2;
    ctx.Freqtpm = kw::new_dvector(n);
    for (int i = 0; i < n; i++) ctx.Freqtpm[i] = in.pi[i];
    ctx.Evecpi = kw::new_dmatrix(n, n);
    ctx.Ievc = kw::new_dmatrix(n, n);
    ctx.Ievccodes = kw::new_dmatrix(n + 1, n);
    std::mt19937 gen(7u + n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < n; i++)
      for (int m = 0; m < n; m++) ctx.Evecpi[i][m] = u(gen), ctx.Ievc[i][m] = u(gen);
    for (int s = 0; s <= n; s++)
      for (int m = 0; m < n; m++) ctx.Ievccodes[s][m] = u(gen);
    const std::size_t L = kw::sumstride(np), rows = static_cast<std::size_t>(C) * d.stride;
    kw::dmatrix Sa = kw::new_aligned_dmatrix(rows, L), Sp = kw::new_aligned_dmatrix(rows, L);
    auto sametable = [&] {
      for (std::size_t q = 0; q < rows; q++) {
        if (static_cast<int>(q % d.stride) >= n) continue;  // padding states: unused
        for (int k = 0; k < np; k++)
          if (Sa[q][k] != Sp[q][k]) return false;
      }
      return true;
    };
    a.sumtable(ctx, in.y.data(), in.z.data(), Sa.data(), d);
    p.sumtable(ctx, in.y.data(), in.z.data(), Sp.data(), d);
    EXPECT_TRUE(sametable()) << "sumtable";
    a.sumtabletip(ctx, in.y.data(), in.seq.data(), Sa.data(), d);
    p.sumtabletip(ctx, in.y.data(), in.seq.data(), Sp.data(), d);
    EXPECT_TRUE(sametable()) << "sumtabletip";

    // Exponentials of negative eigenvalues times rates, as the objective
    // gives them; the invariable parts of one pattern in three.
    std::vector<double> E(3 * rows);
    for (int c = 0; c < C; c++)
      for (int m = 0; m < n; m++) {
        const std::size_t q = static_cast<std::size_t>(c) * d.stride + m;
        const double x = -m * (0.5 + c) / n;
        E[q] = std::exp(0.3 * x);
        E[rows + q] = x * E[q];
        E[2 * rows + q] = x * E[rows + q];
      }
    std::vector<int> weight(np);
    std::vector<double> inv(np);
    for (int k = 0; k < np; k++) {
      weight[k] = 1 + k % 3;
      inv[k] = k % 3 == 0 ? 0.05 : 0.0;
    }
    a.sumcatlkl(Sp.data(), E.data(), ca.data(), d);
    p.sumcatlkl(Sp.data(), E.data(), cp.data(), d);
    EXPECT_TRUE(samerow(ca, cp)) << "sumcatlkl";
    // l_k = the sum of the categories' entries: away from 0, so that the
    // derivatives stay finite.
    for (int k = 0; k < np; k++) {
      double l = 0;
      for (int c = 0; c < C; c++) l += cp[static_cast<std::size_t>(c) * np + k];
      Sp[0][k] += 2.0 * std::fabs(l) + 1.0;
    }
    std::vector<double> scratch(3 * L);
    double a1, a2, p1, p2;
    a.sumderivatives(Sp.data(), E.data(), weight.data(), inv.data(), scratch.data(), d, &a1, &a2);
    p.sumderivatives(Sp.data(), E.data(), weight.data(), inv.data(), scratch.data(), d, &p1, &p2);
    EXPECT_EQ(a1, p1);
    EXPECT_EQ(a2, p2);
    // The derivatives for AVX-512, eight patterns at a time: on the whole
    // range (its last group short) and on a range that starts at pattern 4.
    if (kw::avx512available()) {
      const kw::Kernels w = kw::withavx512derivatives(a);
      w.sumderivatives(Sp.data(), E.data(), weight.data(), inv.data(), scratch.data(), d, &a1, &a2);
      EXPECT_EQ(a1, p1);
      EXPECT_EQ(a2, p2);
      kw::BlockShape tail = d;
      tail.numptrn = np - 4;
      w.sumderivatives(Sp.data() + 4, E.data(), weight.data() + 4, inv.data() + 4,
                       scratch.data() + 4, tail, &a1, &a2);
      p.sumderivatives(Sp.data() + 4, E.data(), weight.data() + 4, inv.data() + 4,
                       scratch.data() + 4, tail, &p1, &p2);
      EXPECT_EQ(a1, p1);
      EXPECT_EQ(a2, p2);
    }

    // The approximate quartet: the partial tables are left as each kernel
    // fills them, so each gets its own. Leaf rows of every code; the first
    // pattern in three constant.
    std::vector<double> P5;
    for (int b = 0; b < 5; b++) P5.insert(P5.end(), in.P.begin(), in.P.end());
    std::vector<char> rowsof[4];
    std::vector<int> constpat(np);
    std::vector<char> conststate(np);
    for (int k = 0; k < np; k++) {
      const int s = k % (n + 1);
      constpat[k] = k % 3 == 0 && s < n;
      conststate[k] = static_cast<char>(s < n ? s : 0);
      for (int l = 0; l < 4; l++)
        rowsof[l].push_back(static_cast<char>(constpat[k] ? s : (k / (l + 1) + l) % (n + 1)));
    }
    const char* const seq[4] = {rowsof[0].data(), rowsof[1].data(), rowsof[2].data(),
                                rowsof[3].data()};
    const kw::PatternView view{np, weight.data(), constpat.data(), conststate.data()};
    const std::size_t pairs = 2 * static_cast<std::size_t>(n + 1) * (n + 1);
    auto quartet = [&](const kw::Kernels& k) {
      kw::dmatrix tab = kw::new_aligned_dmatrix(pairs, static_cast<std::size_t>(C) * d.stride);
      std::vector<int> stamps(pairs);
      int stamp = 0;
      kw::QuartetTables t{tab.data(), tab.cols(), stamps.data(), &stamp};
      return k.quartetloglkl(ctx, view, d, P5.data(), seq, t);
    };
    const double qa = quartet(a), qp = quartet(p);
    EXPECT_EQ(qa, qp);
  }
}

// The choice of kernels: AVX2 where the processor has it, the portable ones
// when asked for (the settings' switch, or KW_NOSIMD set to anything but ""
// and "0"), the environment restored afterwards.
TEST(Kernels, TheSwitchAndTheEnvironmentForceThePortableKernels) {
  const char* old = std::getenv("KW_NOSIMD");
  const std::string saved = old ? old : "";
  const kw::Kernels* simd = kw::avx2available() ? &kw::simdkernels(4) : &kw::portablekernels(4);
  struct Case {
    const char* env;  // nullptr: unset
    bool nosimd;
    bool portable;
  };
  const Case cases[] = {{nullptr, false, false}, {nullptr, true, true}, {"1", false, true},
                        {"yes", false, true},    {"0", false, false},   {"", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "unset");
    if (c.env) setenv("KW_NOSIMD", c.env, 1);
    else unsetenv("KW_NOSIMD");
    EXPECT_EQ(&kw::enginekernels(4, c.nosimd), c.portable ? &kw::portablekernels(4) : simd);
  }
  if (old) setenv("KW_NOSIMD", saved.c_str(), 1);
  else unsetenv("KW_NOSIMD");
}
