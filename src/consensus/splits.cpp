#include "consensus/splits.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "align/alignment.hpp"
#include "base/exit.hpp"
#include "base/settings.hpp"
#include "quartets/store.hpp"

namespace kw {

namespace {

[[noreturn]] void halt(const char* code, int wait) {
  std::printf("\n\n\nHALT: PLEASE REPORT ERROR %s TO DEVELOPERS\n\n\n", code);
  kw_exit(1, nullptr, 0, __FILE__, __LINE__, wait);
}

std::uint64_t hashpattern(const std::uint32_t* words, int length) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int w = 0; w < length; w++) {
    h ^= words[w] + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
  }
  return h ^ (h >> 31);
}

// Appends one element, ending through maerror when memory runs out.
template <class T>
void append(std::vector<T>& v, const T& x, const char* text) {
  try {
    v.push_back(x);
  } catch (const std::bad_alloc&) {
    maerror(text);
  }
}

struct BipartWalk {
  cmatrix& biparts;
  std::vector<int> below;  // taxa met so far, as a stack
  int rows = 0;
};

// Walks the branches around the vertex entered through node `in`; each far
// end that is itself a vertex adds the row of the taxa below it.
void subtree2bipart(BipartWalk& w, const Node* in) {
  for (const Node* q = in->next; q != in; q = q->next) {
    const Node* far = q->opposite;
    if (far->next == nullptr) {
      w.below.push_back(far->number);
      continue;
    }
    std::size_t start = w.below.size();
    subtree2bipart(w, far);
    for (std::size_t k = start; k < w.below.size(); k++) w.biparts[w.rows][w.below[k]] = '.';
    w.rows++;
  }
}

void storeconsrow(Consensus& cs, int row, std::uint64_t ntrees) {
  const SplitFreq& f = cs.splitfreqs[row];
  copysplit(f.index, cs.splitpatterns, cs.splitlength, row, cs.consbiparts);
  cs.consconfid[row] = static_cast<int>(
      std::floor(100.0 * static_cast<double>(f.count) / static_cast<double>(ntrees) + 0.5));
  cs.conssizes[row] = {cs.splitsizes[f.index], row};
}

// 1 when the '1'/'0' rows a and b of n taxa are incompatible: some taxon is
// in both, in neither, only in a and only in b.
bool incompatible(const char* a, const char* b, int n) {
  int both = 0, neither = 0, onlya = 0, onlyb = 0;
  for (int t = 0; t < n; t++) {
    if (a[t] == '1' && b[t] == '1')
      both++;
    else if (a[t] == '0' && b[t] == '0')
      neither++;
    else if (a[t] == '1')
      onlya++;
    else
      onlyb++;
    if (both > 0 && neither > 0 && onlya > 0 && onlyb > 0) return true;
  }
  return false;
}

// Turns the rows of the size-sorted clusters into the nested structure:
// each cluster is taken out of every larger cluster that holds it and
// marked there by its row number.
void nestclusters(Consensus& cs, int n) {
  cmatrix& cb = cs.consbiparts;
  int entries = cs.consincluded + 1;
  for (int i = 0; i < entries; i++) {
    const ConsSize& inner = cs.conssizes[i];
    char* ri = cb[inner.row];
    for (int j = i + 1; j < entries; j++) {
      const ConsSize& outer = cs.conssizes[j];
      if (outer.size == inner.size) continue;
      char* rj = cb[outer.row];
      bool inside = false;
      for (int m = 0; m < n && !inside; m++)
        inside = ri[m] != '0' && (rj[m] == ri[m] || rj[m] == '3');
      if (!inside) continue;
      for (int m = 0; m < n; m++) {
        if (ri[m] == '0') continue;
        if (rj[m] == ri[m]) {
          rj[m] = '0';
        } else if (rj[m] == '3') {
          if (ri[m] == '1')
            rj[m] = '2';
          else if (ri[m] == '2')
            rj[m] = '1';
          else
            halt("H", cs.exitwait);
        } else {
          halt("I", cs.exitwait);
        }
      }
      char& mark = rj[inner.row];
      if (mark == '0')
        mark = '2';
      else if (mark == '1')
        mark = '3';
      else
        halt("J", cs.exitwait);
    }
  }
}

}  // namespace

void initconsensus(Consensus& cs, int n, const Settings& s) {
  cs = Consensus{};
  cs.Maxspc = n;
  cs.outgroup = s.outgroup;
  cs.conssub50_optn = s.conssub50_optn;
  cs.exitwait = s.exit_wait_optn;
  cs.biparts = new_cmatrix(n - 3, n);
  cs.splitlength = (n + 31) / 32;
  try {
    cs.splitcomptemp.assign(cs.splitlength, 0);
  } catch (const std::bad_alloc&) {
    maerror("splitcomptemp in initconsensus");
  }
}

int tree2bipart(const Tree& tree, int outgroup, cmatrix& biparts) {
  BipartWalk w{biparts, {}, 0};
  subtree2bipart(w, tree.ebrnchp[outgroup]->opposite);
  return w.rows;
}

