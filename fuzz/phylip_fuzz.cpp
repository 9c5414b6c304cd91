// Fuzz target: the PHYLIP alignment reader, and the data-type guess and
// translation that follow it in a run.
#include <cstdint>

#include "fuzzsupport.hpp"
#include "model/model.hpp"
#include "model/substitution.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kwfuzz::silence();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kwfuzz::freshrun();
  kw::alignment = kw::Alignment{};
  kw::settings.filenames.infilename = "input.phy";
  std::FILE* fp = kwfuzz::stream(data, size);
  kw::Model model;
  kwfuzz::answers([fp, &model] {
    kw::Alignment& al = kw::alignment;
    kw::readsequencefile(fp, &al.Maxspc, &al.Maxseqc, &al.Identif, &al.Namestr, &al.Seqchars);
    kw::guessdataandmodel(model);
  });
  std::fclose(fp);
  return 0;
}
