// The interactive settings menu: the screen of every setting that applies,
// one key per line to change one, "y" to confirm.
#pragma once

#include <cstdio>

#include "align/alignment.hpp"
#include "model/model.hpp"

namespace kw {

// Sets the menu's entry values, then shows the screen and reads keys (and
// the values they ask for) from input until "y" confirms. "q" ends the run
// with status 0; a sequence of nothing but ambiguous sites on "y", or input
// that ends before "y", ends it with status 1. The keys that change the
// data type or the frequencies set those of m, and translate the alignment
// al anew.
void setoptions(std::FILE* input, Alignment& al, Model& m);

}  // namespace kw
