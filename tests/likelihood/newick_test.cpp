#include "likelihood/newick.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "likelihood/setup.hpp"
#include "likelihood/treecheck.hpp"
#include "likelihood/workspace.hpp"
#include "support.hpp"

namespace {

using kw::Node;
using kwtest::Outcome;

// The engine set up on an alignment, released again at the end of the test.
struct Engine {
  kwtest::Engine ws;
  explicit Engine(const std::string& text) : ws(kwtest::setupengine(text)) {}
  ~Engine() {
    if (ws) kw::mlfinish(ws.ws);
  }
};

using kwtest::datafile;

// Reads one tree from text into the workspace, output captured.
Outcome readtree(kw::Workspace& ws, const std::string& text, int usebranch) {
  std::FILE* fp = kwtest::textstream(text);
  Outcome o = kwtest::capture([&] { kw::readusertree(ws, fp, usebranch); });
  std::fclose(fp);
  return o;
}

// Identifier of taxon i (as the context of ws names it) up to its first blank.
std::string name(const kw::Workspace& ws, int i) {
  const char* id = (*ws.ctx().sites.Identif)[i];
  int n = 0;
  while (n < 10 && id[n] != ' ') n++;
  return std::string(id, n);
}

std::string number(double x) {
  char s[32];
  std::snprintf(s, sizeof s, "%g", x);
  return s;
}

// The branch of upper end x and everything below it, as Newick: groups
// with their children in ring order, 'label' of the group, :user length.
std::string element(const kw::Workspace& ws, const Node* x) {
  const Node* y = x->opposite;
  std::string s;
  if (y->next == nullptr) {
    s = name(ws, y->number);
  } else {
    s = "(";
    for (const Node* c = y->next; c != y; c = c->next) s += (c == y->next ? "" : ",") + element(ws, c);
    s += ")";
    if (y->label) s += "'" + std::string(y->label.data()) + "'";
  }
  if (y->hasuserlength) s += ":" + number(y->userlength);
  return s;
}

// The current tree as Newick, from the node after root round to root, so
// that it reads like the text only when the root ring keeps the text order
// and root is the last element; the root label after the outer bracket.
std::string dump(const kw::Workspace& ws) {
  const Node* root = ws.Ctree->root;
  std::string s = "(";
  const Node* x = root;
  do {
    x = x->next;
    s += element(ws, x);
    if (x != root) s += ",";
  } while (x != root);
  s += ")";
  if (root->label) s += "'" + std::string(root->label.data()) + "'";
  return s;
}

// Every label and user length held anywhere in the record.
int leftovers(const kw::Workspace& ws) {
  int count = 0;
  for (const std::vector<Node*>* v : {&ws.Ctree->ebrnchp, &ws.Ctree->ibrnchp})
    for (const Node* x : *v)
      for (const Node* e : {x, static_cast<const Node*>(x->opposite)})
        count += (e->label ? 1 : 0) + e->hasuserlength;
  return count;
}

const std::string six =
    "6 12\n"
    "a         ACGTACGTACGT\n"
    "b         ACGTACGTACGA\n"
    "c         ACGTAAGTACGA\n"
    "d         TCGAACGTACGA\n"
    "e         TCGAACCTACGA\n"
    "f         TCGAACCTTCGA\n";

const std::string four =
    "4 8\n"
    "a         ACGTACGT\n"
    "b         ACGTACGA\n"
    "c         ACGTAAGA\n"
    "d         TCGAACGA\n";

const char* const xxx6 = "XXX allocating 1536 bytes RAM (128 x 2 x 6)\n";

// Names holding characters that trees reserve (a quote, brackets, ',', ':',
// ';'): the alignment reader makes them No305, it_s, _x_y_, p_q_r, e_1_.
const std::string quoted =
    "5 4\n"
    "No305     ACGT\n"
    "it's      ACGA\n"
    "(x,y)     AAGA\n"
    "p:q;r     TCGA\n"
    "e[1]      TCGT\n";

struct Good {
  const std::string* data;  // the alignment
  int usebranch;
  std::string text;
  std::string tree;  // as dump() writes it
  int numibrnch;
};

TEST(Newick, ReadsTreesIntoAWellFormedRecord) {
  const std::string* const s6 = &six;
  const std::string* const s4 = &four;
  const std::string* const sq = &quoted;
  const std::vector<Good> cases = {
      // Unrooted trifurcation, rooted texts made unrooted, multifurcations.
      {s6, 0, "((a,b),c,(d,(e,f)));", "((a,b),c,(d,(e,f)))", 3},
      {s6, 0, "(((a,b),c),(d,(e,f)));", "((a,b),c,(d,(e,f)))", 3},
      {s6, 0, "(a,(b,(c,(d,(e,f)))));", "(a,b,(c,(d,(e,f))))", 3},
      {s6, 0, "(a,b,(c,d),(e,f));", "(a,b,(c,d),(e,f))", 2},
      {s6, 0, "(a,(b,c,d,e,f));", "(a,b,c,d,e,f)", 0},
      {s6, 0, "(a,b,c,d,e,f);", "(a,b,c,d,e,f)", 0},
      {s6, 0, "(f,e,(d,(c,b)),a);", "(f,e,(d,(c,b)),a)", 2},
      {s4, 0, "(a,b,(c,d));", "(a,b,(c,d))", 1},
      {s4, 0, "((a,b),(c,d));", "(a,b,(c,d))", 1},
      {s4, 0, "((a,b),c,d);", "((a,b),c,d)", 1},
      {s4, 0, "(a,b,c,d);", "(a,b,c,d)", 0},
      // Lengths, read only when wanted, x100, exponents included.
      {s6, 0, "(a:0.1,b:0.2,(c:1,d:2):0.5,e:3,f:4);", "(a,b,(c,d),e,f)", 1},
      {s6, 1, "(a:0.1,b:0.2,(c:1,d:2):0.5,e:3,f:4);", "(a:10,b:20,(c:100,d:200):50,e:300,f:400)",
       1},
      {s6, 1, "(a:-0.5,b:.25,c:7.,d:0012.50,e:0,f:1.0);", "(a:-50,b:25,c:700,d:1250,e:0,f:100)", 0},
      {s6, 1, "(a:1e-05,b:1.5E-3,(c:2.0e+1,d:-1e0)x:2E1,e:1.e1,f:+3);",
       "(a:0.001,b:0.15,(c:2000,d:-100)'x':2000,e:1000,f:300)", 1},
      {s6, 0, "(a:1e-05,b:1.5E-3,(c:2.0e+1,d:-1e0)x:2E1,e:1.e1,f:+3);", "(a,b,(c,d)'x',e,f)", 1},
      // A length after the outermost bracket is ignored, with or without a
      // root label before it.
      {s6, 1, "(a:1,b,c,d,e,f):0.0;", "(a:100,b,c,d,e,f)", 0},
      {s6, 0, "(a:1,b,c,d,e,f):0.0;", "(a,b,c,d,e,f)", 0},
      {s6, 1, "(a,b,c,d,(e,f)90:1)95:0.1 [root];", "(a,b,c,d,(e,f)'90':100)'95'", 1},
      // The dissolved basal group loses its label; the lengths of the two
      // root edges add up on the edge that remains, or the one given moves
      // there.
      {s6, 1, "((a,b)x:0.3,(c,d,e,f)y:0.4);", "(a,b,(c,d,e,f)'y':70)", 1},
      {s4, 1, "((a:1,b:2):3,(c:4,d:5):6);", "(a:100,b:200,(c:400,d:500):900)", 1},
      {s4, 0, "((a:1,b:2):3,(c:4,d:5):6);", "(a,b,(c,d))", 1},
      {s4, 1, "(a:1,(b,c,d):2);", "(a:300,b,c,d)", 0},
      {s4, 1, "(a,(b,c,d):2);", "(a:200,b,c,d)", 0},
      {s4, 1, "(a:1,(b,c,d));", "(a:100,b,c,d)", 0},
      {s4, 1, "((a,b),(c,d));", "(a,b,(c,d))", 1},
      {s4, 1, "(((a,b):1,c):2,d:3e-1);", "((a,b):100,c,d:230)", 1},
      {s6, 1, "((a:1,b:1):2,((c,d):1,(e,f):1):3);", "(a:100,b:100,((c,d):100,(e,f):100):500)", 3},
      // Labels: support values, names, the root label, at most 20 characters;
      // a quoted label is kept as written.
      {s6, 1, "(a,b,(c,d)95:0.1,(e,f)lab)rt;", "(a,b,(c,d)'95':10,(e,f)'lab')'rt'", 2},
      {s6, 0, "(a,b,(c,d)95:0.1,(e,f)lab)rt;", "(a,b,(c,d)'95',(e,f)'lab')'rt'", 2},
      {s6, 0, "(a,b,(c,d)abcdefghijklmnopqrstuvwxyz,e,f)ABCDEFGHIJKLMNOPQRSTUVWXYZ;",
       "(a,b,(c,d)'abcdefghijklmnopqrst',e,f)'ABCDEFGHIJKLMNOPQRST'", 1},
      {s6, 0, "(a,b,(c,d)'95, (x)',e,f);", "(a,b,(c,d)''95, (x)'',e,f)", 1},
      // White space and comments anywhere, a tree name before the tree.
      {s6, 1, "tree one = [&U] [x][y]\n( a [c1]: 0.1 ,\n b\t:0.[z]2,[c](c,\r d)\f,\v e , f ) ;",
       "(a:10,b:20,(c,d),e,f)", 1},
      {s6, 0, "[(a,b,c);]\n(a,b[x],c,d,e,f[y])[z];", "(a,b,c,d,e,f)", 0},
      // Quoted names match as unquoted ones would; the names that held
      // reserved characters are named as the alignment reader replaced them.
      {sq, 0, "('No305','it_s','_x_y_','p_q_r','e_1_');", "(No305,it_s,_x_y_,p_q_r,e_1_)", 0},
      {sq, 0, "(No305 , 'it_s' [c], ('_x_y_','p_q_r'), 'e_1_');",
       "(No305,it_s,(_x_y_,p_q_r),e_1_)", 1},
      {sq, 1, "(('No305':1,'it_s'):1,('_x_y_','p_q_r','e_1_':1e-1):2);",
       "(No305:100,it_s,(_x_y_,p_q_r,e_1_:10):300)", 1},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.text);
    Engine engine(*c.data);
    kw::Workspace& ws = *engine.ws;
    const int taxa = std::stoi(*c.data);
    Outcome o = readtree(ws, c.text, c.usebranch);
    ASSERT_FALSE(o.exited) << o.out;
    EXPECT_EQ(o.out, "XXX allocating " + std::to_string(256 * taxa) + " bytes RAM (128 x 2 x " +
                         std::to_string(taxa) + ")\n");
    EXPECT_EQ(ws.mlmode, kw::MLUSERTREE);
    EXPECT_EQ(ws.Numspc, taxa);
    EXPECT_EQ(ws.Numibrnch, c.numibrnch);
    EXPECT_EQ(ws.Numbrnch, c.numibrnch + taxa);
    EXPECT_EQ(kwtest::checktree(ws), "");
    EXPECT_EQ(dump(ws), c.tree);
  }
}

