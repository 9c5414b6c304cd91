// Fuzz target: NEXUS tree files, read through the NEXUS library into Newick
// text and then by the Newick reader, on the eight taxa of a fixture. The
// input is the file after its "#NEXUS" line; every tree is counted and the
// first is read into a workspace of its own.
#include <cstdint>
#include <memory>
#include <string>

#include "align/datatype.hpp"
#include "estimate/runsetup.hpp"
#include "fuzzsupport.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/nexustrees.hpp"
#include "likelihood/workspace.hpp"
#include "model/model.hpp"
#include "model/substitution.hpp"

namespace {

// The fixture's alignment and model, made once with its data.
kw::Alignment fixture;
kw::Model fixturemodel;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kwfuzz::silence();
  kwfuzz::freshrun();
  fixture = kwfuzz::readfixture("hivrt8.codon.phy");
  kw::guessdataandmodel(fixture, fixturemodel);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text = "#NEXUS\n";
  text.append(reinterpret_cast<const char*>(data), size);
  kw::MLState ml;  // the distances the contexts read
  std::unique_ptr<kw::Workspace> ws;
  kwfuzz::answers([&] { ws = kw::mlstart(fixture, ml, fixturemodel); });
  if (!ws) __builtin_trap();  // the fixture's model must set up
  std::FILE* fp = kwfuzz::stream(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::FILE* trees = nullptr;
  kwfuzz::answers([&] { trees = kw::nexustreestonewick(fp, "trees.nex"); });
  std::fclose(fp);
  if (trees != nullptr) {
    kwfuzz::answers([&] {
      if (kw::countusertrees(trees, ws->ctx().sites.Maxspc) > 0) kw::readusertree(*ws, trees, 1);
    });
    std::fclose(trees);
  }
  kw::mlfinish(ws);
  return 0;
}
