// Newick tree input: one tree on all taxa, read from an open stream, checked
// against the alignment's names and wired into the workspace's user tree,
// with its branch lengths (x100, in the internal unit) and labels.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/arrays.hpp"
#include "likelihood/tree.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// A place in the tree file: 1-based line and column.
struct TextPlace {
  int line = 1;
  int column = 1;
};

// A file of trees and the place reached in it. The trees read through one
// stream are numbered as they are read, lines and columns with them: a
// stream at position 0 starts again at tree 1, line 1, and so does one met
// elsewhere than where its last tree left it (counted from there).
struct TreeStream {
  explicit TreeStream(std::FILE* file) : fp(file) {}
  std::FILE* fp;
  long endpos = -1;  // where the last tree read ended
  int tree = 0;      // number of the tree being read, from 1
  TextPlace next;    // place of the next character
  TextPlace last;    // place of the character read last, or of the end of input
};

// Makes the user tree the current tree (reusing it, cleared of the labels
// and user lengths of the last tree read) and reads the next tree of trees
// into it, user lengths included when usebranch is set. Every fault in the
// text prints its message and where it was (the tree's number in the
// stream, the line and column) and ends the run with status 1. The stream
// is left just after the tree's ';'. With a file fp, the tree is read
// through a stream of its own (tree 1 where fp stands).
struct CondensedTree;
void readusertree(Workspace& ws, TreeStream& trees, int usebranch, CondensedTree* keep = nullptr);
void readusertree(Workspace& ws, std::FILE* fp, int usebranch, CondensedTree* keep = nullptr);

// One tree condensed: its text from the first '(' to the ';' without blanks
// and comments (and without the branch lengths unless they are wanted). A
// quoted name or label stays as written, quotes and doubled quotes
// included, so that its blanks and punctuation cannot be taken for the
// tree's structure. where[k] is the file place of text[k]; one entry more
// holds the place right after the ';'.
struct CondensedTree {
  std::string text;
  std::vector<TextPlace> where;
  int number = 1;  // the tree's number in its stream
};

// Wires a tree that readusertree has read and kept (so known to be sound)
// into the current user tree of ws, which may be another workspace.
void wireusertree(Workspace& ws, const CondensedTree& tree);

// Reads, condenses and wires one tree into the current user tree; the
// condensed tree is kept in *keep when keep is given (readusertree's too).
void makeusertree(Workspace& ws, TreeStream& trees, int usebranch, CondensedTree* keep = nullptr);
// Copies the next tree of trees into tree (at most maxlen-2 characters of text),
// without the branch lengths unless usebranch is set; a length after the
// outermost ')' is dropped. The trees of a stream are counted from its
// start (a stream at position 0 starts again at 1; one met elsewhere than
// where the last tree left it is counted from there), and every fault
// message is followed by the tree's number and the fault's line and column.
void getusertree(TreeStream& trees, CondensedTree& tree, int maxlen, int usebranch);
// The number of trees in fp of Maxspc taxa, counted by reading them as getusertree does
// (a ';' in a comment or a quoted name ends no tree), from the start of the
// stream, which is rewound after. Faults in a tree's text stop the run as
// they do when it is read (a last tree without its ';' among them), and so
// does text after the last tree other than blanks and comments. A file
// without any '(' holds no tree: 0.
int countusertrees(std::FILE* fp, int Maxspc);
// Skips a bracketed comment whose '[' was just read, and any comment right
// behind it; ch is left holding the character after the last ']'.
void fremovecomment(TreeStream& trees, int* ch);
// A tree written with a basal bifurcation becomes unrooted: the first group
// of the two is dissolved into the outer level, and the lengths of the two
// root edges, where the text holds them, add up on the edge that remains.
void removebasalbif(CondensedTree& tree);
// Wires the condensed tree text into tree and sets Numibrnch and Numbrnch;
// the lengths are read wherever the text still holds them.
void constructtree(Workspace& ws, Tree& tree, const CondensedTree& condensed);
// Reads the element after the separator under the cursor (a taxon name or a
// whole group) and returns the node that goes into the ring of the
// enclosing vertex. ninode counts the internal branches used so far;
// usedtaxa marks the taxa placed.
Node* internalnode(Workspace& ws, Tree& tree, const CondensedTree& condensed, const char*& cursor,
                   int& ninode, ivector& usedtaxa);
// Reads a branch length (an optional ':' and a number: optional sign,
// digits, optional fraction, optional exponent) at the cursor; the result
// is 100 times the number. The cursor is left on the first character that
// is not part of it. False, with the cursor after the ':', when no number
// (or none within the range of a double) stands there.
bool sreadedgelength(double* length, const char*& cursor);
// Working lengths from the user lengths, clamped to [0.001, 900]: into
// length (clock 0) or clocklength of both ends of the numext external and
// numint internal branches, and into lengths[0 .. numext+numint-1].
void setextlength(Tree& tree, int numext, int numint, double* lengths, int clock);
// 1 if b names a branch of the current tree (external 0 .. Numspc-1,
// internal ones after them), else 0.
int checkedge(const Workspace& ws, int b);

}  // namespace kw
