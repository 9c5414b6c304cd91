// Fuzz target: the taxon-subset file, its connectivity check and one
// subset-guided insertion order, for the five taxa of a fixture.
#include <cstdint>
#include <vector>

#include "align/subsets.hpp"
#include "base/random.hpp"
#include "fuzzsupport.hpp"

namespace {

// The fixture's alignment, read once.
kw::Alignment fixture;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kwfuzz::silence();
  kwfuzz::freshrun();
  fixture = kwfuzz::readfixture("brown5.dna.phy");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kwfuzz::freshrun();
  kw::settings.filenames.insubsetmatrname = "input.subsetmatr";
  const int n = fixture.Maxspc;
  std::FILE* fp = kwfuzz::stream(data, size);
  kw::TaxonSubsets ss;
  kwfuzz::answers([&] {
    kw::readsubsetfile(fp, n, fixture.Namestr, ss);
    kw::checkss(ss);
    kw::RandomStream rs;
    rs.init(1);
    std::vector<int> order(static_cast<std::size_t>(n));
    kw::permutetaxa_ss(n, order.data(), ss, rs);
  });
  kw::freesubsets(ss);
  std::fclose(fp);
  return 0;
}
