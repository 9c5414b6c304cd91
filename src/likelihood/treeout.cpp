/*
 * Writes a tree as parenthesised text, as a character drawing and as tables of branch lengths and
 * node heights. The walks follow two links: next goes round the ring of a vertex, opposite crosses
 * a branch, and a null next marks a leaf. Lengths and heights are held in hundredths of a
 * substitution per site, hence the factor 0.01 in the output. The unrooted writer takes its
 * direction from lowerend, the rooted one from the heights, so clock lengths, heights and ws.hroot
 * must be set before a rooted tree is written. The drawing recurses through prbranch with shared
 * column arrays.
 */
#include "likelihood/treeout.hpp"

#include <cmath>
#include <cstring>

#include "align/phylip.hpp"

namespace kw {

namespace {

// The names of the taxa of the workspace's context.
const cmatrix& namesof(const Workspace& ws) { return *ws.ctx().sites.Identif; }

// Writes a branch label when there is one; returns its length.
int putlabel(std::FILE* fp, const Node* x) {
  if (!x->label) return 0;
  std::fputs(x->label.data(), fp);
  return static_cast<int>(std::strlen(x->label.data()));
}

// Nodes in p's ring, p included. p must not be a leaf, since the walk would step onto its null
// next.
int ringsize(const Node* p) {
  int n = 0;
  const Node* q = p;
  do {
    n++;
    q = q->next;
  } while (q != p);
  return n;
}

}  // namespace

void fputphylogeny(Workspace& ws, std::FILE* fp, int lengthsel, int breaklines) {
  const cmatrix& names = namesof(ws);
  Node* r = ws.Ctree->root;
  auto printed = [lengthsel](const Node* x) { return 0.01 * (lengthsel ? x->clocklength : x->length); };
  // The column counter is approximate (a length counts 7); it only decides
  // where lines break.
  int col = 1;
  std::fputc('(', fp);
  Node* p = r;
  do {
    // One step visits the next branch round the vertex and crosses it. Every internal branch is
    // crossed twice, once down and once back up, which gives its opening and closing brackets; its
    // label and length are written on the way up.
    p = p->next->opposite;
    if (p->next == nullptr) {  // a leaf
      if (col > 60 && breaklines) {
        std::fputc('\n', fp);
        col = 2;
      }
      int n = fputid(fp, names, p->number);
      std::fprintf(fp, ":%.5f", printed(p));
      col += n + 7;
      // A leaf has no ring to go on from, so the walk returns to the parent's end of the branch.
      p = p->opposite;
    } else if (p->lowerend == 1) {  // down into a subtree
      if (col > 60 && breaklines) {
        std::fputc('\n', fp);
        col = 2;
      } else {
        col++;
      }
      std::fputc('(', fp);
    } else {  // back up out of a subtree
      std::fputc(')', fp);
      col++;
      if (col > 60 && breaklines) {
        std::fputc('\n', fp);
        col = 1;
      }
      col += putlabel(fp, p->opposite);
      std::fprintf(fp, ":%.5f", printed(p));
      col += 7;
    }
    // Another sibling follows round this vertex.
    if (p->lowerend == 0 && p->next->lowerend == 0) {
      // The root's ring has no lower end, so the comma test also holds after its last child;
      // leaving here avoids a trailing comma.
      if (p == r) break;
      std::fputc(',', fp);
      col++;
    }
  } while (p != r);
  std::fputc(')', fp);
  putlabel(fp, r);
  std::fputs(";\n", fp);
}

// Writes the part of the tree on p's side of its branch, without the label or length of that
// branch, which the caller adds. numtc is the running column count, carried from call to call so
// that lines break evenly over the whole string.
void fputsubstree(std::FILE* fp, const cmatrix& Identif, Node* p, int breaklines, int& numtc) {
  auto wrap = [&] {
    if (breaklines && numtc > 60) {
      std::fputc('\n', fp);
      numtc = 1;
    }
  };
  if (p->next == nullptr) {
    numtc += fputid(fp, Identif, p->number);
    wrap();
    return;
  }
  std::fputc('(', fp);
  numtc++;
  // The clock marks tell the direction: the entry node of a vertex has a
  // positive height, the other nodes of its ring -1.
  Node* q = p->next;
  do {
    Node* s = q->opposite;
    if (s->next == nullptr) {
      numtc += fputid(fp, Identif, s->number);
      std::fprintf(fp, ":%.5f", 0.01 * s->clocklength);
      numtc += 7;
      s = s->opposite;
    } else if (s->height > 0) {
      std::fputc('(', fp);
      numtc++;
    } else {
      std::fputc(')', fp);
      numtc++;
      wrap();
      numtc += putlabel(fp, s->opposite);
      wrap();
      std::fprintf(fp, ":%.5f", 0.01 * s->clocklength);
      numtc += 6;
      wrap();
    }
    // A comma is due only between siblings: not just after a descent (s has a positive height),
    // nor when the next ring node is the entry node, where the bracket closes. The test against p
    // ends the outermost ring.
    if (s->height <= 0 && s->next->height <= 0 && s->next != p) {
      std::fputc(',', fp);
      numtc++;
      wrap();
    }
    q = s->next;
  } while (q != p);
  std::fputc(')', fp);
  numtc++;
  wrap();
}

// rootbranch counts from 0, external branches first, then internal ones. The root splits that
// branch in two, each part running from the root height down to its end: with hroot 12 and an end
// at height 5 the part is printed as 0.07000.
void fputrooted(Workspace& ws, std::FILE* fp, int rootbranch, int breaklines) {
  Tree& t = *ws.Ctree;
  Node* p = rootbranch < ws.Numspc ? t.ebrnchp[rootbranch] : t.ibrnchp[rootbranch - ws.Numspc];
  int numtc = 2;
  auto wrap = [&] {
    if (breaklines && numtc > 60) {
      std::fputc('\n', fp);
      numtc = 1;
    }
  };
  std::fputc('(', fp);
  fputsubstree(fp, namesof(ws), p, breaklines, numtc);
  numtc += putlabel(fp, p);
  wrap();
  std::fprintf(fp, ":%.5f,", 0.01 * (ws.hroot - p->height));
  numtc += 7;
  wrap();
  fputsubstree(fp, namesof(ws), p->opposite, breaklines, numtc);
  numtc += putlabel(fp, p->opposite);
  wrap();
  std::fprintf(fp, ":%.5f);\n", 0.01 * (ws.hroot - p->opposite->height));
}

// Scale from length to drawing columns, such that the largest of the n(n-1)/2 distances spans at
// most 80/3 columns. A largest distance of 100 gives 0.267; one of 20 would give 1.33 and is cut
// to 1. If no distance is positive the scale is 1, which avoids a division by zero.
void getproportion(double* proportion, const double* distances, int n) {
  const long count = static_cast<long>(n) * (n - 1) / 2;
  double dmax = 0.0;
  for (long i = 0; i < count; i++)
    if (distances[i] > dmax) dmax = distances[i];
  double p = dmax > 0.0 ? 80.0 / (3.0 * dmax) : 1.0;
  *proportion = p > 1.0 ? 1.0 : p;
}

// Draws the subtree below node, which is child m of mmax at depth d. Columns 0 to d-1 belong to
// the ancestors: width[j] is the width of column j, and vertical[j] tells whether a line runs
// through it on the current row. d must be at least 1, because the parent's column d-1 is switched
// here.
void prbranch(Workspace& ws, Node* node, int d, int m, int mmax, ivector& vertical, ivector& width,
              std::FILE* fp, int clock, double Proportion) {
  const double L = clock ? node->clocklength : node->length;
  const int k = static_cast<int>(L * Proportion);
  char linechar = '-';
  // Long branches are cut to 30 columns and drawn with '+' to show that they are not to scale.
  // Otherwise three columns are added for the number: length 100 at scale 0.267 gives 26 dashes
  // and width 29.
  if (k >= 50) {
    width[d] = 30;
    linechar = '+';
  } else {
    width[d] = k + 3;
  }
  auto prefix = [&] {
    for (int j = 0; j < d; j++) std::fprintf(fp, "%*c", width[j], vertical[j] ? ':' : ' ');
  };
  auto branchline = [&] {
    for (int x = 0; x < width[d] - 3; x++) std::fputc(linechar, fp);
  };

  if (node->next == nullptr) {
    if (m == 1) vertical[d - 1] = 1;
    prefix();
    // Cleared only after the prefix is written, so that the line still reaches the last child's
    // own row.
    if (m == mmax) vertical[d - 1] = 0;
    branchline();
    std::fprintf(fp, "-%d ", node->number + 1);
    fputid(fp, namesof(ws), node->number);
    std::fputs("\n ", fp);
    return;
  }

  const int number = ws.Numspc + node->number + 1;
  const int n = ringsize(node) - 1;
  // The vertex's own row comes after child h: between the two children of a bifurcation, after the
  // first of three.
  const int h = n / 2;
  Node* child = node->next;
  for (int j = 1; j <= n; j++, child = child->next) {
    prbranch(ws, child->opposite, d + 1, j, n, vertical, width, fp, clock, Proportion);
    // The parent's vertical line starts at the vertex row of a first child
    // and ends at the vertex row of a last child.
    if (m == 1 && j == h) vertical[d - 1] = 1;
    if (j != n) {
      prefix();
      if (j == h) {
        branchline();
        // Each format fills the three columns reserved in width, up to number 999, so the rows
        // below stay aligned.
        std::fprintf(fp, number <= 9 ? "--%d" : number <= 99 ? "-%2d" : "%3d", number);
      } else {
        std::fprintf(fp, "%*c", width[d], vertical[d] ? ':' : ' ');
      }
      std::fputs("\n ", fp);
    }
    if (m == mmax && j >= h) vertical[d - 1] = 0;
  }
}

void prtopology(Workspace& ws, std::FILE* fp, int clock) {
  Tree& t = *ws.Ctree;
  double Proportion;
  getproportion(&Proportion, t.Distanvec.data(), ws.Numspc);
  // Indexed by depth; each level of a branching tree takes up at least one more leaf, so Numspc
  // entries are enough.
  ivector vertical = new_ivector(ws.Numspc);
  ivector width = new_ivector(ws.Numspc);
  for (int i = 0; i < ws.Numspc; i++) width[i] = 3;
  width[0] = 1;
  std::fputc(' ', fp);
  Node* p = t.root->next;
  // The root has no parent branch, so its whole ring counts as children, whereas prbranch leaves
  // out the entry node.
  const int nroot = ringsize(p);
  Node* q = p;
  int i = 0;
  do {
    q = q->next;
    prbranch(ws, q->opposite, 1, ++i, nroot, vertical, width, fp, clock, Proportion);
    if (q != p) std::fprintf(fp, "%*c\n ", width[0], ':');
  } while (q != p);
  free_ivector(vertical);
  free_ivector(width);
}

void resulttree(Workspace& ws, std::FILE* fp, int usebranch, int clock) {
  Tree& t = *ws.Ctree;
  bool nearboundary = false;
  // Length and standard error (or non-clock/clock ratio) of the branch
  // whose listed node is x; lengthvar is kept on the upper end.
  auto columns = [&](const Node* x) {
    const double L = clock ? x->clocklength : x->length;
    // Lengths within reach of the optimiser's limits MINARC (0.001) and MAXARC (900) set off the
    // warning at the end; 855 is 95% of MAXARC.
    if (L < 0.005 || L > 855.0) nearboundary = true;
    std::fprintf(fp, "%9.5f", 0.01 * L);
    if (clock)
      std::fprintf(fp, "%9.3f", x->length / x->clocklength);
    else
      std::fprintf(fp, "%9.5f", 0.01 * std::sqrt(x->opposite->lengthvar));
  };
  std::fputc('\n', fp);
  fputidpad(fp, namesof(ws));
  if (clock) {
    std::fputs("         branch  length     nc/c", fp);
    std::fputs("   branch  length     nc/c (= non-clock/clock)\n", fp);
  } else {
    std::fputs("         branch  length     S.E.", fp);
    std::fputs("   branch  length     S.E.\n", fp);
  }
  const int converged = clock ? ws.Convergc : ws.Converg;
  const int iterations = clock ? ws.Numitc : ws.Numit;
  for (int i = 0; i < ws.Numspc; i++) {
    const Node* e = t.ebrnchp[i];
    fputid10(fp, namesof(ws), i);
    std::fprintf(fp, "  %3d", e->number + 1);
    columns(e);
    // Internal branches share the rows of the external ones. An unrooted tree has at most Numspc -
    // 3 of them, so the last two rows have room on the right for the convergence note and the
    // log-likelihood.
    if (i < ws.Numibrnch) {
      std::fprintf(fp, "%8d", ws.Numspc + i + 1);
      columns(t.ibrnchp[i]);
      std::fputc('\n', fp);
    } else if (i == ws.Numspc - 2) {
      if (usebranch)
        std::fputs("     Branch lengths set by user (S.E.=0.0)!\n", fp);
      else if (converged)
        std::fprintf(fp, "     %d iterations until convergence\n", iterations);
      else
        std::fprintf(fp, "     No convergence after %d iterations!\n", iterations);
    } else if (i == ws.Numspc - 1) {
      std::fprintf(fp, "     log L: %.2f\n", clock ? t.lklhdc : t.lklhd);
    } else {
      std::fputc('\n', fp);
    }
  }
  if (nearboundary)
    std::fputs("\nWARNING --- at least one branch length is close to an internal boundary!\n", fp);
}

void resultheights(Workspace& ws, std::FILE* fp) {
  Tree& t = *ws.Ctree;
  std::fputs(" height    S.E.    of node common to branches\n", fp);
  for (int k = 0; k < ws.Numhts; k++) {
    Node* v = t.heights[k];
    std::fprintf(fp, "%.5f  %.5f    ", 0.01 * v->height, 0.01 * std::sqrt(v->heightvar));
    Node* q = v;
    // A node is identified by the branches that meet at it, numbered as in resulttree: from 1 for
    // external branches, from Numspc + 1 for internal ones.
    do {
      const int internal = q->opposite->next != nullptr;
      std::fprintf(fp, "%d  ", q->number + 1 + (internal ? ws.Numspc : 0));
      q = q->next;
    } while (q != v);
    std::fputc('\n', fp);
  }
  // The root branch's number: external branches first, internal ones after.
  const Node* r = ws.rootbr;
  // rootbr may be either end of its branch, so both ends are tested for a leaf.
  const bool external = r->next == nullptr || r->opposite->next == nullptr;
  const int rootbranch = external ? r->number : ws.Numspc + r->number;
  std::fprintf(fp, "%.5f  %.5f   of root at branch %d\n", 0.01 * ws.hroot, 0.01 * std::sqrt(ws.varhroot),
               rootbranch + 1);
}

}  // namespace kw
