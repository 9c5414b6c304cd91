/*
 * Checks the likelihood mapping diagrams in EPS and SVG. The first half assembles the expected
 * prologue, corner labels and epilogue, and the tests compare the writers' output with them
 * character by character. Further tests write whole documents in the order prologue, points,
 * epilogue, and pass them to a small XML checker and, where installed, to xmllint and Ghostscript.
 * The fixture sets the global settings and start time that the tests hand to the writers, and
 * holds the counters from which the epilogues take their percentages.
 */
#include "lmap/diagrams.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "base/timing.hpp"
#include "lmap/lmapdata.hpp"
#include "lmap/lmpoint.hpp"
#include "lmaptest.hpp"
#include "quartets/quartetnum.hpp"
#include "support.hpp"

namespace {

using kw::settings;
using kwtest::fmt;
using kwtest::formats;

// ---- Expected texts, assembled from the published line formats ----

std::string epsprologue() {
  // These strings are printf formats, so a percent sign is doubled: "%%%%Pages" stands for
  // "%%Pages" in the file.
  std::string s = formats(
      {"%%!PS-Adobe-3.0 EPSF-3.0\n", "%%%%BoundingBox: 60 210 550 650\n", "%%%%Pages: 1\n"});
  s += fmt("%%%%Creator: %s (version %s)\n", "kwadrix", KW_VERSION);
  s += formats({"%%%%Title: Likelihood Mapping Analysis\n"});
  // asctime ends its text with a newline, so the format has none. localtime depends on the time
  // zone, and building the expected line with the same calls lets it match in any zone.
  s += fmt("%%%%CreationDate: %s", std::asctime(std::localtime(&kw::runtimes.Starttime)));
  // Lengths are in units of tl, 3 * 72 = 216 points. The figures span 2.2 tl = 475.2 points from
  // 64.8 (0.9 inch), so they end at 540, inside the bounding box's 550. 0.8660254038 is the height
  // of a triangle of side 1.
  s += formats({"%%%%DocumentFonts: Helvetica\n",
                "%%%%DocumentNeededFonts: Helvetica\n",
                "%%%%EndComments\n",
                "%% use inch as unit\n",
                "/inch {72 mul} def\n",
                "%% triangle side length (3 inch)\n",
                "/tl {3 inch mul} def\n",
                "%% plot one dot (x-y coordinates on stack)\n",
                "/dot {\n",
                "newpath\n",
                "0.002 tl 0 360 arc  %% radius is 0.002 of the triangle length\n",
                "closepath\n",
                "fill\n",
                "} def\n",
                "\n%% flush right show\n",
                "/centershow {\n",
                "   dup stringwidth pop  %% get length of string\n",
                "   neg 0 rmoveto        %% move width to left\n",
                "   show\n",
                "} def\n",
                "\n%% centered show\n",
                "/centershow {\n",
                "   dup stringwidth pop %% get length of string\n",
                "   -2 div              %% devide length by -2\n",
                "   0 rmoveto           %% move half width to left\n",
                "   show\n",
                "} def\n",
                "%% preamble\n",
                "/Helvetica findfont\n",
                "12 scalefont\n",
                "setfont\n",
                "%% 0/0 for triangle of triangles\n",
                "0.9 inch 3 inch translate\n",
                "%% first triangle (the one with dots)\n",
                "0.6 tl 1.2 tl 0.8660254038 mul translate\n",
                "newpath\n",
                " 0.0 tl 0.0 tl moveto\n",
                " 1.0 tl 0.0 tl lineto\n",
                " 0.5 tl 0.8660254038 tl lineto\n",
                "closepath\n",
                "stroke\n"});
  return s;
}

// A label goes into a PostScript string, which may hold balanced parentheses unescaped:
// "(a,b)-(c,d)" becomes "((a,b)-(c,d)) centershow". The text is joined on outside the format
// calls.
std::string epslabels(const char* top, const char* left, const char* right) {
  auto label = [](const char* text) {
    return std::string("(") + text + ")" + fmt(" centershow %% CHANGE HERE IF NECESSARY\n");
  };
  return formats({"%% label corners\n", "0.5 tl 0.9 tl moveto\n"}) + label(top) +
         formats({"-0.045 tl -0.08 tl moveto\n"}) + label(left) +
         formats({"1.045 tl -0.08 tl moveto\n"}) + label(right);
}

// Percentages in the order basin a1, a2, a3, areas 1 to 7.
struct Shares {
  // area counts from 0: area[0] is area 1 and area[6] is area 7.
  double a1, a2, a3, area[7];
};

// Both small triangles are defined as procedures first and drawn at the end, where their names are
// called. The percentages follow the order of drawing, not of number: in both triangles the left
// corner comes before the right one, so a3 stands before a2 and area 3 before area 2.
std::string epsepilogue(const Shares& p) {
  const std::string outline =
      formats({"newpath\n", " 0.0 tl 0.0 tl moveto\n", " 1.0 tl 0.0 tl lineto\n",
               " 0.5 tl 0.8660254038 tl lineto\n", "closepath\n", "stroke\n"});
  auto segment = [](const char* from, const char* to) {
    return formats({"newpath\n", from, to, "stroke\n"});
  };
  // One decimal is printed, so a test has to give its shares already rounded, such as 33.3 for a
  // third.
  auto show = [](double v) { return fmt("(%.1f%%) show\n", v); };
  std::string s =
      formats({"stroke\n", "%% second triangle (the one with 3 basins)\n", "/secondtriangle {\n"});
  s += outline;
  // (0.5, 0.2887) is the centre of the triangle, a third of the way up. Lines from there to the
  // midpoints of the three sides cut it into the three basins.
  s += segment(" 0.50 tl 0.2886751346 tl moveto\n", " 0.50 tl 0.0000000000 tl lineto\n");
  s += segment(" 0.50 tl 0.2886751346 tl moveto\n", " 0.25 tl 0.4330127019 tl lineto\n");
  s += segment(" 0.50 tl 0.2886751346 tl moveto\n", " 0.75 tl 0.4330127019 tl lineto\n");
  s += formats({"0.44 tl 0.5 tl moveto %% up\n"}) + show(p.a1);
  s += formats({"0.25 tl 0.15 tl moveto %% down left\n"}) + show(p.a3);
  s += formats({"0.63 tl 0.15 tl moveto %% down right\n"}) + show(p.a2);
  s += formats({"} def\n", "%% third triangle (the one with 7 basins)\n", "/thirdtriangle {\n"});
  s += outline;
  // The corners of the inner triangle lie halfway between the centre and the outer corners: (0, 0)
  // and (0.5, 0.2887) give (0.25, 0.1443).
  s += formats({"newpath\n", " 0.25 tl 0.1443375673 tl moveto\n",
                " 0.75 tl 0.1443375673 tl lineto\n", " 0.50 tl 0.5773502692 tl lineto\n",
                "closepath\n", "stroke\n"});
  // Six short lines run from the outer sides to the corners of the inner triangle, two to each
  // corner. With the inner triangle they make seven areas: three corners, three sides and the
  // centre.
  s += segment(" 0.125 tl 0.2165063509 tl moveto\n", " 0.250 tl 0.1443375673 tl lineto\n");
  s += segment(" 0.375 tl 0.6495190528 tl moveto\n", " 0.500 tl 0.5773502692 tl lineto\n");
  s += segment(" 0.625 tl 0.6495190528 tl moveto\n", " 0.500 tl 0.5773502692 tl lineto\n");
  s += segment(" 0.875 tl 0.2165063509 tl moveto\n", " 0.750 tl 0.1443375673 tl lineto\n");
  s += segment(" 0.750 tl 0.00 tl moveto\n", " 0.750 tl 0.1443375673 tl lineto\n");
  s += segment(" 0.250 tl 0.00 tl moveto\n", " 0.250 tl 0.1443375673 tl lineto\n");
  // The places fix the numbering: area 1 is the top corner, 2 the right, 3 the left, 4 the right
  // side, 5 the bottom side, 6 the left side and 7 the centre.
  s += formats({"0.42 tl 0.66 tl moveto %% up\n"}) + show(p.area[0]);
  s += formats({"0.07 tl 0.05 tl moveto %% down left\n"}) + show(p.area[2]);
  s += formats({"0.77 tl 0.05 tl moveto %% down right\n"}) + show(p.area[1]);
  s += formats({"0.43 tl 0.05 tl moveto %% down side\n"}) + show(p.area[4]);
  s += formats({"0.43 tl 0.28 tl moveto %% center\n"}) + show(p.area[6]);
  // The turn makes the text run along the slanted side, and gsave and grestore keep it from
  // affecting what is drawn later. The position is given in turned axes: (-0.07, 0.77) under -60
  // degrees lands near (0.63, 0.45), in the right side area.
  s += formats({"gsave\n", "-60 rotate\n", "-0.07 tl 0.77 tl moveto %% right side\n"}) +
       show(p.area[3]) + formats({"grestore\n"});
  s += formats({"gsave\n", "60 rotate\n", "0.4 tl -0.09 tl moveto %% left side\n"}) +
       show(p.area[5]) + formats({"grestore\n"});
  // The first move undoes the shift of the dotted triangle, back to the common origin. The second
  // sets the two triangles side by side with a gap of 0.2 tl.
  s += formats({"} def\n", "%% print the other two triangles\n",
                "-0.6 tl -1.2 tl 0.8660254038 mul translate\n", "secondtriangle\n",
                "1.2 tl 0 translate\n", "thirdtriangle\n", "showpage\n", "%%%%EOF\n"});
  return s;
}

// In SVG y grows downwards, so points above the base line have negative y and the top corner is at
// -866. The prologue ends with the group fig1 still open, so that the points written next belong
// to it.
std::string svgprologue() {
  return formats({"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n",
                  "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                  "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n",
                  "<svg\n",
                  "   xmlns:svg=\"http://www.w3.org/2000/svg\"\n",
                  "   xmlns=\"http://www.w3.org/2000/svg\"\n",
                  "   xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n",
                  "   version=\"1.1\"\n",
                  "   baseProfile=\"full\"\n",
                  "   id=\"body\"\n",
                  "   width=\"800px\"\n",
                  "   height=\"800px\"\n",
                  "   viewBox=\"0 0 1000 1000\"\n",
                  "   preserveAspectRatio=\"none\">\n",
                  "  <defs>\n",
                  "    <style type=\"text/css\"><![CDATA[\n",
                  "      circle{ stroke: none; }\n",
                  "      polygon{ stroke: black; stroke-width: 2px; fill: none; }\n",
                  "      line{ stroke: black; stroke-width: 2px; }\n",
                  "      text{ font-size:50px; }\n",
                  "    ]]></style>\n",
                  "  </defs>\n",
                  "  <title\n",
                  "     id=\"title1\">SVG drawing</title>\n",
                  "<g transform=\"scale(0.45)\"><g transform=\"translate(600,1050)\">\n",
                  "  <g id=\"fig1\">\n",
                  "\t<polygon points=\"0.0,-0.0 1000.0,-0.0 500,-866.0254038\" />\n"});
}

// The labels are joined on as plain text, outside the format calls. The top one sits 30 units
// above its corner, the lower two 60 below the base line.
std::string svglabels(const char* top, const char* left, const char* right) {
  return formats({"\t<text\n", "\t   x=\"500.0\"\n", "\t   y=\"-896.0254038\"\n",
                  "\t   text-anchor=\"middle\"\n"}) +
         "\t   id=\"label_top_1\">" + top + "</text> <!-- CHANGE HERE IF NECESSARY -->\n" +
         formats({"\t<text\n", "\t   x=\"-30.0\"\n", "\t   y=\"60.0\"\n",
                  "\t   text-anchor=\"middle\"\n"}) +
         "\t   id=\"label_left_1\">" + left + "</text> <!-- CHANGE HERE IF NECESSARY -->\n" +
         formats({"\t<text\n", "\t   x=\"1030.0\"\n", "\t   y=\"60.0\"\n",
                  "\t   text-anchor=\"middle\"\n"}) +
         "\t   id=\"label_right_1\">" + right + "</text> <!-- CHANGE HERE IF NECESSARY -->\n";
}

// Must follow the prologue and the points: its first line closes fig1, and its last lines close
// the two unnamed groups and the svg element that the prologue opened. The geometry is that of the
// EPS epilogue with a side of 1000 and y negated.
std::string svgepilogue(const Shares& p) {
  std::string s = formats({"  </g>\n", "  <g id=\"fig2\" transform=\"translate(-550.0,1000)\">\n",
                           "\t<polygon points=\"0.0,-0.0 1000.0,-0.0 500.0,-866.0254038\" />\n"});
  s += formats({"\t<line\n", "\t   id=\"line2-1\"\n", "\t   y2=\"-0.0\"\n", "\t   x2=\"500\"\n",
                "\t   y1=\"-288.6751346\"\n", "\t   x1=\"500\" />\n"});
  s += formats({"\t<line\n", "\t   id=\"line2-2\"\n", "\t   y2=\"-433.0127019\"\n",
                "\t   x2=\"250\"\n", "\t   y1=\"-288.6751346\"\n", "\t   x1=\"500\" />\n"});
  s += formats({"\t<line\n", "\t   id=\"line2-3\"\n", "\t   y2=\"-433.0127019\"\n",
                "\t   x2=\"750\"\n", "\t   y1=\"-288.6751346\"\n", "\t   x1=\"500\" />\n"});
  // As in the EPS text, the left corner (a3) is written before the right one (a2).
  s += formats({"\t<text\n", "\t   x=\"440\"\n", "\t   y=\"-500\"\n"}) +
       fmt("\t   id=\"up_2\">%.1f%%</text>\n", p.a1);
  s += formats({"\t<text\n", "\t   x=\"250\"\n", "\t   y=\"-150\"\n"}) +
       fmt("\t   id=\"down_left_2\">%.1f%%</text>\n", p.a3);
  s += formats({"\t<text\n", "\t   x=\"630\"\n", "\t   y=\"-150\"\n"}) +
       fmt("\t   id=\"down_right_2\">%.1f%%</text>\n", p.a2);
  s += formats({"  </g>\n", "  <g id=\"fig3\" transform=\"translate(550,1000)\">\n",
                "\t<polygon points=\"0.0,-0.0 1000.0,-0.0 500.0,-866.0254038\" />\n",
                "\t<polygon id=\"triangle3b\" points=\"250,-144.3375673 750,-144.3375673 "
                "500,-577.3502692\" />\n"});
  // Coordinates are kept as text, so spellings such as "-0.0" reach the comparison unchanged.
  struct Line {
    const char *id, *x1, *y1, *x2, *y2;
  };
  const Line lines[] = {{"line3-1", "125", "-216.5063509", "250", "-144.3375673"},
                        {"line3-2", "375", "-649.5190528", "500", "-577.3502692"},
                        {"line3-3", "625", "-649.5190528", "500", "-577.3502692"},
                        {"line3-4", "875", "-216.5063509", "750", "-144.3375673"},
                        {"line3-5", "750", "-0.0", "750", "-144.3375673"},
                        {"line3-6", "250", "-0.0", "250", "-144.3375673"}};
  for (const Line& l : lines)
    s += "\t<line\n" + fmt("\t   id=\"%s\"\n", l.id) + fmt("\t   x1=\"%s\"\n", l.x1) +
         fmt("\t   y1=\"%s\"\n", l.y1) + fmt("\t   x2=\"%s\"\n", l.x2) +
         fmt("\t   y2=\"%s\" />\n", l.y2);
  struct Text {
    const char* id;
    // A list of pairs, not a map, because the order of the attributes counts in a comparison of
    // text: down_left_3 has y before x, up_3 has x before y.
    std::vector<std::pair<const char*, const char*>> attributes;
    double share;
  };
  // The rotations have the opposite sign of those in the EPS text because y points down: the right
  // side takes 60 here and -60 there. Shares are assigned to places by the same numbering.
  const Text texts[] = {
      {"up_3", {{"x", "500"}, {"y", "-660"}, {"text-anchor", "middle"}}, p.area[0]},
      {"down_left_3", {{"y", "-50"}, {"x", "70"}}, p.area[2]},
      {"down_right_3", {{"y", "-50"}, {"x", "770"}}, p.area[1]},
      {"down_side_3", {{"x", "500"}, {"y", "-50"}, {"text-anchor", "middle"}}, p.area[4]},
      {"center_3", {{"x", "500"}, {"y", "-280"}, {"text-anchor", "middle"}}, p.area[6]},
      {"right_side_3",
       {{"x", "685.0"},
        {"y", "-390.8439"},
        {"text-anchor", "middle"},
        {"transform", "rotate(60,665.0,-380.8439)"}},
       p.area[3]},
      {"left_side_3",
       {{"x", "315.0"},
        {"y", "-390.8439"},
        {"text-anchor", "middle"},
        {"transform", "rotate(-60,335.0,-380.8439)"}},
       p.area[5]}};
  for (const Text& t : texts) {
    s += "\t<text\n";
    for (const auto& [name, value] : t.attributes) s += fmt("\t   %s=\"%s\"\n", name, value);
    s += fmt("\t   id=\"%s\">", t.id) + fmt("%.1f%%</text>\n", t.share);
  }
  s += formats({"  </g>\n", "</g></g>\n", "</svg>\n"});
  return s;
}

// ---- A minimal XML well-formedness check ----

// Balanced tags with one root element, no attribute twice in an element,
// comments, CDATA, the declaration and the document type skipped. Returns
// an empty string or what is wrong.
std::string xmlproblem(const std::string& doc) {
  // Names of the elements still open, innermost last. An element that begins while this is empty
  // is a root.
  std::vector<std::string> open;
  int roots = 0;
  std::size_t i = 0;
  // Moves i behind the next occurrence of the end marker. If there is none it returns false and
  // leaves i where it was.
  auto skipto = [&](const char* end) {
    std::size_t e = doc.find(end, i);
    if (e == std::string::npos) return false;
    i = e + std::strlen(end);
    return true;
  };
  // The order of the branches matters: comments and CDATA also begin with "<!", and as
  // declarations they would end at the first '>', even one inside their text.
  while ((i = doc.find('<', i)) != std::string::npos) {
    if (doc.compare(i, 4, "<!--") == 0) {
      if (!skipto("-->")) return "unclosed comment";
    } else if (doc.compare(i, 9, "<![CDATA[") == 0) {
      if (!skipto("]]>")) return "unclosed CDATA";
    } else if (doc.compare(i, 2, "<?") == 0 || doc.compare(i, 2, "<!") == 0) {
      if (!skipto(">")) return "unclosed declaration";
    } else {
      // The next '>' is taken as the end of the tag, so attribute values must not contain that
      // character.
      std::size_t e = doc.find('>', i);
      if (e == std::string::npos) return "unclosed tag";
      std::string tag = doc.substr(i + 1, e - i - 1);
      i = e + 1;
      // A closing tag must name the innermost open element: in "<svg><g></svg>" the last open name
      // is g, so "</svg>" is reported.
      if (!tag.empty() && tag[0] == '/') {
        std::string name = tag.substr(1);
        if (open.empty() || open.back() != name) return "unexpected </" + name + ">";
        open.pop_back();
        continue;
      }
      // The slash is removed before the attributes are read; otherwise it would be taken for the
      // start of one.
      const bool selfclosing = !tag.empty() && tag.back() == '/';
      if (selfclosing) tag.pop_back();
      // Without attributes k is npos: the name is then the whole tag and the loop below doesn't
      // run.
      std::size_t k = tag.find_first_of(" \t\n");
      const std::string name = tag.substr(0, k);
      if (name.empty()) return "empty tag name";
      std::map<std::string, int> seen;
      // k stands behind the name or the last closing quote. Skipping blanks finds the next
      // attribute, or gives npos after a trailing blank, as in "x1=\"500\" />", and ends the loop.
      while (k != std::string::npos &&
             (k = tag.find_first_not_of(" \t\n", k)) != std::string::npos) {
        std::size_t eq = tag.find('=', k);
        // If '=' is the last character, tag[eq + 1] reads the terminating null of the string,
        // which is not a quote, so the tag is reported.
        if (eq == std::string::npos || tag[eq + 1] != '"') return "bad attribute in <" + name + ">";
        std::size_t close = tag.find('"', eq + 2);
        if (close == std::string::npos) return "unquoted attribute in <" + name + ">";
        // The count is raised before the test, so the second y in "y=\"1\" y=\"2\"" brings it to 2
        // and is reported.
        if (++seen[tag.substr(k, eq - k)] > 1)
          return "attribute " + tag.substr(k, eq - k) + " twice in <" + name + ">";
        k = close + 1;
      }
      // Roots are counted before the push and for self-closing elements too, so "<svg/><svg/>"
      // counts two.
      if (open.empty()) roots++;
      if (!selfclosing) open.push_back(name);
    }
  }
  if (!open.empty()) return "unclosed <" + open.back() + ">";
  if (roots != 1) return "not one root element";
  return "";
}

// The shell's "command -v" exits with 0 when it finds the name. The name is pasted into the
// command line unquoted, so it has to be a plain program name.
bool havetool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// ---- The tests ----

class Diagrams : public testing::Test {
 protected:
  void SetUp() override {
    // The defaults come first, as they would otherwise overwrite the values set below. The start
    // time is fixed so that the creation date is the same in every run.
    kwtest::defaultsettings();
    kw::runtimes.Starttime = 1700000000;
    settings.numclust = 1;
    settings.lmapeps_optn = 1;
    settings.lmapsvg_optn = 1;
    // Row 4, behind the rows 0 to 3 of the four taxa, is the total row that settotals fills.
    q = kw::new_qcountarray(4);
  }
  // Counters of the total row: basins a1..a3 then areas 1..7.
  void settotals(unsigned long n, std::vector<unsigned long> c) {
    quartets = n;
    // Translates the reading order of the test tables into the columns of the counter array, so
    // that the tables don't depend on the values of these constants. c must have ten entries.
    const std::size_t order[10] = {kw::LMBASIN1, kw::LMBASIN2, kw::LMBASIN3, kw::LMAREA1,
                                   kw::LMAREA2,  kw::LMAREA3,  kw::LMAREA4,  kw::LMAREA5,
                                   kw::LMAREA6,  kw::LMAREA7};
    for (std::size_t k = 0; k < 10; k++) q[4][order[k]] = c[k];
  }
  kw::ulimatrix q;
  // The total against which the counters become percentages; it is handed to the epilogue writers
  // separately from q.
  std::uint64_t quartets = 0;  // of the mapping
};

TEST_F(Diagrams, ProloguesWithoutClustersHaveNoLabels) {
  EXPECT_EQ(kwtest::written([](std::FILE* fp) {
              kw::initeps(fp, kw::settings.numclust, kw::runtimes.Starttime);
            }),
            epsprologue());
  EXPECT_EQ(kwtest::written([](std::FILE* fp) { kw::initsvg(fp, kw::settings.numclust); }),
            svgprologue());
}

TEST_F(Diagrams, CreationDateIsTheStartTimeInCalendarForm) {
  const std::string eps = kwtest::written(
      [](std::FILE* fp) { kw::initeps(fp, kw::settings.numclust, kw::runtimes.Starttime); });
  const std::size_t at = eps.find("%%CreationDate: ");
  ASSERT_NE(at, std::string::npos);
  // 16 is the length of "%%CreationDate: "; the date runs from there to the end of the line.
  const std::string date = eps.substr(at + 16, eps.find('\n', at) - at - 16);
  // asctime gives 24 characters before its newline. The fixed start time lies in mid-November, so
  // no time zone can move it into another year.
  EXPECT_EQ(date.size(), 24u) << date;  // e.g. "Tue Nov 14 22:13:20 2023"
  EXPECT_NE(date.find("2023"), std::string::npos) << date;
}

struct LabelCase {
  int numclust;
  const char *top, *left, *right;
};

TEST_F(Diagrams, ProloguesLabelTheCornersOfClusterDesigns) {
  // With fewer clusters some groupings coincide. For three, the two members of c are
  // interchangeable, so left and right read the same; for two, both are "(a,b)-(a,b)".
  const LabelCase cases[] = {{4, "(a,b)-(c,d)", "(a,d)-(b,c)", "(a,c)-(b,d)"},
                             {3, "(a,b)-(c,c)", "(a,c)-(b,c)", "(a,c)-(b,c)"},
                             {2, "(a,a)-(b,b)", "(a,b)-(a,b)", "(a,b)-(a,b)"}};
  for (const LabelCase& c : cases) {
    // Must be set before the writers run, since the lambdas read numclust from the global settings
    // when they are called.
    settings.numclust = c.numclust;
    EXPECT_EQ(kwtest::written([](std::FILE* fp) {
                kw::initeps(fp, kw::settings.numclust, kw::runtimes.Starttime);
              }),
              epsprologue() + epslabels(c.top, c.left, c.right))
        << c.numclust;
    const std::string svg =
        kwtest::written([](std::FILE* fp) { kw::initsvg(fp, kw::settings.numclust); });
    EXPECT_EQ(svg, svgprologue() + svglabels(c.top, c.left, c.right)) << c.numclust;
  }
}

// Percentages of the total row among Numlmquartets, each in its place.
TEST_F(Diagrams, EpiloguesShowTheSharesOfBasinsAndAreas) {
  struct Case {
    unsigned long n;
    std::vector<unsigned long> counts;
    Shares shares;
  };
  // Counts are listed as basins 1 to 3, then areas 1 to 7, and each group adds up to n. In the
  // first case 4, 3 and 1 of 8 give 50.0, 37.5 and 12.5; the areas 1, 2, 0, 1, 1, 1, 2 also make
  // 8.
  const Case cases[] = {
      {8,
       {4, 3, 1, 1, 2, 0, 1, 1, 1, 2},
       {50.0, 37.5, 12.5, {12.5, 25.0, 0.0, 12.5, 12.5, 12.5, 25.0}}},
      // All quartets at the centre: 100.0% there, the basins still add up to 100.0.
      {3, {1, 1, 1, 0, 0, 0, 0, 0, 0, 3}, {33.3, 33.3, 33.3, {0, 0, 0, 0, 0, 0, 100.0}}},
      // One quartet in each corner area.
      {3, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0}, {33.3, 33.3, 33.3, {33.3, 33.3, 33.3, 0, 0, 0, 0}}}};
  for (const Case& c : cases) {
    // Overwrites all ten counters, so nothing is left over from the case before.
    settotals(c.n, c.counts);
    EXPECT_EQ(kwtest::written([&](std::FILE* fp) { kw::finisheps(fp, q, quartets); }), epsepilogue(c.shares));
    EXPECT_EQ(kwtest::written([&](std::FILE* fp) { kw::finishsvg(fp, q, quartets); }), svgepilogue(c.shares));
  }
}