TEST(Newick, TreeCheckFindsBrokenRecords) {
  Engine engine(six);
  kw::Workspace& ws = *engine.ws;
  ASSERT_FALSE(readtree(ws, "(a,b,c,d,e,f);", 0).exited);
  kw::Tree& t = *ws.Ctree;  // the user-tree record, reused by every read below
  struct Fault {
    const char* what;
    std::function<void()> make, undo;
  };
  auto none = [] {};
  const std::vector<Fault> faults = {
      {"open ring", [&] { t.ibrnchp[0]->next->next = t.ibrnchp[0]->next; }, none},
      {"paths", [&] { t.ibrnchp[2]->paths[0] ^= 1; }, none},
      {"root on a lower end", [&] { t.root = t.ibrnchp[1]; }, none},
      {"Numbrnch", [&] { ws.Numbrnch++; }, none},
      {"lowerend", [&] { t.ibrnchp[1]->lowerend = 0; }, [&] { t.ibrnchp[1]->lowerend = 1; }},
      {"ebrnchp", [&] { std::swap(t.ebrnchp[0], t.ebrnchp[1]); },
       [&] { std::swap(t.ebrnchp[0], t.ebrnchp[1]); }},
      {"user length on one end",
       [&] {
         t.ebrnchp[3]->hasuserlength = 1;
         t.ebrnchp[3]->userlength = 5;
       },
       none},
  };
  for (const Fault& f : faults) {
    ASSERT_FALSE(readtree(ws, "((a,b),c,(d,(e,f)));", 0).exited);
    ASSERT_EQ(kwtest::checktree(ws), "");
    f.make();
    EXPECT_NE(kwtest::checktree(ws), "") << f.what;
    f.undo();
  }
}

