// Fuzz target: the Newick reader of user trees, with branch lengths, on
// the eight taxa of a fixture. The input is a tree file; its first tree is
// read into a workspace of its own.
#include <cstdint>
#include <memory>

#include "align/datatype.hpp"
#include "estimate/runsetup.hpp"
#include "fuzzsupport.hpp"
#include "likelihood/newick.hpp"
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
  kw::MLState ml;  // the distances the contexts read
  std::unique_ptr<kw::Workspace> ws;
  kwfuzz::answers([&] { ws = kw::mlstart(fixture, ml, fixturemodel); });
  if (!ws) __builtin_trap();  // the fixture's model must set up
  std::FILE* fp = kwfuzz::stream(data, size);
  kwfuzz::answers([&] { kw::readusertree(*ws, fp, 1); });
  std::fclose(fp);
  kw::mlfinish(ws);
  return 0;
}
