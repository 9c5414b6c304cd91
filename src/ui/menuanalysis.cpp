// The keys of the general and output options of the settings menu: the
// analysis, the tree search, likelihood mapping and its clusters, the
// parameter estimation, and the lists written.
#include <cctype>
#include <cstdio>
#include <initializer_list>

#include "align/alignment.hpp"
#include "align/phylip.hpp"
#include "base/arrays.hpp"
#include "base/settings.hpp"
#include "quartets/quartetnum.hpp"
#include "ui/menuparts.hpp"

namespace kw::menu {

namespace {

// The most puzzling steps the prompt takes: a run asked for more would not
// end in any useful time.
constexpr unsigned long long MAXPUZZLINGSTEPS = 100000000ULL;

// Grows each of the four index arrays to at least Maxspc entries. A sequence goes to one cluster
// at most, so a single cluster can take the whole alignment and distributesequences can append
// without a bounds check. An array that is already long enough is kept; the counts clustA to
// clustD are not touched here.
void ensureclusters(int Maxspc) {
  Settings& s = settings;
  const std::size_t n = static_cast<std::size_t>(Maxspc);
  for (ivector* v : {&s.clusterA, &s.clusterB, &s.clusterC, &s.clusterD})
    if (v->size() < n) *v = new_ivector(n);
}

// Checks the sizes of the clusters just entered; prints what is missing.
bool clustersizesok() {
  const Settings& s = settings;
  bool ok = true;
  // Clears ok but does not return, so one pass reports the shortage of each cluster. The second
  // message can say "one" because least is at most 2: a count that is not 0 but below least must
  // be 1.
  auto need = [&ok](int count, char name, int least) {
    if (count == 0) {
      std::printf("\n\n\nNo sequence in cluster %c\n", name);
      ok = false;
    } else if (count < least) {
      std::printf("\n\n\nOnly one sequence in cluster %c\n", name);
      ok = false;
    }
  };
  // The minimum sizes add up to the four sequences of one quartet in each case: 2+2, 1+1+2 and
  // 1+1+1+1.
  if (s.numclust == 2) {
    need(s.clustA, 'a', 2);
    need(s.clustB, 'b', 2);
  } else if (s.numclust == 3) {
    need(s.clustA, 'a', 1);
    need(s.clustB, 'b', 1);
    need(s.clustC, 'c', 2);
  } else {
    need(s.clustA, 'a', 1);
    need(s.clustB, 'b', 1);
    need(s.clustC, 'c', 1);
    need(s.clustD, 'd', 1);
  }
  return ok;
}

// Distributes the sequences of al over the clusters; false when "q" gave up.
bool distributesequences(std::FILE* in, const Alignment& al) {
  Settings& s = settings;
  std::printf("\nDistribute all sequences over the ");
  if (s.numclust == 2) {
    std::printf("two clusters [a] and [b] (at least two\n");
    std::printf("sequences per cluster are necessary), ");
    std::printf("type [x] to exclude a sequence\n");
  } else if (s.numclust == 3) {
    std::printf("three clusters [a], [b], and [c]\n");
    std::printf("(at least one sequence in cluster [a] and [b], and at least two\n");
    std::printf("sequences in [c] are necessary), ");
    std::printf("type [x] to exclude a sequence\n");
  } else {
    std::printf("four [c]lusters [a], [b], [c], and [d]\n");
    std::printf("(at least one sequence per cluster is necessary),\n");
    std::printf("type [x] to exclude a sequence ");
  }
  std::printf("and [q] to get back to the menu:\n\n");

  // Must come before the loop, which writes to the arrays at the running counts.
  ensureclusters(al.Maxspc);
  for (int i = 0; i < al.Maxspc; i++) {
    for (;;) {
      fputid10(stdout, al.Identif, i);
      std::printf(": ");
      std::fflush(stdout);
      // Only the first letter of the line counts, in either case. An empty line arrives as '\n',
      // matches no letter and brings the question again.
      const int c = std::tolower(readlinestart(in));
      if (c == 'a') {
        // clustA is both the count and the next free slot, so the counts must be zero on entry;
        // clusters() sees to that. The value stored is the index of the sequence from 0.
        s.clusterA[s.clustA++] = i;
      } else if (c == 'b') {
        s.clusterB[s.clustB++] = i;
      } else if (c == 'c' && s.numclust >= 3) {
        // With two clusters "c" is no valid answer: it falls through to the last test and the same
        // sequence is asked again. "d" is likewise taken only with four clusters.
        s.clusterC[s.clustC++] = i;
      } else if (c == 'd' && s.numclust == 4) {
        s.clusterD[s.clustD++] = i;
      } else if (c == 'q') {
        // Giving up drops the sequences assigned so far as well as the clusters, so no half-filled
        // grouping stays in force.
        s.clustA = s.clustB = s.clustC = s.clustD = 0;
        s.numclust = 1;
        return false;
      } else if (c != 'x') {
        continue;  // not a cluster: ask again for the same sequence
      }
      break;
    }
  }
  // True means only that each sequence got an answer; whether the clusters are large enough is for
  // clustersizesok() to tell.
  return true;
}

// "g": define two to four clusters of the sequences of al for likelihood
// mapping, or drop them.
void clusters(std::FILE* in, const Alignment& al) {
  Settings& s = settings;
  // Needed on both paths: when clusters are dropped, and before distributesequences appends from
  // slot 0.
  s.clustA = s.clustB = s.clustC = s.clustD = 0;
  // The key works as a switch: with clusters defined it drops them without a question, and
  // numclust 1 stands for no clusters.
  if (s.numclust != 1) {
    s.numclust = 1;
  } else {
    prompt("\n\n\nNumber of clusters (2-4): ");
    long long v = 0;
    const Typed t = readinteger(in, &v, true);
    if (t != Typed::number || v < 2 || v > 4) {
      // A refused answer has said why; numclust stays 1 (no clusters).
      if (t != Typed::refused) {
        std::printf("\n\n\nOnly 2, 3, or 4 ");
        std::printf("clusters possible\n");
      }
      s.numclust = 1;
    } else {
      // Set before the call because distributesequences reads numclust for its instructions and
      // for the letters it accepts.
      s.numclust = static_cast<int>(v);
      if (distributesequences(in, al)) {
        if (!clustersizesok()) {
          // Too small a cluster discards the grouping; the next "g" asks for the number and all
          // assignments again.
          s.numclust = 1;
        } else {
          std::printf("\nNumber of sequences in each cluster:\n\n");
          std::printf("Cluster a: %d\n", s.clustA);
          std::printf("Cluster b: %d\n", s.clustB);
          if (s.numclust >= 3) std::printf("Cluster c: %d\n", s.clustC);
          if (s.numclust == 4) std::printf("Cluster d: %d\n", s.clustD);
          std::printf("\nExcluded sequences: ");
          // What is left over was answered with "x": 10 sequences with 3 in a and 4 in b give 3
          // excluded. The counts of clusters not in use are still 0 from the reset above, so one
          // formula serves two to four clusters.
          std::printf("%d\n", al.Maxspc - s.clustA - s.clustB - s.clustC - s.clustD);
        }
      }
    }
  }
}

}  // namespace

// True means that the key was taken, even if the answer was refused and no setting changed. The
// conditions that return false match those under which printgeneral() leaves out the line of the
// key, so the two must change together.
bool analysiskey(int key, std::FILE* in, const Alignment& al) {
  Settings& s = settings;
  const int n = al.Maxspc;
  const bool trees = (s.typ_optn == 0);
  const bool puzzling = trees && s.kwadrixmode == 0;
  switch (key) {
    case 'b':
      // With too few sequences for quartets (seqnumcheck 1) tree reconstruction is the only
      // analysis, so the key cannot leave it.
      s.typ_optn = (s.seqnumcheck == 1) ? 0 : 1 - s.typ_optn;
      return true;

    case 'k':
      if (!trees) return false;
      s.kwadrixmode = (s.kwadrixmode + 1) % 4;
      // Either limit on the number of sequences rules out puzzling, so the cycle skips mode 0:
      // from 3 it goes to 1.
      if (s.seqnumcheck != 0 && s.kwadrixmode == 0) s.kwadrixmode = 1;
      return true;

    case 'v':
      if (!(s.typ_optn == 1 || puzzling)) return false;
      // Switches between the approximate (0) and the exact (1) likelihood criterion; from another
      // value it goes to 0. approxqp_optn is set along with it and must stay its counterpart: 1
      // for approximate, 0 for exact.
      if (s.quartcrit_optn == 0) {
        s.quartcrit_optn = 1;
        s.approxqp_optn = 0;
      } else {
        s.quartcrit_optn = 0;
        s.approxqp_optn = 1;
      }
      return true;

    case 'n':
      if (puzzling) {
        prompt("\n\n\nNumber of puzzling steps: ");
        long long v = 0;
        const Typed t = readinteger(in, &v, true);
        if (t == Typed::refused) return true;
        // A word that is no number, or a count below 1, sets the default of 1000, whereas a count
        // that is too large leaves the setting alone.
        if (t == Typed::none || v < 1) {
          std::printf("\n\n\nThe number of puzzling");
          std::printf(" steps can't be smaller than one\n");
          s.Numtrial = 1000;
        } else if (static_cast<unsigned long long>(v) > MAXPUZZLINGSTEPS) {
          std::printf("\n\n\nAt most %llu puzzling steps; the setting stays as it was\n",
                      MAXPUZZLINGSTEPS);
        } else {
          // v is between 1 and MAXPUZZLINGSTEPS here, so the cast loses nothing even where
          // unsigned long has 32 bits.
          s.Numtrial = static_cast<unsigned long>(v);
        }
        return true;
      }
      if (s.typ_optn == 1) {
        std::printf("\n\nEnter zero to use all possible");
        std::printf(" quartets in the analysis!\n");
        prompt("\nNumber of random quartets: ");
        long long v = 0;
        // A count that cannot be one leaves the number as it was.
        if (readinteger(in, &v, true) == Typed::number && v >= 0) {
          // The new count is stored on trial; before brings the old one back if a limit below is
          // passed.
          const unsigned long before = s.lmqts;
          s.lmqts = static_cast<unsigned long>(v);
          const std::uint64_t lmquartets = compnumqts(s, n);
          // Zero stands for all quartets, so the limit is held against the total in that case and
          // against the typed count otherwise: 20000000 is turned down for being above 10000000,
          // while 0 depends on lmquartets.
          if (v > 0 && static_cast<unsigned long long>(v) > MAXLMQUARTETS) {
            std::printf("\n\n\nAt most %llu random quartets (each is a point of the diagrams); "
                        "the setting stays as it was\n", MAXLMQUARTETS);
            s.lmqts = before;
          } else if (v == 0 && lmquartets > MAXLMQUARTETS) {
            std::printf("\n\n\nAll %llu quartets are more than the %llu a run takes; the setting "
                        "stays as it was\n", static_cast<unsigned long long>(lmquartets),
                        MAXLMQUARTETS);
            s.lmqts = before;
          }
        }
        return true;
      }
      return false;

    case 'o': {
      if (!(trees && (s.kwadrixmode == 0 || s.kwadrixmode == 2))) return false;
      std::printf("\n\n\nSequence to be displayed as outgroup (1-%d, or 0 for last): ", n);
      std::fflush(stdout);
      long long v = 0;
      const Typed t = readinteger(in, &v, true);
      if (t == Typed::refused) return true;
      // An answer out of range selects sequence 1 instead of keeping the old outgroup.
      if (t == Typed::none || v < 0 || v > n) {
        std::printf("\n\n\nSequences are numbered ");
        std::printf("from 1 to %d\n", n);
        v = 1;
      } else if (v == 0) {
        v = n;
      }
      // Stored from 0: with 8 sequences an answer of 0 becomes 8 and is kept as 7, the last one.
      s.outgroup = static_cast<int>(v) - 1;
      return true;
    }

    case 'z':
      if (!(trees && s.kwadrixmode < 3)) return false;
      s.compclock = 1 - s.compclock;
      return true;

    case 'l': {
      if (!(s.compclock && trees && s.kwadrixmode < 3)) return false;
      // An unrooted tree of n sequences with no multifurcation has 2n-3 branches, 9 for 6
      // sequences.
      const int branches = 2 * n - 3;
      std::printf("\n\n\nEnter an invalid branch number to search ");
      std::printf("for the best location!\n");
      std::printf("\nPlace root at branch (1-%d, 0=automatic): ", branches);
      std::fflush(stdout);
      long long v = 0;
      const Typed t = readinteger(in, &v, true);
      if (t == Typed::refused) return true;
      if (t == Typed::none || v < 1 || v > branches) v = 0;
      // Answers out of range have become 0 and are stored as -1, which the screen shows as the
      // automatic search; branch 4 is stored as 3.
      s.locroot = static_cast<int>(v) - 1;
      return true;
    }

    case 'g':
      if (s.typ_optn != 1) return false;
      clusters(in, al);
      return true;

    case 'e':
      // Approximate estimates are barred while the invariable fraction is estimated. cyclerates()
      // keeps the same rule from its side by clearing approxp_optn when it enters such a rate
      // model.
      if ((s.rhetmode == 2 || s.rhetmode == 3) && s.fracinv_optim)
        std::printf("\n\n\nInvariable sites estimation needs to be exact!\n");
      else
        s.approxp_optn = 1 - s.approxp_optn;
      return true;

    case 'x':
      if (s.typ_optn == 1 || s.kwadrixmode == 0 || s.kwadrixmode == 3) {
        s.qcalg_optn = (s.seqnumcheck == 1) ? 0 : 1 - s.qcalg_optn;
      } else if (s.utree_optn) {
        s.utree_optn = 0;
        s.qcalg_optn = 0;
      } else if (s.qcalg_optn == 0 && s.seqnumcheck != 1) {
        s.qcalg_optn = 1;
      } else {
        s.utree_optn = 1;
      }
      return true;

    default:
      return false;
  }
}

// Keys that need no typed answer, hence no input stream; false again means that the key does not
// apply now.
bool outputkey(int key) {
  Settings& s = settings;
  const bool puzzling = s.typ_optn == 0 && s.kwadrixmode == 0;
  switch (key) {
    case '9':
      std::printf("\n");
      if (s.savenexus_optn) {
        // Off means off for every NEXUS output, not just the screen's flag.
        s.savenexus_optn = 0;
        s.savenexusptorder_optn = 0;
        s.savenexusptsplits_optn = 0;
      } else {
        s.savenexusptorder_optn = 1;
        s.savenexusptsplits_optn = 1;
        s.savenexus_optn = 1;
        s.savenexusjoin_optn = 1;
      }
      return true;

    case 'u':
      if (!puzzling) return false;
      s.show_optn = 1 - s.show_optn;
      return true;

    case 'j':
      if (!puzzling) return false;
      // The four values index the list names in printgeneral(): none, unique topologies, both
      // lists, chronological list.
      s.listqptrees_optn = (s.listqptrees_optn + 1) % 4;
      return true;

    default:
      return false;
  }
}

}  // namespace kw::menu