void makenewsplitentries(Consensus& cs, const cmatrix& biparts, int rows, int n) {
  const int len = cs.splitlength;
  std::uint32_t* pattern = cs.splitcomptemp.data();
  for (int r = 0; r < rows; r++) {
    std::fill(pattern, pattern + len, 0u);
    int size = 0;
    for (int t = 0; t < n; t++)
      if (biparts[r][t] == '.') {
        pattern[t / 32] |= 1u << (t % 32);
        size++;
      }
    std::uint64_t h = hashpattern(pattern, len);
    bool found = false;
    auto [first, last] = cs.splitindex.equal_range(h);
    for (auto it = first; it != last && !found; ++it) {
      std::uint64_t k = it->second;
      if (cs.splitsizes[k] == size &&
          std::equal(pattern, pattern + len, cs.splitpatterns.data() + k * len)) {
        cs.splitfreqs[k].count++;
        found = true;
      }
    }
    if (found) continue;
    std::uint64_t k = cs.numbiparts;
    append(cs.splitfreqs, SplitFreq{1, k}, "splitfreqstmp in makenewsplitentries");
    for (int w = 0; w < len; w++)
      append(cs.splitpatterns, pattern[w], "splitpatternstmp in makenewsplitentries");
    append(cs.splitsizes, size, "splitsizestmp in makenewsplitentries");
    cs.splitindex.emplace(h, k);
    cs.numbiparts++;
  }
}

bool soundsplittable(const Consensus& cs, std::uint64_t trees, int n, int outgroup) {
  const std::size_t len = static_cast<std::size_t>(cs.splitlength);
  const std::uint64_t nb = cs.numbiparts;
  if (n < 4 || cs.splitfreqs.size() != nb || cs.splitsizes.size() != nb ||
      cs.splitpatterns.size() != nb * len)
    return false;
  auto pattern = [&](std::uint64_t k) { return cs.splitpatterns.data() + k * len; };
  std::uint64_t sum = 0;
  for (std::uint64_t k = 0; k < nb; k++) {
    const std::uint64_t c = cs.splitfreqs[k].count;
    const int size = cs.splitsizes[k];
    if (cs.splitfreqs[k].index != k || c == 0 || c > trees || size < 2 || size > n - 2) return false;
    if ((pattern(k)[outgroup / 32] >> (outgroup % 32)) & 1u) return false;
    // Taxa n and beyond hold no bit: the last word has n - 32 (len - 1) of them.
    const int inlast = n - 32 * (static_cast<int>(len) - 1);
    if (inlast < 32 && (pattern(k)[len - 1] >> inlast) != 0) return false;
    sum += c;
  }
  if (sum != trees * static_cast<std::uint64_t>(n - 3)) return false;
  // Splits that must have met in a tree: by decreasing count, each with
  // those before it whose count exceeds trees minus its own.
  std::vector<std::uint64_t> order(static_cast<std::size_t>(nb));
  for (std::uint64_t k = 0; k < nb; k++) order[static_cast<std::size_t>(k)] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) {
    return cs.splitfreqs[a].count > cs.splitfreqs[b].count;
  });
  for (std::size_t i = 0; i < order.size(); i++) {
    const std::uint64_t ci = cs.splitfreqs[order[i]].count;
    const std::uint32_t* a = pattern(order[i]);
    for (std::size_t j = 0; j < i && cs.splitfreqs[order[j]].count + ci > trees; j++) {
      const std::uint32_t* b = pattern(order[j]);
      bool meet = false, aonly = false, bonly = false;
      for (std::size_t w = 0; w < len; w++) {
        meet = meet || (a[w] & b[w]) != 0;
        aonly = aonly || (a[w] & ~b[w]) != 0;
        bonly = bonly || (b[w] & ~a[w]) != 0;
      }
      // Both lie on the side without the outgroup: compatible when they are
      // disjoint or one holds the other.
      if (meet && aonly && bonly) return false;
    }
  }
  return true;
}

