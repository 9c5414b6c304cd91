// User tree files in NEXUS: the trees of its TREES blocks (with or without
// TRANSLATE, rooted [&R] or unrooted [&U]) read through the NEXUS Class
// Library and handed on as Newick text, so that the Newick reader checks
// them (names, multifurcations, rooting) with its own messages.
#pragma once

#include <cstdio>
#include <string>

namespace kw {

// Whether the stream's text starts (after blanks) with "#NEXUS"; the stream
// is rewound.
bool isnexusfile(std::FILE* fp);

// The trees of a NEXUS file as a new stream (a temporary file) holding one
// Newick tree to a line, taxon numbers and TRANSLATE tokens replaced by the
// names, in file order. A fault of the file (its message, line and column)
// or a file without a TREES block ends the run with status 1; file names
// the file in the message.
std::FILE* nexustreestonewick(std::FILE* fp, const std::string& file);

}  // namespace kw
