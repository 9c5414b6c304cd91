#include "likelihood/newick.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/exit.hpp"
#include "base/settings.hpp"

namespace kw {

namespace {

constexpr int labellength = 20;

// Counts the tree about to be read: the next one of the stream when it
// stands where the last tree left it, else the first.
void begintree(TreeStream& s) {
  const long pos = std::ftell(s.fp);
  if (pos != 0 && pos == s.endpos) {
    s.tree++;
  } else {
    s.tree = 1;
    s.next = TextPlace{};
  }
  s.last = s.next;
}

// getc that keeps the place of the character read.
int readchar(TreeStream& s) {
  const int ch = std::getc(s.fp);
  s.last = s.next;
  if (ch == '\n') {
    s.next.line++;
    s.next.column = 1;
  } else if (ch != EOF) {
    s.next.column++;
  }
  return ch;
}

// A place in the text of tree `tree` (its number in its stream).
struct TreePlace {
  int tree = 1;
  TextPlace at;
};

// The place of the character the stream read last.
TreePlace lastplace(const TreeStream& s) { return {s.tree, s.last}; }

void printplace(const TreePlace& p) {
  std::printf("(tree %d of the tree file, line %d, column %d)\n", p.tree, p.at.line,
              p.at.column);
}

// Prints a fatal message about the tree text, with where the fault was
// found, and ends the run.
[[noreturn]] void treefault(const std::string& what, const TreePlace& p) {
  std::printf("\n\n\nUnable to proceed (%s)\n", what.c_str());
  printplace(p);
  std::printf("\n\n");
  kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

TreePlace placeof(const CondensedTree& c, const char* p) {
  return {c.number, c.where[static_cast<std::size_t>(p - c.text.c_str())]};
}

bool iswhite(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

bool isdigitchar(char c) { return c >= '0' && c <= '9'; }

// Past the quoted run whose opening quote is at p (a doubled quote inside
// belongs to it).
const char* pastquoted(const char* p) {
  for (p++; *p != '\0'; p++) {
    if (*p == '\'') {
      if (p[1] != '\'') return p + 1;
      p++;
    }
  }
  return p;
}

// The next character of the condensed text that can belong to the tree's
// structure: a quoted run and a branch length (from ':' to the next ',' or
// ')') are stepped over whole.
const char* step(const char* p) {
  if (*p == '\'') return pastquoted(p);
  if (*p == ':') return p + 1 + std::strcspn(p + 1, ",)");
  return p + 1;
}

// Reads a name or label at the cursor up to a character of stops or the
// end; the characters of a quoted run are all part of it, taken without
// their quotes (a doubled quote is one quote) when unquote is set.
std::string readword(const char*& cursor, const char* stops, bool unquote) {
  std::string word;
  while (*cursor != '\0' && std::strchr(stops, *cursor) == nullptr) {
    if (*cursor != '\'') {
      word += *cursor++;
      continue;
    }
    const char* end = pastquoted(cursor);
    if (unquote) {
      for (const char* q = cursor + 1; q < end; q++) {
        if (*q == '\'') {
          if (q + 1 == end) break;  // the closing quote
          q++;
        }
        word += *q;
      }
    } else {
      word.append(cursor, end);
    }
    cursor = end;
  }
  return word;
}

// A number at the cursor (optional sign, digits, optional fraction with at
// least one digit in all, optional exponent); the cursor moves past it.
// False, cursor unmoved, when none stands there or it is out of range.
bool readnumber(const char*& cursor, double* value) {
  const char* q = cursor;
  if (*q == '+' || *q == '-') q++;
  const char* mantissa = q;
  while (isdigitchar(*q)) q++;
  if (*q == '.') q++;
  while (isdigitchar(*q)) q++;
  if (q - mantissa == 0 || (q - mantissa == 1 && *mantissa == '.')) return false;
  if (*q == 'e' || *q == 'E') {
    const char* e = q + 1;
    if (*e == '+' || *e == '-') e++;
    if (isdigitchar(*e)) {
      while (isdigitchar(*e)) e++;
      q = e;
    }
  }
  const char* first = *cursor == '+' ? cursor + 1 : cursor;
  const std::from_chars_result r = std::from_chars(first, q, *value);
  if (r.ec != std::errc() || r.ptr != q) return false;
  cursor = q;
  return true;
}

// Refuses a branch length whose text (from start to the next ',' or ')')
// is not one number; cursor is where reading it stopped.
void checklength(const CondensedTree& c, const char* start, const char* cursor, bool ok) {
  if (ok && (*cursor == ',' || *cursor == ')' || *cursor == '\0')) return;
  treefault("branch length '" + std::string(start, std::strcspn(start, ",)")) +
                "' is not a number in tree",
            placeof(c, cursor));
}

// The number written as the branch length whose ':' is at colon.
double writtenlength(const CondensedTree& c, const char* colon) {
  const char* cursor = colon + 1;
  double value = 0;
  const bool ok = readnumber(cursor, &value);
  checklength(c, colon + 1, cursor, ok);
  return value;
}

// The taxon of the first n of Identif whose identifier (its name up to the
// first blank, of any length) is exactly name, or -1.
int findtaxon(const cmatrix& Identif, int n, const std::string& name) {
  for (int i = 0; i < n; i++) {
    const char* id = Identif[i];
    std::size_t idlen = 0;
    while (idlen < Identif.cols() && id[idlen] != ' ') idlen++;
    if (idlen == name.size() && std::memcmp(id, name.data(), idlen) == 0) return i;
  }
  return -1;
}

// Stores the length at the cursor (on its ':') on both ends of the branch
// of x.
void readlength(Node* x, const CondensedTree& c, const char*& cursor) {
  const char* start = cursor + 1;
  double length = 0;
  const bool ok = sreadedgelength(&length, cursor);
  checklength(c, start, cursor, ok);
  x->userlength = x->opposite->userlength = length;
  x->hasuserlength = x->opposite->hasuserlength = 1;
}

// Copies up to 20 characters of the label at the cursor (up to a character
// of stops; a quoted run kept as written) into a new label of x.
void readlabel(Node* x, const char*& cursor, const char* stops) {
  const std::string word = readword(cursor, stops, false);
  x->label = new_cvector(labellength + 1);
  std::memcpy(x->label.data(), word.data(), std::min<std::size_t>(word.size(), labellength));
}

// Reads a taxon name at the cursor, places the taxon (of the taxa of the
// context of ws) and reads its length; returns the upper end of its
// external branch.
Node* readleaf(const Workspace& ws, Tree& tree, const CondensedTree& c, const char*& cursor,
               ivector& usedtaxa) {
  const TreePlace at = placeof(c, cursor);
  const std::string name = readword(cursor, "():,", true);
  const SitePatterns& sites = ws.ctx().sites;
  const int i = findtaxon(*sites.Identif, sites.Maxspc, name);
  if (i < 0) treefault("unknown sequence '" + name + "' in tree", at);
  if (usedtaxa[i] == 1) treefault("multiple occurence of sequence '" + name + "' in tree", at);
  usedtaxa[i] = 1;
  Node* leaf = tree.ebrnchp[i];
  if (*cursor == ':') readlength(leaf, c, cursor);
  return leaf->opposite;
}

// An edit of a condensed tree: text[from .. to-1] is replaced by text,
// whose characters have the file places where.
struct Edit {
  std::size_t from, to;
  std::string text;
  std::vector<TextPlace> where;
};

}  // namespace

namespace {

// Makes the user tree the current tree, cleared of the last tree's labels
// and user lengths.
void prepareusertree(Workspace& ws) {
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
}

}  // namespace

void readusertree(Workspace& ws, TreeStream& trees, int usebranch, CondensedTree* keep) {
  prepareusertree(ws);
  makeusertree(ws, trees, usebranch, keep);
}

void readusertree(Workspace& ws, std::FILE* fp, int usebranch, CondensedTree* keep) {
  TreeStream trees(fp);
  readusertree(ws, trees, usebranch, keep);
}

void wireusertree(Workspace& ws, const CondensedTree& tree) {
  prepareusertree(ws);
  constructtree(ws, *ws.Ctree, tree);
}

void makeusertree(Workspace& ws, TreeStream& trees, int usebranch, CondensedTree* keep) {
  const int maxspc = ws.ctx().sites.Maxspc;
  const int size = 256 * maxspc;
  CondensedTree tree;
  tree.text.reserve(static_cast<std::size_t>(size));
  tree.where.reserve(static_cast<std::size_t>(size));
  std::printf("XXX allocating %d bytes RAM (%d x 2 x %d)\n", size, 128, maxspc);
  getusertree(trees, tree, size, usebranch);
  removebasalbif(tree);
  constructtree(ws, *ws.Ctree, tree);
  if (keep != nullptr) *keep = std::move(tree);
}

void fremovecomment(TreeStream& s, int* ch) {
  do {
    do {
      *ch = readchar(s);
      if (*ch == EOF) treefault("missing ';' or ',' in tree", lastplace(s));
    } while (*ch != ']');
    *ch = readchar(s);
  } while (*ch == '[');
}

namespace {

// How the text before a tree's '(' may end: a reader needs a tree there;
// counting finds the end of the trees there, after the first tree only
// where nothing but blanks and comments came before it.
enum class Before { tree, firsttree, nexttree };

// A fault after the last tree: there is no tree to name, only the place.
[[noreturn]] void afterlastfault(const std::string& what, TextPlace p) {
  std::printf("\n\n\nUnable to proceed (%s)\n(line %d, column %d of the tree file)\n\n\n",
              what.c_str(), p.line, p.column);
  kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

// Reads up to the '(' that starts the next tree, passing over comments and
// whatever else stands before it (a tree name, for instance). False when
// the input ends there and before allows it.
bool findtreestart(TreeStream& s, Before before) {
  bool text = false;  // something other than blanks and comments was met
  TextPlace textat;
  int ch = readchar(s);
  while (ch != '(') {
    if (ch == EOF) {
      if (before == Before::tree) treefault("missing start bracket in tree", lastplace(s));
      if (before == Before::firsttree || !text) return false;
      afterlastfault("text after the last tree in tree file", textat);
    }
    if (ch != '[') {
      if (!text && !iswhite(ch)) {
        text = true;
        textat = s.last;
      }
      ch = readchar(s);
    } else if (before == Before::tree) {
      fremovecomment(s, &ch);  // the character after the comment is examined in its place
    } else {
      // Counting: a comment that never closes holds no tree.
      const TextPlace open = s.last;
      while ((ch = readchar(s)) != ']')
        if (ch == EOF) {
          if (before == Before::firsttree) return false;
          afterlastfault("comment not closed after the last tree in tree file", open);
        }
      ch = readchar(s);
    }
  }
  return true;
}

// getusertree, with the text before the tree allowed to end as before says;
// false when it ended there.
bool scantree(TreeStream& s, CondensedTree& tree, int maxlen, int usebranch, Before before) {
  begintree(s);
  tree.number = s.tree;
  std::string& text = tree.text;
  std::vector<TextPlace>& where = tree.where;
  text.clear();
  where.clear();
  if (!findtreestart(s, before)) return false;

  // Stores the character just read.
  auto store = [&](int c) {
    const int n = static_cast<int>(text.size());
    if (n == maxlen - 2) {
      std::printf("\n\n\nUnable to proceed (tree description too long)\n");
      printplace(lastplace(s));
      std::printf("\n\n>>%s<<\n\n\n", text.c_str());
      std::printf(" %d(n) == %d(maxlen-2) \n", n, maxlen - 2);
      kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
    }
    text.push_back(static_cast<char>(c));
    where.push_back(s.last);
  };
  store('(');
  int depth = 1;

  int ch = readchar(s);
  for (;;) {
    if (ch == '[') {
      fremovecomment(s, &ch);
      continue;
    }
    if (ch == EOF) treefault("no more characters in tree", lastplace(s));
    if (iswhite(ch)) {
      ch = readchar(s);
      continue;
    }
    if (ch == '\'') {
      // A quoted run is stored as written, up to its closing quote (a
      // doubled quote inside is one quote of the name).
      store(ch);
      for (;;) {
        ch = readchar(s);
        if (ch == EOF) treefault("no more characters in tree", lastplace(s));
        store(ch);
        if (ch == '\'') {
          ch = readchar(s);
          if (ch != '\'') break;
          store(ch);
        }
      }
      continue;  // the character after the run is examined in its place
    }
    if (ch == ':') {
      // A branch length runs up to the next ',' or ')', which is then
      // handled as any other character; after the outermost ')' it runs
      // up to the ';' and is dropped.
      const bool keep = usebranch && depth > 0;
      if (keep) store(':');
      for (;;) {
        ch = readchar(s);
        if (ch == '[') fremovecomment(s, &ch);
        if (ch == EOF) treefault("missing ';' or ',' in tree", lastplace(s));
        if (ch == ',' || ch == ')' || (depth == 0 && ch == ';')) break;
        if (keep && !iswhite(ch)) store(ch);
      }
    }
    if (ch == '(') depth++;
    if (ch == ')') depth--;
    store(ch);
    if (ch == ';') {
      if (depth != 0) treefault("brackets don't match in tree", lastplace(s));
      where.push_back(s.next);
      s.endpos = std::ftell(s.fp);
      return true;
    }
    ch = readchar(s);
  }
}

}  // namespace

void getusertree(TreeStream& trees, CondensedTree& tree, int maxlen, int usebranch) {
  scantree(trees, tree, maxlen, usebranch, Before::tree);
}

int countusertrees(std::FILE* fp, int Maxspc) {
  std::rewind(fp);
  TreeStream trees(fp);
  CondensedTree tree;
  int count = 0;
  while (scantree(trees, tree, 256 * Maxspc, 0, count == 0 ? Before::firsttree : Before::nexttree))
    count++;
  std::rewind(fp);
  return count;
}

void removebasalbif(CondensedTree& tree) {
  const char* s = tree.text.c_str();
  // Commas directly inside the outermost brackets, and the end of that level.
  int depth = 0, commas = 0;
  const char* comma = nullptr;
  const char* p = s;
  for (; *p != '\0'; p = step(p)) {
    if (*p == '(') depth++;
    if (*p == ')' && --depth == 0) break;
    if (*p == ',' && depth == 1) {
      commas++;
      comma = p;
    }
  }
  const char* outerclose = p;
  if (commas == 0) treefault("Only 1 OTU inside outer bracket in tree", placeof(tree, p));
  if (commas > 1) return;

  // A rooted tree: find the first group opening at depth 2, its closing
  // bracket and the separator after its label and length.
  const char* open = nullptr;
  depth = 0;
  for (p = s; *p != '\0'; p = step(p)) {
    if (*p == '(' && ++depth == 2) {
      open = p;
      break;
    }
    if (*p == ')' && --depth == 0) break;
  }
  if (open == nullptr) return;  // two taxa only: refused later
  const char* close = nullptr;
  depth = 1;
  for (p = open + 1; *p != '\0' && close == nullptr; p = step(p)) {
    if (*p == '(') depth++;
    if (*p == ')' && --depth == 0) close = p;
  }
  if (close == nullptr) return;
  const char* dcolon = nullptr;  // the group's length
  for (p = close + 1; *p != '\0' && *p != ',' && *p != ')'; p = step(p))
    if (*p == ':') dcolon = p;
  if (*p == '\0') return;
  const char* after = p;

  // The other part of the two and its length.
  const bool dissolvedfirst = open < comma;
  const char* obegin = dissolvedfirst ? comma + 1 : s + 1;
  const char* oend = dissolvedfirst ? outerclose : comma;
  const char* ocolon = nullptr;
  depth = 0;
  for (p = obegin; p < oend; p = step(p)) {
    if (*p == '(') depth++;
    if (*p == ')') depth--;
    if (*p == ':' && depth == 0) ocolon = p;
  }

  // Drop the '(' and the part from ')' up to the separator; the remaining
  // root edge takes the sum of the two lengths, or the one there is.
  auto at = [&](const char* q) { return static_cast<std::size_t>(q - s); };
  std::vector<Edit> edits = {{at(open), at(open) + 1, "", {}}, {at(close), at(after), "", {}}};
  if (dcolon != nullptr && ocolon != nullptr) {
    const double sum = writtenlength(tree, dcolon) + writtenlength(tree, ocolon);
    char text[40];
    std::snprintf(text, sizeof text, ":%.17g", sum);
    const std::size_t from = at(ocolon), to = at(ocolon + 1 + std::strcspn(ocolon + 1, ",)"));
    edits.push_back({from, to, text, std::vector<TextPlace>(std::strlen(text), tree.where[from])});
  } else if (dcolon != nullptr) {
    edits.push_back(
        {at(oend), at(oend), std::string(dcolon, after),
         std::vector<TextPlace>(tree.where.begin() + at(dcolon), tree.where.begin() + at(after))});
  }
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.from > b.from; });
  for (const Edit& e : edits) {
    tree.text.replace(e.from, e.to - e.from, e.text);
    const auto first = tree.where.begin() + static_cast<std::ptrdiff_t>(e.from);
    tree.where.insert(tree.where.erase(first, first + static_cast<std::ptrdiff_t>(e.to - e.from)),
                      e.where.begin(), e.where.end());
  }
}

void constructtree(Workspace& ws, Tree& tree, const CondensedTree& condensed) {
  ivector usedtaxa = new_ivector(static_cast<std::size_t>(ws.Numspc));
  int ninode = 0;
  const char* cursor = condensed.text.c_str();
  Node* first = nullptr;
  Node* last = nullptr;
  int parts = 0;
  while (*cursor != ')') {
    if (*cursor == '\0') treefault("unexpected end of tree", placeof(condensed, cursor));
    Node* p = internalnode(ws, tree, condensed, cursor, ninode, usedtaxa);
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
    if (usedtaxa[i] == 0) treefault("sequences missing in tree", placeof(condensed, cursor));
  if (parts < 3) treefault("no unrooted tree", placeof(condensed, cursor));

  tree.root = last;
  ws.Numibrnch = ninode;
  ws.Numbrnch = ninode + ws.Numspc;

  cursor++;
  if (*cursor != ';' && *cursor != '\0') readlabel(tree.root, cursor, ";");
  free_ivector(usedtaxa);
}

Node* internalnode(Workspace& ws, Tree& tree, const CondensedTree& condensed, const char*& cursor,
                   int& ninode, ivector& usedtaxa) {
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
    Node* p = readleaf(ws, tree, condensed, cursor, usedtaxa);
    // Hand p to the enclosing group; each group closed here hands its own
    // node outwards in turn.
    for (;;) {
      if (open.empty()) return p;
      Node*& lastchild = open.back();
      if (lastchild == nullptr) {
        p->next = p;
        lastchild = p;
        if (*cursor == ')')
          treefault("only one OTU inside pair of brackets", placeof(condensed, cursor));
      } else {
        p->next = lastchild->next;
        lastchild->next = p;
        lastchild = p;
      }
      if (*cursor != ')') {
        if (*cursor == '\0') treefault("unexpected end of tree", placeof(condensed, cursor));
        cursor++;  // the separator before the next child
        break;
      }
      cursor++;
      if (ninode == ws.Numspc - 3) treefault("no unrooted tree", placeof(condensed, cursor - 1));
      Node* a = tree.ibrnchp[ninode];
      a->next = lastchild->next;
      lastchild->next = a;
      std::fill(a->paths, a->paths + ws.Numspc, 0);
      for (Node* c = a->next; c != a; c = c->next)
        for (int t = 0; t < ws.Numspc; t++)
          if (c->paths[t] == 1) a->paths[t] = 1;
      ninode++;
      open.pop_back();

      if (*cursor == '\0') treefault("unexpected end of tree", placeof(condensed, cursor));
      if (*cursor != ')' && *cursor != ',') {
        if (*cursor != ':') {
          readlabel(a, cursor, ":,)");
          if (*cursor == '\0') treefault("unexpected end of tree", placeof(condensed, cursor));
        }
        if (*cursor == ':') readlength(a, condensed, cursor);
      }
      p = a->opposite;
    }
  }
}

bool sreadedgelength(double* length, const char*& cursor) {
  if (*cursor == ':') cursor++;
  double value = 0;
  if (!readnumber(cursor, &value)) return false;
  *length = 100.0 * value;
  return true;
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