struct Bad {
  int usebranch;
  std::string text;
  std::string what;       // the message inside "Unable to proceed (...)"
  int line, column;       // where the fault is reported
  std::string tail = "";  // what follows the place
};

// A fault message followed by its place in the tree file.
std::string fault(const std::string& what, int line, int column, int tree = 1) {
  return "\n\n\nUnable to proceed (" + what + ")\n(tree " + std::to_string(tree) +
         " of the tree file, line " + std::to_string(line) + ", column " + std::to_string(column) +
         ")\n\n\n";
}

TEST(Newick, RefusesMalformedTreesWithTheirMessageAndPlace) {
  const std::string longname(300, 'x');
  const std::string endless = "(" + std::string(2000, 'a') + ");";
  const std::string unknown = "unknown sequence '";
  const std::vector<Bad> cases = {
      {0, "", "missing start bracket in tree", 1, 1},
      {0, "a,b,c,d,e,f;", "missing start bracket in tree", 1, 13},
      {0, "))))[ ( ]", "missing start bracket in tree", 1, 10},
      {0, "[(a,b,c,d,e,f);", "missing ';' or ',' in tree", 1, 16},
      {0, "(a,b,[c,d,e,f);", "missing ';' or ',' in tree", 1, 16},
      {0, "(a,b,c,d,e,f:0.1", "missing ';' or ',' in tree", 1, 17},
      {1, "(a,b,c,d,e,f):0.1", "missing ';' or ',' in tree", 1, 18},
      {0, "(a,b,c,d,e,f", "no more characters in tree", 1, 13},
      {0, "(((((", "no more characters in tree", 1, 6},
      {0, "(a,b,c,d,e,f)", "no more characters in tree", 1, 14},
      {0, "(a,'b,c,d,e,f);", "no more characters in tree", 1, 16},
      {0, endless, "tree description too long", 1, 1535,
       ">>(" + std::string(1533, 'a') + "<<\n\n\n" + " 1534(n) == 1534(maxlen-2) \n"},
      {0, "(a,b,(c,d,e,f);", "brackets don't match in tree", 1, 15},
      {0, "(a,b,c,d,e,f));", "brackets don't match in tree", 1, 15},
      {0, "(a);", "Only 1 OTU inside outer bracket in tree", 1, 3},
      {0, "((a,b,c,d,e,f));", "Only 1 OTU inside outer bracket in tree", 1, 15},
      {0, "('a,b');", "Only 1 OTU inside outer bracket in tree", 1, 7},
      {0, std::string("(a,b,c,d,e,f\0);", 15), "unexpected end of tree", 1, 13},
      {0, "(a,b,c,d,e,x);", unknown + "x' in tree", 1, 12},
      {0, "(a,b,c,d,e,F);", unknown + "F' in tree", 1, 12},
      {0, "(a,b,c,,d,e,f);", unknown + "' in tree", 1, 8},
      {0, "(a,b,c,d,e," + longname + ");", unknown + longname + "' in tree", 1, 12},
      {0, std::string("(a,b,\0c,d,e,f);", 15), unknown + "' in tree", 1, 6},
      {0, "(a,b,c,d,'e f',f);", unknown + "e f' in tree", 1, 10},
      {0, "(a,b,c,d,e,'f''');", unknown + "f'' in tree", 1, 12},
      {0, "(a,b,\n  c,d,\n  e,x);", unknown + "x' in tree", 3, 5},
      {0, "(a,b,c,d,e,f,'a');", "multiple occurence of sequence 'a' in tree", 1, 14},
      {0, "(a,b,(c),d,e,f);", "only one OTU inside pair of brackets", 1, 8},
      {0, "((((((a,b),c),d),e),f),a,b);", "no unrooted tree", 1, 19},
      {0, "(((a,b,c,d,e)),f);", "no unrooted tree", 1, 17},
      {0, "(a,b,c);", "sequences missing in tree", 1, 7},
      {0, "(a,b);", "sequences missing in tree", 1, 5},
      // Lengths that are not one number (with lengths wanted).
      {1, "(a:,b,c,d,e,f);", "branch length '' is not a number in tree", 1, 4},
      {1, "(a:abc,b,c,d,e,f);", "branch length 'abc' is not a number in tree", 1, 4},
      {1, "(a,b,c,d,e,f:1.5x);", "branch length '1.5x' is not a number in tree", 1, 17},
      {1, "(a:1e,b,c,d,e,f);", "branch length '1e' is not a number in tree", 1, 5},
      {1, "(a:0.-5,b,c,d,e,f);", "branch length '0.-5' is not a number in tree", 1, 6},
      {1, "(a:.,b,c,d,e,f);", "branch length '.' is not a number in tree", 1, 4},
      {1, "(a:1e999,b,c,d,e,f);", "branch length '1e999' is not a number in tree", 1, 4},
      {1, "(a,b,c,d:((e,f);", "branch length '((e' is not a number in tree", 1, 10},
      {1, "((a,b):x,\n(c,d,e,f):1);", "branch length 'x' is not a number in tree", 1, 8},
      {1, "((a,b):1,\n(c,d,e,f):-);", "branch length '-' is not a number in tree", 2, 11},
  };
  Engine engine(six);
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome o = readtree(*engine.ws, c.text, c.usebranch);
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, xxx6 + fault(c.what, c.line, c.column) + c.tail);
  }
  // The record read after all these faults is sound again.
  Outcome o = readtree(*engine.ws, "((a,b),c,(d,(e,f)));", 0);
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(kwtest::checktree(*engine.ws), "");
  EXPECT_EQ(dump(*engine.ws), "((a,b),c,(d,(e,f)))");
}

