#include "puzzling/quartetvote.hpp"

#include <algorithm>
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

// The entry of a stored code (0 to 15) for x at sorted position px of the
// quartet: entries[px][code].
struct SliceEntries {
  std::uint8_t entries[4][16];
  constexpr SliceEntries() : entries{} {
    // pairedwith[k][i]: the position paired with position i of the sorted
    // quartet in topology k (code bit 1 << k).
    constexpr int pairedwith[3][4] = {{1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    for (int px = 0; px < 4; px++) {
      // The sorted position among the other three of the taxon x pairs
      // with in topology k.
      auto partner = [&](int k) {
        const int pos = pairedwith[k][px];
        return static_cast<std::uint8_t>(pos < px ? pos : pos - 1);
      };
      for (int code = 0; code < 16; code++) {
        std::uint8_t entry = 15;  // a star, a missing quartet, any other code
        if (code == 1 || code == 2 || code == 4)
          entry = partner(code == 1 ? 0 : code == 2 ? 1 : 2);
        else if (code == 3 || code == 5 || code == 6)
          // The topology left out pairs x with the taxon of neither.
          entry = static_cast<std::uint8_t>(3 | partner(code == 3 ? 2 : code == 5 ? 1 : 0) << 2);
        entries[px][code] = entry;
      }
    }
  }
};
constexpr SliceEntries sliceentries;

// Whether a stored code is of neither one, two nor three topologies (nor a
// missing quartet where subsets are read): its quartet halts the steps.
bool halting(unsigned code) {
  const bool missing = code == 0 || code == 8 || code == 15;
  return !(code >= 1 && code <= 7) && !(missing && settings.readsubset_optn);
}

// Fills x's slice: the triples s0 < s1 < s2 in the order of their
// positions (s0 fastest), eight entries a word. Returns whether some code
// halts the steps.
bool fillslice(const QuartetStore& store, std::uint32_t* slice, int n, int x) {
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
          entry = sliceentries.entries[px][code];
          others = others || halting(static_cast<unsigned>(code));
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

// Whether some code of quartets [from, to) of the store halts the steps.
bool haltingcodes(const QuartetStore& store, std::uint64_t from, std::uint64_t to) {
  const unsigned char* codes = store.quartetinfo.data();
  for (std::uint64_t q = from; q < to; q++)
    if (halting((codes[q >> 1] >> (4 * (q & 1))) & 15u)) return true;
  return false;
}

}  // namespace

std::uint64_t quartetvotesbytes(int n) {
  return static_cast<std::uint64_t>(n) * slicewords(n) * sizeof(std::uint32_t);
}

QuartetVotesLayout quartetvoteslayout(int n, std::uint64_t limit, int threads) {
  // Positions within a slice are 32-bit.
  if (n < 4 || triples(n) >= (std::uint64_t{1} << 32)) return QuartetVotesLayout::store;
  if (quartetvotesbytes(n) <= limit) return QuartetVotesLayout::slices;
  const std::uint64_t oneslice = slicewords(n) * sizeof(std::uint32_t);
  if (oneslice * static_cast<std::uint64_t>(std::max(threads, 1)) <= limit)
    return QuartetVotesLayout::perinsertion;
  return QuartetVotesLayout::store;
}

std::uint64_t insertionslicebytes(int n) { return slicewords(n) * sizeof(std::uint32_t); }

namespace {

// The bytes of the block of taxon x's quartets as their smallest taxon:
// C(n-1-x, 3) codes, two a byte.
std::uint64_t smallestblockbytes(int n, int x) { return (triples(n - 1 - x) + 1) / 2; }

}  // namespace

std::uint64_t smallestcodesbytes(int n, std::uint64_t limit, int threads) {
  if (quartetvoteslayout(n, limit, threads) != QuartetVotesLayout::perinsertion) return 0;
  std::uint64_t bytes = 0;
  for (int x = 0; x < n; x++) bytes += smallestblockbytes(n, x);
  const std::uint64_t slices = insertionslicebytes(n) * static_cast<std::uint64_t>(std::max(threads, 1));
  return bytes + slices <= limit ? bytes : 0;
}

namespace {

// Fills x's block of the quartets where it is the smallest taxon: (x, s0,
// s1, s2) at (s0-x-1) + C(s1-x-1, 2) + C(s2-x-1, 3), from the store, where
// they lie one a few codes apart.
void fillsmallest(const QuartetStore& store, int n, int x, unsigned char* block) {
  const std::uint64_t* b2 = store.numbers.b2.data();
  const std::uint64_t* b3 = store.numbers.b3.data();
  const std::uint64_t* b4 = store.numbers.b4.data();
  const unsigned char* codes = store.quartetinfo.data();
  std::uint64_t i = 0;
  unsigned byte = 0;
  for (int s2 = x + 3; s2 < n; s2++)
    for (int s1 = x + 2; s1 < s2; s1++) {
      const std::uint64_t q = static_cast<std::uint64_t>(x) + b3[s1] + b4[s2];
      for (int s0 = x + 1; s0 < s1; s0++, i++) {
        const std::uint64_t at = q + b2[s0];
        const unsigned code = (codes[at >> 1] >> (4 * (at & 1))) & 15u;
        byte |= code << (4 * (i & 1));
        if ((i & 1) == 1) {
          block[i >> 1] = static_cast<unsigned char>(byte);
          byte = 0;
        }
      }
    }
  if ((i & 1) == 1) block[i >> 1] = static_cast<unsigned char>(byte);
}

}  // namespace

QuartetVotes makequartetvotes(const QuartetStore& store, int n, std::uint64_t limit, int threads) {
  QuartetVotes qv;
  const QuartetVotesLayout layout = quartetvoteslayout(n, limit, threads);
  if (layout == QuartetVotesLayout::store) return qv;
  const bool kept = layout == QuartetVotesLayout::slices;
  qv.words = slicewords(n);
  if (kept) qv.codes.assign(static_cast<std::size_t>(qv.words * static_cast<std::uint64_t>(n)), 0);
  const std::uint64_t smallest = kept ? 0 : smallestcodesbytes(n, limit, threads);
  if (smallest > 0) {
    qv.smallest.assign(static_cast<std::size_t>(smallest), 0);
    qv.smallestat.resize(static_cast<std::size_t>(n));
    std::uint64_t at = 0;
    for (int x = 0; x < n; x++) {
      qv.smallestat[static_cast<std::size_t>(x)] = at;
      at += smallestblockbytes(n, x);
    }
  }
  qv.b2.resize(static_cast<std::size_t>(n));
  qv.b3.resize(static_cast<std::size_t>(n));
  for (int s = 0; s < n; s++) {
    qv.b2[static_cast<std::size_t>(s)] = static_cast<std::uint32_t>(store.numbers.b2[static_cast<std::size_t>(s)]);
    qv.b3[static_cast<std::size_t>(s)] = static_cast<std::uint32_t>(store.numbers.b3[static_cast<std::size_t>(s)]);
  }
  // The slices of the taxa in turn, or the store's codes in blocks of one
  // largest taxon each (C(d, 3) quartets at C(d, 4)).
  std::atomic<int> next{0};
  std::atomic<bool> others{false};
  auto work = [&] {
    for (int x; (x = next++) < n;) {
      const bool halts =
          kept ? fillslice(store, qv.codes.data() + qv.words * static_cast<std::uint64_t>(x), n, x)
               : x >= 3 && haltingcodes(store, store.numbers.b4[static_cast<std::size_t>(x)],
                                        store.numbers.b4[static_cast<std::size_t>(x)] + triples(x));
      if (halts) others = true;
      if (!qv.smallest.empty())
        fillsmallest(store, n, x, qv.smallest.data() + qv.smallestat[static_cast<std::size_t>(x)]);
    }
  };
  std::vector<std::thread> helpers;
  for (int i = 1; i < threads && i < n; i++) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();
  qv.others = others;
  qv.perinsertion = !kept;
  qv.n = n;
  return qv;
}

void fillplacedentries(const QuartetStore& store, const QuartetVotes& votes, const int* placed, int k, int x,
                       std::uint32_t* slice) {
  const std::uint64_t* b2 = store.numbers.b2.data();
  const std::uint64_t* b3 = store.numbers.b3.data();
  const std::uint64_t* b4 = store.numbers.b4.data();
  const unsigned char* codes = store.quartetinfo.data();
  // Entry p of the slice from code q of codes, x at sorted place px.
  auto putfrom = [slice](const unsigned char* from, std::uint64_t p, std::uint64_t q, int px = 0) {
    const unsigned code = (from[q >> 1] >> (4 * (q & 1))) & 15u;
    std::uint32_t& word = slice[p >> 3];
    const unsigned shift = 4 * static_cast<unsigned>(p & 7);
    word = (word & ~(15u << shift)) | static_cast<std::uint32_t>(sliceentries.entries[px][code]) << shift;
  };
  auto put = [&](std::uint64_t p, std::uint64_t q, int px) { putfrom(codes, p, q, px); };
  const unsigned char* smallest =
      votes.smallest.empty() ? nullptr : votes.smallest.data() + votes.smallestat[static_cast<std::size_t>(x)];
  // The placed taxa below x: x's place among the four follows from the
  // triple's places against it.
  const int below = static_cast<int>(std::lower_bound(placed, placed + k, x) - placed);
  const std::uint64_t X = static_cast<std::uint64_t>(x);
  for (int i2 = 2; i2 < k; i2++) {
    const std::size_t s2 = static_cast<std::size_t>(placed[i2]);
    for (int i1 = 1; i1 < i2; i1++) {
      const std::size_t s1 = static_cast<std::size_t>(placed[i1]);
      const std::uint64_t row = b2[s1] + b3[s2];
      if (i2 < below) {  // x largest: the block of C(x, 3) at C(x, 4)
        const std::uint64_t q = row + b4[x];
        for (int i0 = 0; i0 < i1; i0++) put(row + placed[i0], q + placed[i0], 3);
      } else if (i1 < below) {  // s1 < x < s2: blocks of C(x, 2)
        const std::uint64_t q = b2[s1] + b3[x] + b4[s2];
        for (int i0 = 0; i0 < i1; i0++) put(row + placed[i0], q + placed[i0], 2);
      } else {  // x below s1: runs of x, then one quartet per s0 above x
        const std::uint64_t q = b2[x] + b3[s1] + b4[s2];
        int i0 = 0;
        for (; i0 < below; i0++) put(row + placed[i0], q + placed[i0], 1);
        if (smallest != nullptr) {  // runs of x's own block
          const std::uint64_t r = b2[s1 - X - 1] + b3[s2 - X - 1] - (X + 1);
          for (; i0 < i1; i0++) putfrom(smallest, row + placed[i0], r + placed[i0]);
          continue;
        }
        // These are scattered over the block of (s1, s2): each read is
        // asked for some reads ahead.
        const std::uint64_t above = X + b3[s1] + b4[s2];
        constexpr int ahead = 16;
        for (; i0 < i1; i0++) {
          if (i0 + ahead < i1) __builtin_prefetch(codes + ((above + b2[placed[i0 + ahead]]) >> 1));
          put(row + placed[i0], above + b2[placed[i0]], 0);
        }
      }
    }
  }
}

}  // namespace kw
