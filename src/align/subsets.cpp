#include "align/subsets.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "align/phylip.hpp"
#include "align/seqreaders.hpp"
#include "base/exit.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"

namespace kw {

namespace {

[[noreturn]] void stop() { kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn); }

}  // namespace

namespace {

// The subset file of an alignment with names longer than 10 characters, in
// relaxed PHYLIP (a name runs to the first blank): names and characters as
// the strict reader gives them (upper case, '.' for the first taxon's).
void readrelaxedsubsets(std::FILE* fp, int Maxspc, int* n, int* S, cmatrix* ids, cmatrix* names,
                        cmatrix* chars) {
  std::string text;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, fp)) > 0;)
    text.append(buffer, got);
  RawAlignment raw;
  try {
    raw = readrelaxedphylip(text);
  } catch (const ReadFault& f) {
    stopat(f, settings.filenames.insubsetmatrname);
  }
  *n = static_cast<int>(raw.seqs.size());
  *S = static_cast<int>(raw.declared);
  if (*n != Maxspc) {
    std::printf("ERROR: Number of taxa in subsetfile does not match!!! (%d != %d)\n", *n, Maxspc);
    stop();
  }
  std::size_t width = 10;
  for (const RawSequence& s : raw.seqs) width = std::max(width, s.name.size());
  *ids = new_cmatrix(*n, width);
  *names = new_cmatrix(*n, width + 1);
  *chars = new_cmatrix(*n, *S);
  for (int j = 0; j < *n; j++) {
    const RawSequence& s = raw.seqs[j];
    std::memset((*ids)[j], ' ', width);
    std::memcpy((*ids)[j], s.name.data(), s.name.size());
    for (int k = 0; k < *S; k++) {
      const char c = s.chars[k];
      const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      (*chars)[j][k] = c == '.' && j > 0 ? (*chars)[0][k] : upper;
    }
  }
}

}  // namespace

void readsubsetfile(std::FILE* fp, int Maxspc, const cmatrix& Namestr, TaxonSubsets& ss) {
  // Header and body in the alignment's format: taxa as sequences, subsets
  // as sites.
  int n = 0, S = 0;
  cmatrix ids, names, chars;
  if (Namestr.cols() > 11) {
    readrelaxedsubsets(fp, Maxspc, &n, &S, &ids, &names, &chars);
    std::printf("   %d species, %d subsets or genes\n", n, S);
  } else {
    getsizesites(fp, &n, &S);
    if (n != Maxspc) {
      std::printf("ERROR: Number of taxa in subsetfile does not match!!! (%d != %d)\n", n, Maxspc);
      stop();
    }
    std::printf("   %d species, %d subsets or genes\n", n, S);
    initid(n, &ids, &names);
    getseqs(fp, n, S, &chars, ids, settings.filenames.insubsetmatrname);
  }
  // As the alignment's names are.
  for (int j = 0; j < n; j++) newicksafename(ids[j], ids.cols());
  identif2namestr(n, ids, names);

  for (int j = 0; j < n; j++) {
    if (std::strcmp(names[j], Namestr[j]) != 0) {
      std::printf("ERROR: Taxon names or order in subset file do not match!!!\n"
                  "       (%d \"%s\" != \"%s\")\n",
                  j + 1, Namestr[j], names[j]);
      stop();
    }
    std::printf("   %3d. %s\n", j + 1, names[j]);
  }
  std::printf("\n");

  ss.Maxsubset = S;
  ss.ss_matrix = new_imatrix(S, n);
  ss.ss_list = new_imatrix(S, n);
  ss.ss_listsize = new_ivector(S);
  ss.ss_setoverlaps = new_imatrix(S, S);
  ss.ss_setovlgraph = new_imatrix(S, S);
  ss.ss_setovllist = new_imatrix(S, S);
  ss.ss_setovllistsize = new_ivector(S);

  ivector member = new_ivector(S);  // the subsets of the current taxon
  for (int j = 0; j < n; j++) {
    int nmember = 0;
    for (int k = 0; k < S; k++) {
      char c = chars[j][k];
      if (c == '1' || c == 'X') {
        ss.ss_matrix[k][j] = 1;
        ss.ss_list[k][ss.ss_listsize[k]++] = j;
        member[nmember++] = k;
      } else if (c != '0' && c != '-') {
        std::printf("ERROR: Unknown character in subset file!!! (\"%c\", taxon %d, site %d)\n", c,
                    j + 1, k + 1);
        stop();
      }
    }
    // A taxon of no subset could never enter an insertion order.
    if (nmember == 0) {
      std::printf(
          "\n\n\nUnable to proceed (taxon %d '%s' belongs to no subset in the subset file)\n\n\n",
          j + 1, names[j]);
      stop();
    }
    // member is increasing, so a later entry l and an earlier one m give l > m.
    for (int a = 1; a < nmember; a++)
      for (int b = 0; b < a; b++) ss.ss_setoverlaps[member[a]][member[b]]++;
  }

  // Symmetric counts; subsets sharing at least 3 taxa are joined in the graph.
  for (int l = 0; l < S; l++) {
    for (int m = 0; m < l; m++) {
      int shared = ss.ss_setoverlaps[l][m];
      ss.ss_setoverlaps[m][l] = shared;
      if (shared > 2) {
        ss.ss_setovlgraph[l][m] = shared;
        ss.ss_setovlgraph[m][l] = shared;
        ss.ss_setovllist[l][ss.ss_setovllistsize[l]++] = m;
        ss.ss_setovllist[m][ss.ss_setovllistsize[m]++] = l;
      }
    }
  }
}

