/*
 * Writes the likelihood mapping figure as PostScript or SVG: a triangle for the dots above two
 * triangles that show the percentages of quartets in 3 basins and in 7 areas. In either format the
 * init function writes the prologue, the first triangle and the corner labels, and leaves the
 * coordinates of that triangle in force. The dots belong between the two calls, in those
 * coordinates. The finish function then draws the lower triangles with percentages from the total
 * row of the counts and closes the document. A change to the geometry has to be made in both
 * formats.
 */
#include "lmap/diagrams.hpp"

#include <ctime>

#include "lmap/lmapdata.hpp"

namespace kw {

namespace {

// The corner labels of a cluster design; none without clusters.
struct CornerLabels {
  const char* top;    // topology 1
  const char* left;   // topology 3
  const char* right;  // topology 2
};

// The smaller designs follow from the four-cluster labels by merging letters. With three clusters
// d becomes c, so left and right both read (a,c)-(b,c); with two, b becomes a while c and d become
// b. Another numclust gives nullptr, and the callers then write no labels. The structs are static,
// so the returned pointer stays valid.
const CornerLabels* cornerlabels(int numclust) {
  static const CornerLabels four = {"(a,b)-(c,d)", "(a,d)-(b,c)", "(a,c)-(b,d)"};
  static const CornerLabels three = {"(a,b)-(c,c)", "(a,c)-(b,c)", "(a,c)-(b,c)"};
  static const CornerLabels two = {"(a,a)-(b,b)", "(a,b)-(a,b)", "(a,b)-(a,b)"};
  switch (numclust) {
    case 4:
      return &four;
    case 3:
      return &three;
    case 2:
      return &two;
    default:
      return nullptr;
  }
}

// Percentage of all analysed quartets in one counter of the total row.
double percentage(const ulimatrix& qcountarray, LmapCount which, std::uint64_t Numlmquartets) {
  // A count of 250 among 2000 quartets gives 12.5. Numlmquartets is the divisor and has to be
  // nonzero for a number to be printed.
  const unsigned long count = qcountarray[static_cast<std::size_t>(totalrow(qcountarray))][which];
  return 100.0 * static_cast<double>(count) / static_cast<double>(Numlmquartets);
}

// The outline of a triangle of side tl with its origin at the lower left.
void epstriangle(std::FILE* fp) {
  // The height is sqrt(3)/2 = 0.8660254038 of the side. In the written program tl is a procedure
  // that scales the number before it, so initeps must have defined it earlier in the same file.
  std::fprintf(fp, "newpath\n");
  std::fprintf(fp, " 0.0 tl 0.0 tl moveto\n");
  std::fprintf(fp, " 1.0 tl 0.0 tl lineto\n");
  std::fprintf(fp, " 0.5 tl 0.8660254038 tl lineto\n");
  std::fprintf(fp, "closepath\n");
  std::fprintf(fp, "stroke\n");
}

// Both arguments are complete PostScript lines, operator and newline included: from ends in moveto
// and to in lineto. The newpath keeps the segment from being joined to an earlier path.
void epssegment(std::FILE* fp, const char* from, const char* to) {
  std::fprintf(fp, "newpath\n");
  std::fprintf(fp, "%s", from);
  std::fprintf(fp, "%s", to);
  std::fprintf(fp, "stroke\n");
}

// The text starts at the current point, so a moveto has to be written just before. A share of
// 33.333 comes out as (33.3%) show.
void epslabel(std::FILE* fp, double percent) { std::fprintf(fp, "(%.1f%%) show\n", percent); }

// One line element of the SVG epilogue; the attribute lines come complete.
void svgline(std::FILE* fp, const char* id, const char* a1, const char* a2, const char* a3,
             const char* a4) {
  // The element is closed by the "/>" that a4 must end with; the order of the attributes does not
  // matter to SVG.
  std::fprintf(fp, "\t<line\n");
  std::fprintf(fp, "\t   id=\"%s\"\n", id);
  std::fprintf(fp, "%s%s%s%s", a1, a2, a3, a4);
}

}  // namespace

void initeps(std::FILE* fp, int numclust, std::time_t starttime) {
  std::fprintf(fp, "%%!PS-Adobe-3.0 EPSF-3.0\n");
  // The box is fixed, in points, and has to follow any change of the layout. The triangles span
  // 64.8 to 540 across and 216 to about 628 upwards; the rest is margin and room for the top
  // label.
  std::fprintf(fp, "%%%%BoundingBox: 60 210 550 650\n");
  std::fprintf(fp, "%%%%Pages: 1\n");
  std::fprintf(fp, "%%%%Creator: %s (version %s)\n", "kwadrix", KW_VERSION);
  std::fprintf(fp, "%%%%Title: Likelihood Mapping Analysis\n");
  // No newline in the format, since the text from asctime already ends with one.
  std::fprintf(fp, "%%%%CreationDate: %s", std::asctime(std::localtime(&starttime)));
  std::fprintf(fp, "%%%%DocumentFonts: Helvetica\n");
  std::fprintf(fp, "%%%%DocumentNeededFonts: Helvetica\n");
  std::fprintf(fp, "%%%%EndComments\n");

  std::fprintf(fp, "%% use inch as unit\n");
  std::fprintf(fp, "/inch {72 mul} def\n");
  std::fprintf(fp, "%% triangle side length (3 inch)\n");
  // One side is 3 * 72 = 216 points, so 0.5 tl leaves 108 on the stack. Drawing in tl lets this
  // line resize the triangles, but neither the bounding box nor the 12 point font follows.
  std::fprintf(fp, "/tl {3 inch mul} def\n");

  std::fprintf(fp, "%% plot one dot (x-y coordinates on stack)\n");
  std::fprintf(fp, "/dot {\n");
  std::fprintf(fp, "newpath\n");
  // arc takes the centre from the stack, below the radius and angles pushed here, so a dot is
  // written as x, y and the word dot. The radius is 0.432 points.
  std::fprintf(fp, "0.002 tl 0 360 arc  %% radius is 0.002 of the triangle length\n");
  std::fprintf(fp, "closepath\n");
  std::fprintf(fp, "fill\n");
  std::fprintf(fp, "} def\n");

  // The flush-right procedure carries the centred one's name and is
  // replaced by it at once; the labels are centred.
  std::fprintf(fp, "\n%% flush right show\n");
  std::fprintf(fp, "/centershow {\n");
  std::fprintf(fp, "   dup stringwidth pop  %% get length of string\n");
  std::fprintf(fp, "   neg 0 rmoveto        %% move width to left\n");
  std::fprintf(fp, "   show\n");
  std::fprintf(fp, "} def\n");
  std::fprintf(fp, "\n%% centered show\n");
  std::fprintf(fp, "/centershow {\n");
  // stringwidth leaves a width and a height, of which pop drops the height; the dup keeps the
  // string for show. A label 60 points wide is moved 30 to the left of the current point.
  std::fprintf(fp, "   dup stringwidth pop %% get length of string\n");
  std::fprintf(fp, "   -2 div              %% devide length by -2\n");
  std::fprintf(fp, "   0 rmoveto           %% move half width to left\n");
  std::fprintf(fp, "   show\n");
  std::fprintf(fp, "} def\n");

  std::fprintf(fp, "%% preamble\n");
  std::fprintf(fp, "/Helvetica findfont\n");
  std::fprintf(fp, "12 scalefont\n");
  std::fprintf(fp, "setfont\n");
  std::fprintf(fp, "%% 0/0 for triangle of triangles\n");
  std::fprintf(fp, "0.9 inch 3 inch translate\n");

  std::fprintf(fp, "%% first triangle (the one with dots)\n");
  // Moves the origin 0.6 sides right and 1.2 * 0.866 = 1.039 sides up. The middle of this triangle
  // is then at 0.6 + 0.5 = 1.1 sides, halfway across the lower pair, which spans 0 to 2.2. The
  // shift stays in force for the dots and is undone by finisheps.
  std::fprintf(fp, "0.6 tl 1.2 tl 0.8660254038 mul translate\n");
  epstriangle(fp);

  if (const CornerLabels* labels = cornerlabels(numclust)) {
    std::fprintf(fp, "%% label corners\n");
    // The apex is at 0.866 sides, so the label sits just above it; the other two go below the
    // base, centred slightly outside the corners.
    std::fprintf(fp, "0.5 tl 0.9 tl moveto\n");
    std::fprintf(fp, "(%s) centershow %% CHANGE HERE IF NECESSARY\n", labels->top);
    std::fprintf(fp, "-0.045 tl -0.08 tl moveto\n");
    std::fprintf(fp, "(%s) centershow %% CHANGE HERE IF NECESSARY\n", labels->left);
    std::fprintf(fp, "1.045 tl -0.08 tl moveto\n");
    std::fprintf(fp, "(%s) centershow %% CHANGE HERE IF NECESSARY\n", labels->right);
  }
}

void finisheps(std::FILE* fp, const ulimatrix& qcountarray, std::uint64_t Numlmquartets) {
  auto share = [&](LmapCount which) { return percentage(qcountarray, which, Numlmquartets); };
  std::fprintf(fp, "stroke\n");

  std::fprintf(fp, "%% second triangle (the one with 3 basins)\n");
  // The lower triangles are written as procedures, which draw nothing until they are named at the
  // end, after the origin has been moved. Their percentages are fixed as text at this point.
  std::fprintf(fp, "/secondtriangle {\n");
  epstriangle(fp);
  // The segments run from the centroid, at height sqrt(3)/6 = 0.2886751346, to the midpoints of
  // the three sides. Each basin thus holds one corner: 1 at the top, 3 at the left and 2 at the
  // right, the same places as the topologies of the corner labels.
  epssegment(fp, " 0.50 tl 0.2886751346 tl moveto\n", " 0.50 tl 0.0000000000 tl lineto\n");
  epssegment(fp, " 0.50 tl 0.2886751346 tl moveto\n", " 0.25 tl 0.4330127019 tl lineto\n");
  epssegment(fp, " 0.50 tl 0.2886751346 tl moveto\n", " 0.75 tl 0.4330127019 tl lineto\n");
  std::fprintf(fp, "0.44 tl 0.5 tl moveto %% up\n");
  epslabel(fp, share(LMBASIN1));
  std::fprintf(fp, "0.25 tl 0.15 tl moveto %% down left\n");
  epslabel(fp, share(LMBASIN3));
  std::fprintf(fp, "0.63 tl 0.15 tl moveto %% down right\n");
  epslabel(fp, share(LMBASIN2));
  std::fprintf(fp, "} def\n");

  std::fprintf(fp, "%% third triangle (the one with 7 basins)\n");
  std::fprintf(fp, "/thirdtriangle {\n");
  epstriangle(fp);
  // The inner triangle has half the side length and the same centroid as the outer one, and bounds
  // area 7.
  std::fprintf(fp, "newpath\n");
  std::fprintf(fp, " 0.25 tl 0.1443375673 tl moveto\n");
  std::fprintf(fp, " 0.75 tl 0.1443375673 tl lineto\n");
  std::fprintf(fp, " 0.50 tl 0.5773502692 tl lineto\n");
  std::fprintf(fp, "closepath\n");
  std::fprintf(fp, "stroke\n");
  // From each inner corner two segments meet the nearest outer sides at right angles. They cut the
  // rim into the corner areas 1, 2 and 3 and, between them, the side areas 4, 5 and 6.
  epssegment(fp, " 0.125 tl 0.2165063509 tl moveto\n", " 0.250 tl 0.1443375673 tl lineto\n");
  epssegment(fp, " 0.375 tl 0.6495190528 tl moveto\n", " 0.500 tl 0.5773502692 tl lineto\n");
  epssegment(fp, " 0.625 tl 0.6495190528 tl moveto\n", " 0.500 tl 0.5773502692 tl lineto\n");
  epssegment(fp, " 0.875 tl 0.2165063509 tl moveto\n", " 0.750 tl 0.1443375673 tl lineto\n");
  epssegment(fp, " 0.750 tl 0.00 tl moveto\n", " 0.750 tl 0.1443375673 tl lineto\n");
  epssegment(fp, " 0.250 tl 0.00 tl moveto\n", " 0.250 tl 0.1443375673 tl lineto\n");
  std::fprintf(fp, "0.42 tl 0.66 tl moveto %% up\n");
  epslabel(fp, share(LMAREA1));
  std::fprintf(fp, "0.07 tl 0.05 tl moveto %% down left\n");
  epslabel(fp, share(LMAREA3));
  std::fprintf(fp, "0.77 tl 0.05 tl moveto %% down right\n");
  epslabel(fp, share(LMAREA2));
  std::fprintf(fp, "0.43 tl 0.05 tl moveto %% down side\n");
  epslabel(fp, share(LMAREA5));
  std::fprintf(fp, "0.43 tl 0.28 tl moveto %% center\n");
  epslabel(fp, share(LMAREA7));
  // Rotation turns the axes too, so the label position is given in turned coordinates: (-0.07,
  // 0.77) at -60 degrees lies at about (0.63, 0.45) of the upright triangle, next to its right
  // side. grestore brings the upright axes back for what follows.
  std::fprintf(fp, "gsave\n");
  std::fprintf(fp, "-60 rotate\n");
  std::fprintf(fp, "-0.07 tl 0.77 tl moveto %% right side\n");
  epslabel(fp, share(LMAREA4));
  std::fprintf(fp, "grestore\n");
  std::fprintf(fp, "gsave\n");
  std::fprintf(fp, "60 rotate\n");
  std::fprintf(fp, "0.4 tl -0.09 tl moveto %% left side\n");
  epslabel(fp, share(LMAREA6));
  std::fprintf(fp, "grestore\n");
  std::fprintf(fp, "} def\n");

  std::fprintf(fp, "%% print the other two triangles\n");
  // Takes back the shift made by initeps, so the second triangle starts at the origin of the whole
  // figure. The third follows 1.2 sides further right, which leaves a gap of 0.2 sides.
  std::fprintf(fp, "-0.6 tl -1.2 tl 0.8660254038 mul translate\n");
  std::fprintf(fp, "secondtriangle\n");
  std::fprintf(fp, "1.2 tl 0 translate\n");
  std::fprintf(fp, "thirdtriangle\n");
  std::fprintf(fp, "showpage\n");
  std::fprintf(fp, "%%%%EOF\n");
}

void initsvg(std::FILE* fp, int numclust) {
  std::fprintf(fp, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n");
  std::fprintf(fp,
               "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
               "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n");

  std::fprintf(fp, "<svg\n");
  std::fprintf(fp, "   xmlns:svg=\"http://www.w3.org/2000/svg\"\n");
  std::fprintf(fp, "   xmlns=\"http://www.w3.org/2000/svg\"\n");
  std::fprintf(fp, "   xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n");
  std::fprintf(fp, "   version=\"1.1\"\n");
  std::fprintf(fp, "   baseProfile=\"full\"\n");
  std::fprintf(fp, "   id=\"body\"\n");
  std::fprintf(fp, "   width=\"800px\"\n");
  std::fprintf(fp, "   height=\"800px\"\n");
  // The 1000 units of the view box map to 800 pixels, 0.8 pixels a unit. As the aspect ratio is
  // not preserved, width and height must stay equal to keep the triangles equilateral.
  std::fprintf(fp, "   viewBox=\"0 0 1000 1000\"\n");
  std::fprintf(fp, "   preserveAspectRatio=\"none\">\n");

  std::fprintf(fp, "  <defs>\n");
  std::fprintf(fp, "    <style type=\"text/css\"><![CDATA[\n");
  std::fprintf(fp, "      circle{ stroke: none; }\n");
  // Polygons need the explicit fill: none, as SVG fills shapes with black by default.
  std::fprintf(fp, "      polygon{ stroke: black; stroke-width: 2px; fill: none; }\n");
  std::fprintf(fp, "      line{ stroke: black; stroke-width: 2px; }\n");
  std::fprintf(fp, "      text{ font-size:50px; }\n");
  std::fprintf(fp, "    ]]></style>\n");
  std::fprintf(fp, "  </defs>\n");

  std::fprintf(fp, "  <title\n");
  std::fprintf(fp, "     id=\"title1\">SVG drawing</title>\n");

  // The translation is in units already scaled by 0.45. The lower pair reaches from 600 - 550 = 50
  // to 600 + 550 + 1000 = 2150, and 2150 * 0.45 = 967.5 still fits the view box. These two groups
  // and fig1 stay open until finishsvg.
  std::fprintf(fp, "<g transform=\"scale(0.45)\"><g transform=\"translate(600,1050)\">\n");
  std::fprintf(fp, "  <g id=\"fig1\">\n");
  // The y axis of SVG points down, so heights above the base are negative; the side is 1000 units.
  std::fprintf(fp, "\t<polygon points=\"0.0,-0.0 1000.0,-0.0 500,-866.0254038\" />\n");

  if (const CornerLabels* labels = cornerlabels(numclust)) {
    std::fprintf(fp, "\t<text\n");
    std::fprintf(fp, "\t   x=\"500.0\"\n");
    std::fprintf(fp, "\t   y=\"-896.0254038\"\n");
    std::fprintf(fp, "\t   text-anchor=\"middle\"\n");
    std::fprintf(fp, "\t   id=\"label_top_1\">%s</text> <!-- CHANGE HERE IF NECESSARY -->\n",
                 labels->top);
    std::fprintf(fp, "\t<text\n");
    std::fprintf(fp, "\t   x=\"-30.0\"\n");
    std::fprintf(fp, "\t   y=\"60.0\"\n");
    std::fprintf(fp, "\t   text-anchor=\"middle\"\n");
    std::fprintf(fp, "\t   id=\"label_left_1\">%s</text> <!-- CHANGE HERE IF NECESSARY -->\n",
                 labels->left);
    std::fprintf(fp, "\t<text\n");
    std::fprintf(fp, "\t   x=\"1030.0\"\n");
    std::fprintf(fp, "\t   y=\"60.0\"\n");
    std::fprintf(fp, "\t   text-anchor=\"middle\"\n");
    std::fprintf(fp, "\t   id=\"label_right_1\">%s</text> <!-- CHANGE HERE IF NECESSARY -->\n",
                 labels->right);
  }
}

void finishsvg(std::FILE* fp, const ulimatrix& qcountarray, std::uint64_t Numlmquartets) {
  auto share = [&](LmapCount which) { return percentage(qcountarray, which, Numlmquartets); };
  // Ends fig1, the group the dots belong to. The two outer groups remain open, so the translations
  // below start from the origin of the first triangle.
  std::fprintf(fp, "  </g>\n");

  std::fprintf(fp, "  <g id=\"fig2\" transform=\"translate(-550.0,1000)\">\n");
  std::fprintf(fp, "\t<polygon points=\"0.0,-0.0 1000.0,-0.0 500.0,-866.0254038\" />\n");
  // The endpoints are those of the PostScript segments times 1000 with y negated; here the end
  // point is passed before the start point.
  svgline(fp, "line2-1", "\t   y2=\"-0.0\"\n", "\t   x2=\"500\"\n", "\t   y1=\"-288.6751346\"\n",
          "\t   x1=\"500\" />\n");
  svgline(fp, "line2-2", "\t   y2=\"-433.0127019\"\n", "\t   x2=\"250\"\n",
          "\t   y1=\"-288.6751346\"\n", "\t   x1=\"500\" />\n");
  svgline(fp, "line2-3", "\t   y2=\"-433.0127019\"\n", "\t   x2=\"750\"\n",
          "\t   y1=\"-288.6751346\"\n", "\t   x1=\"500\" />\n");
  std::fprintf(fp, "\t<text\n");
  std::fprintf(fp, "\t   x=\"440\"\n");
  std::fprintf(fp, "\t   y=\"-500\"\n");
  std::fprintf(fp, "\t   id=\"up_2\">%.1f%%</text>\n", share(LMBASIN1));
  std::fprintf(fp, "\t<text\n");
  std::fprintf(fp, "\t   x=\"250\"\n");
  std::fprintf(fp, "\t   y=\"-150\"\n");
  std::fprintf(fp, "\t   id=\"down_left_2\">%.1f%%</text>\n", share(LMBASIN3));
  std::fprintf(fp, "\t<text\n");
  std::fprintf(fp, "\t   x=\"630\"\n");
  std::fprintf(fp, "\t   y=\"-150\"\n");
  std::fprintf(fp, "\t   id=\"down_right_2\">%.1f%%</text>\n", share(LMBASIN2));
  std::fprintf(fp, "  </g>\n");

  std::fprintf(fp, "  <g id=\"fig3\" transform=\"translate(550,1000)\">\n");
  std::fprintf(fp, "\t<polygon points=\"0.0,-0.0 1000.0,-0.0 500.0,-866.0254038\" />\n");
  std::fprintf(fp,
               "\t<polygon id=\"triangle3b\" points=\"250,-144.3375673 750,-144.3375673 "
               "500,-577.3502692\" />\n");
  // Six segments from the outer sides to the corners of the inner triangle, as in thirdtriangle.
  svgline(fp, "line3-1", "\t   x1=\"125\"\n", "\t   y1=\"-216.5063509\"\n", "\t   x2=\"250\"\n",
          "\t   y2=\"-144.3375673\" />\n");
  svgline(fp, "line3-2", "\t   x1=\"375\"\n", "\t   y1=\"-649.5190528\"\n", "\t   x2=\"500\"\n",
          "\t   y2=\"-577.3502692\" />\n");
  svgline(fp, "line3-3", "\t   x1=\"625\"\n", "\t   y1=\"-649.5190528\"\n", "\t   x2=\"500\"\n",
          "\t   y2=\"-577.3502692\" />\n");
  svgline(fp, "line3-4", "\t   x1=\"875\"\n", "\t   y1=\"-216.5063509\"\n", "\t   x2=\"750\"\n",
          "\t   y2=\"-144.3375673\" />\n");
  svgline(fp, "line3-5", "\t   x1=\"750\"\n", "\t   y1=\"-0.0\"\n", "\t   x2=\"750\"\n",
          "\t   y2=\"-144.3375673\" />\n");
  svgline(fp, "line3-6", "\t   x1=\"250\"\n", "\t   y1=\"-0.0\"\n", "\t   x2=\"250\"\n",
          "\t   y2=\"-144.3375673\" />\n");

  std::fprintf(fp, "\t<text\n");
  std::fprintf(fp, "\t   x=\"500\"\n");
  std::fprintf(fp, "\t   y=\"-660\"\n");
  std::fprintf(fp, "\t   text-anchor=\"middle\"\n");
  std::fprintf(fp, "\t   id=\"up_3\">%.1f%%</text>\n", share(LMAREA1));
  std::fprintf(fp, "\t<text\n");
  std::fprintf(fp, "\t   y=\"-50\"\n");
  std::fprintf(fp, "\t   x=\"70\"\n");
  std::fprintf(fp, "\t   id=\"down_left_3\">%.1f%%</text>\n", share(LMAREA3));
  std::fprintf(fp, "\t<text\n");
  std::fprintf(fp, "\t   y=\"-50\"\n");
  std::fprintf(fp, "\t   x=\"770\"\n");
  std::fprintf(fp, "\t   id=\"down_right_3\">%.1f%%</text>\n", share(LMAREA2));
  std::fprintf(fp, "\t<text\n");
  std::fprintf(fp, "\t   x=\"500\"\n");
  std::fprintf(fp, "\t   y=\"-50\"\n");
  std::fprintf(fp, "\t   text-anchor=\"middle\"\n");
  std::fprintf(fp, "\t   id=\"down_side_3\">%.1f%%</text>\n", share(LMAREA5));
  std::fprintf(fp, "\t<text\n");
  std::fprintf(fp, "\t   x=\"500\"\n");
  std::fprintf(fp, "\t   y=\"-280\"\n");
  std::fprintf(fp, "\t   text-anchor=\"middle\"\n");
  std::fprintf(fp, "\t   id=\"center_3\">%.1f%%</text>\n", share(LMAREA7));
  std::fprintf(fp, "\t<text\n");
  std::fprintf(fp, "\t   x=\"685.0\"\n");
  std::fprintf(fp, "\t   y=\"-390.8439\"\n");
  std::fprintf(fp, "\t   text-anchor=\"middle\"\n");
  // Positive angles turn clockwise in SVG, hence 60 here where the PostScript has -60. The label
  // is turned about a point near its anchor, which moves from (685, -390.8) to about (683.7,
  // -368.5); the left label mirrors it about x = 500.
  std::fprintf(fp, "\t   transform=\"rotate(60,665.0,-380.8439)\"\n");
  std::fprintf(fp, "\t   id=\"right_side_3\">%.1f%%</text>\n", share(LMAREA4));
  std::fprintf(fp, "\t<text\n");
  std::fprintf(fp, "\t   x=\"315.0\"\n");
  std::fprintf(fp, "\t   y=\"-390.8439\"\n");
  std::fprintf(fp, "\t   text-anchor=\"middle\"\n");
  std::fprintf(fp, "\t   transform=\"rotate(-60,335.0,-380.8439)\"\n");
  std::fprintf(fp, "\t   id=\"left_side_3\">%.1f%%</text>\n", share(LMAREA6));
  std::fprintf(fp, "  </g>\n");

  // Closes the scaling and translating groups that initsvg opened on one line.
  std::fprintf(fp, "</g></g>\n");
  std::fprintf(fp, "</svg>\n");
}

}  // namespace kw
