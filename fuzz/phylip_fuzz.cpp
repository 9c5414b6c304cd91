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
  kw::settings.filenames.infilename = "input.phy";
  std::FILE* fp = kwfuzz::stream(data, size);
  kw::Model model;
  kwfuzz::answers([fp, &model] {
    kw::Alignment al = kw::readsequencefile(fp);
    kw::guessdataandmodel(al, model);
  });
  std::fclose(fp);
  return 0;
}
