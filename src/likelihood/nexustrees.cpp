/*
 * Recognises a NEXUS tree file by the six characters after its leading blanks and turns its trees
 * into Newick text. The whole stream is parsed in memory, and the trees are gathered in one string
 * before any output exists, so a ReadFault leaves no temporary file behind.
 */
#include "likelihood/nexustrees.hpp"

#include <cctype>
#include <string>

#include "align/ncltext.hpp"
#include "align/seqreaders.hpp"
#include "base/arrays.hpp"

namespace kw {

bool isnexusfile(std::FILE* fp) {
  std::string head;
  int c;
  while ((c = std::getc(fp)) != EOF && std::isspace(c)) {
  }
  // Upper-casing makes "#nexus" match too; a shorter text ends the loop at EOF and compares
  // unequal.
  while (c != EOF && head.size() < 6) {
    head.push_back(static_cast<char>(std::toupper(c)));
    c = std::getc(fp);
  }
  std::rewind(fp);
  return head == "#NEXUS";
}

std::FILE* nexustreestonewick(std::FILE* fp, const std::string& file) {
  std::string text;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, fp)) > 0;)
    text.append(buffer, got);
  std::string trees;
  bool anyblock = false;
  try {
    NclReader reader;
    // A tree file need not list its taxa first: the names of its trees (or
    // of its TRANSLATE command) are its taxa.
    reader.GetTreesBlockTemplate()->SetAllowImplicitNames(true);
    readnexustext(reader, text);
    for (unsigned t = 0; t < reader.GetNumTaxaBlocks(); t++) {
      NxsTaxaBlock* taxa = reader.GetTaxaBlock(t);
      for (unsigned b = 0; b < reader.GetNumTreesBlocks(taxa); b++) {
        anyblock = true;
        NxsTreesBlock* block = reader.GetTreesBlock(taxa, b);
        for (unsigned i = 0; i < block->GetNumTrees(); i++)
          trees += block->GetTranslatedTreeDescription(i) + ";\n";
      }
    }
    // A TREES block without trees passes this test and gives an empty stream.
    if (!anyblock)
      throw ReadFault{"no TREES block in the NEXUS tree file", -1, 0,
                      "the user trees are the trees of such a block"};
  } catch (const ReadFault& f) {
    stopat(f, file);
  }
  // The system deletes this file once the caller closes it.
  std::FILE* out = std::tmpfile();
  if (out == nullptr) maerror("the trees of the NEXUS tree file");
  std::fwrite(trees.data(), 1, trees.size(), out);
  // Going from writing to reading needs this repositioning, and position 0 makes tree numbering
  // start at 1.
  std::rewind(out);
  return out;
}

}  // namespace kw
