// Newick tree input: one tree on all taxa, read from an open stream, checked
// against the alignment's names and wired into the workspace's user tree,
// with its branch lengths (x100, in the internal unit) and labels.
#pragma once

#include <cstdio>

#include "base/arrays.hpp"
#include "likelihood/tree.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// Makes the user tree the current tree (reusing it, cleared of the labels
// and user lengths of the last tree read) and reads the next tree of fp into
// it, user lengths included when usebranch is set. Every fault in the text
// prints its message and ends the run with status 1. The stream is left just
// after the tree's ';'.
void readusertree(Workspace& ws, std::FILE* fp, int usebranch);
// Reads, condenses and wires one tree into the current user tree.
void makeusertree(Workspace& ws, std::FILE* fp, int usebranch);
// Copies one tree from fp into buffer (maxlen characters), from its first
// '(' to its ';' inclusive, without blanks and comments, and without the
// branch lengths unless usebranch is set.
void getusertree(std::FILE* fp, char* buffer, int maxlen, int usebranch);
// Skips a bracketed comment whose '[' was just read, and any comment right
// behind it; ch is left holding the character after the last ']'.
void fremovecomment(std::FILE* fp, int* ch);
// A tree written with a basal bifurcation becomes unrooted: the first group
// of the two is dissolved into the outer level.
void removebasalbif(char* buffer);
// Wires the condensed tree text into tree and sets Numibrnch and Numbrnch;
// the lengths are read wherever the text still holds them.
void constructtree(Workspace& ws, Tree& tree, const char* buffer);
// Reads the element after the separator under the cursor (a taxon name or a
// whole group) and returns the node that goes into the ring of the
// enclosing vertex. ninode counts the internal branches used so far;
// usedtaxa marks the taxa placed.
Node* internalnode(Workspace& ws, Tree& tree, const char*& cursor, int& ninode, ivector& usedtaxa);
// Reads a branch length (an optional ':' and a plain decimal number) at the
// cursor; the result is 100 times the number. The cursor is left on the
// first character that is not part of it.
void sreadedgelength(double* length, const char*& cursor);
// Working lengths from the user lengths, clamped to [0.001, 900]: into
// length (clock 0) or clocklength of both ends of the numext external and
// numint internal branches, and into lengths[0 .. numext+numint-1].
void setextlength(Tree& tree, int numext, int numint, double* lengths, int clock);
// 1 if b names a branch of the current tree (external 0 .. Numspc-1,
// internal ones after them), else 0.
int checkedge(const Workspace& ws, int b);

}  // namespace kw
