// The model settings of the distance tests and the runs that use them, on
// top of the shared engine set-up.
#pragma once

#include <memory>
#include <string>

#include "base/settings.hpp"
#include "likelihood/setup.hpp"
#include "likelihood/workspace.hpp"
#include "support.hpp"

namespace kwtest {

// Rate heterogeneity of a test case (uniform when both are 0).
struct RateModel {
  double alpha = 0.0;    // Gamma shape; 0: no Gamma
  int ncat = 1;          // Gamma categories
  double fracinv = 0.0;  // fraction of invariable sites
};

// The rate model, as the settings menu sets it.
inline void setrates(kw::Settings& s, const RateModel& r) {
  const bool gamma = r.alpha > 0.0;
  const bool invariable = r.fracinv > 0.0;
  s.rhetmode = gamma ? (invariable ? 3 : 1) : (invariable ? 2 : 0);
  s.numcats = gamma ? r.ncat : 1;
  s.Geta = gamma ? 1.0 / (1.0 + r.alpha) : 0.05;
  s.fracinv = r.fracinv;
}

// HKY with the given TSparam (nucleotides) or JTT (amino acids), and the
// rate model, as the settings menu sets them.
inline void setmodel(kw::Settings& s, double TSparam, const RateModel& r) {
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
  setrates(s, r);
}

// Nucleotides read as doublets under the SH model, with the rate model.
inline void setdoublets(kw::Settings& s, const RateModel& r) {
  s.nuc_optn = 0;
  s.SH_optn = 1;
  setrates(s, r);
}

// The engine on an alignment text (HKY TSparam 2 or JTT, by default with
// uniform rates).
inline Engine startcase(const std::string& text, double TSparam = 2.0,
                   const RateModel& r = RateModel{}) {
  return setupengine(text, [&](kw::Settings& s) { setmodel(s, TSparam, r); });
}

// The same on an alignment of tests/data.
inline Engine startfile(const std::string& name, double TSparam = 2.0,
                   const RateModel& r = RateModel{}) {
  std::string text = readfile(std::string(KW_TESTDATA) + "/" + name);
  EXPECT_FALSE(text.empty()) << name;
  return startcase(text, TSparam, r);
}

}  // namespace kwtest