TEST(Newick, FaultsNameTheTreeOfTheStreamAndCountAgainAfterARewind) {
  Engine engine(six);
  std::FILE* fp = kwtest::textstream(
      "(a,b,c,d,e,f);\n"
      "[second] ((a,b),c,(d,(e,f)));\n"
      "(a,b,\n"
      " c,d,e,y);\n");
  std::vector<Outcome> got;
  kw::TreeStream trees(fp);
  for (int pass = 0; pass < 2; pass++) {
    for (int k = 0; k < 3; k++)
      got.push_back(kwtest::capture([&] { kw::readusertree(*engine.ws, trees, 0); }));
    std::rewind(fp);
  }
  std::fclose(fp);
  ASSERT_EQ(got.size(), 6u);
  for (int k : {0, 1, 3, 4}) EXPECT_FALSE(got[k].exited) << got[k].out;
  for (int k : {2, 5}) {
    EXPECT_EQ(got[k].status, 1);
    EXPECT_EQ(got[k].out, xxx6 + fault("unknown sequence 'y' in tree", 4, 8, 3)) << k;
  }
}

// Each stream counts its own trees: reading another file in between does
// not start the count of the first one again.
TEST(Newick, StreamsOfTwoFilesCountTheirTreesApart) {
  Engine engine(six);
  std::FILE* first = kwtest::textstream(
      "(a,b,c,d,e,f);\n"
      "[second] ((a,b),c,(d,(e,f)));\n"
      "(a,b,\n"
      " c,d,e,y);\n");
  std::FILE* other = kwtest::textstream("(f,e,d,c,b,a);\n((a,b),c,d,(e,f));\n");
  kw::TreeStream trees(first), others(other);
  std::vector<Outcome> got;
  for (kw::TreeStream* s : {&trees, &others, &trees, &others, &trees})
    got.push_back(kwtest::capture([&] { kw::readusertree(*engine.ws, *s, 0); }));
  std::fclose(first);
  std::fclose(other);
  for (int k = 0; k < 4; k++) EXPECT_FALSE(got[k].exited) << got[k].out;
  EXPECT_EQ(got[4].status, 1);
  EXPECT_EQ(got[4].out, xxx6 + fault("unknown sequence 'y' in tree", 4, 8, 3));
}

