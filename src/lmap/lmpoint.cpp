#include "lmap/lmpoint.hpp"

#include <cmath>

#include "align/alignment.hpp"
#include "base/settings.hpp"
#include "lmap/lmapdata.hpp"
#include "quartets/quartetnum.hpp"

namespace kw {

void plotlmpoint(std::FILE* epsfile, std::FILE* svgfile, double w1, double w2) {
  // Triangle coordinates in units of the side length.
  const double x = w1 / 2.0 + w2;
  const double y = w1 * 0.8660254038;
  if (settings.lmapeps_optn) std::fprintf(epsfile, "%.10f tl %.10f tl dot\n", x, y);
  // The picture's y axis points down, so heights are negative there.
  if (settings.lmapsvg_optn)
    std::fprintf(svgfile, "    <circle cx=\"%.10f\" cy=\"%.10f\" r=\"2\" />\n", 1000.0 * x,
                 -866.0254038 * w1);
}

void makelmpoint(std::FILE* epsfile, std::FILE* svgfile, int a, int b, int c, int d, double l1,
                 double l2, double l3, ulimatrix& qcountarray) {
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

  std::size_t area;
  if (nearest == 0) {
    area = LMAREA1 + static_cast<std::size_t>(best);
  } else if (nearest == 1) {
    // The side between the two leading topologies: 1-2, 2-3 or 1-3.
    const int other = 3 - best - middle;  // the topology not on that side
    area = other == 2 ? LMAREA4 : other == 0 ? LMAREA5 : LMAREA6;
  } else {
    area = LMAREA7;
  }
  const std::size_t basin = LMBASIN1 + static_cast<std::size_t>(best);

  const int rows[5] = {alignment.Maxspc, a, b, c, d};
  for (int r : rows) {
    qcountarray[static_cast<std::size_t>(r)][basin]++;
    qcountarray[static_cast<std::size_t>(r)][area]++;
  }

  plotlmpoint(epsfile, svgfile, w[0], w[1]);
}

}  // namespace kw
