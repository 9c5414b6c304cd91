#include "puzzling/quartetvote.hpp"

#include <atomic>
#include <thread>

#include "base/exit.hpp"
#include "puzzling/pstep.hpp"

namespace kw {

void quartetvotehalt(int status) {
  kw_exit(status, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

int checkquartet(const QuartetStore& store, int a, int b, int c, int x, int* p1, int* p2,
                 int* partner, int rootqonly, RandomStream& rs) {
  return readvote(store, a, b, c, x, p1, p2, partner, rootqonly, rs);
}

namespace {

// C(n, 3): the triples of n taxa, the entries of one slice.
std::uint64_t triples(int n) {
  const std::uint64_t N = static_cast<std::uint64_t>(n);
  return n < 3 ? 0 : N * (N - 1) * (N - 2) / 6;
}

std::uint64_t slicewords(int n) { return (triples(n) + 7) / 8; }

// Fills x's slice: the triples s0 < s1 < s2 in the order of their
// positions (s0 fastest), eight entries a word. Returns whether some code
// is of neither one, two nor three topologies (nor a missing quartet where
// subsets are read).
bool fillslice(const QuartetStore& store, std::uint32_t* slice, int n, int x) {
  // pairedwith[k][i]: the position paired with position i of the sorted
  // quartet in topology k (code bit 1 << k).
  static const int pairedwith[3][4] = {{1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
  std::uint64_t p = 0;
  std::uint32_t word = 0;
  bool others = false;
  for (int s2 = 2; s2 < n; s2++)
    for (int s1 = 1; s1 < s2; s1++)
      for (int s0 = 0; s0 < s1; s0++, p++) {
        std::uint32_t entry = 15;
        if (s0 != x && s1 != x && s2 != x) {
          // x's place among the four, and the four in increasing order.
          const int px = (s0 < x) + (s1 < x) + (s2 < x);
          const int q0 = px == 0 ? x : s0;
          const int q1 = px == 0 ? s0 : px == 1 ? x : s1;
          const int q2 = px <= 1 ? s1 : px == 2 ? x : s2;
          const int q3 = px == 3 ? x : s2;
          const int code = readsortedquartet(store, q0, q1, q2, q3);
          // The sorted position among s0, s1, s2 of the taxon x pairs with
          // in topology k.
          auto partner = [px](int k) {
            const int pos = pairedwith[k][px];
            return static_cast<std::uint32_t>(pos < px ? pos : pos - 1);
          };
          if (code == 1 || code == 2 || code == 4) {
            entry = partner(code == 1 ? 0 : code == 2 ? 1 : 2);
          } else if (code == 3 || code == 5 || code == 6) {
            // The topology left out pairs x with the taxon of neither.
            entry = 3 | partner(code == 3 ? 2 : code == 5 ? 1 : 0) << 2;
          } else {
            // A missing quartet where subsets are read votes as a star.
            const bool missing = code == 0 || code == 8 || code == 15;
            others = others || !(code == 7 || (missing && settings.readsubset_optn));
          }
        }
        word |= entry << (4 * (p & 7));
        if ((p & 7) == 7) {
          slice[p >> 3] = word;
          word = 0;
        }
      }
  if ((p & 7) != 0) slice[p >> 3] = word;
  return others;
}

}  // namespace

std::uint64_t quartetvotesbytes(int n) {
  return static_cast<std::uint64_t>(n) * slicewords(n) * sizeof(std::uint32_t);
}

QuartetVotes makequartetvotes(const QuartetStore& store, int n, std::uint64_t limit, int threads) {
  QuartetVotes qv;
  // Positions within a slice are 32-bit.
  if (n < 4 || triples(n) >= (std::uint64_t{1} << 32) || quartetvotesbytes(n) > limit) return qv;
  qv.words = slicewords(n);
  qv.codes.assign(static_cast<std::size_t>(qv.words * static_cast<std::uint64_t>(n)), 0);
  qv.b2.resize(static_cast<std::size_t>(n));
  qv.b3.resize(static_cast<std::size_t>(n));
  for (int s = 0; s < n; s++) {
    qv.b2[static_cast<std::size_t>(s)] = static_cast<std::uint32_t>(store.numbers.b2[static_cast<std::size_t>(s)]);
    qv.b3[static_cast<std::size_t>(s)] = static_cast<std::uint32_t>(store.numbers.b3[static_cast<std::size_t>(s)]);
  }
  std::atomic<int> next{0};
  std::atomic<bool> others{false};
  auto work = [&] {
    for (int x; (x = next++) < n;)
      if (fillslice(store, qv.codes.data() + qv.words * static_cast<std::uint64_t>(x), n, x)) others = true;
  };
  std::vector<std::thread> helpers;
  for (int i = 1; i < threads && i < n; i++) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();
  qv.others = others;
  qv.n = n;
  return qv;
}

}  // namespace kw