// Trees are counted as the reader reads them: a ';' in a comment or in a
// quoted name ends no tree, a last tree cut off before its ';' is refused
// where it ends, and so is text after the last tree (only blanks and
// comments may follow it). Every counted tree can then be read.
TEST(Newick, CountusertreesCountsTheTreesTheReaderReads) {
  struct Case {
    std::string text;
    int count;          // -1: refused with message
    std::string message = "";
  };
  const std::string tree = "(a,b,c,d,e,f);";
  const std::string after = "text after the last tree in tree file";
  auto at = [](const std::string& what, int line, int column) {
    return "\n\n\nUnable to proceed (" + what + ")\n(line " + std::to_string(line) + ", column " +
           std::to_string(column) + " of the tree file)\n\n\n";
  };
  const std::vector<Case> cases = {
      {tree, 1},
      {"(a,[;]b,c,d,e,f);", 1},
      {"(a,b,c,d,e,'f');\n[last;]\n", 1},
      {"[first; tree] one = " + tree + "\n" + tree + "\n\n", 2},
      {tree + tree + "  \t\r\n", 2},
      {"", 0},
      {"  \n[a comment; only]\n", 0},
      {"no tree here;\n", 0},  // no '(' anywhere: no tree
      {"[never closed; (a,b,c,d,e,f);", 0},
      // A last tree cut off: refused where it ends, with its number.
      {tree + "\n(a,b,c,d,e,f)", -1, fault("no more characters in tree", 2, 14, 2)},
      {tree + "\n(a,b,(c,d", -1, fault("no more characters in tree", 2, 10, 2)},
      {tree + "\n(a,b,c,d,e,f:0.1", -1, fault("missing ';' or ',' in tree", 2, 17, 2)},
      {"(a,[;]b,(c,d),e,f", -1, fault("no more characters in tree", 1, 18, 1)},
      {"(a,b,c,d,e,f);\n(a,b,c,d,e,f[;]\n", -1, fault("no more characters in tree", 3, 1, 2)},
      // Text after the last tree.
      {tree + "\nend\n", -1, at(after, 2, 1)},
      {tree + " [c] x", -1, at(after, 1, 20)},
      {tree + ";", -1, at(after, 1, 15)},
      {tree + "\n[not closed", -1, at("comment not closed after the last tree in tree file", 2, 1)},
  };
  Engine engine(six);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::FILE* fp = kwtest::textstream(c.text);
    int count = -2;
    Outcome o = kwtest::capture([&] { count = kw::countusertrees(fp, engine.ws.A().Maxspc); });
    if (c.count < 0) {
      EXPECT_TRUE(o.exited);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, c.message);
    } else {
      ASSERT_FALSE(o.exited) << o.out;
      EXPECT_EQ(count, c.count);
      EXPECT_EQ(o.out, "");
      // The stream is rewound and holds that many readable trees.
      for (int k = 0; k < count; k++) {
        Outcome r = kwtest::capture([&] { kw::readusertree(*engine.ws, fp, 0); });
        EXPECT_FALSE(r.exited) << r.out;
      }
    }
    std::fclose(fp);
  }
}

TEST(Newick, SuccessiveTreesOfOneStreamRewireTheSameRecord) {
  Engine engine(six);
  kw::Workspace& ws = *engine.ws;
  std::FILE* fp = kwtest::textstream(
      "[first] (a:1,b,(c,d)lab:2,e,f)rt;\n"
      "((a,b),c,(d,(e,f)));\n"
      "(a:0.5,b,(c,d,e,f)x);tail");
  std::vector<std::string> trees;
  std::vector<int> numibrnch;
  std::vector<int> left;
  std::vector<kw::Tree*> records;
  Outcome o = kwtest::capture([&] {
    for (int k = 0; k < 3; k++) {
      kw::readusertree(ws, fp, 1);
      EXPECT_EQ(kwtest::checktree(ws), "");
      trees.push_back(dump(ws));
      numibrnch.push_back(ws.Numibrnch);
      left.push_back(leftovers(ws));
      records.push_back(ws.Ctree.get());
    }
  });
  const int next = std::fgetc(fp);
  std::fclose(fp);
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(next, 't');
  EXPECT_EQ(trees, (std::vector<std::string>{"(a:100,b,(c,d)'lab':200,e,f)'rt'",
                                             "((a,b),c,(d,(e,f)))", "(a:50,b,(c,d,e,f)'x')"}));
  EXPECT_EQ(numibrnch, (std::vector<int>{1, 3, 1}));
  // Labels count once, user lengths once per end.
  EXPECT_EQ(left, (std::vector<int>{2 + 4, 0, 1 + 2}));
  EXPECT_EQ(records[0], records[1]);
  EXPECT_EQ(records[1], records[2]);

  // A quartet in between makes a new record, read as well as the first.
  kw::usequartet(ws);
  ASSERT_FALSE(readtree(ws, "(a,b,(c,d),(e,f));", 0).exited);
  EXPECT_EQ(ws.Numspc, 6);
  EXPECT_EQ(kwtest::checktree(ws), "");
  EXPECT_EQ(leftovers(ws), 0);
}

// Names of the taxa on the lower side of each internal branch, sorted
// within each split and the splits sorted, with their user lengths (-1
// when none was read).
std::map<std::string, double> splits(const kw::Workspace& ws) {
  std::map<std::string, double> s;
  for (int j = 0; j < ws.Numibrnch; j++) {
    const Node* y = ws.Ctree->ibrnchp[j];
    std::vector<std::string> taxa;
    for (int i = 0; i < ws.Numspc; i++)
      if (y->paths[i]) taxa.push_back(name(ws, i));
    std::sort(taxa.begin(), taxa.end());
    std::string key;
    for (const std::string& t : taxa) key += (key.empty() ? "" : " ") + t;
    s[key] = y->hasuserlength ? y->userlength : -1;
  }
  return s;
}

std::string joined(std::vector<std::string> taxa) {
  std::sort(taxa.begin(), taxa.end());
  std::string key;
  for (const std::string& t : taxa) key += (key.empty() ? "" : " ") + t;
  return key;
}

double leaflength(const kw::Workspace& ws, const std::string& taxon) {
  for (int i = 0; i < ws.Numspc; i++)
    if (name(ws, i) == taxon) return ws.Ctree->ebrnchp[i]->userlength;
  return -1;
}

TEST(Newick, ReadsTheBrownPrimateTree) {
  Engine engine(datafile("brown5.dna.phy"));
  kw::Workspace& ws = *engine.ws;
  Outcome o = readtree(ws, datafile("brown5.tre"), 1);
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(kwtest::checktree(ws), "");
  EXPECT_EQ(dump(ws), "(((Human:10,Chimpanzee:20):80,Gorilla:30):70,Orangutan:40,Gibbon:50)");
  EXPECT_EQ(splits(ws), (std::map<std::string, double>{{"Chimpanzee Human", 80},
                                                       {"Chimpanzee Gorilla Human", 70}}));
  // Identifiers are matched whole and case-sensitive: one letter more or
  // another case is no taxon.
  for (const char* text : {"(((Human,Chimpanzeee),Gorilla),Orangutan,Gibbon);",
                           "(((human,Chimpanzee),Gorilla),Orangutan,Gibbon);"}) {
    Outcome bad = readtree(ws, text, 0);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("unknown sequence"), std::string::npos) << text;
  }
}

