// The keys of the substitution process and of the rate heterogeneity in
// the settings menu: data type, codon positions and doublets, the model and
// its parameters, the frequencies, the rate model and its parameters.
#include <cstdio>

#include "align/alignment.hpp"
#include "align/datatype.hpp"
#include "base/settings.hpp"
#include "model/model.hpp"
#include "model/substitution.hpp"
#include "ui/menuparts.hpp"

namespace kw::menu {

namespace {

// The range of a typed GTR rate, and the least frequency of a state (the
// last one gets what the others leave of 100%).
constexpr double MINRATE = 1e-6, MAXRATE = 1e6;
// A fraction of 1, not a percentage: frequencies() prints it as 0.0001%.
constexpr double MINFREQUENCY = 1e-6;

// Steps from the guessed type through nucleotides (0), amino acids (1) and binary states (2) back
// to the guess. If amino acids were guessed, data_optn runs 1, 0, 1, 2, 1, and auto_datatype is 1
// only at the two ends.
void cycledatatype(Alignment& al, Model& m) {
  Settings& s = settings;
  if (s.auto_datatype == 1) {
    s.auto_datatype = 0;
    // While auto_datatype is 1, data_optn holds the guess, so it must be saved before it is
    // overwritten; the last step of the cycle restores it from here.
    s.guessdata_optn = s.data_optn;
    s.data_optn = 0;
  } else if (s.data_optn < 2) {
    s.data_optn++;
  } else {
    s.data_optn = s.guessdata_optn;
    s.auto_datatype = 1;
  }
  // The translation comes first, since another data type changes the states whose frequencies are
  // estimated next.
  retranslate(al);
  estimatebasefreqs(al, m);
}

// "h": codon positions of single nucleotides, or how doublets are formed.
bool codonsordoublets(Alignment& al, Model& m) {
  Settings& s = settings;
  const int columns = al.Maxseqc;
  if (singlenucs()) {
    // Positions can be picked only from whole codons. The screen offers "h" for single nucleotides
    // under the same condition.
    if (columns % 3 != 0) return false;
    s.codon_optn = (s.codon_optn + 1) % 5;
    retranslate(al);
    // Frequencies typed by the user outlast a change of positions; only estimated ones are
    // computed again from the new selection.
    if (s.Frequ_optn) estimatebasefreqs(al, m);
  } else if (doublets()) {
    // A multiple of 6 is both even and made of whole codons, so both ways to form doublets are
    // open: 12 columns give 6 pairs of neighbouring sites, or 4 doublets from codon positions 1
    // and 2. Other lengths leave one way, set below.
    if (columns % 6 == 0) {
      s.SHcodon = 1 - s.SHcodon;
      retranslate(al);
      if (s.Frequ_optn) estimatebasefreqs(al, m);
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

// Selects HKY with its default parameters, to be estimated. It changes flags only: a caller that
// comes from doublets must translate the alignment and estimate the frequencies afterwards, as
// cyclemodel() does.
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

// Moves on to the next model of the current data type. Nucleotides go HKY, TN, GTR, SH and back to
// HKY; of these only the steps into and out of SH change the states and so need a new translation
// and new frequencies.
void cyclemodel(Alignment& al, Model& m) {
  Settings& s = settings;
  const int columns = al.Maxseqc;
  if (s.data_optn == 0) {
    // A ratio of 0 means no F84 constraint. It belongs to TN parameters that the step below
    // replaces.
    s.tstvf84 = 0.0;
    if (s.SH_optn) {
      sethky();
      retranslate(al);
      estimatebasefreqs(al, m);
    } else if (s.HKY_optn) {
      s.HKY_optn = 0;
      s.TN_optn = 1;
      s.TSparam = 2.0;
      // Starts away from 1.0, the value at which TN is the same as HKY and which "r" turns into
      // HKY.
      s.YRparam = 0.9;
      s.optim_optn = 1;
    } else if (s.TN_optn) {
      s.TN_optn = 0;
      s.GTR_optn = 1;
      s.TSparam = 2.0;
      s.YRparam = 0.9;
      s.GTR_ACrate = s.GTR_AGrate = s.GTR_ATrate = 1.0;
      s.GTR_CGrate = s.GTR_CTrate = s.GTR_GTrate = 1.0;
      for (int& k : s.GTRrate_optim) k = 1;
      // GTR has an estimation flag for each rate, so the common flag of TSparam and YRparam is
      // switched off.
      s.optim_optn = 0;
    } else if (columns % 2 == 1 && columns % 3 != 0) {
      // Doublets need an even number of columns or whole codons.
      std::printf("\n\n\nSH model not ");
      std::printf("available for the data set!\n");
      // SH is passed over and the cycle starts again at HKY, for example with 25 columns. The data
      // were single nucleotides before and still are, so no translation is needed.
      sethky();
    } else {
      // Clears the GTR flag and sets the parameter defaults before the next lines turn single
      // nucleotides into doublets. HKY_optn stays 1 under SH, which is why SH_optn is tested first
      // at the top.
      sethky();
      s.nuc_optn = 0;
      s.SH_optn = 1;
      // An odd length gets here only as a multiple of 3: 27 columns give 9 doublets from codons,
      // 28 columns give 14 from pairs of sites.
      s.SHcodon = (columns % 2 == 1) ? 1 : 0;
      retranslate(al);
      estimatebasefreqs(al, m);
    }
  } else if (s.data_optn == 1) {
    s.tstvf84 = 0.0;
    int* flags[] = {&s.Dayhf_optn, &s.Jtt_optn,  &s.mtrev_optn, &s.cprev_optn,
                    &s.blosum62_optn, &s.vtmv_optn, &s.wag_optn};
    // Sets one flag and clears the rest, so that one amino acid model is in force. A model added
    // to the settings must also be added to flags, or it would stay on beside the chosen one.
    auto choose = [&flags](int* chosen) {
      for (int* f : flags) *f = (f == chosen) ? 1 : 0;
    };
    // Tested before the model flags, since a guessed model has its flag set too. A guess of JTT
    // gives JTT, Dayhoff, JTT, mtREV24, BLOSUM62, VT, WAG and back to the guess. cpREV45 has no
    // step of its own and returns only as a guess.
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
void frequencies(std::FILE* in, Alignment& al, Model& m) {
  Settings& s = settings;
  if (!s.Frequ_optn) {
    estimatebasefreqs(al, m);
    return;
  }
  s.tstvf84 = 0.0;
  // Cleared before the first prompt. The values go into m.Freqtpm one by one, so the exits below
  // that reject an answer call estimatebasefreqs() to replace a partly typed set.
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
  // The last state is not asked for: it takes the rest.
  for (int i = 0; i < states - 1; i++) {
    std::printf("pi(%s) = ", int2code(i));
    std::fflush(stdout);
    double percent = 0.0;
    // Without a fallback, a word that is no number also ends the entry.
    if (readdouble(in, &percent, false) != Typed::number) {
      estimatebasefreqs(al, m);
      return;
    }
    // Typed in percent, kept as a fraction: 25 becomes 0.25.
    double f = percent / 100.0;
    if (f < 0.0) {
      std::printf("\n\n\nNegative frequency not possible\n");
      estimatebasefreqs(al, m);
      return;
    }
    // A state of frequency 0 could never occur, nor could a change to it.
    if (f < MINFREQUENCY) {
      std::printf("\n\n\nA frequency below %g%% is not possible\n", 100.0 * MINFREQUENCY);
      estimatebasefreqs(al, m);
      return;
    }
    sum += f;
    // Tested after each value, so the entry stops at the first one that goes beyond 100%; an
    // infinite value is caught here too.
    if (sum > 1.0) {
      std::printf("\n\n\nThe sum of ");
      std::printf("all frequencies exceeds");
      std::printf(" 100%%\n");
      estimatebasefreqs(al, m);
      return;
    }
    m.Freqtpm[i] = f;
  }
  // The last state takes what is left, which must be something.
  if (1.0 - sum < MINFREQUENCY) {
    std::printf("\n\n\nThe frequencies reach 100%% and leave nothing for pi(%s)\n",
                int2code(states - 1));
    estimatebasefreqs(al, m);
    return;
  }
  // With four nucleotides, 20, 30 and 30 leave about 0.2 for the last. 40, 30 and 30 would leave
  // nothing and have been turned down above.
  m.Freqtpm[states - 1] = 1.0 - sum;
}

// Goes through uniform (0), Gamma (1), invariable (2) and mixed (3) rates. Each step puts the
// parameters back to their defaults and leaves those the new model has to estimation, so typed
// values of alpha, the fraction and the categories are lost.
void cyclerates() {
  Settings& s = settings;
  s.rhetmode = (s.rhetmode + 1) % 4;
  const int gamma = (s.rhetmode == 1 || s.rhetmode == 3);
  const int invariable = (s.rhetmode == 2 || s.rhetmode == 3);
  if (invariable) s.approxp_optn = 0;  // the fraction is estimated exactly only
  s.numcats = gamma ? 4 : 1;
  // Geta is 1/(alpha+1), so 0.05 stands for alpha 19.
  s.Geta = 0.05;
  s.grate_optim = gamma;
  s.fracinv = 0.0;
  s.fracinv_optim = invariable;
}

}  // namespace

// Unlike the other groups, these keys may change the alignment's translation and the frequencies
// in m. True means that the key was taken, whether or not a setting changed.
bool modelkey(int key, std::FILE* in, Alignment& al, Model& m) {
  Settings& s = settings;
  switch (key) {
    case 'd':
      cycledatatype(al, m);
      return true;

    case 'h':
      return codonsordoublets(al, m);

    case 'm':
      cyclemodel(al, m);
      return true;

    case 'p': {
      if (!tnmodel()) return false;
      std::printf("\n\n\nThe F84 model (Felsenstein 1984) is a restricted");
      std::printf(" TN model, and the one\nF84 parameter uniquely");
      std::printf(" determines the two corresponding TN parameters!\n\n");
      prompt("F84 expected transition/transversion ratio: ");
      double v = 0.0;
      const Typed t = readdouble(in, &v, true);
      if (t == Typed::refused) return true;
      // Any word that is no number, zero or a negative ratio lifts the constraint; only a number
      // with more text after it leaves it as it was.
      if (t == Typed::none || v <= 0.0) {
        std::printf("\n\n\nThe F84 ratio must be a number above 0; the TN model is not "
                    "constrained to F84\n");
        s.tstvf84 = 0.0;
      } else {
        // makeF84model() is passed only the model, so the ratio goes into the settings before the
        // call.
        s.tstvf84 = v;
        makeF84model(m);
      }
      return true;
    }

    case 't': {
      if (s.data_optn != 0) return false;
      double v = 0.0;
      const Typed t = boundedvalue(in,
                                   "\n\n\nEnter an invalid value for estimation from data set! "
                                   "(0.5 for JC69/F81)\n",
                                   "\nTransition/transversion parameter", 0.2, 30.0, 2, &v);
      if (t == Typed::refused) return true;
      // A parameter set or estimated on its own no longer follows from an F84 ratio.
      s.tstvf84 = 0.0;
      if (t == Typed::number) {
        s.optim_optn = 0;
        s.TSparam = v;
      } else {
        // Reached for a word that is no number and for a number outside 0.2 to 30: typing 50 asks
        // for estimation. 2.0 is the default that goes with it.
        s.optim_optn = 1;
        s.TSparam = 2.0;
      }
      return true;
    }

    case 'r': {
      if (!tnmodel()) return false;
      double v = 0.0;
      const Typed t = boundedvalue(in, ESTIMATENOTE, "\nY/R transition parameter", 0.1, 6.0, 2, &v);
      if (t == Typed::refused) return true;
      s.tstvf84 = 0.0;
      if (t == Typed::none) {
        // optim_optn covers TSparam and YRparam together: leaving one to the data leaves both, and
        // typing one fixes both.
        s.optim_optn = 1;
        s.YRparam = 0.9;
      } else if (v == 1.0) {
        // TN with equal transition rates is HKY.
        s.YRparam = 1.0;
        // optim_optn is not changed here, so a transition/transversion parameter that was being
        // estimated still is, from its default again.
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
      // Key '1' gives 0 and '6' gives 5. prompts, rates and GTRrate_optim share this order, so '3'
      // means A-T in all of them.
      const int k = key - '1';
      // G-T is the reference of the rates estimated; the others are
      // estimated when a word that is no number is typed.
      const bool estimable = k < 5;
      if (estimable) std::printf("\n\n\nEnter a letter for estimation from data set!\n");
      prompt(prompts[k]);
      double v = 0.0;
      // For G-T the fallback is off, so a letter is refused with a message instead of coming back
      // as none.
      const Typed t = readdouble(in, &v, estimable);
      if (t == Typed::none) {
        s.GTRrate_optim[k] = 1;
        *rates[k] = 1.0;
        return true;
      }
      if (t != Typed::number) return true;
      // The rate matrix is scaled to one change per 100 sites: only the
      // ratios count, and they must keep the scaling within a double.
      if (!(v >= MINRATE && v <= MAXRATE)) {
        std::printf("\n\n\nA substitution rate must be within %g and %g; the setting stays as "
                    "it was\n", MINRATE, MAXRATE);
        return true;
      }
      *rates[k] = v;
      // Done only once the value has been accepted, so a refused one leaves the rate to the
      // estimation if it was there.
      if (estimable) s.GTRrate_optim[k] = 0;
      return true;
    }

    case 'f':
      frequencies(in, al, m);
      return true;

    case 's':
      if (!doublets()) return false;
      s.sym_optn = 1 - s.sym_optn;
      return true;

    case '8':
      // No, BIC, AIC, AICc (settings.modelselect_optn 0, 3, 1, 2), and again
      if (doublets()) return false;
      s.modelselect_optn = s.modelselect_optn == 0 ? 3 : s.modelselect_optn == 3 ? 1
                         : s.modelselect_optn == 1 ? 2 : 0;
      return true;

    default:
      return false;
  }
}

bool rateskey(int key, std::FILE* in) {
  Settings& s = settings;
  switch (key) {
    case 'w':
      // Applies under each rate model, while the keys below need the part of the model that they
      // set.
      cyclerates();
      return true;

    case 'i': {
      if (!(s.rhetmode == 2 || s.rhetmode == 3)) return false;
      double v = 0.0;
      const Typed t = boundedvalue(in, ESTIMATENOTE,
                                   "\nFraction of invariable sites among all sites", 0.0, 0.99, 2, &v);
      if (t == Typed::refused) return true;
      // A typed 0 is a valid fixed fraction and differs from estimation, where fracinv is 0.0 as
      // well; fracinv_optim tells them apart.
      if (t == Typed::number) {
        s.fracinv_optim = 0;
        s.fracinv = v;
      } else {
        s.fracinv_optim = 1;
        s.fracinv = 0.0;
      }
      return true;
    }

    case 'a': {
      if (!(s.rhetmode == 1 || s.rhetmode == 3)) return false;
      double v = 0.0;
      const Typed t = boundedvalue(in, ESTIMATENOTE, "\nGamma distribution parameter alpha",
                                   1.0 / 99.0, 99.0, 2, &v);
      if (t == Typed::refused) return true;
      if (t == Typed::number) {
        s.grate_optim = 0;
        // Maps alpha into the range 0.01 to 0.99: alpha 1 gives 0.5, alpha 99 gives 0.01.
        // printrates() inverts the formula, so both must change together.
        s.Geta = 1.0 / (v + 1.0);
      } else {
        s.grate_optim = 1;
        s.Geta = 0.05;
      }
      return true;
    }

    case 'c': {
      if (!(s.rhetmode == 1 || s.rhetmode == 3)) return false;
      double v = 0.0;
      // No decimals, so the answer is read as a whole number: "4.5" is refused and 20 comes back
      // as none. The note is empty because the number of categories cannot be estimated.
      const Typed t = boundedvalue(in, "", "\n\n\nNumber of Gamma rate categories", 4, 16, 0, &v);
      if (t == Typed::refused) return true;
      if (t == Typed::number) {
        s.numcats = static_cast<int>(v);
      } else {
        std::printf("\n\n\nThis number of categories is not available!\n");
        s.numcats = 4;
      }
      return true;
    }

    default:
      return false;
  }
}

}  // namespace kw::menu
