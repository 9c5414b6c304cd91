// Loads an alignment and builds the likelihood machinery the way a run
// does: reader, data-type guess, translation, frequencies, model guess, then
// the model settings of the test and mlstart.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "align/alignment.hpp"
#include "align/datatype.hpp"
#include "align/patterns.hpp"
#include "align/phylip.hpp"
#include "base/settings.hpp"
#include "likelihood/workspace.hpp"
#include "model/model.hpp"
#include "model/substitution.hpp"
#include "support.hpp"

namespace kwtest {

// Rate heterogeneity of a test case (uniform when both are 0).
struct RateModel {
  double alpha = 0.0;    // Gamma shape; 0: no Gamma
  int ncat = 1;          // Gamma categories
  double fracinv = 0.0;  // fraction of invariable sites
};

// HKY with the given TSparam (nucleotides) or JTT (amino acids), and the
// rate model, as the settings menu sets them.
inline void setmodel(double TSparam, const RateModel& r) {
  kw::Settings& s = kw::settings;
  if (s.data_optn == 0) {
    s.HKY_optn = 1;
    s.TN_optn = 0;
    s.GTR_optn = 0;
    s.TSparam = TSparam;
    s.YRparam = 1.0;
  } else if (s.data_optn == 1) {
    s.Dayhf_optn = s.mtrev_optn = s.cprev_optn = s.blosum62_optn = s.vtmv_optn = s.wag_optn = 0;
    s.Jtt_optn = 1;
  }
  const bool gamma = r.alpha > 0.0;
  const bool invariable = r.fracinv > 0.0;
  s.rhetmode = gamma ? (invariable ? 3 : 1) : (invariable ? 2 : 0);
  s.numcats = gamma ? r.ncat : 1;
  s.Geta = gamma ? 1.0 / (1.0 + r.alpha) : 0.05;
  s.fracinv = r.fracinv;
}

// Reads the alignment from an open stream and prepares the data as the run
// does before the settings menu; the model is then the guessed one (HKY
// with TSparam 2 for nucleotides), with uniform rates.
inline void loadalignment(std::FILE* fp) {
  resetstate();
  kw::model = kw::Model{};
  kw::patterns = kw::Patterns{};
  kw::mlstate = kw::MLState{};
  kw::Alignment& al = kw::alignment;
  kw::Settings& s = kw::settings;
  Outcome o = capture([&] {
    kw::readsequencefile(fp, &al.Maxspc, &al.Maxseqc, &al.Identif, &al.Namestr, &al.Seqchars);
    al.Maxbrnch = 2 * al.Maxspc - 3;
    s.data_optn = kw::guessdatatype(al.Seqchars, al.Maxspc, al.Maxseqc);
    s.nuc_optn = 1;
    s.SH_optn = 0;
    kw::translatedataset(al.Maxspc, al.Maxseqc, &al.Maxsite, al.Seqchars, &al.Seqchar,
                         &al.Seqgapchar, &al.Seqotherchar);
    kw::estimatebasefreqs();
    kw::guessmodel();
  });
  ASSERT_FALSE(o.exited) << o.out;
  setmodel(2.0, RateModel{});
}

inline void loadalignmentfile(const std::string& name) {
  std::FILE* fp = std::fopen((std::string(KW_TESTDATA) + "/" + name).c_str(), "r");
  ASSERT_NE(fp, nullptr) << name;
  loadalignment(fp);
  std::fclose(fp);
}

inline void loadalignmenttext(const std::string& text) {
  std::FILE* fp = textstream(text);
  loadalignment(fp);
  std::fclose(fp);
}

// mlstart, with whatever it prints swallowed.
inline std::unique_ptr<kw::Workspace> startml() {
  std::unique_ptr<kw::Workspace> ws;
  Outcome o = capture([&] { ws = kw::mlstart(); });
  EXPECT_FALSE(o.exited) << o.out;
  return ws;
}

}  // namespace kwtest
