// The binary quartet file (the whole quartet store with a text header and
// two check markers), and the text headers of the quartet files.
#pragma once

#include <cstdio>
#include <string>

#include "quartets/store.hpp"

namespace kw {

struct Settings;

// Writes the 8-byte check marker (bytes AF FE AF FE AB CC AB CC on a
// little-endian machine: one double in native byte order).
void writecheckdouble(std::FILE* fp);

// Writes the header of the given type (0 quartet file; 1 to 8 the
// "##KWQF-.." families, 3 to 6 the quartet log-likelihood files), then the
// names of the n taxa of Identif (n rows) one per line and an empty line;
// types 0, 1, 3 and 5 then get the start marker. Any other type writes
// nothing.
void writekwqfheader(std::FILE* fp, const cmatrix& Identif, int type);

// Writes the quartet file of the n taxa of Identif from store
// (quartetbytes(n) bytes); a name that does not open is asked for again
// from the settings' input.
void writeallquarts(const Settings& s, const cmatrix& Identif, std::string& name,
                    const ucvector& store);

// Reads the quartet file of n taxa into store (already quartetbytes(n)
// bytes). Counts that do not match, names that differ from the alignment's
// (Namestr, n rows) and a wrong start or end marker end the run with
// status 1 (after the wait the settings s ask for).
void readallquarts(const Settings& s, int n, const cmatrix& Namestr, std::string& name,
                   ucvector& store);

}  // namespace kw
