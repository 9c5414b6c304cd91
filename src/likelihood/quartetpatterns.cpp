#include "likelihood/quartetpatterns.hpp"

#include <algorithm>

namespace kw {

namespace {

// Bits of the slot number of the table for n patterns: at least twice as
// many slots as patterns.
int tablebits(int n) {
  int bits = 6;
  while ((std::size_t{1} << bits) < 2 * static_cast<std::size_t>(n)) bits++;
  return bits;
}

// The invariable state of pattern k of the alignment as part of a key: 0
// when it cannot be invariable, else 1 + its state.
int invariablekey(const SitePatterns& sites, int k) {
  return sites.constpat[k] ? 1 + static_cast<unsigned char>(sites.conststate[k]) : 0;
}

// Codes are at most 20 (the unknown code of amino acids): five bits each.
std::uint32_t columnkey(const char* const row[4], int invkey, int k) {
  std::uint32_t key = static_cast<std::uint32_t>(invkey) << 20;
  for (int i = 0; i < 4; i++)
    key |= static_cast<std::uint32_t>(static_cast<unsigned char>(row[i][k])) << (5 * i);
  return key;
}

}  // namespace

void compressquartet(QuartetPatterns& q, const SitePatterns& sites, const int taxa[4]) {
  int sorted[4] = {taxa[0], taxa[1], taxa[2], taxa[3]};
  std::sort(sorted, sorted + 4);
  if (q.Seqpat == sites.Seqpat && std::equal(sorted, sorted + 4, q.taxa)) return;

  const int n = sites.Numptrn;
  if (q.Seqpat != sites.Seqpat || q.Weight.size() != static_cast<std::size_t>(n)) {
    q.rows = new_cmatrix(4, n);
    q.Weight = new_ivector(n);
    q.constpat = new_ivector(n);
    q.conststate = new_cvector(n);
    char top = 0;
    for (int t = 0; t < sites.Maxspc; t++)
      for (int k = 0; k < n; k++) top = std::max(top, (*sites.Seqpat)[t][k]);
    q.codes = top + 1;
    if (q.codes <= QuartetPatterns::SMALLCODES) {
      q.direct.assign((q.codes + 1) * static_cast<std::size_t>(q.codes * q.codes) * q.codes * q.codes,
                      -1);
      q.upper.resize(n);
      q.sums.resize(4 * static_cast<std::size_t>(n));
      std::fill(q.uppertaxa, q.uppertaxa + 3, -1);
      q.keys.clear();
      q.index.clear();
    } else {
      q.direct.clear();
      q.upper.clear();
      q.sums.clear();
      q.bits = tablebits(n);
      q.keys.assign(std::size_t{1} << q.bits, 0);
      q.index.assign(q.keys.size(), 0);
    }
    q.used.clear();
    q.used.reserve(n);
    q.Seqpat = sites.Seqpat;
  }
  std::copy(sorted, sorted + 4, q.taxa);

  const char* const row[4] = {(*sites.Seqpat)[sorted[0]], (*sites.Seqpat)[sorted[1]],
                              (*sites.Seqpat)[sorted[2]], (*sites.Seqpat)[sorted[3]]};
  int made = 0;
  // A new pattern of the quartet from column k.
  auto add = [&](int k) {
    for (int i = 0; i < 4; i++) q.rows[i][made] = row[i][k];
    q.Weight[made] = sites.Weight[k];
    q.constpat[made] = sites.constpat[k];
    q.conststate[made] = sites.conststate[k];
    made++;
  };
  if (!q.direct.empty()) {
    const int c = q.codes;
    if (!std::equal(sorted + 1, sorted + 4, q.uppertaxa)) {
      for (int k = 0; k < n; k++)
        q.upper[k] = static_cast<std::uint16_t>(
            (((invariablekey(sites, k) * c + row[1][k]) * c + row[2][k]) * c + row[3][k]) * c);
      std::copy(sorted + 1, sorted + 4, q.uppertaxa);
    }
    // The weights of the sites k in four sums by k % 4, added up at the
    // end: sites of one pattern in a row wait for no sum just stored.
    int* table = q.direct.data();
    int* sums = q.sums.data();
    const std::uint16_t* upper = q.upper.data();
    const char* low = row[0];
    const int* weight = sites.Weight;
    for (int k = 0; k < n; k++) {
      const int key = upper[k] + low[k];
      int e = table[key];
      if (e < 0) {
        e = table[key] = made;
        q.used.push_back(key);
        add(k);
        std::fill(sums + 4 * e, sums + 4 * e + 4, 0);
      }
      sums[4 * e + (k & 3)] += weight[k];
    }
    for (int e = 0; e < made; e++)
      q.Weight[e] = sums[4 * e] + sums[4 * e + 1] + sums[4 * e + 2] + sums[4 * e + 3];
    for (int key : q.used) q.direct[key] = -1;
  } else {
    const std::size_t mask = q.keys.size() - 1;
    for (int k = 0; k < n; k++) {
      const std::uint32_t key = columnkey(row, invariablekey(sites, k), k);
      // Fibonacci hashing: the top bits of the key times 2^64 / golden ratio.
      std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - q.bits));
      while (q.keys[slot] != 0 && q.keys[slot] != key + 1) slot = (slot + 1) & mask;
      if (q.keys[slot] != 0) {
        q.Weight[q.index[slot]] += sites.Weight[k];
        continue;
      }
      q.keys[slot] = key + 1;
      q.index[slot] = made;
      q.used.push_back(static_cast<int>(slot));
      add(k);
    }
    for (int slot : q.used) q.keys[slot] = 0;
  }
  q.used.clear();
  q.Numptrn = made;
}

const char* quartetrow(const QuartetPatterns& q, int t) {
  const int i = static_cast<int>(std::find(q.taxa, q.taxa + 4, t) - q.taxa);
  return q.rows[i];
}

PatternView quartetview(const QuartetPatterns& q) {
  return {q.Numptrn, q.Weight.data(), q.constpat.data(), q.conststate.data()};
}

}  // namespace kw
