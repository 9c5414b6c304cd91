// The alignment file, in whichever format it comes: the format is told by
// the file's content, each is read by its reader, and every format gets the
// same checks of names and characters before the alignment is built.
#pragma once

#include <cstdio>
#include <string>

#include "align/alignment.hpp"

namespace kw {

enum class SeqFormat { phylip, relaxedphylip, fasta, nexus, clustal };

// The format of a file from its first characters (after a byte order mark,
// blanks and lines of ';' comments): "#NEXUS" (any case),
// '>' (FASTA), "CLUSTAL", "MUSCLE" or "PROBCONS" (Clustal), otherwise PHYLIP,
// strict or relaxed.
SeqFormat detectformat(const std::string& text);

// Reads the whole alignment from an open file (named settings.filenames.infilename
// in the messages), in the format settings.informat_optn names, or else the
// one detectformat tells. A PHYLIP file that the strict reader reads is read by
// it; one that it does not read is read as relaxed PHYLIP (names up to the
// first blank, of any length), and when that fails too, the strict
// reader's message is given (or the relaxed reader's, for names longer than
// 10 characters). Every fault ends the run with its message, its line and
// status 1. Names are kept whole: Identif is as wide as the longest name,
// and 10 characters at least. Returns the alignment as read (untranslated:
// its sizes, names and characters).
Alignment readsequencefile(std::FILE* fp);

}  // namespace kw
