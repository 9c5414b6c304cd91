// The settings menu's loop: the entry values, the screen, one key at a
// time handed to the group that owns it, "y" to confirm.
#include "ui/menu.hpp"

#include <cctype>
#include <cstdio>
#include <vector>

#include "align/phylip.hpp"
#include "base/settings.hpp"
#include "quartets/quartetnum.hpp"
#include "ui/menuparts.hpp"

namespace kw {

namespace {

using namespace menu;

// The values every menu starts from; they override the command line.
void setentryvalues(int n) {
  Settings& s = settings;
  s.rhetmode = 0;
  s.numcats = 1;
  s.Geta = 0.05;
  s.grate_optim = 0;
  s.fracinv = 0.0;
  s.fracinv_optim = 0;
  s.compclock = 0;
  s.locroot = -1;
  s.qcalg_optn = 0;
  s.approxp_optn = 1;
  s.listqptrees_optn = 0;
  // Exact quartet likelihoods are affordable for few sequences only.
  s.quartcrit_optn = (n > 6) ? 0 : 1;
  s.approxqp_optn = (n > 6) ? 1 : 0;
  s.codon_optn = 0;
  s.Numtrial = (n <= 25) ? 1000 : (n <= 50) ? 10000 : (n <= 75) ? 25000 : 50000;
  s.utree_optn = 1;
  s.outgroup = 0;
  s.sym_optn = 0;
  s.tstvf84 = 0.0;
  s.show_optn = 0;
  s.typ_optn = 0;
  s.numclust = 1;
  s.lmqts = 0;
  if (compnumqts(s, n) > 10000) s.lmqts = 10000;
  if (s.seqnumcheck != 0 && s.kwadrixmode == 0) s.kwadrixmode = 1;
}

// "y": no sequence of al may consist of ambiguous sites only.
void checkambiguous(const Alignment& al) {
  std::vector<int> bad;
  for (int i = 0; i < al.Maxspc; i++)
    if (al.Seqgapchar[i] + al.Seqotherchar[i] == al.Maxsite) bad.push_back(i);
  if (bad.empty()) return;
  std::printf("\n\n\n");
  std::printf("\n\n\nUnable to proceed (only ambiguous characters ('-', '?', 'X', ...) \n"
              "in sequence(s) '");
  for (std::size_t k = 0; k < bad.size(); k++) {
    if (k > 0) std::printf("', '");
    fputid(stdout, al.Identif, bad[k]);
  }
  std::printf("')\n\n\n");
  stopmenu(1);
}

// Carries out one key; false when the key is unknown or does not apply now.
bool dokey(int key, std::FILE* in, Alignment& al, Model& m) {
  return analysiskey(key, in, al) || outputkey(key) || modelkey(key, in, al, m) ||
         rateskey(key, in);
}

}  // namespace

void setoptions(std::FILE* input, Alignment& al, Model& m) {
  setentryvalues(al.Maxspc);
  for (;;) {
    printmenu(al);
    std::printf("\nQuit [q], confirm [y], or change [menu] settings: ");
    std::fflush(stdout);
    const int key = std::tolower(readlinestart(input));
    if (key == '\n') continue;
    if (key == 'q') {
      std::printf("\n\n\n");
      stopmenu(0);
    }
    if (key == 'y') {
      // Clusters switched off after "all quartets" was chosen can leave
      // more quartets than a run takes: not confirmed.
      const std::uint64_t lmquartets = compnumqts(settings, al.Maxspc);
      if (settings.typ_optn == 1 && lmquartets > MAXLMQUARTETS) {
        std::printf("\n\n\nLikelihood mapping of %llu quartets is more than the %llu a run takes; "
                    "choose fewer with [n]\n", static_cast<unsigned long long>(lmquartets),
                    MAXLMQUARTETS);
        continue;
      }
      std::printf("\n");
      checkambiguous(al);
      return;
    }
    if (!dokey(key, input, al, m)) std::printf("\n\n\nThis is not a possible option!\n");
  }
}

}  // namespace kw
