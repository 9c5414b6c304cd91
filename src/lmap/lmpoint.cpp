#include "lmap/lmpoint.hpp"

#include <charconv>
#include <cmath>

#include "base/settings.hpp"
#include "lmap/lmapdata.hpp"
#include "quartets/quartetnum.hpp"

namespace kw {

namespace {

// Appends text to a line buffer.
char* put(char* p, const char* text) {
  while (*text != '\0') *p++ = *text++;
  return p;
}

// Appends v as "%.10f" writes it; std::to_chars gives the same correctly
// rounded digits at a fraction of the cost, which matters with one point per
// quartet.
char* putfixed10(char* p, char* end, double v) {
  return std::to_chars(p, end, v, std::chars_format::fixed, 10).ptr;
}

// The lines of the point of the weights (w1, w2, 1 - w1 - w2) into point.
void pointlines(const Settings& s, double w1, double w2, LmPoint& point) {
  // Triangle coordinates in units of the side length.
  const double x = w1 / 2.0 + w2;
  const double y = w1 * 0.8660254038;
  point.epslength = point.svglength = 0;
  if (s.lmapeps_optn) {
    // "%.10f tl %.10f tl dot\n"
    char* const end = point.eps + sizeof point.eps;
    char* p = putfixed10(point.eps, end, x);
    p = put(p, " tl ");
    p = putfixed10(p, end, y);
    p = put(p, " tl dot\n");
    point.epslength = static_cast<std::size_t>(p - point.eps);
  }
  // The picture's y axis points down, so heights are negative there.
  if (s.lmapsvg_optn) {
    // "    <circle cx=\"%.10f\" cy=\"%.10f\" r=\"2\" />\n"
    char* const end = point.svg + sizeof point.svg;
    char* p = put(point.svg, "    <circle cx=\"");
    p = putfixed10(p, end, 1000.0 * x);
    p = put(p, "\" cy=\"");
    p = putfixed10(p, end, -866.0254038 * w1);
    p = put(p, "\" r=\"2\" />\n");
    point.svglength = static_cast<std::size_t>(p - point.svg);
  }
}

void writelines(std::FILE* epsfile, std::FILE* svgfile, const LmPoint& point) {
  if (point.epslength > 0) std::fwrite(point.eps, 1, point.epslength, epsfile);
  if (point.svglength > 0) std::fwrite(point.svg, 1, point.svglength, svgfile);
}

}  // namespace

void plotlmpoint(const Settings& s, std::FILE* epsfile, std::FILE* svgfile, double w1, double w2) {
  LmPoint point;
  pointlines(s, w1, w2, point);
  writelines(epsfile, svgfile, point);
}

void lmpointof(const Settings& s, double l1, double l2, double l3, LmPoint& point) {
  const double lkl[3] = {l1, l2, l3};
  int order[3];
  sort3doubles(lkl, order);
  const int best = order[0], middle = order[1], worst = order[2];

  // Posterior weights relative to the best topology; a difference below -40
  // counts as no weight at all.
  auto relative = [&](int t) {
    const double diff = lkl[t] - lkl[best];
    return diff < -40.0 ? 0.0 : std::exp(diff);
  };
  double w[3];
  w[best] = 1.0;
  w[middle] = relative(middle);
  w[worst] = relative(worst);
  const double sum = w[best] + w[middle] + w[worst];
  for (double& wt : w) wt /= sum;

  // Squared distances of (w_best, w_middle, w_worst) to a corner, to the
  // middle of a side and to the centre; the nearest wins, ties to the first.
  const double pb = w[best], pm = w[middle], pw = w[worst];
  const double third = 1.0 / 3.0;
  const double dist[3] = {
      (1.0 - pb) * (1.0 - pb) + pm * pm + pw * pw,
      (0.5 - pb) * (0.5 - pb) + (0.5 - pm) * (0.5 - pm) + pw * pw,
      (third - pb) * (third - pb) + (third - pm) * (third - pm) + (third - pw) * (third - pw)};
  int nearest = 0;
  if (dist[1] < dist[nearest]) nearest = 1;
  if (dist[2] < dist[nearest]) nearest = 2;

  if (nearest == 0) {
    point.area = LMAREA1 + static_cast<std::size_t>(best);
  } else if (nearest == 1) {
    // The side between the two leading topologies: 1-2, 2-3 or 1-3.
    const int other = 3 - best - middle;  // the topology not on that side
    point.area = other == 2 ? LMAREA4 : other == 0 ? LMAREA5 : LMAREA6;
  } else {
    point.area = LMAREA7;
  }
  point.basin = LMBASIN1 + static_cast<std::size_t>(best);
  pointlines(s, w[0], w[1], point);
}

void countlmpoint(int a, int b, int c, int d, const LmPoint& point, ulimatrix& qcountarray) {
  const int rows[5] = {totalrow(qcountarray), a, b, c, d};
  for (int r : rows) {
    qcountarray[static_cast<std::size_t>(r)][point.basin]++;
    qcountarray[static_cast<std::size_t>(r)][point.area]++;
  }
}

void makelmpoint(const Settings& s, std::FILE* epsfile, std::FILE* svgfile, int a, int b, int c,
                 int d, double l1, double l2, double l3, ulimatrix& qcountarray) {
  LmPoint point;
  lmpointof(s, l1, l2, l3, point);
  countlmpoint(a, b, c, d, point, qcountarray);
  writelines(epsfile, svgfile, point);
}

}  // namespace kw
