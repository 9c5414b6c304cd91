#include "likelihood/newick.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "align/alignment.hpp"
#include "base/exit.hpp"
#include "base/settings.hpp"

namespace kw {

namespace {

constexpr int labellength = 20;

// Prints a fatal message about the tree text and ends the run.
[[noreturn]] void treeerror(const char* message) {
  std::printf("%s", message);
  kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

bool iswhite(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// The taxon whose identifier (its name up to the first blank, at most 10
// characters) is exactly name[0 .. len-1], or -1.
int findtaxon(const char* name, std::size_t len) {
  const Alignment& al = alignment;
  for (int i = 0; i < al.Maxspc; i++) {
    const char* id = al.Identif[i];
    std::size_t idlen = 0;
    while (idlen < 10 && id[idlen] != ' ') idlen++;
    if (idlen == len && std::memcmp(id, name, len) == 0) return i;
  }
  return -1;
}

// Stores the length at the cursor on both ends of the branch of x.
void readlength(Node* x, const char*& cursor) {
  double length;
  sreadedgelength(&length, cursor);
  x->userlength = x->opposite->userlength = length;
  x->hasuserlength = x->opposite->hasuserlength = 1;
}

// Copies up to 20 characters from the cursor into a new label of x, as long
// as the characters are not in stops; further label characters are skipped.
void readlabel(Node* x, const char*& cursor, const char* stops) {
  x->label = new_cvector(labellength + 1);
  int n = 0;
  while (*cursor != '\0' && std::strchr(stops, *cursor) == nullptr) {
    if (n < labellength) x->label[n++] = *cursor;
    cursor++;
  }
}

// Reads a taxon name at the cursor, places the taxon and reads its length;
// returns the upper end of its external branch.
Node* readleaf(Tree& tree, const char*& cursor, ivector& usedtaxa) {
  const char* name = cursor;
  while (*cursor != '\0' && std::strchr("():,", *cursor) == nullptr) cursor++;
  const int len = static_cast<int>(cursor - name);
  const int i = findtaxon(name, static_cast<std::size_t>(len));
  if (i < 0) {
    std::printf("\n\n\nUnable to proceed (unknown sequence '%.*s' in tree)\n\n\n", len, name);
    kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
  }
  if (usedtaxa[i] == 1) {
    std::printf("\n\n\nUnable to proceed (multiple occurence of sequence '");
    std::printf("%.*s' in tree)\n\n\n", len, name);
    kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
  }
  usedtaxa[i] = 1;
  Node* leaf = tree.ebrnchp[i];
  if (*cursor == ':') readlength(leaf, cursor);
  return leaf->opposite;
}

}  // namespace

void readusertree(Workspace& ws, std::FILE* fp, int usebranch) {
  if (ws.mlmode == MLUSERTREE) {
    // The record is rewired: nothing of the last tree's labels and user
    // lengths may stay behind.
    Tree& t = *ws.Ctree;
    auto clear = [](Node* x) {
      x->label.reset();
      x->hasuserlength = 0;
    };
    for (Node* x : t.ebrnchp) {
      clear(x);
      clear(x->opposite);
    }
    for (Node* x : t.ibrnchp) {
      clear(x);
      clear(x->opposite);
    }
  } else {
    usefulltree(ws, MLUSERTREE);
  }
  makeusertree(ws, fp, usebranch);
}

void makeusertree(Workspace& ws, std::FILE* fp, int usebranch) {
  const int maxspc = alignment.Maxspc;
  const int size = 256 * maxspc;
  cvector buffer = new_cvector(static_cast<std::size_t>(size));
  std::printf("XXX allocating %d bytes RAM (%d x 2 x %d)\n", size, 128, maxspc);
  getusertree(fp, buffer.data(), size, usebranch);
  removebasalbif(buffer.data());
  constructtree(ws, *ws.Ctree, buffer.data());
  free_cvector(buffer);
}

void fremovecomment(std::FILE* fp, int* ch) {
  do {
    do {
      *ch = std::getc(fp);
      if (*ch == EOF) treeerror("\n\n\nUnable to proceed (missing ';' or ',' in tree)\n\n\n");
    } while (*ch != ']');
    *ch = std::getc(fp);
  } while (*ch == '[');
}

void getusertree(std::FILE* fp, char* buffer, int maxlen, int usebranch) {
  int ch = std::getc(fp);
  while (ch != '(') {
    if (ch == EOF) treeerror("\n\n\nUnable to proceed (missing start bracket in tree)\n\n\n");
    if (ch == '[')
      fremovecomment(fp, &ch);  // the character after the comment is examined in its place
    else
      ch = std::getc(fp);
  }

  int n = 0;
  auto store = [&](int c) {
    if (n == maxlen - 2) {
      buffer[n] = '\0';
      std::printf("\n\n\nUnable to proceed (tree description too long)\n\n\n");
      std::printf(">>%s<<\n\n\n", buffer);
      std::printf(" %d(n) == %d(maxlen-2) \n", n, maxlen - 2);
      kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
    }
    buffer[n++] = static_cast<char>(c);
  };
  store('(');
  int depth = 1;

  for (;;) {
    ch = std::getc(fp);
    if (ch == '[') fremovecomment(fp, &ch);
    if (ch == EOF) treeerror("\n\n\nUnable to proceed (no more characters in tree)\n\n\n");
    if (iswhite(ch)) continue;
    if (ch == ':') {
      // A branch length runs up to the next ',' or ')', which is then
      // handled as any other character.
      if (usebranch) store(':');
      for (;;) {
        ch = std::getc(fp);
        if (ch == '[') fremovecomment(fp, &ch);
        if (ch == EOF) treeerror("\n\n\nUnable to proceed (missing ';' or ',' in tree)\n\n\n");
        if (ch == ',' || ch == ')') break;
        if (usebranch && !iswhite(ch)) store(ch);
      }
    }
    if (ch == '(') depth++;
    if (ch == ')') depth--;
    store(ch);
    if (ch == ';') {
      if (depth != 0) treeerror("\n\n\nUnable to proceed (brackets don't match in tree)\n\n\n");
      buffer[n] = '\0';
      return;
    }
  }
}

void removebasalbif(char* buffer) {
  // Commas directly inside the outermost brackets.
  int depth = 0, commas = 0;
  for (const char* p = buffer; *p != '\0'; p++) {
    if (*p == '(') depth++;
    if (*p == ')' && --depth == 0) break;
    if (*p == ',' && depth == 1) commas++;
  }
  if (commas == 0)
    treeerror("\n\n\nUnable to proceed (Only 1 OTU inside outer bracket in tree)\n\n\n");
  if (commas > 1) return;

  // A rooted tree: find the first group opening at depth 2, its closing
  // bracket and the separator after its label and length.
  const std::size_t len = std::strlen(buffer);
  std::size_t open = 0, close = 0, after = 0;
  depth = 0;
  for (std::size_t i = 0; i < len && open == 0; i++) {
    if (buffer[i] == '(' && ++depth == 2) open = i;
    if (buffer[i] == ')' && --depth == 0) break;
  }
  if (open == 0) return;  // two taxa only: refused later
  depth = 1;
  for (std::size_t i = open + 1; i < len && close == 0; i++) {
    if (buffer[i] == '(') depth++;
    if (buffer[i] == ')' && --depth == 0) close = i;
  }
  if (close == 0) return;
  for (std::size_t i = close + 1; i < len && after == 0; i++)
    if (buffer[i] == ',' || buffer[i] == ')') after = i;
  if (after == 0) return;

  // Drop the '(' and the part from ')' up to the separator.
  std::memmove(buffer + open, buffer + open + 1, close - 1 - open);
  std::memmove(buffer + close - 1, buffer + after, len - after + 1);
}

void constructtree(Workspace& ws, Tree& tree, const char* buffer) {
  ivector usedtaxa = new_ivector(static_cast<std::size_t>(ws.Numspc));
  int ninode = 0;
  const char* cursor = buffer;
  Node* first = nullptr;
  Node* last = nullptr;
  int parts = 0;
  while (*cursor != ')') {
    if (*cursor == '\0') treeerror("\n\n\nUnable to proceed (unexpected end of tree)\n\n\n");
    Node* p = internalnode(ws, tree, cursor, ninode, usedtaxa);
    if (first == nullptr) {
      first = p;
    } else {
      last->next = p;
    }
    p->next = first;
    last = p;
    parts++;
  }
  for (int i = 0; i < ws.Numspc; i++)
    if (usedtaxa[i] == 0) treeerror("\n\n\nUnable to proceed (sequences missing in tree)\n\n\n");
  if (parts < 3) treeerror("\n\n\nUnable to proceed (no unrooted tree)\n\n\n");

  tree.root = last;
  ws.Numibrnch = ninode;
  ws.Numbrnch = ninode + ws.Numspc;

  cursor++;
  if (*cursor != ';' && *cursor != '\0') readlabel(tree.root, cursor, ";");
  free_ivector(usedtaxa);
}

Node* internalnode(Workspace& ws, Tree& tree, const char*& cursor, int& ninode, ivector& usedtaxa) {
  // Groups are read with an explicit stack of the open groups (the last
  // child placed in each, null before the first), so that deep nesting
  // cannot exhaust the call stack.
  std::vector<Node*> open;
  cursor++;  // the separator before the element
  for (;;) {
    if (*cursor == '(') {
      open.push_back(nullptr);
      cursor++;
      continue;
    }
    Node* p = readleaf(tree, cursor, usedtaxa);
    // Hand p to the enclosing group; each group closed here hands its own
    // node outwards in turn.
    for (;;) {
      if (open.empty()) return p;
      Node*& lastchild = open.back();
      if (lastchild == nullptr) {
        p->next = p;
        lastchild = p;
        if (*cursor == ')')
          treeerror("\n\n\nUnable to proceed (only one OTU inside pair of brackets)\n\n\n");
      } else {
        p->next = lastchild->next;
        lastchild->next = p;
        lastchild = p;
      }
      if (*cursor != ')') {
        if (*cursor == '\0') treeerror("\n\n\nUnable to proceed (unexpected end of tree)\n\n\n");
        cursor++;  // the separator before the next child
        break;
      }
      cursor++;
      if (ninode == ws.Numspc - 3) treeerror("\n\n\nUnable to proceed (no unrooted tree)\n\n\n");
      Node* a = tree.ibrnchp[ninode];
      a->next = lastchild->next;
      lastchild->next = a;
      std::fill(a->paths, a->paths + ws.Numspc, 0);
      for (Node* c = a->next; c != a; c = c->next)
        for (int t = 0; t < ws.Numspc; t++)
          if (c->paths[t] == 1) a->paths[t] = 1;
      ninode++;
      open.pop_back();

      if (*cursor == '\0') treeerror("\n\n\nUnable to proceed (unexpected end of tree)\n\n\n");
      if (*cursor != ')' && *cursor != ',') {
        if (*cursor != ':') {
          readlabel(a, cursor, ":,)");
          if (*cursor == '\0') treeerror("\n\n\nUnable to proceed (unexpected end of tree)\n\n\n");
        }
        if (*cursor == ':') readlength(a, cursor);
      }
      p = a->opposite;
    }
  }
}

void sreadedgelength(double* length, const char*& cursor) {
  if (*cursor == ':') cursor++;
  double value = 0, divisor = 1;
  bool decimals = false, negative = false;
  for (;; cursor++) {
    const char c = *cursor;
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (decimals) divisor *= 10;
    } else if (c == '.') {
      decimals = true;
    } else if (c == '-') {
      negative = true;
    } else {
      break;
    }
  }
  *length = 100.0 * value / divisor;
  if (negative) *length = -*length;
}

void setextlength(Tree& tree, int numext, int numint, double* lengths, int clock) {
  auto set = [&](Node* x, int k) {
    double len;
    if (x->hasuserlength) {
      len = x->userlength;
    } else if (x->opposite->hasuserlength) {
      len = x->opposite->userlength;
    } else {
      std::fprintf(stderr, "WARNING: no branchlength set, defaults to 0.0!!!");
      len = 0.001;
    }
    if (len < 0.001) len = 0.001;
    if (len > 900) len = 900;
    if (clock) {
      x->clocklength = x->opposite->clocklength = len;
    } else {
      x->length = x->opposite->length = len;
    }
    lengths[k] = len;
  };
  for (int i = 0; i < numext; i++) set(tree.ebrnchp[i], i);
  for (int j = 0; j < numint; j++) set(tree.ibrnchp[j], numext + j);
}

int checkedge(const Workspace& ws, int b) {
  return (b >= 0 && b < ws.Numspc + ws.Numibrnch) ? 1 : 0;
}

}  // namespace kw