void checkss(const TaxonSubsets& ss) {
  // Search from subset 0; the next to visit is the lowest seen one.
  const int S = ss.Maxsubset;
  enum : int { unseen = 0, seen = 1, visited = 2 };
  ivector state = new_ivector(S);
  int numvisited = 0;
  for (int n = 0; n >= 0;) {
    state[n] = visited;
    numvisited++;
    for (int j = 0; j < S; j++)
      if (state[j] == unseen && ss.ss_setoverlaps[n][j] > 2) state[j] = seen;
    n = -1;
    for (int j = 0; j < S && n < 0; j++)
      if (state[j] == seen) n = j;
  }
  if (numvisited == S) return;

  std::fprintf(stderr, "Unable to proceed. More than one connected component! (%d != %d)\n", S,
               numvisited);
  auto list = [&](const char* head, int which) {
    std::fputs(head, stderr);
    for (int j = 0; j < S; j++)
      if (state[j] == which) std::fprintf(stderr, "%d, ", j);
  };
  list("visited: \n  ", visited);
  list("\nseen: \n  ", seen);
  list("\nlost: \n  ", unseen);
  stop();
}

void permutetaxa_ss(int N, int* order, const TaxonSubsets& ss, RandomStream& rs) {
  // The pools hold each subset and each taxon at most once (the known
  // marks), so S and N entries suffice. They never run dry before N taxa are
  // placed: known subsets are the opened ones and their partners, and when
  // both pools are empty every opened subset has had its partners drawn, so
  // the opened subsets form a whole component of the overlap graph - all
  // subsets, as checkss found it connected - and every taxon, being in some
  // subset, has been placed.
  const int S = ss.Maxsubset;
  ivector subsetpool = new_ivector(S);
  ivector taxonpool = new_ivector(N);
  cvector subsetknown = new_cvector(S);
  cvector taxonknown = new_cvector(N);
  int numsubsets = 0, numtaxa = 0;

  // Opens subset s: its partners not yet known join the subset pool, its
  // taxa not yet known the taxon pool.
  auto open = [&](int s) {
    for (int k = 0; k < ss.ss_setovllistsize[s]; k++) {
      int p = ss.ss_setovllist[s][k];
      if (!subsetknown[p]) {
        subsetknown[p] = 1;
        subsetpool[numsubsets++] = p;
      }
    }
    for (int k = 0; k < ss.ss_listsize[s]; k++) {
      int t = ss.ss_list[s][k];
      if (!taxonknown[t]) {
        taxonknown[t] = 1;
        taxonpool[numtaxa++] = t;
      }
    }
  };

  int first = randominteger(S, rs);
  subsetknown[first] = 1;
  open(first);
  for (int i = 0; i < N; i++) {
    while (numtaxa == 0) {
      int k = randominteger(numsubsets, rs);
      int s = subsetpool[k];
      subsetpool[k] = subsetpool[--numsubsets];
      open(s);
    }
    int k = randominteger(numtaxa, rs);
    order[i] = taxonpool[k];
    taxonpool[k] = taxonpool[--numtaxa];
  }
}

void freesubsets(TaxonSubsets& ss) {
  free_imatrix(ss.ss_matrix);
  free_imatrix(ss.ss_list);
  free_ivector(ss.ss_listsize);
  free_imatrix(ss.ss_setoverlaps);
  free_imatrix(ss.ss_setovlgraph);
  free_imatrix(ss.ss_setovllist);
  free_ivector(ss.ss_setovllistsize);
  ss.Maxsubset = 0;
}

}  // namespace kw