void makeconsensus(Consensus& cs, std::uint64_t ntrees, const QuartetStore* qsupport) {
  const int n = cs.Maxspc;
  const std::uint64_t nb = cs.numbiparts;
  // By decreasing count; the sort is stable, so equally frequent splits keep
  // their order of first appearance and a run gives the same consensus every
  // time.
  std::stable_sort(cs.splitfreqs.begin(), cs.splitfreqs.end(),
                   [](const SplitFreq& a, const SplitFreq& b) { return a.count > b.count; });

  int included = 0;
  while (static_cast<std::uint64_t>(included) < nb && 2 * cs.splitfreqs[included].count > ntrees)
    included++;

  cs.consconfid = new_ivector(n - 2);
  cs.conssizes.assign(n - 2, ConsSize{});
  cs.consbiparts = new_cmatrix(n - 2, n + 1);
  for (int i = 0; i < included; i++) storeconsrow(cs, i, ntrees);
  cs.consincluded = included;
  cs.consfifty = included;

  // Relative majority: further splits while they are compatible with all
  // before them.
  int b = included;
  bool incongruent = false;
  while (b < n - 3 && static_cast<std::uint64_t>(b) < nb) {
    copysplit(cs.splitfreqs[b].index, cs.splitpatterns, cs.splitlength, b, cs.consbiparts);
    for (int i = 0; i < b && !incongruent; i++)
      incongruent = incompatible(cs.consbiparts[b], cs.consbiparts[i], n);
    if (incongruent) break;
    storeconsrow(cs, b, ntrees);
    b++;
  }
  // A run of equally frequent splits at the boundary is left out as a whole.
  // (There is no record b when the extension used up the table.)
  auto count = [&](int k) { return cs.splitfreqs[k].count; };
  if (b > 0 && static_cast<std::uint64_t>(b) < nb && count(b) == count(b - 1) &&
      (incongruent || (static_cast<std::uint64_t>(b) + 1 < nb && count(b + 1) == count(b)))) {
    b--;
    while (b > 0 && count(b - 1) == count(b)) b--;
  }
  cs.conscongruent = b;
  if (cs.conssub50_optn) cs.consincluded = b;

  // Quartet support for every split of the tree and every further congruent
  // one (the report lists both), while the rows still hold the plain splits.
  int supported = std::max(cs.consincluded, cs.conscongruent);
  cs.qsupportarr = new_ulimatrix(supported, QS_NUM);
  if (qsupport != nullptr)
    for (int r = 0; r < supported; r++)
      quartsupport(*qsupport, r, cs.consbiparts, cs.qsupportarr, cs.exitwait);

  // The top cluster: all taxa but the outgroup.
  char* top = cs.consbiparts[cs.consincluded];
  for (int t = 0; t < n; t++) top[t] = '1';
  top[cs.outgroup] = '0';
  top[n] = '\0';
  cs.consconfid[cs.consincluded] = 100;
  cs.conssizes[cs.consincluded] = {n - 1, cs.consincluded};

  std::stable_sort(cs.conssizes.begin(), cs.conssizes.begin() + cs.consincluded + 1,
                   [](const ConsSize& a, const ConsSize& b) { return a.size < b.size; });
  nestclusters(cs, n);
}

void quartsupport(const QuartetStore& store, int row, const cmatrix& consbiparts,
                  ulimatrix& qsupportarr, int wait) {
  const int n = static_cast<int>(consbiparts.cols()) - 1;
  const char* split = consbiparts[row];
  // Side A ('0', with the outgroup) at the front, side B ('1') behind it.
  ivector cluster(n, "clusterA in quartsupport");
  int na = 0, nb = 0;
  for (int t = 0; t < n; t++)
    if (split[t] == '0') cluster[na++] = t;
  for (int t = 0; t < n; t++)
    if (split[t] == '1') cluster[na + nb++] = t;
  if (na < 2 || nb < 2) halt("HS1", wait);
  const int* a = cluster.data();
  const int* bside = cluster.data() + na;

  unsigned long* counts = qsupportarr[row];
  std::fill(counts, counts + QS_NUM, 0ul);
  for (int a1 = 0; a1 < na - 1; a1++)
    for (int a2 = a1 + 1; a2 < na; a2++)
      for (int b1 = 0; b1 < nb - 1; b1++)
        for (int b2 = b1 + 1; b2 < nb; b2++) {
          int q[4] = {a[a1], a[a2], bside[b1], bside[b2]};
          // The split's topology pairs the smallest taxon with its partner
          // on the same side: bit 1, 2 or 4 by the partner's sorted place.
          int s0 = std::min(q[0], q[2]);
          int partner = s0 == q[0] ? q[1] : q[3];
          std::sort(q, q + 4);
          int place = partner == q[1] ? 1 : partner == q[2] ? 2 : 3;
          unsigned char mine = static_cast<unsigned char>(1 << (place - 1));
          unsigned char code = readquartet(store, q[0], q[1], q[2], q[3]);
          switch (code) {
            case 1:
            case 2:
            case 4:
              counts[code == mine ? QS_FPLUS : QS_FMINUS]++;
              break;
            case 3:
            case 5:
            case 6:
              counts[(code & mine) ? QS_PPLUS : QS_PMINUS]++;
              break;
            case 7:
              counts[QS_UR]++;
              break;
            case 0:
              counts[QS_MD]++;
              break;
            default:
              break;
          }
          counts[QS_TOTAL]++;
        }
}

void copysplit(std::uint64_t index, const std::vector<std::uint32_t>& splitpatterns,
               int splitlength, int row, cmatrix& consbiparts) {
  const int n = static_cast<int>(consbiparts.cols()) - 1;
  const std::uint32_t* pattern =
      splitpatterns.data() + index * static_cast<std::uint64_t>(splitlength);
  char* r = consbiparts[row];
  for (int t = 0; t < n; t++) r[t] = (pattern[t / 32] >> (t % 32)) & 1u ? '1' : '0';
  r[n] = '\0';
}

void freesplitscratch(Consensus& cs) {
  free_cmatrix(cs.biparts);
  cs.splitcomptemp = {};
}

}  // namespace kw
