// The screen of the settings menu: every setting that applies now, with
// the key that changes it.
#include <cstdio>

#include "align/alignment.hpp"
#include "align/phylip.hpp"
#include "base/settings.hpp"
#include "model/substitution.hpp"
#include "quartets/quartetnum.hpp"
#include "ui/menuparts.hpp"

namespace kw::menu {

namespace {

// With estimated set the value is not shown, as it is then only a default and not the user's
// choice.
void printestimate(int estimated, double value) {
  if (estimated)
    std::printf("Estimate from data set\n");
  else
    std::printf("%.2f\n", value);
}

// Prints a line only when its key would be accepted by analysiskey() or outputkey(); a condition
// changed there must be changed here as well. The indexes kept from 0 are shown from 1.
void printgeneral(const Alignment& al) {
  const Settings& s = settings;
  std::printf("\n\n\nGENERAL OPTIONS");
  // 1 rules out all quartet methods, 2 only puzzling, and other values print no limit.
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
    // The order is that of the values of kwadrixmode, which "k" keeps within 0 to 3. The texts
    // carry their own line ends.
    static const char* const modes[] = {"Quartet puzzling\n", "Evaluate user defined trees\n",
                                        "Consensus of user defined trees\n",
                                        "Pairwise distances only (no tree)\n"};
    std::printf(" k                Tree search procedure?  %s", modes[s.kwadrixmode]);
  }
  if (s.typ_optn == 1 || s.kwadrixmode == 0) {
    // "v" reaches only the first two entries; the table also names the criteria that the key does
    // not select.
    static const char* const criteria[] = {
        "Approximate maximum likelihood (ML)\n", "Exact maximum likelihood (ML)\n",
        "Maximum parsimony (MP)\n", "Minimum evolution (ME)\n", "Neighbor Joining (NJ)\n"};
    std::printf(" v         Quartet evaluation criterion?  %s", criteria[s.quartcrit_optn]);
  }
  if (s.typ_optn == 0 && s.kwadrixmode == 0)
    std::printf(" n             Number of puzzling steps?  %lu\n", s.Numtrial);
  // The outgroup is offered for puzzling and consensus trees, the modes in which "o" is accepted.
  if (s.typ_optn == 0 && (s.kwadrixmode == 0 || s.kwadrixmode == 2)) {
    std::printf(" o                  Display as outgroup?  ");
    fputid(stdout, al.Identif, s.outgroup);
    std::printf(" (%d)\n", s.outgroup + 1);
  }
  if (s.typ_optn == 0 && s.kwadrixmode < 3) {
    std::printf(" z     Compute clocklike branch lengths?  %s\n", yesno(s.compclock));
    if (s.compclock) {
      std::printf(" l                     Location of root?  ");
      // A negative locroot is the automatic search. The first Maxspc branches lead to the
      // sequences and are shown with their names; the rest are internal. With 6 sequences, branch
      // 6 is stored as 5 and shows a name, while branch 7 is stored as 6 and is internal.
      if (s.locroot < 0) {
        std::printf("Best place (automatic search)\n");
      } else if (s.locroot < al.Maxspc) {
        std::printf("Branch %d (", s.locroot + 1);
        fputid(stdout, al.Identif, s.locroot);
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
    // Zero is stored for all quartets, so their number is computed anew for each screen from the
    // settings and the number of sequences.
    if (s.lmqts == 0)
      std::printf("%lu (all possible)\n",
                  static_cast<unsigned long>(compnumqts(s, al.Maxspc)));
    else
      std::printf("%lu (random choice)\n", s.lmqts);
  }
  std::printf(" e                  Parameter estimates?  %s",
              s.approxp_optn ? "Approximate (faster)\n" : "Exact (slow)\n");
  std::printf(" x            Parameter estimation uses?  ");
  // The mode has to be tested too, because "k" and "b" leave utree_optn set when they move to an
  // analysis without input trees. It comes before qcalg_optn, which "x" leaves at 1 when it
  // selects the input tree.
  if (s.typ_optn == 0 && (s.kwadrixmode == 1 || s.kwadrixmode == 2) && s.utree_optn)
    std::printf("1st input tree\n");
  else if (s.qcalg_optn == 1)
    std::printf("Quartet sampling + NJ tree\n");
  else
    std::printf("Neighbor-joining tree\n");

  // Likelihood mapping and pairwise distances have no output options, so the heading is left out
  // as well.
  if (s.typ_optn == 0 && s.kwadrixmode != 3) {
    std::printf("OUTPUT OPTIONS\n");
    if (s.kwadrixmode < 3)
      std::printf(" 9   List puzzling trees/splits (NEXUS)?  %s", s.savenexus_optn ? "yes\n" : "No\n");
    if (s.kwadrixmode == 0) {
      // Indexed by listqptrees_optn, which "j" steps through 0 to 3 in this order.
      static const char* const lists[] = {"No\n", "Unique topologies\n",
                                          "Unique topologies & Chronological list\n",
                                          "Chronological list only\n"};
      std::printf(" u             List unresolved quartets?  %s\n", yesno(s.show_optn));
      std::printf(" j             List puzzling step trees?  %s", lists[s.listqptrees_optn]);
    }
  }
}

// Finds the model in force by the same tests as the key handlers: single nucleotides, doublets,
// amino acids, and what remains is binary. al is needed only for its number of columns.
void printsubstitution(const Alignment& al) {
  const Settings& s = settings;
  std::printf("SUBSTITUTION PROCESS\n");
  static const char* const types[] = {"Nucleotides\n", "Amino acids\n", "Binary states\n"};
  // After "Auto: " stands the guessed type, as data_optn holds the guess while auto_datatype is
  // set.
  std::printf(" d          Type of sequence input data?  %s%s", s.auto_datatype ? "Auto: " : "",
              types[s.data_optn]);
  // Codon positions need whole codons, the condition under which "h" acts on single nucleotides.
  // Doublets have their own "h" line further down.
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
      // "p" accepts only ratios above 0, so 0 is free to mean that TN is not constrained.
      if (s.tstvf84 != 0.0)
        std::printf("Yes (Ts/Tv ratio = %.2f)\n", s.tstvf84);
      else
        std::printf("No\n");
    } else {
      std::printf("GTR (e.g. Lanave et al. 1980)\n");
    }
    if (s.GTR_optn) {
      // A rate left to the data, or its value, in a column of 23
      auto rate = [&s](int k, double value, const char* end) {
        // G-T, index 5, is the reference rate and shows its value. The test of k comes first, so
        // no estimation flag is read for it.
        if (k < 5 && s.GTRrate_optim[k])
          std::printf("%-23s%s", "Estimate from data set", end);
        else
          std::printf("%-23.2f%s", value, end);
      };
      std::printf(" 1  A-C rate?  ");
      // The rates stand two to a row: the first of a pair ends without a line break and is padded
      // to 23 characters, one more than "Estimate from data set" takes, so that the second column
      // lines up.
      rate(0, s.GTR_ACrate, "");
      std::printf(" 2  A-G rate?  ");
      rate(1, s.GTR_AGrate, "\n");
      std::printf(" 3  A-T rate?  ");
      rate(2, s.GTR_ATrate, "");
      std::printf(" 4  C-G rate?  ");
      rate(3, s.GTR_CGrate, "\n");
      std::printf(" 5  C-T rate?  ");
      rate(4, s.GTR_CTrate, "");
      std::printf(" 6  G-T rate?  ");
      rate(5, s.GTR_GTrate, "\n");
    } else {
      std::printf(" t    Transition/transversion parameter?  ");
      printestimate(s.optim_optn, s.TSparam);
      if (s.TN_optn) {
        std::printf(" r             Y/R transition parameter?  ");
        // Takes the same flag as the line above, because both parameters are estimated or fixed
        // together.
        printestimate(s.optim_optn, s.YRparam);
      }
    }
  } else if (doublets()) {
    std::printf("%s\n", SHmodellabel);
    std::printf(" t    Transition/transversion parameter?  ");
    printestimate(s.optim_optn, s.TSparam);
    // Here "h" is offered for any number of columns; where only one way to form doublets fits, the
    // key says so.
    std::printf(" h                  Doublets defined by?  %s",
                s.SHcodon ? "1st and 2nd codon positions\n" : "1st+2nd, 3rd+4th, etc. site\n");
  } else if (s.data_optn == 1) {
    // 0 means a model picked with "m" and gets no prefix. "m" sets it to 0 when it leaves the
    // guess and restores the saved value when it returns.
    if (s.auto_aamodel == 1)
      std::printf("Auto: ");
    else if (s.auto_aamodel == 2)
      std::printf("Def.: ");
    // WAG is what remains when no other flag is set, so this relies on one flag being set at a
    // time, as cyclemodel() arranges.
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

  // Doublets are nucleotide data as well (data_optn 0), so they must be tested before plain
  // nucleotides; frequencies() chooses its heading in the same order.
  if (s.data_optn == 1)
    std::printf(" f               Amino acid frequencies?  ");
  else if (doublets())
    std::printf(" f                  Doublet frequencies?  ");
  else if (s.data_optn == 0)
    std::printf(" f               Nucleotide frequencies?  ");
  else
    std::printf(" f             Binary state frequencies?  ");
  // "f" switches between the two: from estimated frequencies it asks for values, and from typed
  // ones it goes back to the estimate.
  std::printf("%s\n", s.Frequ_optn ? "Estimate from data set" : "Use specified values");
  if (doublets()) std::printf(" s       Symmetrize doublet frequencies?  %s\n", yesno(s.sym_optn));
  if (!doublets()) {
    // Ordered by the stored value, not by the steps of the key: "8" goes from No to BIC (3), AIC
    // (1), AICc (2) and back to No.
    static const char* const criteria[4] = {"No\n", "Yes, by AIC\n", "Yes, by AICc\n",
                                            "Yes, by BIC\n"};
    std::printf(" 8         Model selection by criterion?  %s", criteria[s.modelselect_optn]);
  }
}

// Shows the rate model, and below it only the parameters that model has: the fraction for modes 2
// and 3, alpha and the categories for modes 1 and 3, as rateskey() accepts them.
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
    // fracinv is 0.0 during estimation too, so the flag is tested to keep the remark for a
    // fraction fixed at 0.
    if (s.fracinv == 0.0 && !s.fracinv_optim) std::printf(" (all sites variable)");
    std::printf("\n");
  }
  if (s.rhetmode == 1 || s.rhetmode == 3) {
    std::printf(" a   Gamma distribution parameter alpha?  ");
    if (s.grate_optim) {
      std::printf("Estimate from data set\n");
    } else {
      // Turns Geta = 1/(alpha+1) back into alpha. A typed alpha of 0.25 is kept as 0.8 and comes
      // out as 0.2/0.8 = 0.25. Geta above 0.5 means alpha below 1, which is shown as strong
      // heterogeneity.
      double alpha = (1.0 - s.Geta) / s.Geta;
      if (s.Geta > 0.5)
        std::printf("%.2f (strong rate heterogeneity)\n", alpha);
      else
        std::printf("%.2f (weak rate heterogeneity)\n", alpha);
    }
    // Counts the Gamma categories only; in the mixed model the invariable rate comes on top of
    // them.
    std::printf(" c      Number of Gamma rate categories?  %d\n", s.numcats);
  }
}

}  // namespace

// printgeneral() starts with blank lines that set the screen off from earlier prompts and
// messages, so it has to come first. The parts take the alignment and the settings as const: the
// screen shows the state and the keys change it.
void printmenu(const Alignment& al) {
  printgeneral(al);
  printsubstitution(al);
  printrates();
}

}  // namespace kw::menu
