// What the NEXUS readers (alignments and tree files) share: a reader of the
// NEXUS Class Library that prints nothing, reading a text with the library's
// faults turned into ReadFaults (with its line and column), and the names
// of its taxa as the program keeps them.
#pragma once

// The Debian library is built with the const member functions.
#ifndef NCL_CONST_FUNCS
#define NCL_CONST_FUNCS 1
#endif
#include <ncl/ncl.h>
#include <ncl/nxsmultiformat.h>

#include <string>

namespace kw {

// Reads TAXA, DATA/CHARACTERS and TREES blocks; other blocks are skipped.
class NclReader : public MultiFormatReader {
 public:
  NclReader();
  // The blocks the library made for the file are the reader's to release.
  ~NclReader() override { DeleteBlocksFromFactories(); }
  // The library's progress lines ("storing read block ...") are not ours.
  void statusMessage(const std::string&) const override {}
};

// Parses a whole NEXUS text; a fault of the library throws a ReadFault.
void readnexustext(NclReader& reader, const std::string& text);

// A taxon label as a name: blanks (a quoted name's, or the underscores the
// library reads as blanks) become '_', so that names never hold a blank.
std::string nexusname(const std::string& label);

}  // namespace kw
