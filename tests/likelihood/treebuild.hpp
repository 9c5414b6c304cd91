// Trees for the engine tests: shapes described in code, wired into the
// all-taxa tree record the way the tree reader wires them, and a reference
// likelihood computed by plain recursion over the shape, in long double and
// without any scaling, independently of the engine's partial arrays.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "align/patterns.hpp"
#include "base/settings.hpp"
#include "likelihood/workspace.hpp"
#include "model/eigen.hpp"
#include "model/model.hpp"

namespace kwtest {

// A leaf (taxon >= 0) or a group of children, with the length of the branch
// above it in the program's units.
struct Shape {
  int taxon = -1;
  std::vector<Shape> children;
  double length = 0;
};

inline Shape leaf(int taxon, double length) { return Shape{taxon, {}, length}; }
inline Shape group(std::vector<Shape> children, double length) {
  return Shape{-1, std::move(children), length};
}

namespace detail {

inline kw::Node* wire(kw::Tree& t, const Shape& s, int& counter, int n) {
  if (s.taxon >= 0) {
    kw::Node* leafnode = t.ebrnchp[s.taxon];
    leafnode->length = leafnode->opposite->length = s.length;
    return leafnode->opposite;
  }
  std::vector<kw::Node*> ring;
  for (const Shape& c : s.children) ring.push_back(wire(t, c, counter, n));
  // Groups are numbered as they close, as the reader numbers them.
  kw::Node* lower = t.ibrnchp[counter++];
  for (int i = 0; i < n; i++) {
    lower->paths[i] = 0;
    for (kw::Node* up : ring) lower->paths[i] |= up->paths[i];
  }
  ring.push_back(lower);
  for (std::size_t i = 0; i < ring.size(); i++) ring[i]->next = ring[(i + 1) % ring.size()];
  lower->length = lower->opposite->length = s.length;
  return lower->opposite;
}

}  // namespace detail

// Makes the tree with the given top-level elements the current user tree.
inline void wiretree(kw::Workspace& ws, const std::vector<Shape>& top) {
  kw::usefulltree(ws, kw::MLUSERTREE);
  kw::Tree& t = *ws.Ctree;
  int counter = 0;
  std::vector<kw::Node*> ring;
  for (const Shape& s : top) ring.push_back(detail::wire(t, s, counter, ws.Numspc));
  for (std::size_t i = 0; i < ring.size(); i++) ring[i]->next = ring[(i + 1) % ring.size()];
  t.root = ring.back();
  ws.Numibrnch = counter;
  ws.Numbrnch = counter + ws.Numspc;
}

// A caterpillar on taxa 0..n-1, every branch of the given length.
inline std::vector<Shape> caterpillar(int n, double length) {
  Shape s = group({leaf(0, length), leaf(1, length)}, length);
  for (int i = 2; i < n - 2; i++) s = group({std::move(s), leaf(i, length)}, length);
  std::vector<Shape> top;
  top.push_back(std::move(s));
  top.push_back(leaf(n - 2, length));
  top.push_back(leaf(n - 1, length));
  return top;
}

using Vec = std::vector<long double>;

namespace detail {

// Conditional likelihoods below the branch of s, seen from its upper end, for
// pattern k of pt at rate r.
inline Vec below(const kw::Model& m, const kw::Patterns& pt, const Shape& s, int k, double r) {
  const int n = m.tpmradix;
  Vec x(n, 1.0L);
  if (s.taxon >= 0) {
    int code = pt.Seqpat[s.taxon][k];
    if (code < n)
      for (int i = 0; i < n; i++) x[i] = (i == code) ? 1.0L : 0.0L;
  } else {
    for (const Shape& c : s.children) {
      Vec y = below(m, pt, c, k, r);
      for (int i = 0; i < n; i++) x[i] *= y[i];
    }
  }
  std::vector<double> p(n * n);
  kw::tprobmtrx(p.data(), s.length * r, n, m.Eval, m.Evec, m.Ievc);
  Vec out(n, 0.0L);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) out[i] += p[i * n + j] * x[j];
  return out;
}

}  // namespace detail

// The reference functions read the model m and the site patterns pt the
// engine was set up on (Engine::M and patternsof in setup.hpp).

// Reference per-pattern likelihood parts of a tree given by its top-level
// elements: variable[c][k] (category likelihood, no mixture weight).
inline std::vector<Vec> referencecatlkl(const kw::Model& m, const kw::Patterns& pt,
                                        const std::vector<Shape>& top) {
  const int n = m.tpmradix;
  const int C = kw::settings.numcats;
  std::vector<Vec> cat(C, Vec(pt.Numptrn));
  for (int c = 0; c < C; c++)
    for (int k = 0; k < pt.Numptrn; k++) {
      Vec x(n, 1.0L);
      for (const Shape& s : top) {
        Vec y = detail::below(m, pt, s, k, m.Rates[c]);
        for (int i = 0; i < n; i++) x[i] *= y[i];
      }
      long double sum = 0.0L;
      for (int i = 0; i < n; i++) sum += m.Freqtpm[i] * x[i];
      cat[c][k] = sum;
    }
  return cat;
}

// The invariable part of pattern k as the model of invariable sites has it:
// fracinv times the frequency of the one state its known codes show, 0 when
// they show two states or none (every code unknown).
inline long double invariablepart(const kw::Model& m, const kw::Patterns& pt, long double f,
                                  int k) {
  const int n = m.tpmradix;
  int state = -1;
  for (std::size_t i = 0; i < pt.Seqpat.rows(); i++) {
    const int c = pt.Seqpat[i][k];
    if (c == n) continue;
    if (state >= 0 && c != state) return 0.0L;
    state = c;
  }
  return state < 0 ? 0.0L : f * m.Freqtpm[state];
}

// ln L of every pattern from the reference category likelihoods.
inline Vec referencesitelnl(const kw::Model& m, const kw::Patterns& pt, const std::vector<Vec>& cat) {
  const int C = kw::settings.numcats;
  const long double f = kw::settings.fracinv;
  Vec out(pt.Numptrn);
  for (int k = 0; k < pt.Numptrn; k++) {
    long double v = 0.0L;
    for (int c = 0; c < C; c++) v += cat[c][k];
    long double L = (1.0L - f) / C * v;
    L += invariablepart(m, pt, f, k);
    out[k] = std::log(L);
  }
  return out;
}

inline long double referencelnl(const kw::Model& m, const kw::Patterns& pt,
                                const std::vector<Shape>& top) {
  Vec site = referencesitelnl(m, pt, referencecatlkl(m, pt, top));
  long double sum = 0.0L;
  for (int k = 0; k < pt.Numptrn; k++) sum += pt.Weight[k] * site[k];
  return sum;
}

}  // namespace kwtest
