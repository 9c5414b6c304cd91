// Fuzz target: the settings menu read from a parameter file, on a codon
// alignment of seven taxa. Settings the menu confirms must give a model:
// a run that then stops while the model is set up is reported as a fault.
#include <cstdint>
#include <memory>

#include "fuzzsupport.hpp"
#include "estimate/runsetup.hpp"
#include "likelihood/workspace.hpp"
#include "model/model.hpp"
#include "model/substitution.hpp"
#include "ui/menu.hpp"

namespace {

// The fixture's alignment, read once (each input's menu translates it anew).
kw::Alignment fixture;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kwfuzz::silence();
  kwfuzz::freshrun();
  fixture = kwfuzz::readfixture("lysozyme7.codon.phy");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kwfuzz::freshrun();
  kw::Settings& s = kw::settings;
  const int n = fixture.Maxspc;
  for (kw::ivector* v : {&s.clusterA, &s.clusterB, &s.clusterC, &s.clusterD})
    *v = kw::new_ivector(static_cast<std::size_t>(n));
  std::FILE* fp = kwfuzz::stream(data, size);
  s.stdinput_fp = fp;
  kw::Model model;  // the run's model: its frequencies from the data and the menu
  const bool confirmed = kwfuzz::answers([fp, &model] {
    kw::guessdataandmodel(fixture, model);
    kw::settings.kwadrixmode = 0;
    kw::setoptions(fp, fixture, model);
  });
  std::fclose(fp);
  s.stdinput_fp = stdin;
  if (!confirmed) return 0;
  kw::MLState ml;  // the distances the contexts read
  std::unique_ptr<kw::Workspace> ws;
  const bool modelled = kwfuzz::answers([&] {
    kw::symdoublets(model);
    ws = kw::mlstart(fixture, ml, model);
  });
  if (!modelled) __builtin_trap();
  kw::mlfinish(ws);
  return 0;
}
