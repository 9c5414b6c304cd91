// Sets up the likelihood machinery on an alignment as the run does.
#pragma once

#include <memory>
#include <string>

#include "align/datatype.hpp"
#include "align/phylip.hpp"
#include "align/readalign.hpp"
#include "estimate/runsetup.hpp"
#include "likelihood/workspace.hpp"
#include "model/substitution.hpp"
#include "support.hpp"

namespace kwtest {

// Reads the alignment text, translates it, estimates frequencies and, after
// `configure` has adjusted the model settings, builds the workspace.
template <class Configure>
std::unique_ptr<kw::Workspace> setupengine(const std::string& text, Configure&& configure) {
  resetstate();
  kw::Settings& s = kw::settings;
  kw::Alignment& al = kw::alignment;
  std::unique_ptr<kw::Workspace> ws;
  Outcome o = capture([&] {
    std::FILE* fp = textstream(text);
    kw::readsequencefile(fp, &al.Maxspc, &al.Maxseqc, &al.Identif, &al.Namestr, &al.Seqchars);
    std::fclose(fp);
    kw::guessdataandmodel();
    s.numcats = 1;
    s.Geta = 0.05;
    configure(s);
    kw::translatedataset(al.Maxspc, al.Maxseqc, &al.Maxsite, al.Seqchars, &al.Seqchar,
                         &al.Seqgapchar, &al.Seqotherchar);
    kw::estimatebasefreqs();
    ws = kw::mlstart(al);
  });
  EXPECT_FALSE(o.exited) << o.out;
  return ws;
}

inline std::unique_ptr<kw::Workspace> setupengine(const std::string& text) {
  return setupengine(text, [](kw::Settings&) {});
}

// The site patterns the engine of ws was set up on.
inline const kw::Patterns& patternsof(const kw::Workspace& ws) { return *ws.ctx().sites.patterns; }

}  // namespace kwtest