// A whole document: prologue, a few quartets, epilogue.
class WholeDiagrams : public Diagrams {
 protected:
  // Writes both documents for one cluster design. It can be called repeatedly within a test: the
  // files are opened afresh and q is replaced, so the counters of an earlier call are not carried
  // over.
  void write(int numclust) {
    settings.numclust = numclust;
    q = kw::new_qcountarray(4);
    // The names are kept in the settings because the tests take them from there to read the files
    // back.
    kw::settings.filenames.outlmepsname = dir.file("lm.eps");
    kw::settings.filenames.outlmsvgname = dir.file("lm.svg");
    std::FILE* eps = std::fopen(kw::settings.filenames.outlmepsname.c_str(), "w");
    std::FILE* svg = std::fopen(kw::settings.filenames.outlmsvgname.c_str(), "w");
    kw::initeps(eps, kw::settings.numclust, kw::runtimes.Starttime);
    kw::initsvg(svg, kw::settings.numclust);
    // One triple of equal values, two led by the first value and one led by the second. The number
    // of rows must agree with the 4 given to both epilogue writers and with the four circles the
    // SVG test expects.
    const double l[][3] = {{-10, -10, -10}, {-10, -20, -30}, {-12, -10, -12.5}, {-10, -10.2, -60}};
    for (const auto& x : l)
      kw::makelmpoint(kw::settings, eps, svg, 0, 1, 2, 3, x[0], x[1], x[2], q);
    kw::finisheps(eps, q, 4);
    kw::finishsvg(svg, q, 4);
    // Closing flushes the buffers; the tests read the files, or run other programs on them, right
    // after this call.
    std::fclose(eps);
    std::fclose(svg);
  }
  kwtest::TempDir dir;
};

