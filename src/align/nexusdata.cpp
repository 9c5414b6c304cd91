// NEXUS alignments through the NEXUS Class Library: the DATA block, or TAXA
// and CHARACTERS, with whatever the format command declares (interleave,
// matchchar, missing, gap, quoted names, comments). The characters are
// written back as letters, so that the data type is guessed from them as
// for the other formats.
#include <string>

#include "align/ncltext.hpp"
#include "align/seqreaders.hpp"

namespace kw {

namespace {

// The letter of one cell: a state's own symbol, '-' for a gap, '?' for
// missing data; an ambiguity or polymorphism (a set of states) becomes the
// letter that stands for any state of the data type.
char cellletter(const NxsDiscreteDatatypeMapper& mapper, NxsDiscreteStateCell cell,
                char anystate) {
  if (cell == NXS_GAP_STATE_CODE) return '-';
  if (cell == NXS_MISSING_CODE) return '?';
  const std::string s = mapper.StateCodeToNexusString(cell, false);
  return s.size() == 1 ? s[0] : anystate;
}

}  // namespace

RawAlignment readnexusdata(const std::string& text) {
  NclReader reader;
  readnexustext(reader, text);
  NxsCharactersBlock* chars = nullptr;
  NxsTaxaBlock* taxa = nullptr;
  for (unsigned t = 0; t < reader.GetNumTaxaBlocks() && chars == nullptr; t++) {
    taxa = reader.GetTaxaBlock(t);
    if (reader.GetNumCharactersBlocks(taxa) > 0) chars = reader.GetCharactersBlock(taxa, 0);
  }
  if (chars == nullptr)
    throw ReadFault{"no DATA or CHARACTERS block in the NEXUS file", -1, 0,
                    "the alignment is the matrix of such a block"};

  char anystate = '?';
  switch (chars->GetDataType()) {
    case NxsCharactersBlock::dna:
    case NxsCharactersBlock::rna:
    case NxsCharactersBlock::nucleotide:
      anystate = 'N';
      break;
    case NxsCharactersBlock::protein:
      anystate = 'X';
      break;
    default:
      break;
  }
  RawAlignment raw;
  raw.matchdot = false;  // the library has resolved the matchchar
  const unsigned nchar = chars->GetNumChar();
  for (unsigned i = 0; i < taxa->GetNTax(); i++) {
    RawSequence seq;
    seq.name = nexusname(taxa->GetTaxonLabel(i));
    if (chars->TaxonIndHasData(i)) {
      const NxsDiscreteStateRow& row = chars->GetDiscreteMatrixRow(i);
      for (unsigned j = 0; j < nchar && j < row.size(); j++)
        seq.chars.push_back(cellletter(chars->GetDatatypeMapperForCharRef(j), row[j], anystate));
    }
    raw.seqs.push_back(std::move(seq));
  }
  return raw;
}

}  // namespace kw
