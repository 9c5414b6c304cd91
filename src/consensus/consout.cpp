#include "consensus/consout.hpp"

#include <algorithm>

#include "align/phylip.hpp"

namespace kw {

namespace {

// Column m of a row speaks for both taxon m and cluster row m: '1' is the taxon, '2' the child
// cluster, '3' both. The row 1020 holds taxon 0 and the cluster of row 2.
bool ischild(char c) { return c == '2' || c == '3'; }
bool istaxon(char c) { return c == '1' || c == '3'; }

// Before every member of a cluster: the separator, and a line break once
// the column passes 60.
void nextmember(std::FILE* fp, bool first, int& column) {
  if (!first) {
    std::fputc(',', fp);
    column++;
  }
  // Breaks fall only in front of a member, so no name or support label is split.
  if (column > 60) {
    std::fputc('\n', fp);
    column = 2;
  }
}

// The members of cluster row: its child clusters with their supports, then
// its taxa, named as in Identif.
void writenode(std::FILE* fp, const cmatrix& Identif, const Consensus& cs, int row, int& column) {
  const int n = cs.Maxspc;
  const char* r = cs.consbiparts[row];
  bool first = true;
  for (int m = 0; m < n; m++) {
    if (!ischild(r[m])) continue;
    nextmember(fp, first, column);
    first = false;
    std::fputc('(', fp);
    column++;
    writenode(fp, Identif, cs, m, column);
    std::fputc(')', fp);
    column++;
    std::fprintf(fp, "%d", cs.consconfid[m]);
    column += 3;
  }
  for (int m = 0; m < n; m++) {
    if (!istaxon(r[m])) continue;
    nextmember(fp, first, column);
    first = false;
    column += fputid(fp, Identif, m);
  }
}

// Scratch of one drawing. y counts lines from the bottom, x columns from
// the left; a cluster's xcor holds its depth until the width is known.
struct Drawing {
  Drawing(const Consensus& c, const cmatrix& ids) : cs(c), Identif(ids) {}
  const Consensus& cs;
  const cmatrix& Identif;  // the names of the taxa
  ivector xcor, ycor, ycormin, ycormax;  // per cluster row
  ivector ycortax;                       // per taxon
  int ytaxcounter = 0;
  int xsize = 0;
  int namewidth = 10;  // the names' column at the right, idwidth(Identif) wide
  cmatrix treepict;  // [2n-1][xsize], line y at row y