TEST_F(WholeDiagrams, SvgIsWellFormed) {
  // Covers the design without labels (1) and the three with labels (2 to 4).
  for (int numclust = 1; numclust <= 4; numclust++) {
    write(numclust);
    const std::string svg = kwtest::readfile(kw::settings.filenames.outlmsvgname);
    EXPECT_EQ(xmlproblem(svg), "") << numclust;
    // The four points lie between the first figure's outline and its end.
    std::size_t circles = 0;
    // at++ steps off the match just found, or find would return it again. The '<' in the pattern
    // leaves out the "circle{" rule of the style sheet.
    for (std::size_t at = 0; (at = svg.find("<circle ", at)) != std::string::npos; at++) circles++;
    EXPECT_EQ(circles, 4u);
  }
  // The checker itself finds the faults it is there for.
  EXPECT_NE(xmlproblem("<svg><g></svg>"), "");
  EXPECT_NE(xmlproblem("<svg><text y=\"1\" y=\"2\">a</text></svg>"), "");
  EXPECT_NE(xmlproblem("<svg/><svg/>"), "");
}

TEST_F(WholeDiagrams, SvgPassesXmllint) {
  if (!havetool("xmllint")) GTEST_SKIP() << "xmllint not installed";
  for (int numclust = 1; numclust <= 4; numclust++) {
    write(numclust);
    // --noout suppresses the copy of the document, and --nonet keeps xmllint from fetching the
    // document type over the network. Messages go to a log that is shown if the check fails.
    const std::string cmd = "xmllint --noout --nonet '" + kw::settings.filenames.outlmsvgname +
                            "' 2>'" + dir.file("xmllint.log") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << kwtest::readfile(dir.file("xmllint.log"));
  }
}

TEST_F(WholeDiagrams, EpsRendersInGhostscript) {
  if (!havetool("gs")) GTEST_SKIP() << "Ghostscript not installed";
  // One design without corner labels and one with them.
  for (int numclust : {1, 4}) {
    write(numclust);
    // The nullpage device runs the drawing commands without making an image. -dNOPAUSE avoids
    // waiting for a key at showpage, and -dBATCH makes gs quit after the file instead of waiting
    // for input.
    const std::string cmd = "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage '" +
                            kw::settings.filenames.outlmepsname + "' >'" + dir.file("gs.log") +
                            "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << kwtest::readfile(dir.file("gs.log"));
    // The log is searched as well, so an error message fails the test even when the exit status is
    // 0.
    EXPECT_EQ(kwtest::readfile(dir.file("gs.log")).find("Error"), std::string::npos)
        << kwtest::readfile(dir.file("gs.log"));
  }
}

}  // namespace
