#include "align/ncltext.hpp"

#include <sstream>

#include "align/seqreaders.hpp"

namespace kw {

NclReader::NclReader()
    : MultiFormatReader(PublicNexusReader::NEXUS_TAXA_BLOCK_BIT |
                            PublicNexusReader::NEXUS_CHARACTERS_BLOCK_BIT |
                            PublicNexusReader::NEXUS_TREES_BLOCK_BIT,
                        NxsReader::IGNORE_WARNINGS) {}

void readnexustext(NclReader& reader, const std::string& text) {
  std::istringstream in(text);
  try {
    reader.ReadStream(in, MultiFormatReader::NEXUS_FORMAT);
  } catch (const NxsException& e) {
    std::string what = e.msg;
    while (!what.empty() && (what.back() == '\n' || what.back() == ' ' || what.back() == '.'))
      what.pop_back();
    for (char& c : what)
      if (c == '\n') c = ' ';
    throw ReadFault{"error in NEXUS file", e.line > 0 ? e.line : -1, e.col, what};
  }
}

std::string nexusname(const std::string& label) {
  std::string name = label;
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 127) c = '_';
  }
  return name;
}

}  // namespace kw