  void put(int x, int y, char c) { treepict[y][x] = c; }
  // A leaf branch from column x1 to the name, and the name.
  void leafline(int x1, int y, int taxon) {
    for (int x = x1; x <= xsize - namewidth - 1; x++) put(x, y, '-');
    const char* id = Identif[taxon];
    for (int k = 0; k < namewidth; k++) put(xsize - namewidth + k, y, id[k] == '\0' ? ' ' : id[k]);
  }
};

// Gives the leaves below cluster row their heights, children first, and
// sets the cluster's height range, height and depth.
void nodecoordinates(Drawing& d, int row) {
  const int n = d.cs.Maxspc;
  const char* r = d.cs.consbiparts[row];
  int ymin = 0, ymax = 0, depth = 0;
  bool any = false, haschild = false;
  auto extend = [&](int y) {
    ymin = any ? std::min(ymin, y) : y;
    ymax = any ? std::max(ymax, y) : y;
    any = true;
  };
  for (int m = 0; m < n; m++) {
    if (!ischild(r[m])) continue;
    nodecoordinates(d, m);
    extend(d.ycor[m]);
    depth = haschild ? std::max(depth, d.xcor[m]) : d.xcor[m];
    haschild = true;
  }
  for (int m = 0; m < n; m++) {
    if (!istaxon(r[m])) continue;
    d.ycortax[m] = d.ytaxcounter;
    d.ytaxcounter -= 2;
    extend(d.ycortax[m]);
  }
  d.ycormin[row] = ymin;
  d.ycormax[row] = ymax;
  // floor((min + max) / 2 + 0.5) for the non-negative heights
  d.ycor[row] = (ymin + ymax + 1) / 2;
  d.xcor[row] = haschild ? depth + 4 : 13;
}

// Fills exactly three columns: 100 as 100, 87 as -87, 7 as -7 and a blank.
void drawsupport(Drawing& d, int x, int y, int support) {
  if (support == 100) {
    d.put(x, y, '1');
    d.put(x + 1, y, '0');
    d.put(x + 2, y, '0');
    return;
  }
  d.put(x, y, '-');
  if (support >= 10) {
    d.put(x + 1, y, static_cast<char>('0' + support / 10));
    d.put(x + 2, y, static_cast<char>('0' + support % 10));
  } else {
    // One digit, then a blank: the three columns stay text.
    d.put(x + 1, y, static_cast<char>('0' + support));
    d.put(x + 2, y, ' ');
  }
}

void drawnode(Drawing& d, int row, int parentx) {
  const int n = d.cs.Maxspc;
  const char* r = d.cs.consbiparts[row];
  const int xk = d.xcor[row];
  for (int y = d.ycormin[row] + 1; y <= d.ycormax[row] - 1; y++) d.put(xk, y, ':');
  for (int m = 0; m < n; m++)
    if (ischild(r[m])) drawnode(d, m, xk);
  for (int m = 0; m < n; m++) {
    if (!istaxon(r[m])) continue;
    d.put(xk, d.ycortax[m], ':');
    d.leafline(xk + 1, d.ycortax[m], m);
  }
  const int y = d.ycor[row];
  d.put(parentx, y, ':');
  d.put(xk, y, ':');
  for (int x = parentx + 1; x <= xk - 4; x++) d.put(x, y, '-');
  drawsupport(d, xk - 3, y, d.cs.consconfid[row]);
}

// Taxon 35 is bit 3 of word 1.
bool inpattern(const std::uint32_t* pattern, int t) { return (pattern[t / 32] >> (t % 32)) & 1u; }

}  // namespace

void writeconsensustree(std::FILE* fp, const cmatrix& Identif, int, const Consensus& cs) {
  int column = 1;
  std::fputc('(', fp);
  column += fputid(fp, Identif, cs.outgroup) + 2;
  std::fputc(',', fp);
  writenode(fp, Identif, cs, cs.consincluded, column);
  std::fprintf(fp, ");\n");
}

void plotconsensustree(std::FILE* fp, const cmatrix& Identif, const Consensus& cs) {
  const int n = cs.Maxspc;
  const int top = cs.consincluded;
  const int lines = 2 * n - 1;
  const char* r = cs.consbiparts[top];
  Drawing d(cs, Identif);
  d.xcor = new_ivector(n - 2);
  d.ycor = new_ivector(n - 2);
  d.ycormin = new_ivector(n - 2);
  d.ycormax = new_ivector(n - 2);
  d.ycortax = new_ivector(n);
  d.ycortax[cs.outgroup] = 0;
  d.ytaxcounter = 2 * n - 2;
  nodecoordinates(d, top);

  int widest = 9, h = 0;
  bool haschild = false;
  for (int m = 0; m < n; m++) {
    if (ischild(r[m])) {
      widest = haschild ? std::max(widest, d.xcor[m]) : d.xcor[m];
      haschild = true;
      h = std::max(h, d.ycor[m]);
    }
    if (istaxon(r[m])) h = std::max(h, d.ycortax[m]);
  }
  // The tree takes widest + 6 columns with names of 10; longer names widen
  // the names' column only.
  d.xsize = widest + 6;
  for (int k = 0; k < top; k++) d.xcor[k] = d.xsize - d.xcor[k] - 1;
  d.namewidth = idwidth(Identif);
  d.xsize += d.namewidth - 10;

  d.treepict = new_cmatrix(lines, d.xsize);
  std::fill(d.treepict.data(), d.treepict.data() + static_cast<std::size_t>(lines) * d.xsize, ' ');
  for (int y = 0; y < h; y++) d.put(1, y, ':');
  d.leafline(2, 0, cs.outgroup);
  for (int m = 0; m < n; m++)
    if (ischild(r[m])) drawnode(d, m, 1);
  for (int m = 0; m < n; m++) {
    if (!istaxon(r[m])) continue;
    d.put(1, d.ycortax[m], ':');
    d.leafline(2, d.ycortax[m], m);
  }
  for (int y = lines - 1; y >= 0; y--) {
    std::fwrite(d.treepict[y], 1, static_cast<std::size_t>(d.xsize), fp);
    std::fputc('\n', fp);
  }
}

void fprintfsplit(std::FILE* fp, std::uint64_t index,
                  const std::vector<std::uint32_t>& splitpatterns, int splitlength, int n,
                  int blanks) {
  const std::uint32_t* pattern = splitpatterns.data() + index * splitlength;
  for (int t = 0; t < n; t++) {
    if (blanks && t > 0 && t % 10 == 0) std::fputc(' ', fp);
    std::fputc(inpattern(pattern, t) ? '.' : '*', fp);
  }
}

void fprintfonesplitnexus(std::FILE* fp, long num, double weight, const std::uint32_t* pattern,
                          int ntax) {
  int size = 0;
  for (int t = 0; t < ntax; t++) size += inpattern(pattern, t);
  // The outgroup's side when it is the smaller one.
  bool other = ntax - size < size;
  // With 4 of 6 taxa stored, the other 2 are listed; with 3 of 6 the stored side stays.
  std::fprintf(fp, "\t[%ld, size=%d]\t", num, other ? ntax - size : size);
  std::fprintf(fp, "%.4f", weight);
  for (int t = 0; t < ntax; t++)
    if (inpattern(pattern, t) != other) std::fprintf(fp, " %d", t + 1);
}

void fprintfsplitblocknexus(std::FILE* fp, std::uint64_t numbiparts, std::uint64_t ntrees,
                            const std::vector<SplitFreq>& splitfreqs,
                            const std::vector<std::uint32_t>& splitpatterns, int splitlength,
                            int consfifty, int conscongruent, int consincluded, int ntax) {
  std::fprintf(fp, "BEGIN Splits;\n");
  std::fprintf(fp, "   DIMENSIONS ntax=%d nsplits=%ld;\n", ntax,
               static_cast<long>(numbiparts) + ntax);
  std::fprintf(fp, "   FORMAT no labels weights no confidences;\n");
  std::fprintf(fp, "   MATRIX\n");
  for (int j = 1; j <= ntax; j++) std::fprintf(fp, "\t[size=1]\t1.0\t%d,\n", j);
  for (std::uint64_t k = 0; k < numbiparts; k++) {
    if (k > 0) std::fprintf(fp, ",\n");
    // The limits are counts, so each comment line goes before split k: a limit of 3 puts it after
    // splits 0, 1 and 2.
    if (k == static_cast<std::uint64_t>(consfifty)) std::fprintf(fp, "\t[end of M_50 splits]\n");
    if (k == static_cast<std::uint64_t>(conscongruent))
      std::fprintf(fp, "\t[end of congruent splits]\n");
    if (k == static_cast<std::uint64_t>(consincluded))
      std::fprintf(fp, "\t[end of splits included in kwadrix tree]\n");
    const SplitFreq& f = splitfreqs[k];
    // The trivial splits hold numbers 1 to ntax, so the table goes on from ntax + 1. f.index is
    // needed because sorting reorders splitfreqs but leaves the patterns in place.
    fprintfonesplitnexus(fp, static_cast<long>(k) + ntax + 1,
                         static_cast<double>(f.count) / static_cast<double>(ntrees),
                         splitpatterns.data() + f.index * splitlength, ntax);
  }
  std::fprintf(fp, ",\n;\n");
  std::fprintf(fp, "END; [Splits]\n");
}

}  // namespace kw
