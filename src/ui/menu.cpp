#include "ui/menu.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "align/datatype.hpp"
#include "align/phylip.hpp"
#include "base/arrays.hpp"
#include "base/exit.hpp"
#include "base/settings.hpp"
#include "model/model.hpp"
#include "model/substitution.hpp"
#include "quartets/quartetnum.hpp"

namespace kw {

namespace {

[[noreturn]] void stopmenu(int status) {
  kw_exit(status, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

// The answers ran out before "y": a parameter file without its last line,
// or a closed terminal. Waiting for more would wait forever.
[[noreturn]] void inputended() {
  std::printf("\n\n\nUnable to proceed (input ended before the settings were confirmed)\n\n\n");
  stopmenu(1);
}

// Discards the rest of the current line, its line end included.
void skipline(std::FILE* in) {
  int c;
  do {
    c = std::getc(in);
  } while (c != '\n' && c != EOF);
}

// First character of the next line, the rest of the line discarded; a line
// end when the line is empty.
int readlinestart(std::FILE* in) {
  int c = std::getc(in);
  if (c == EOF) inputended();
  if (c != '\n') skipline(in);
  return c;
}

// The next word of input, skipping blanks and line ends before it as a
// free-format read does; the rest of its line is discarded.
std::string readword(std::FILE* in) {
  int c;
  do {
    c = std::getc(in);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) inputended();
  std::string word;
  while (c != EOF && !std::isspace(c)) {
    word += static_cast<char>(c);
    c = std::getc(in);
  }
  if (c != '\n' && c != EOF) skipline(in);
  return word;
}

// A number typed after a prompt: false when the word does not start with
// one (or is not finite); the caller then takes it as out of range.
bool readdouble(std::FILE* in, double* value) {
  std::string word = readword(in);
  char* end = nullptr;
  double v = std::strtod(word.c_str(), &end);
  if (end == word.c_str() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// A whole number typed after a prompt ("12.7" reads as 12, like "%d").
bool readinteger(std::FILE* in, long long* value) {
  std::string word = readword(in);
  char* end = nullptr;
  long long v = std::strtoll(word.c_str(), &end, 10);
  if (end == word.c_str()) return false;
  *value = v;
  return true;
}

void prompt(const char* text) {
  std::printf("%s", text);
  std::fflush(stdout);
}

bool doublets() { return settings.data_optn == 0 && settings.SH_optn == 1; }
bool singlenucs() { return settings.data_optn == 0 && settings.nuc_optn == 1; }
bool tnmodel() { return singlenucs() && settings.TN_optn == 1; }
bool gtrmodel() { return singlenucs() && settings.GTR_optn == 1; }

// The translation and its frequencies follow every change of data type,
// codon positions or doublets.
void retranslate() {
  Alignment& al = alignment;
  translatedataset(al.Maxspc, al.Maxseqc, &al.Maxsite, al.Seqchars, &al.Seqchar, &al.Seqgapchar,
                   &al.Seqotherchar);
}

const char* yesno(int flag) { return flag ? "Yes" : "No"; }

// ---- The screen -------------------------------------------------------

void printestimate(int estimated, double value) {
  if (estimated)
    std::printf("Estimate from data set\n");
  else
    std::printf("%.2f\n", value);
}

void printgeneral() {
  const Settings& s = settings;
  const Alignment& al = alignment;
  std::printf("\n\n\nGENERAL OPTIONS");
  if (s.seqnumcheck == 1)
    std::printf(" (no quartet methods available - too few sequences)\n");
  else if (s.seqnumcheck == 2)
    std::printf(" (no quartet puzzling available - too many sequences)\n");
  else
    std::printf("\n");

  std::printf(" b                     Type of analysis?  ");
  if (s.typ_optn == 0)
    std::printf(s.seqnumcheck == 1 ? "Tree reconstruction (only possible)\n" : "Tree reconstruction\n");
  else
    std::printf("Likelihood mapping\n");

  if (s.typ_optn == 0) {
    static const char* const modes[] = {"Quartet puzzling\n", "Evaluate user defined trees\n",
                                        "Consensus of user defined trees\n",
                                        "Pairwise distances only (no tree)\n"};
    std::printf(" k                Tree search procedure?  %s", modes[s.kwadrixmode]);
  }
  if (s.typ_optn == 1 || s.kwadrixmode == 0) {
    static const char* const criteria[] = {
        "Approximate maximum likelihood (ML)\n", "Exact maximum likelihood (ML)\n",
        "Maximum parsimony (MP)\n", "Minimum evolution (ME)\n", "Neighbor Joining (NJ)\n"};
    std::printf(" v         Quartet evaluation criterion?  %s", criteria[s.quartcrit_optn]);
  }
  if (s.typ_optn == 0 && s.kwadrixmode == 0)
    std::printf(" n             Number of puzzling steps?  %lu\n", s.Numtrial);
  if (s.typ_optn == 0 && (s.kwadrixmode == 0 || s.kwadrixmode == 2)) {
    std::printf(" o                  Display as outgroup?  ");
    fputid(stdout, s.outgroup);
    std::printf(" (%d)\n", s.outgroup + 1);
  }
  if (s.typ_optn == 0 && s.kwadrixmode < 3) {
    std::printf(" z     Compute clocklike branch lengths?  %s\n", yesno(s.compclock));
    if (s.compclock) {
      std::printf(" l                     Location of root?  ");
      if (s.locroot < 0) {
        std::printf("Best place (automatic search)\n");
      } else if (s.locroot < al.Maxspc) {
        std::printf("Branch %d (", s.locroot + 1);
        fputid(stdout, s.locroot);
        std::printf(")\n");
      } else {
        std::printf("Branch %d (internal branch)\n", s.locroot + 1);
      }
    }
  }
  if (s.typ_optn == 1) {
    std::printf(" g          Group sequences in clusters?  ");
    if (s.numclust == 1)
      std::printf("No\n");
    else
      std::printf("Yes (%d clusters as specified)\n", s.numclust);
    std::printf(" n                   Number of quartets?  ");
    if (s.lmqts == 0)
      std::printf("%lu (all possible)\n", static_cast<unsigned long>(Numlmquartets));
    else
      std::printf("%lu (random choice)\n", s.lmqts);
  }
  std::printf(" e                  Parameter estimates?  %s",
              s.approxp_optn ? "Approximate (faster)\n" : "Exact (slow)\n");
  std::printf(" x            Parameter estimation uses?  ");
  if (s.typ_optn == 0 && (s.kwadrixmode == 1 || s.kwadrixmode == 2) && s.utree_optn)
    std::printf("1st input tree\n");
  else if (s.qcalg_optn == 1)
    std::printf("Quartet sampling + NJ tree\n");
  else
    std::printf("Neighbor-joining tree\n");

  if (s.typ_optn == 0 && s.kwadrixmode != 3) {
    std::printf("OUTPUT OPTIONS\n");
    if (s.kwadrixmode < 3)
      std::printf(" 9   List puzzling trees/splits (NEXUS)?  %s", s.savenexus_optn ? "yes\n" : "No\n");
    if (s.kwadrixmode == 0) {
      static const char* const lists[] = {"No\n", "Unique topologies\n",
                                          "Unique topologies & Chronological list\n",
                                          "Chronological list only\n"};
      std::printf(" u             List unresolved quartets?  %s\n", yesno(s.show_optn));
      std::printf(" j             List puzzling step trees?  %s", lists[s.listqptrees_optn]);
    }
  }
}

void printsubstitution() {
  const Settings& s = settings;
  const Alignment& al = alignment;
  std::printf("SUBSTITUTION PROCESS\n");
  static const char* const types[] = {"Nucleotides\n", "Amino acids\n", "Binary states\n"};
  std::printf(" d          Type of sequence input data?  %s%s", s.auto_datatype ? "Auto: " : "",
              types[s.data_optn]);
  if (singlenucs() && al.Maxseqc % 3 == 0) {
    static const char* const codons[] = {"Use all positions\n", "Use only 1st positions\n",
                                         "Use only 2nd positions\n", "Use only 3rd positions\n",
                                         "Use 1st and 2nd positions\n"};
    std::printf(" h             Codon positions selected?  %s", codons[s.codon_optn]);
  }

  std::printf(" m                Model of substitution?  ");
  if (singlenucs()) {
    if (s.HKY_optn) {
      std::printf("HKY (Hasegawa et al. 1985)\n");
    } else if (s.TN_optn) {
      std::printf("TN (Tamura-Nei 1993)\n");
      std::printf(" p      Constrain TN model to F84 model?  ");
      if (s.tstvf84 != 0.0)
        std::printf("Yes (Ts/Tv ratio = %.2f)\n", s.tstvf84);
      else
        std::printf("No\n");
    } else {
      std::printf("GTR (e.g. Lanave et al. 1980)\n");
    }
    if (s.GTR_optn) {
      std::printf(" 1  A-C rate?  ");
      std::printf("%-23.2f", s.GTR_ACrate);
      std::printf(" 2  A-G rate?  ");
      std::printf("%-23.2f\n", s.GTR_AGrate);
      std::printf(" 3  A-T rate?  ");
      std::printf("%-23.2f", s.GTR_ATrate);
      std::printf(" 4  C-G rate?  ");
      std::printf("%-23.2f\n", s.GTR_CGrate);
      std::printf(" 5  C-T rate?  ");
      std::printf("%-23.2f", s.GTR_CTrate);
      std::printf(" 6  G-T rate?  ");
      std::printf("%-23.2f\n", s.GTR_GTrate);
    } else {
      std::printf(" t    Transition/transversion parameter?  ");
      printestimate(s.optim_optn, s.TSparam);
      if (s.TN_optn) {
        std::printf(" r             Y/R transition parameter?  ");
        printestimate(s.optim_optn, s.YRparam);
      }
    }
  } else if (doublets()) {
    std::printf("%s\n", SHmodellabel);
    std::printf(" t    Transition/transversion parameter?  ");
    printestimate(s.optim_optn, s.TSparam);
    std::printf(" h                  Doublets defined by?  %s",
                s.SHcodon ? "1st and 2nd codon positions\n" : "1st+2nd, 3rd+4th, etc. site\n");
  } else if (s.data_optn == 1) {
    if (s.auto_aamodel == 1)
      std::printf("Auto: ");
    else if (s.auto_aamodel == 2)
      std::printf("Def.: ");
    if (s.Dayhf_optn)
      std::printf("Dayhoff (Dayhoff et al. 1978)\n");
    else if (s.Jtt_optn)
      std::printf("JTT (Jones et al. 1992)\n");
    else if (s.mtrev_optn)
      std::printf("mtREV24 (Adachi-Hasegawa 1996)\n");
    else if (s.cprev_optn)
      std::printf("cpREV45 (Adachi et al. 2000)\n");
    else if (s.blosum62_optn)
      std::printf("BLOSUM62 (Henikoff-Henikoff 92)\n");
    else if (s.vtmv_optn)
      std::printf("VT (Mueller-Vingron 2000)\n");
    else
      std::printf("WAG (Whelan-Goldman 2000)\n");
  } else {
    std::printf("Two-state model (Felsenstein 1981)\n");
  }

  if (s.data_optn == 1)
    std::printf(" f               Amino acid frequencies?  ");
  else if (doublets())
    std::printf(" f                  Doublet frequencies?  ");
  else if (s.data_optn == 0)
    std::printf(" f               Nucleotide frequencies?  ");
  else
    std::printf(" f             Binary state frequencies?  ");
  std::printf("%s\n", s.Frequ_optn ? "Estimate from data set" : "Use specified values");
  if (doublets()) std::printf(" s       Symmetrize doublet frequencies?  %s\n", yesno(s.sym_optn));
}

void printrates() {
  const Settings& s = settings;
  std::printf("RATE HETEROGENEITY\n");
  std::printf(" w          Model of rate heterogeneity?  ");
  if (s.rhetmode == 0)
    std::printf("Uniform rate\n");
  else if (s.rhetmode == 1)
    std::printf("Gamma distributed rates\n");
  else if (s.rhetmode == 2)
    std::printf("Two rates (1 invariable + 1 variable)\n");
  else
    std::printf("Mixed (1 invariable + %d Gamma rates)\n", s.numcats);

  if (s.rhetmode == 2 || s.rhetmode == 3) {
    std::printf(" i         Fraction of invariable sites?  ");
    if (s.fracinv_optim)
      std::printf("Estimate from data set");
    else
      std::printf("%.2f", s.fracinv);
    if (s.fracinv == 0.0 && !s.fracinv_optim) std::printf(" (all sites variable)");
    std::printf("\n");
  }
  if (s.rhetmode == 1 || s.rhetmode == 3) {
    std::printf(" a   Gamma distribution parameter alpha?  ");
    if (s.grate_optim) {
      std::printf("Estimate from data set\n");
    } else {
      double alpha = (1.0 - s.Geta) / s.Geta;
      if (s.Geta > 0.5)
        std::printf("%.2f (strong rate heterogeneity)\n", alpha);
      else
        std::printf("%.2f (weak rate heterogeneity)\n", alpha);
    }
    std::printf(" c      Number of Gamma rate categories?  %d\n", s.numcats);
  }
}

void printmenu() {
  printgeneral();
  printsubstitution();
  printrates();
}

// ---- Entry ----------------------------------------------------------------

// The values every menu starts from; they override the command line.
void setentryvalues() {
  Settings& s = settings;
  const int n = alignment.Maxspc;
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
  compnumqts();
  if (Numlmquartets > 10000) {
    s.lmqts = 10000;
    compnumqts();
  }
  if (s.seqnumcheck != 0 && s.kwadrixmode == 0) s.kwadrixmode = 1;
}

// ---- Keys with more to do ----------------------------------------------

void cycledatatype() {
  Settings& s = settings;
  if (s.auto_datatype == 1) {
    s.auto_datatype = 0;
    s.guessdata_optn = s.data_optn;
    s.data_optn = 0;
  } else if (s.data_optn < 2) {
    s.data_optn++;
  } else {
    s.data_optn = s.guessdata_optn;
    s.auto_datatype = 1;
  }
  retranslate();
  estimatebasefreqs();
}

// "h": codon positions of single nucleotides, or how doublets are formed.
bool codonsordoublets() {
  Settings& s = settings;
  const int columns = alignment.Maxseqc;
  if (singlenucs()) {
    if (columns % 3 != 0) return false;
    s.codon_optn = (s.codon_optn + 1) % 5;
    retranslate();
    if (s.Frequ_optn) estimatebasefreqs();
  } else if (doublets()) {
    if (columns % 6 == 0) {
      s.SHcodon = 1 - s.SHcodon;
      retranslate();
      if (s.Frequ_optn) estimatebasefreqs();
    } else {
      // Even columns pair as sites, odd ones (a multiple of 3 then) as codons.
      s.SHcodon = (columns % 2 == 0) ? 0 : 1;
      std::printf("\n\n\nThis is the only possible option for the data set!\n");
    }
  } else {
    return false;
  }
  return true;
}

void sethky() {
  Settings& s = settings;
  s.nuc_optn = 1;
  s.SH_optn = 0;
  s.HKY_optn = 1;
  s.TN_optn = 0;
  s.GTR_optn = 0;
  s.TSparam = 2.0;
  s.YRparam = 1.0;
  s.optim_optn = 1;
}

void cyclemodel() {
  Settings& s = settings;
  const int columns = alignment.Maxseqc;
  if (s.data_optn == 0) {
    s.tstvf84 = 0.0;
    if (s.SH_optn) {
      sethky();
      retranslate();
      estimatebasefreqs();
    } else if (s.HKY_optn) {
      s.HKY_optn = 0;
      s.TN_optn = 1;
      s.TSparam = 2.0;
      s.YRparam = 0.9;
      s.optim_optn = 1;
    } else if (s.TN_optn) {
      s.TN_optn = 0;
      s.GTR_optn = 1;
      s.TSparam = 2.0;
      s.YRparam = 0.9;
      s.GTR_ACrate = s.GTR_AGrate = s.GTR_ATrate = 1.0;
      s.GTR_CGrate = s.GTR_CTrate = s.GTR_GTrate = 1.0;
      s.optim_optn = 0;
    } else if (columns % 2 == 1 && columns % 3 != 0) {
      // Doublets need an even number of columns or whole codons.
      std::printf("\n\n\nSH model not ");
      std::printf("available for the data set!\n");
      sethky();
    } else {
      sethky();
      s.nuc_optn = 0;
      s.SH_optn = 1;
      s.SHcodon = (columns % 2 == 1) ? 1 : 0;
      retranslate();
      estimatebasefreqs();
    }
  } else if (s.data_optn == 1) {
    s.tstvf84 = 0.0;
    int* flags[] = {&s.Dayhf_optn, &s.Jtt_optn,  &s.mtrev_optn, &s.cprev_optn,
                    &s.blosum62_optn, &s.vtmv_optn, &s.wag_optn};
    auto choose = [&flags](int* chosen) {
      for (int* f : flags) *f = (f == chosen) ? 1 : 0;
    };
    if (s.auto_aamodel != 0) {
      choose(&s.Dayhf_optn);
      s.auto_aamodel = 0;
    } else if (s.Dayhf_optn) {
      choose(&s.Jtt_optn);
    } else if (s.Jtt_optn) {
      choose(&s.mtrev_optn);
    } else if (s.mtrev_optn) {
      choose(&s.blosum62_optn);
    } else if (s.blosum62_optn) {
      choose(&s.vtmv_optn);
    } else if (s.vtmv_optn) {
      choose(&s.wag_optn);
    } else {
      // Back to the guessed model.
      s.Dayhf_optn = s.guessDayhf_optn;
      s.Jtt_optn = s.guessJtt_optn;
      s.mtrev_optn = s.guessmtrev_optn;
      s.cprev_optn = s.guesscprev_optn;
      s.blosum62_optn = s.guessblosum62_optn;
      s.vtmv_optn = s.guessvtmv_optn;
      s.wag_optn = s.guesswag_optn;
      s.auto_aamodel = s.guessauto_aamodel;
    }
  } else {
    std::printf("\n\n\nNo other model available!\n");
  }
}

// "f": typed frequencies, or back to the estimated ones.
void frequencies(std::FILE* in) {
  Settings& s = settings;
  if (!s.Frequ_optn) {
    estimatebasefreqs();
    return;
  }
  s.tstvf84 = 0.0;
  s.Frequ_optn = 0;
  if (s.data_optn == 1)
    std::printf("\n\n\nAmino acid");
  else if (doublets())
    std::printf("\n\n\nDoublet");
  else if (s.data_optn == 0)
    std::printf("\n\n\nNucleotide");
  else
    std::printf("\n\n\nBinary state");
  std::printf(" frequencies (in %%):\n\n");
  const int states = gettpmradix();
  double sum = 0.0;
  for (int i = 0; i < states - 1; i++) {
    std::printf("pi(%s) = ", int2code(i));
    std::fflush(stdout);
    double percent = 0.0;
    if (!readdouble(in, &percent)) {
      estimatebasefreqs();
      return;
    }
    double f = percent / 100.0;
    if (f < 0.0) {
      std::printf("\n\n\nNegative frequency not possible\n");
      estimatebasefreqs();
      return;
    }
    sum += f;
    if (sum > 1.0) {
      std::printf("\n\n\nThe sum of ");
      std::printf("all frequencies exceeds");
      std::printf(" 100%%\n");
      estimatebasefreqs();
      return;
    }
    model.Freqtpm[i] = f;
  }
  model.Freqtpm[states - 1] = 1.0 - sum;
}

void cyclerates() {
  Settings& s = settings;
  s.rhetmode = (s.rhetmode + 1) % 4;
  const int gamma = (s.rhetmode == 1 || s.rhetmode == 3);
  const int invariable = (s.rhetmode == 2 || s.rhetmode == 3);
  if (invariable) s.approxp_optn = 0;  // the fraction is estimated exactly only
  s.numcats = gamma ? 4 : 1;
  s.Geta = 0.05;
  s.grate_optim = gamma;
  s.fracinv = 0.0;
  s.fracinv_optim = invariable;
}

void ensureclusters() {
  Settings& s = settings;
  const std::size_t n = static_cast<std::size_t>(alignment.Maxspc);
  for (ivector* v : {&s.clusterA, &s.clusterB, &s.clusterC, &s.clusterD})
    if (v->size() < n) *v = new_ivector(n);
}

// Checks the sizes of the clusters just entered; prints what is missing.
bool clustersizesok() {
  const Settings& s = settings;
  bool ok = true;
  auto need = [&ok](int count, char name, int least) {
    if (count == 0) {
      std::printf("\n\n\nNo sequence in cluster %c\n", name);
      ok = false;
    } else if (count < least) {
      std::printf("\n\n\nOnly one sequence in cluster %c\n", name);
      ok = false;
    }
  };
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

// Distributes the sequences over the clusters; false when "q" gave up.
bool distributesequences(std::FILE* in) {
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

  ensureclusters();
  for (int i = 0; i < alignment.Maxspc; i++) {
    for (;;) {
      fputid10(stdout, i);
      std::printf(": ");
      std::fflush(stdout);
      const int c = std::tolower(readlinestart(in));
      if (c == 'a') {
        s.clusterA[s.clustA++] = i;
      } else if (c == 'b') {
        s.clusterB[s.clustB++] = i;
      } else if (c == 'c' && s.numclust >= 3) {
        s.clusterC[s.clustC++] = i;
      } else if (c == 'd' && s.numclust == 4) {
        s.clusterD[s.clustD++] = i;
      } else if (c == 'q') {
        s.clustA = s.clustB = s.clustC = s.clustD = 0;
        s.numclust = 1;
        return false;
      } else if (c != 'x') {
        continue;  // not a cluster: ask again for the same sequence
      }
      break;
    }
  }
  return true;
}

// "g": define two to four clusters for likelihood mapping, or drop them.
void clusters(std::FILE* in) {
  Settings& s = settings;
  s.clustA = s.clustB = s.clustC = s.clustD = 0;
  if (s.numclust != 1) {
    s.numclust = 1;
  } else {
    prompt("\n\n\nNumber of clusters (2-4): ");
    long long v = 0;
    if (!readinteger(in, &v) || v < 2 || v > 4) {
      std::printf("\n\n\nOnly 2, 3, or 4 ");
      std::printf("clusters possible\n");
      s.numclust = 1;
    } else {
      s.numclust = static_cast<int>(v);
      if (distributesequences(in)) {
        if (!clustersizesok()) {
          s.numclust = 1;
        } else {
          std::printf("\nNumber of sequences in each cluster:\n\n");
          std::printf("Cluster a: %d\n", s.clustA);
          std::printf("Cluster b: %d\n", s.clustB);
          if (s.numclust >= 3) std::printf("Cluster c: %d\n", s.clustC);
          if (s.numclust == 4) std::printf("Cluster d: %d\n", s.clustD);
          std::printf("\nExcluded sequences: ");
          std::printf("%d\n", alignment.Maxspc - s.clustA - s.clustB - s.clustC - s.clustD);
        }
      }
    }
  }
  compnumqts();
}

// "y": no sequence may consist of ambiguous sites only.
void checkambiguous() {
  const Alignment& al = alignment;
  std::vector<int> bad;
  for (int i = 0; i < al.Maxspc; i++)
    if (al.Seqgapchar[i] + al.Seqotherchar[i] == al.Maxsite) bad.push_back(i);
  if (bad.empty()) return;
  std::printf("\n\n\n");
  std::printf("\n\n\nUnable to proceed (only ambiguous characters ('-', '?', 'X', ...) \n"
              "in sequence(s) '");
  for (std::size_t k = 0; k < bad.size(); k++) {
    if (k > 0) std::printf("', '");
    fputid(stdout, bad[k]);
  }
  std::printf("')\n\n\n");
  stopmenu(1);
}

// ---- One key ------------------------------------------------------------

// Carries out one key; false when the key is unknown or does not apply now.
bool dokey(int key, std::FILE* in) {
  Settings& s = settings;
  const int n = alignment.Maxspc;
  const bool trees = (s.typ_optn == 0);
  const bool puzzling = trees && s.kwadrixmode == 0;
  switch (key) {
    case 'b':
      s.typ_optn = (s.seqnumcheck == 1) ? 0 : 1 - s.typ_optn;
      return true;

    case 'k':
      if (!trees) return false;
      s.kwadrixmode = (s.kwadrixmode + 1) % 4;
      if (s.seqnumcheck != 0 && s.kwadrixmode == 0) s.kwadrixmode = 1;
      return true;

    case 'v':
      if (!(s.typ_optn == 1 || puzzling)) return false;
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
        if (!readinteger(in, &v) || v < 1) {
          std::printf("\n\n\nThe number of puzzling");
          std::printf(" steps can't be smaller than one\n");
          s.Numtrial = 1000;
        } else {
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
        if (readinteger(in, &v) && v >= 0) s.lmqts = static_cast<unsigned long>(v);
        compnumqts();
        return true;
      }
      return false;

    case 'o': {
      if (!(trees && (s.kwadrixmode == 0 || s.kwadrixmode == 2))) return false;
      std::printf("\n\n\nSequence to be displayed as outgroup (1-%d, or 0 for last): ", n);
      std::fflush(stdout);
      long long v = 0;
      if (!readinteger(in, &v) || v < 0 || v > n) {
        std::printf("\n\n\nSequences are numbered ");
        std::printf("from 1 to %d\n", n);
        v = 1;
      } else if (v == 0) {
        v = n;
      }
      s.outgroup = static_cast<int>(v) - 1;
      return true;
    }

    case 'z':
      if (!(trees && s.kwadrixmode < 3)) return false;
      s.compclock = 1 - s.compclock;
      return true;

    case 'l': {
      if (!(s.compclock && trees && s.kwadrixmode < 3)) return false;
      const int branches = 2 * n - 3;
      std::printf("\n\n\nEnter an invalid branch number to search ");
      std::printf("for the best location!\n");
      std::printf("\nPlace root at branch (1-%d, 0=automatic): ", branches);
      std::fflush(stdout);
      long long v = 0;
      if (!readinteger(in, &v) || v < 1 || v > branches) v = 0;
      s.locroot = static_cast<int>(v) - 1;
      return true;
    }

    case 'g':
      if (s.typ_optn != 1) return false;
      clusters(in);
      return true;

    case 'e':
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
      s.listqptrees_optn = (s.listqptrees_optn + 1) % 4;
      return true;

    case 'd':
      cycledatatype();
      return true;

    case 'h':
      return codonsordoublets();

    case 'm':
      cyclemodel();
      return true;

    case 'p': {
      if (!tnmodel()) return false;
      std::printf("\n\n\nThe F84 model (Felsenstein 1984) is a restricted");
      std::printf(" TN model, and the one\nF84 parameter uniquely");
      std::printf(" determines the two corresponding TN parameters!\n\n");
      prompt("F84 expected transition/transversion ratio: ");
      double v = 0.0;
      if (!readdouble(in, &v) || v <= 0.0) {
        s.tstvf84 = 0.0;
      } else {
        s.tstvf84 = v;
        makeF84model();
      }
      return true;
    }

    case 't': {
      if (s.data_optn != 0) return false;
      s.tstvf84 = 0.0;
      std::printf("\n\n\nEnter an invalid value for ");
      std::printf("estimation from data set! (0.5 for JC69/F81)\n");
      std::printf("\nTransition/transversion parameter (%.2f-%.2f): ", 0.20, 30.00);
      std::fflush(stdout);
      double v = 0.0;
      if (!readdouble(in, &v) || v < 0.2 || v > 30.0) {
        s.optim_optn = 1;
        s.TSparam = 2.0;
      } else {
        s.optim_optn = 0;
        s.TSparam = v;
      }
      return true;
    }

    case 'r': {
      if (!tnmodel()) return false;
      s.tstvf84 = 0.0;
      std::printf("\n\n\nEnter an invalid value ");
      std::printf("for estimation from data set!\n");
      std::printf("\nY/R transition parameter (%.2f-%.2f): ", 0.10, 6.00);
      std::fflush(stdout);
      double v = 0.0;
      if (!readdouble(in, &v) || v < 0.1 || v > 6.0) {
        s.optim_optn = 1;
        s.YRparam = 0.9;
      } else if (v == 1.0) {
        // TN with equal transition rates is HKY.
        s.YRparam = 1.0;
        s.TN_optn = 0;
        s.HKY_optn = 1;
        if (s.optim_optn) s.TSparam = 2.0;
      } else {
        s.optim_optn = 0;
        s.YRparam = v;
      }
      return true;
    }

    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6': {
      if (!gtrmodel()) return false;
      static const char* const prompts[] = {
          "\nA-C substitution rate: ", "\nA-G substitution rate: ", "\nA-T substitution rate: ",
          "\nC-G substitution rate: ", "\nC-T substitution rate: ", "\nG-T substitution rate: "};
      double* rates[] = {&s.GTR_ACrate, &s.GTR_AGrate, &s.GTR_ATrate,
                         &s.GTR_CGrate, &s.GTR_CTrate, &s.GTR_GTrate};
      const int k = key - '1';
      prompt(prompts[k]);
      double v = 0.0;
      if (readdouble(in, &v)) *rates[k] = v;
      return true;
    }

    case 'f':
      frequencies(in);
      return true;

    case 's':
      if (!doublets()) return false;
      s.sym_optn = 1 - s.sym_optn;
      return true;

    case 'w':
      cyclerates();
      return true;

    case 'i': {
      if (!(s.rhetmode == 2 || s.rhetmode == 3)) return false;
      std::printf("\n\n\nEnter an invalid value for ");
      std::printf("estimation from data set!\n");
      std::printf("\nFraction of invariable sites among all sites (%.2f-%.2f): ", 0.00, 0.99);
      std::fflush(stdout);
      double v = 0.0;
      if (!readdouble(in, &v) || v < 0.0 || v > 0.99) {
        s.fracinv_optim = 1;
        s.fracinv = 0.0;
      } else {
        s.fracinv_optim = 0;
        s.fracinv = v;
      }
      return true;
    }

    case 'a': {
      if (!(s.rhetmode == 1 || s.rhetmode == 3)) return false;
      std::printf("\n\n\nEnter an invalid value for estimation from data set!\n");
      std::printf("\nGamma distribution parameter alpha (%.2f-%.2f): ", 1.0 / 99.0, 99.0);
      std::fflush(stdout);
      double v = 0.0;
      if (!readdouble(in, &v) || v < 1.0 / 99.0 || v > 99.0) {
        s.grate_optim = 1;
        s.Geta = 0.05;
      } else {
        s.grate_optim = 0;
        s.Geta = 1.0 / (v + 1.0);
      }
      return true;
    }

    case 'c': {
      if (!(s.rhetmode == 1 || s.rhetmode == 3)) return false;
      std::printf("\n\n\nNumber of Gamma rate categories (%d-%d): ", 4, 16);
      std::fflush(stdout);
      long long v = 0;
      if (!readinteger(in, &v) || v < 4 || v > 16) {
        std::printf("\n\n\nThis number of categories is not available!\n");
        s.numcats = 4;
      } else {
        s.numcats = static_cast<int>(v);
      }
      return true;
    }

    default:
      return false;
  }
}

}  // namespace

void setoptions(std::FILE* input) {
  setentryvalues();
  for (;;) {
    printmenu();
    std::printf("\nQuit [q], confirm [y], or change [menu] settings: ");
    std::fflush(stdout);
    const int key = std::tolower(readlinestart(input));
    if (key == '\n') continue;
    if (key == 'q') {
      std::printf("\n\n\n");
      stopmenu(0);
    }
    if (key == 'y') {
      std::printf("\n");
      checkambiguous();
      return;
    }
    if (!dokey(key, input)) std::printf("\n\n\nThis is not a possible option!\n");
  }
}

}  // namespace kw
