// One quartet of a likelihood-mapping analysis: the posterior weights of its
// three topologies, the area and basin of the triangle it falls into, and
// its point in the diagrams.
#pragma once

#include <cstddef>
#include <cstdio>

#include "base/arrays.hpp"

namespace kw {

struct Settings;

// Writes the point of the weights (w1, w2, 1 - w1 - w2) of topologies 1, 2, 3
// to the EPS diagram when lmapeps_optn is set, then to the SVG diagram when
// lmapsvg_optn is set. Topology 1 is the top corner, 2 the lower right and 3
// the lower left corner of the triangle.
void plotlmpoint(const Settings& s, std::FILE* epsfile, std::FILE* svgfile, double w1, double w2);

// The quartet of taxa a, b, c, d whose topologies (a,b)|(c,d), (a,c)|(b,d),
// (a,d)|(b,c) have the log-likelihoods l1, l2, l3: counts its basin and area
// in the rows of the four taxa and in the total row (row Maxspc) of
// qcountarray, and plots it.
void makelmpoint(const Settings& s, std::FILE* epsfile, std::FILE* svgfile, int a, int b, int c,
                 int d, double l1, double l2, double l3, ulimatrix& qcountarray);

// makelmpoint in parts: the point of the log-likelihoods, with its basin,
// area and the lines of the diagrams the settings ask for (any thread can
// make it); its counting in qcountarray (in quartet order); the lines are
// the caller's to write.
struct LmPoint {
  std::size_t basin = 0, area = 0;
  std::size_t epslength = 0, svglength = 0;
  char eps[48];
  char svg[80];
};
void lmpointof(const Settings& s, double l1, double l2, double l3, LmPoint& point);
void countlmpoint(int a, int b, int c, int d, const LmPoint& point, ulimatrix& qcountarray);

}  // namespace kw
