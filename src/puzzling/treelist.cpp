/*
 * Turns finished trees into canonical strings and counts how often each string occurs. A tree
 * passes through initctree, copytree, sortctree and sprintfctree in that order; addtree2list then
 * takes the string over and either raises the count of an equal one or makes a new item. Items
 * hang in a linked list ordered by string, and a map whose keys view the items' own strings finds
 * the place in it. The two must change together, and an item's string must stay put while the map
 * refers to it. For output, sortbynum lays a second chain by count over the same items.
 */
#include "puzzling/treelist.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "align/alignment.hpp"
#include "align/phylip.hpp"

namespace kw {

PStepTreeList::~PStepTreeList() { freetreelist(*this); }

// Moves are built on this: the source of a move assignment receives the target's old items and
// frees them in its destructor. No item moves in memory, so the views in the index stay valid.
void PStepTreeList::swap(PStepTreeList& o) noexcept {
  std::swap(psteptreelist, o.psteptreelist);
  std::swap(psteptreenum, o.psteptreenum);
  std::swap(psteptreesum, o.psteptreesum);
  std::swap(psteptreestrlen, o.psteptreestrlen);
  std::swap(itemcount, o.itemcount);
  index.swap(o.index);
}

namespace {

// The slot that follows slot s around a node: 0 -> 1 -> 2 -> 0.
int nextslot(int address) { return address % 4 == 2 ? address - 2 : address + 1; }

// Slot 1 tells the kinds apart, since leaves link through slot 0 only. Address 0 is a valid link,
// hence the test for a negative value.
bool isleaf(const ivector& ctree, int node) { return ctree[4 * node + 1] < 0; }

// Searches the leaf nodes only, because after sorting an inner node's key can be 0 as well.
int leafoftaxon0(const ivector& ctree, int n) {
  for (int k = 0; k < n; k++)
    if (ctree[4 * k + 3] == 0) return k;
  return 0;
}

struct CopyState {
  ivector& ctree;
  int nextinner;
  int nextleaf;
};

void link(ivector& ctree, int a, int b) {
  ctree[a] = b;
  ctree[b] = a;
}

// Attaches the subtree of edge e at slot address a.
void attach(CopyState& st, const Edge& e, int a) {
  if (e.downleft != nullptr && e.downright != nullptr) {
    // Nodes are numbered on the way down, and slot 0 points back towards the root leaf.
    int m = st.nextinner++;
    link(st.ctree, a, 4 * m);
    attach(st, *e.downleft, 4 * m + 1);
    attach(st, *e.downright, 4 * m + 2);
  } else {
    int m = st.nextleaf++;
    link(st.ctree, a, 4 * m);
    st.ctree[4 * m + 3] = e.taxon;
  }
}

// Sorts the subtree behind address a and returns its smallest taxon.
int sortsubtree(ivector& ctree, int a) {
  int m = a / 4;
  if (isleaf(ctree, m)) return ctree[4 * m + 3];
  // The two slots other than the one entered by lead away from taxon 0. Seen from there the entry
  // need not be slot 0: entering node 4 at address 17 gives b = 18 and c = 16.
  int b = nextslot(a);
  int c = nextslot(b);
  int first = sortsubtree(ctree, ctree[b]);
  int second = sortsubtree(ctree, ctree[c]);
  if (second < first) {
    // Both ends of each edge are rewritten, as each subtree's top node must point back to its new
    // slot.
    int tob = ctree[b], toc = ctree[c];
    ctree[b] = toc;
    ctree[toc] = b;
    ctree[c] = tob;
    ctree[tob] = c;
  }
  int smallest = std::min(first, second);
  ctree[4 * m + 3] = smallest;
  return smallest;
}

void printsubtree(const ivector& ctree, int a, std::string& out) {
  int m = a / 4;
  if (isleaf(ctree, m)) {
    out += std::to_string(ctree[4 * m + 3] + 1);
    return;
  }
  // Takes the slots in the same cyclic order as sortsubtree, so the subtree with the smaller taxon
  // is printed first.
  int b = nextslot(a);
  int c = nextslot(b);
  out += '(';
  printsubtree(ctree, ctree[b], out);
  out += ',';
  printsubtree(ctree, ctree[c], out);
  out += ')';
}

std::string_view text(const treelistitem* item) { return std::string_view(item->tree.data()); }

}  // namespace

ivector initctree(int n) {
  ivector ctree(static_cast<std::size_t>(8) * n, "snodes in copytree");
  for (std::size_t i = 0; i < ctree.size(); i++) ctree[i] = -1;
  return ctree;
}

void copytree(ivector& ctree, const PStepTree& t, int n) {
  // Both children of the root edge are followed unchecked, so the tree needs at least three taxa.
  const Edge& root = t.edges[t.edgeofleaf[t.rootleaf]];
  ctree[3] = t.rootleaf;
  link(ctree, 0, 4 * n);
  // Leaf 0 and inner node n are taken already. With n = 4 the leaves are nodes 0 to 3, the inner
  // nodes 4 and 5, and nodes 6 and 7 stay unused.
  CopyState st{ctree, n + 1, 1};
  attach(st, *root.downleft, 4 * n + 1);
  attach(st, *root.downright, 4 * n + 2);
}

void sortctree(ivector& ctree) {
  int n = static_cast<int>(ctree.size() / 8);
  int leaf = leafoftaxon0(ctree, n);
  sortsubtree(ctree, ctree[4 * leaf]);
}

cvector sprintfctree(const ivector& ctree, int size) {
  int n = static_cast<int>(ctree.size() / 8);
  int leaf = leafoftaxon0(ctree, n);
  std::string out = "(";
  out += std::to_string(ctree[4 * leaf + 3] + 1);
  out += ",";
  printsubtree(ctree, ctree[4 * leaf], out);
  out += ");";
  // A buffer too small for the string is made large enough instead of
  // cutting the tree short.
  std::size_t bytes = std::max(static_cast<std::size_t>(std::max(size, 0)), out.size() + 1);
  cvector buffer(bytes, "step1 in new_cvector");
  // The end of the string is not copied; it comes from the zero-filled buffer, which has at least
  // one byte more than the text.
  std::memcpy(buffer.data(), out.data(), out.size());
  return buffer;
}

bool ispsteptree(const std::string& text, int n) {
  if (n < 3 || text.size() < 3 || text[0] != '(' || text.compare(text.size() - 2, 2, ");") != 0)
    return false;
  std::vector<char> seen(static_cast<std::size_t>(n), 0);
  std::vector<int> members;  // per open group, the elements so far
  int taxa = 0;
  bool element = false;  // an element just ended (a taxon or a group)
  // The loop leaves out the final ';'. In "(1,(2,3));" the inner group closes with two members,
  // then the outer one with two at i = 8, where i + 2 is the length 10.
  for (std::size_t i = 0; i + 1 < text.size(); i++) {
    const char ch = text[i];
    if (ch == '(') {
      if (element) return false;
      members.push_back(0);
    } else if (ch == ',' || ch == ')') {
      if (!element || members.empty()) return false;
      members.back()++;
      // After a comma a new element must follow; after a bracket the closed group is itself an
      // element of the group around it.
      element = ch == ')';
      if (ch == ')') {
        if (members.back() < 2) return false;
        members.pop_back();
        if (members.empty() && i + 2 != text.size()) return false;  // the outer group ends last
      }
    } else if (ch >= '0' && ch <= '9') {
      if (element || members.empty()) return false;
      long long k = 0;
      for (; i + 1 < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
        k = 10 * k + (text[i] - '0');
        // Stopping at the first value above n also keeps a long run of digits from overflowing k.
        if (k > n) return false;
      }
      // The inner loop stands one past the number, and the outer loop will step forward again.
      i--;
      if (k < 1 || seen[static_cast<std::size_t>(k - 1)]) return false;
      seen[static_cast<std::size_t>(k - 1)] = 1;
      taxa++;
      element = true;
    } else {
      return false;
    }
  }
  return members.empty() && taxa == n;
}

void freectree(ivector& ctree) { ctree.reset(); }

treelistitem* addtree2list(cvector& tree, int weight, PStepTreeList& list) {
  std::string_view key(tree.data());
  // The index gives the item of an equal string or the first greater one,
  // which is where the list walk from the first item would stop.
  auto pos = list.index.lower_bound(key);
  if (pos != list.index.end() && pos->first == key) {
    treelistitem* item = pos->second;
    // The string is known already, so the caller's copy is released here to leave tree empty in
    // this case too.
    tree.reset();
    item->count += weight;
    list.psteptreesum += weight;
    return item;
  }
  treelistitem* item = new (std::nothrow) treelistitem{};
  if (item == nullptr) maerror("item of intermediate tree stuctures");
  // The string must be in the item before the index entry is made below, since the key is a view
  // of the item's buffer and has to live as long as the item.
  item->tree = std::move(tree);
  item->count = weight;
  // Taken before the counter is raised, so the first topology gets id 0.
  item->id = list.psteptreenum;
  item->itemnum = list.itemcount++;
  if (pos != list.index.end()) {
    treelistitem* after = pos->second;
    item->next = after;
    item->prev = after->prev;
    if (after->prev != nullptr)
      after->prev->next = item;
    else
      list.psteptreelist = item;
    after->prev = item;
  } else if (list.index.empty()) {
    list.psteptreelist = item;
  } else {
    // No greater string exists, so the item goes behind the last one, which the index gives
    // without a walk.
    treelistitem* last = std::prev(list.index.end())->second;
    last->next = item;
    item->prev = last;
  }
  list.index.emplace_hint(pos, text(item), item);
  list.psteptreenum++;
  list.psteptreesum += weight;
  return item;
}

treelistitem* sortbynum(treelistitem* list) {
  if (list == nullptr) {
    std::fprintf(stderr, "Grrrrrrrrr>>>> unsorted list is not allocated in sortbynum\n");
    return nullptr;
  }
  // Bubble passes that exchange neighbours only when the first has the
  // smaller count end in the stable order by decreasing count; a stable
  // sort gives that order in n log n.
  std::vector<treelistitem*> order;
  for (treelistitem* item = list; item != nullptr; item = item->next) order.push_back(item);
  std::stable_sort(order.begin(), order.end(), [](const treelistitem* a, const treelistitem* b) {
    return a->count > b->count;
  });
  // Every link is set anew, so chains from an earlier call leave nothing behind. Items added later
  // are not in the chain until the next call.
  for (std::size_t i = 0; i < order.size(); i++) {
    order[i]->sortprev = i > 0 ? order[i - 1] : nullptr;
    order[i]->sortnext = i + 1 < order.size() ? order[i + 1] : nullptr;
  }
  return order.front();
}

void fprintfsortedpstrees(std::FILE* fp, const cmatrix& Identif, PStepTreeList& list, int form) {
  // Only a message: sortbynum then returns null and the loop over the trees does nothing, while
  // form 4 still writes its block.
  if (list.psteptreelist == nullptr)
    std::fprintf(stderr,
                 "Grrrrrrrrr>>>> usorted tree list not allocated in fprintfsortedpstrees\n");
  treelistitem* first = sortbynum(list.psteptreelist);
  if (form == 4) {
    std::fprintf(fp, "BEGIN Trees;\n");
    std::fprintf(fp, "  TRANSLATE\n");
    for (int j = 1; j <= static_cast<int>(Identif.rows()); j++) {
      if (j > 1) std::fprintf(fp, ",\n");
      std::fprintf(fp, "    [%d] %d  ", j, j);
      fputnexusid(fp, Identif, j - 1);
    }
    std::fprintf(fp, "\n  ;\n");
  }
  int i = 1;
  for (treelistitem* item = first; item != nullptr; item = item->sortnext, i++) {
    // The factor 100.0 makes the product a double before the division. A count of 25 in a sum of
    // 200 gives 12.50 percent and a weight of 0.12500.
    float percent = static_cast<float>(item->count * 100.0 / list.psteptreesum);
    float weight = percent / 100.0f;
    if (form == 3) {
      std::fprintf(fp, "[ %d. %d %.2f %d %d %d ]", i, item->count, percent, item->id,
                   list.psteptreenum, list.psteptreesum);
      fprintffullpstree(fp, Identif, item->tree.data());
      std::fprintf(fp, "\n");
    } else if (form == 4) {
      std::fprintf(fp, "  TREE t_%d = [&W %.5f] %s\n", i, weight, item->tree.data());
    }
  }
  if (form == 4) std::fprintf(fp, "END; [Trees]\n");
}

void fprintffullpstree(std::FILE* fp, const cmatrix& Identif, const char* tree) {
  for (const char* p = tree; *p != '\0';) {
    // All digits of a number are gathered before the lookup, so "12" names row 11 and not rows 0
    // and 1.
    if (std::isdigit(static_cast<unsigned char>(*p))) {
      int k = 0;
      while (std::isdigit(static_cast<unsigned char>(*p))) k = 10 * k + (*p++ - '0');
      if (k == 0)
        std::fprintf(stderr, "ERROR: taxon 0 in conversion!!!\n");
      else
        fputid(fp, Identif, k - 1);
    } else {
      std::fputc(*p++, fp);
    }
  }
}

void freetreelist(PStepTreeList& list) {
  for (treelistitem* item = list.psteptreelist; item != nullptr;) {
    // Read before the item is deleted, as the link goes with it.
    treelistitem* next = item->next;
    delete item;
    item = next;
  }
  // The keys view strings freed above, so the index must be emptied before any lookup.
  // psteptreestrlen is kept.
  list.index.clear();
  list.psteptreelist = nullptr;
  list.psteptreenum = 0;
  list.psteptreesum = 0;
  list.itemcount = 0;
}

}  // namespace kw