TEST(Newick, ReadsTheHivReverseTranscriptaseTree) {
  Engine engine(datafile("hivrt8.aa.phy"));
  kw::Workspace& ws = *engine.ws;
  Outcome o = readtree(ws, datafile("hivrt8.tre"), 1);
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(kwtest::checktree(ws), "");
  EXPECT_EQ(ws.Numibrnch, 5);
  EXPECT_EQ(leftovers(ws), 0);  // topology only
  EXPECT_EQ(splits(ws), (std::map<std::string, double>{
                            {"D_CD_83_EL D_CD_83_ND", -1},
                            {"D_CD_83_EL D_CD_83_ND D_UG_94_94", -1},
                            {"D_CD_83_EL D_CD_83_ND D_CD_84_84 D_UG_94_94", -1},
                            {"B_FR_83_HX B_US_86_JR", -1},
                            {"B_FR_83_HX B_US_86_JR B_US_90_WE", -1},
                        }));
}

TEST(Newick, ReadsTheRibosomalProteinTree) {
  Engine engine(datafile("rl5_21.aa.phy"));
  kw::Workspace& ws = *engine.ws;
  // Twice from one stream: the second read rewires the record in place.
  const std::string tree = datafile("rl5_21.tre");
  std::FILE* fp = kwtest::textstream(tree + tree);
  std::vector<std::map<std::string, double>> got;
  Outcome o = kwtest::capture([&] {
    for (int k = 0; k < 2; k++) {
      kw::readusertree(ws, fp, 1);
      EXPECT_EQ(kwtest::checktree(ws), "");
      got.push_back(splits(ws));
    }
  });
  std::fclose(fp);
  ASSERT_FALSE(o.exited) << o.out;

  // The groups of the tree text, innermost first, with their lengths.
  std::vector<std::string> g1 = {"RL11_HUMAN", "RL11_DROME"};
  std::vector<std::string> g2 = {"RL11_YEAST", "RL11_SCHPO"};
  std::vector<std::string> g3 = g2;
  g3.push_back("RL11_TETTH");
  std::vector<std::string> g4 = {"R111_ARATH", "RL11_CHLRE"};
  std::vector<std::string> g5 = g3;
  g5.insert(g5.end(), g4.begin(), g4.end());
  std::vector<std::string> g6 = g1;
  g6.insert(g6.end(), g5.begin(), g5.end());
  std::vector<std::string> g7 = g6;
  g7.push_back("RL11_LEICH");
  std::vector<std::string> g8 = {"RL5_METJA", "RL5_METVA"};
  std::vector<std::string> g9 = g8;
  g9.push_back("RL5_SULAC");
  std::vector<std::string> g10 = g7;
  g10.insert(g10.end(), g9.begin(), g9.end());
  std::vector<std::string> g11 = g10;
  g11.push_back("RL5_HALMA");
  std::vector<std::string> g12 = g11;
  g12.push_back("RL5_MYCCA");
  std::vector<std::string> g13 = g12;
  g13.push_back("RL5_MYCGE");
  std::vector<std::string> g14 = g13;
  g14.push_back("RK5_ODOSI");
  std::vector<std::string> g15 = {"RL5_BUCAK", "RL5_MICLU"};
  std::vector<std::string> g16 = g14;
  g16.insert(g16.end(), g15.begin(), g15.end());
  std::vector<std::string> g17 = {"RK5_CYAPA", "RK5_EUGGR"};
  std::vector<std::string> g18 = g16;
  g18.insert(g18.end(), g17.begin(), g17.end());
  const std::vector<std::pair<std::vector<std::string>, double>> expected = {
      {g1, 8.825},  {g2, 8.739},  {g3, 6.522},   {g4, 9.412},  {g5, 8.39},    {g6, 2.873},
      {g7, 45.216}, {g8, 15.282}, {g9, 8.391},   {g10, 8.457}, {g11, 89.322}, {g12, 10.826},
      {g13, 5.071}, {g14, 7.273}, {g15, 10.174}, {g16, 4.206}, {g17, 9.748},  {g18, 8.078}};
  ASSERT_EQ(g18.size(), 19u);
  ASSERT_EQ(got.size(), 2u);
  for (const auto& s : got) {
    EXPECT_EQ(ws.Numibrnch, 18);
    ASSERT_EQ(s.size(), expected.size());
    for (const auto& [taxa, length] : expected) {
      auto it = s.find(joined(taxa));
      ASSERT_NE(it, s.end()) << joined(taxa);
      EXPECT_NEAR(it->second, length, 1e-9) << joined(taxa);
    }
  }
  EXPECT_NEAR(leaflength(ws, "RL11_HUMAN"), 15.518, 1e-9);
  EXPECT_NEAR(leaflength(ws, "RL5X_THETH"), 21.172, 1e-9);
  EXPECT_NEAR(leaflength(ws, "RL5_THEMA"), 22.532, 1e-9);
}

