// Fuzz target: the readers of FASTA, relaxed PHYLIP, Clustal and NEXUS
// alignments. The first byte of the input chooses the format's opening, so
// that every reader gets inputs of its own; the rest is the file.
#include <cstdint>
#include <string>

#include "align/readalign.hpp"
#include "fuzzsupport.hpp"
#include "model/model.hpp"
#include "model/substitution.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kwfuzz::silence();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const openings[] = {">", "#NEXUS\n", "CLUSTAL W\n\n", "4 8\n", ""};
  std::string text = openings[data[0] % 5];
  text.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  kwfuzz::freshrun();
  kw::settings.filenames.infilename = "input";
  std::FILE* fp = kwfuzz::stream(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  kw::Model model;
  kwfuzz::answers([fp, &model] {
    kw::Alignment al = kw::readsequencefile(fp);
    kw::guessdataandmodel(al, model);
  });
  std::fclose(fp);
  return 0;
}
