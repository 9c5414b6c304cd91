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

// The run's main workspace on the data set up, with the alignment and the
// distances its contexts read and the run's model (which it owns; they move
// with it).
struct Engine {
  std::unique_ptr<kw::Alignment> al = std::make_unique<kw::Alignment>();
  std::unique_ptr<kw::MLState> ml = std::make_unique<kw::MLState>();
  std::unique_ptr<kw::Model> model = std::make_unique<kw::Model>();
  std::unique_ptr<kw::Workspace> ws;

  kw::Workspace& operator*() const { return *ws; }
  kw::Workspace* operator->() const { return ws.get(); }
  explicit operator bool() const { return ws != nullptr; }
  // The run's alignment, translated.
  kw::Alignment& A() const { return *al; }
  // The run's distances.
  kw::dmatrix& D() const { return ml->Distanmat; }
  // The run's model.
  kw::Model& M() const { return *model; }
};

// Reads the alignment text, translates it, estimates frequencies and, after
// `configure` has adjusted the model settings, builds the workspace.
template <class Configure>
Engine setupengine(const std::string& text, Configure&& configure) {
  defaultsettings();
  kw::Settings& s = kw::settings;
  Engine e;
  kw::Alignment& al = e.A();
  Outcome o = capture([&] {
    std::FILE* fp = textstream(text);
    al = kw::readsequencefile(fp);
    std::fclose(fp);
    kw::guessdataandmodel(al, *e.model);
    s.numcats = 1;
    s.Geta = 0.05;
    configure(s);
    kw::translatedataset(al.Maxspc, al.Maxseqc, &al.Maxsite, al.Seqchars, &al.Seqchar,
                         &al.Seqgapchar, &al.Seqotherchar);
    kw::estimatebasefreqs(al, *e.model);
    e.ws = kw::mlstart(al, *e.ml, *e.model);
  });
  EXPECT_FALSE(o.exited) << o.out;
  return e;
}

inline Engine setupengine(const std::string& text) {
  return setupengine(text, [](kw::Settings&) {});
}

// The site patterns the engine of ws was set up on.
inline const kw::Patterns& patternsof(const kw::Workspace& ws) { return *ws.ctx().sites.patterns; }

}  // namespace kwtest