TEST(Newick, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  // 1000 taxa give room for 256000 characters of tree text.
  std::string text = "1000 1\n";
  for (int i = 0; i < 1000; i++) {
    char line[32];
    std::snprintf(line, sizeof line, "t%-9d %c\n", i, "ACGT"[i % 4]);
    text += line;
  }
  Engine engine(text);
  const int depth = 120000;
  const std::string tree =
      "(t0,t1," + std::string(depth, '(') + "t2" + std::string(depth, ')') + ");";
  Outcome o = readtree(*engine.ws, tree, 0);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "XXX allocating 256000 bytes RAM (128 x 2 x 1000)\n" +
                       fault("only one OTU inside pair of brackets", 1, 7 + depth + 2 + 1));
}

TEST(Newick, GetusertreeKeepsTheCondensedTextWithinItsBuffer) {
  struct Case {
    int usebranch;
    std::string text;
    int maxlen;
    std::string result;  // the condensed text or, when the text is too long, what follows
                         // the place
    int column;          // of the fault, 0 when there is none
  };
  const std::vector<Case> cases = {
      {0, "(a,b,c);", 10, "(a,b,c);", 0},
      {0, "(a,b,cd);", 10, ">>(a,b,cd)<<\n\n\n 8(n) == 8(maxlen-2) \n", 9},
      {1, "(a:1,b);", 10, "(a:1,b);", 0},
      {1, "(a:12,b);", 10, ">>(a:12,b)<<\n\n\n 8(n) == 8(maxlen-2) \n", 9},
      {0, "('a,b c);", 10, ">>('a,b c)<<\n\n\n 8(n) == 8(maxlen-2) \n", 9},
      {1, " ( a : 0.1 [x] , b ) ;", 40, "(a:0.1,b);", 0},
      {0, " ( a : 0.1 [x] , b ) ;", 40, "(a,b);", 0},
      // Quoted runs stay as written, blanks and all; a root length goes.
      {1, "('a b' [x], 'c''d(:' ) 95 : 0.1 ;", 40, "('a b','c''d(:')95;", 0},
      {1, "(a,b):1e-3[x];", 40, "(a,b);", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    kwtest::defaultsettings();
    kw::CondensedTree tree;
    std::FILE* fp = kwtest::textstream(c.text);
    kw::TreeStream trees(fp);
    Outcome o = kwtest::capture([&] { kw::getusertree(trees, tree, c.maxlen, c.usebranch); });
    std::fclose(fp);
    EXPECT_EQ(o.exited, c.column > 0);
    if (c.column > 0) {
      EXPECT_EQ(o.out, fault("tree description too long", 1, c.column) + c.result);
    } else {
      EXPECT_EQ(tree.text, c.result);
      EXPECT_EQ(tree.where.size(), tree.text.size() + 1);
    }
  }

  // The file place of every character kept, and of the end.
  kw::CondensedTree tree;
  std::FILE* fp = kwtest::textstream("x (a,\n 'b c')\n;");
  kw::TreeStream trees(fp);
  kwtest::capture([&] { kw::getusertree(trees, tree, 40, 0); });
  std::fclose(fp);
  EXPECT_EQ(tree.text, "(a,'b c');");
  std::vector<std::pair<int, int>> places;
  for (const kw::TextPlace& p : tree.where) places.emplace_back(p.line, p.column);
  EXPECT_EQ(
      places,
      (std::vector<std::pair<int, int>>{
          {1, 3}, {1, 4}, {1, 5}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {3, 1}, {3, 2}}));
}

TEST(Newick, FremovecommentSkipsCommentsWithoutNesting) {
  struct Case {
    std::string text;  // after the opening '['
    int ch;            // the character handed back
    int rest;          // the character read after it
  };
  const std::vector<Case> cases = {
      {"comment]x;", 'x', ';'}, {"a[b]c;", 'c', ';'},  // a '[' inside changes nothing
      {"a][b][c]d;", 'd', ';'},                        // comments right behind each other
      {"a]]b", ']', 'b'},       {"a]", EOF, EOF},
  };
  for (const Case& c : cases) {
    std::FILE* fp = kwtest::textstream(c.text);
    int ch = '[';
    kw::TreeStream trees(fp);
    Outcome o = kwtest::capture([&] { kw::fremovecomment(trees, &ch); });
    EXPECT_FALSE(o.exited) << c.text;
    EXPECT_EQ(ch, c.ch) << c.text;
    EXPECT_EQ(std::fgetc(fp), c.rest) << c.text;
    std::fclose(fp);
  }
  kwtest::defaultsettings();
  std::FILE* fp = kwtest::textstream("never closed [ ");
  int ch = '[';
  kw::TreeStream trees(fp);
  Outcome o = kwtest::capture([&] { kw::fremovecomment(trees, &ch); });
  std::fclose(fp);
  EXPECT_EQ(o.status, 1);
  // The place is counted by the tree reader that calls it.
  EXPECT_EQ(o.out.rfind("\n\n\nUnable to proceed (missing ';' or ',' in tree)\n(tree ", 0), 0u)
      << o.out;
}

// A condensed text whose character k stands in column k+1 of line 1.
kw::CondensedTree condensed(const std::string& text) {
  kw::CondensedTree c{text, {}};
  for (std::size_t k = 0; k <= text.size(); k++) c.where.push_back({1, static_cast<int>(k) + 1});
  return c;
}

TEST(Newick, RemovebasalbifDissolvesTheFirstOfTwoParts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"((a,b),(c,d));", "(a,b,(c,d));"},
      {"(a,(b,c,d));", "(a,b,c,d);"},
      {"(a,(b,c));", "(a,b,c);"},
      {"((a,(b,c)),d);", "(a,(b,c),d);"},
      {"(a,b,(c,d));", "(a,b,(c,d));"},
      {"(a,b);", "(a,b);"},
      // The lengths of the two root edges add up; one alone moves over.
      {"((a,b)x:1,(c,d)y:2);", "(a,b,(c,d)y:3);"},
      {"((a,b):0.1,(c,d):0.2);", "(a,b,(c,d):0.30000000000000004);"},
      {"((a,b):1e-3,c:-2);", "(a,b,c:-1.9990000000000001);"},
      {"(a:1,(b,c,d):2);", "(a:3,b,c,d);"},
      {"(a,(b,c,d):2);", "(a:2,b,c,d);"},
      {"((a,b):2,(c,d));", "(a,b,(c,d):2);"},
      {"((a,b),(c,d)y:2);", "(a,b,(c,d)y:2);"},
      // Quoted runs are names, whatever they hold.
      {"(('a,(b':1,c),'d:)':2);", "('a,(b':1,c,'d:)':2);"},
      {"('(x,y)',(b,c));", "('(x,y)',b,c);"},
  };
  for (const auto& [text, result] : cases) {
    kw::CondensedTree c = condensed(text);
    kw::removebasalbif(c);
    EXPECT_EQ(c.text, result) << text;
    EXPECT_EQ(c.where.size(), c.text.size() + 1) << text;
  }
  // The places go with the characters; the sum stands where the length of
  // the remaining edge stood.
  kw::CondensedTree c = condensed("(a:1,(b,c,d):2);");
  kw::removebasalbif(c);
  std::vector<int> columns;
  for (const kw::TextPlace& p : c.where) columns.push_back(p.column);
  EXPECT_EQ(columns, (std::vector<int>{1, 2, 3, 3, 5, 7, 8, 9, 10, 11, 15, 16, 17}));
}

TEST(Newick, SreadedgelengthReadsNumbersTimes100) {
  struct Case {
    std::string text;
    bool ok;
    double length;
    char stop;  // character under the cursor afterwards
  };
  const std::vector<Case> cases = {
      {":0.1,", true, 10, ','},     {"0.25)", true, 25, ')'},     {":12", true, 1200, '\0'},
      {"-0.5,", true, -50, ','},    {"+2;", true, 200, ';'},      {".5;", true, 50, ';'},
      {"007.", true, 700, '\0'},    {":1e-05,", true, 1e-3, ','}, {"1.5E-3)", true, 0.15, ')'},
      {"2.0e+1", true, 2000, '\0'}, {"1.e2,", true, 1e4, ','},    {"1e,", true, 100, 'e'},
      {"1e+)", true, 100, 'e'},     {"0.-5,", true, 0, '-'},      {"1.2.3)", true, 120, '.'},
      {":,", false, 0, ','},        {":abc", false, 0, 'a'},      {".e5", false, 0, '.'},
      {"-,", false, 0, '-'},        {"1e999", false, 0, '1'},
  };
  for (const Case& c : cases) {
    const char* cursor = c.text.c_str();
    double length = 0;
    EXPECT_EQ(kw::sreadedgelength(&length, cursor), c.ok) << c.text;
    if (c.ok) {
      EXPECT_NEAR(length, c.length, 1e-12 * std::abs(c.length)) << c.text;
    }
    EXPECT_EQ(*cursor, c.stop) << c.text;
  }
}

TEST(Newick, SetextlengthClampsUserLengthsIntoTheWorkingOnes) {
  Engine engine(six);
  kw::Workspace& ws = *engine.ws;
  ASSERT_FALSE(readtree(ws, "(a:10,b:0,(c:-1,d:0.005)x,e:0.00000001,f:3);", 1).exited);
  kw::Tree& t = *ws.Ctree;
  ASSERT_EQ(ws.Numibrnch, 1);
  // The user length of the other end serves when this end has none.
  t.ebrnchp[5]->hasuserlength = 0;
  std::vector<double> lengths(7, -1);
  Outcome o = kwtest::capture([&] { kw::setextlength(t, 6, 1, lengths.data(), 0); });
  ASSERT_FALSE(o.exited);
  EXPECT_EQ(o.err, "WARNING: no branchlength set, defaults to 0.0!!!");
  const std::vector<double> expected = {900, 0.001, 0.001, 0.5, 0.001, 300, 0.001};
  for (int k = 0; k < 7; k++) {
    EXPECT_DOUBLE_EQ(lengths[k], expected[k]) << k;
    Node* x = k < 6 ? t.ebrnchp[k] : t.ibrnchp[k - 6];
    EXPECT_DOUBLE_EQ(x->length, expected[k]) << k;
    EXPECT_DOUBLE_EQ(x->opposite->length, expected[k]) << k;
    EXPECT_EQ(x->clocklength, 0) << k;
  }
  // With the clock flag the clock lengths are written instead.
  std::vector<double> clocklengths(7, -1);
  kwtest::capture([&] { kw::setextlength(t, 6, 1, clocklengths.data(), 1); });
  EXPECT_EQ(clocklengths, lengths);
  EXPECT_DOUBLE_EQ(t.ebrnchp[0]->clocklength, 900);
  EXPECT_DOUBLE_EQ(t.ebrnchp[0]->opposite->clocklength, 900);
}

TEST(Newick, CheckedgeAcceptsTheBranchesOfTheCurrentTree) {
  Engine engine(six);
  kw::Workspace& ws = *engine.ws;
  ASSERT_FALSE(readtree(ws, "(a,b,(c,d),(e,f));", 0).exited);
  ASSERT_EQ(ws.Numibrnch, 2);
  std::vector<int> ok;
  for (int b = -1; b <= 8; b++) ok.push_back(kw::checkedge(ws, b));
  EXPECT_EQ(ok, (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
}

}  // namespace
