#include "lmap/lmap.hpp"

#include <array>
#include <deque>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "base/files.hpp"
#include "base/interrupt.hpp"
#include "base/random.hpp"
#include "base/settings.hpp"
#include "base/timing.hpp"
#include "lmap/diagrams.hpp"
#include "lmap/lmapdata.hpp"
#include "lmap/lmpoint.hpp"
#include "parallel/checkpoint.hpp"
#include "quartets/quartetnum.hpp"

namespace kw {

namespace {

// Positions within the clusters of the quartet at hand, walked like the
// nested loops of the design (the last position innermost). A pair runs over
// the positions i < j of its cluster, a single over each position.
class DesignWalk {
 public:
  explicit DesignWalk(const Settings& s) {
    switch (s.numclust) {
      case 2:
        add(&s.clusterA, s.clustA, true);
        add(&s.clusterB, s.clustB, true);
        break;
      case 3:
        add(&s.clusterA, s.clustA, false);
        add(&s.clusterB, s.clustB, false);
        add(&s.clusterC, s.clustC, true);
        break;
      default:
        add(&s.clusterA, s.clustA, false);
        add(&s.clusterB, s.clustB, false);
        add(&s.clusterC, s.clustC, false);
        add(&s.clusterD, s.clustD, false);
        break;
    }
  }

  QuartetTask current() const {
    int t[4];
    int k = 0;
    for (const Digit& g : digits_) {
      t[k++] = (*g.members)[static_cast<std::size_t>(g.i)];
      if (g.pair) t[k++] = (*g.members)[static_cast<std::size_t>(g.j)];
    }
    return {t[0], t[1], t[2], t[3]};
  }

  void advance() {
    for (std::size_t k = digits_.size(); k-- > 0;) {
      Digit& g = digits_[k];
      if (g.pair) {
        if (++g.j < g.size) return;
        if (++g.i + 1 < g.size) {
          g.j = g.i + 1;
          return;
        }
        g.i = 0;
        g.j = 1;
      } else {
        if (++g.i < g.size) return;
        g.i = 0;
      }
    }
  }

 private:
  struct Digit {
    const ivector* members;
    int size;
    bool pair;
    int i, j;
  };
  void add(const ivector* members, int size, bool pair) {
    digits_.push_back({members, size, pair, 0, 1});
  }
  std::vector<Digit> digits_;
};

// The quartet of a sampled design, drawn from the stream in this order: two
// taxa of cluster a, then two of b (two clusters); one of a, one of b, then
// two of c (three clusters); one of a, b, c and d each (four clusters); four
// of all n taxa (no clusters).
QuartetTask drawquartet(int n, const Settings& s, RandomStream& rs) {
  int p[4];
  switch (s.numclust) {
    case 2: {
      chooser(s.clustA, 2, p, rs);
      chooser(s.clustB, 2, p + 2, rs);
      return {s.clusterA[p[0]], s.clusterA[p[1]], s.clusterB[p[2]], s.clusterB[p[3]]};
    }
    case 3: {
      const int a = randominteger(s.clustA, rs);
      const int b = randominteger(s.clustB, rs);
      chooser(s.clustC, 2, p, rs);
      return {s.clusterA[a], s.clusterB[b], s.clusterC[p[0]], s.clusterC[p[1]]};
    }
    case 4: {
      const int a = randominteger(s.clustA, rs);
      const int b = randominteger(s.clustB, rs);
      const int c = randominteger(s.clustC, rs);
      const int d = randominteger(s.clustD, rs);
      return {s.clusterA[a], s.clusterB[b], s.clusterC[c], s.clusterD[d]};
    }
    default:
      chooser(n, 4, p, rs);
      return {p[0], p[1], p[2], p[3]};
  }
}

}  // namespace

PhasePlan lmapplan(std::uint64_t total, ulimatrix& qcountarray,
                   std::shared_ptr<std::vector<char>> stream, const Settings& s, FileNames& f,
                   const RandomStream& rs) {
  PhasePlan plan;
  plan.tag = "lmap";
  plan.event = "quartets";
  plan.label = "likelihood mapping";
  plan.total = total;
  plan.files = {{s.lmapeps_optn != 0, &f.outlmepsname}, {s.lmapsvg_optn != 0, &f.outlmsvgname}};
  plan.save = [&qcountarray, stream](Packer& out, std::uint64_t) {
    out.putstring(std::string_view(stream->data(), stream->size()));
    out.putarray(qcountarray.data(), qcountarray.rows() * qcountarray.cols());
  };
  plan.restore = [&qcountarray, stream, &rs](Unpacker& in, std::uint64_t done) {
    const std::string packed = in.getstring();
    stream->assign(packed.begin(), packed.end());
    if (!rs.canunpack(*stream)) damagedcheckpoint();
    const std::vector<unsigned long> counts = in.getarray<unsigned long>();
    if (counts.size() != qcountarray.rows() * qcountarray.cols()) damagedcheckpoint();
    std::copy(counts.begin(), counts.end(), qcountarray.data());
    if (!soundqcountarray(qcountarray, totalrow(qcountarray), done)) damagedcheckpoint();
  };
  return plan;
}

void map_lklhd(Workspace& ws, Executor& exec, const Settings& s, FileNames& f, RandomStream& rs,
               int quartcrit, ulimatrix& qcountarray, const QuartetScorer& score) {
  // A resumed run goes on after the quartets of its checkpoint, with its
  // counters, its diagrams so far and its random stream.
  const std::uint64_t total = compnumqts(s, totalrow(qcountarray));
  auto stream = std::make_shared<std::vector<char>>();
  Phase& phase = exec.begin(lmapplan(total, qcountarray, stream, s, f, rs));
  const std::uint64_t first = phase.first;
  Output eps, svg;
  if (s.lmapeps_optn && phase.resumed) {
    eps = exec.reopen(phase, 0, "Postscript (EPS) output");
  } else if (s.lmapeps_optn) {
    eps = openfiletowrite(f.outlmepsname, "Postscript (EPS) output", s.stdinput_fp);
    initeps(eps.fp(), s.numclust, exec.runtimes().Starttime);
  }
  if (s.lmapsvg_optn && phase.resumed) {
    svg = exec.reopen(phase, 1, "SVG output");
  } else if (s.lmapsvg_optn) {
    svg = openfiletowrite(f.outlmsvgname, "SVG output", s.stdinput_fp);
    initsvg(svg.fp(), s.numclust);
  }
  std::FILE* const epsfp = eps.fp();
  std::FILE* const svgfp = svg.fp();
  exec.setfile(phase, 0, &eps);
  exec.setfile(phase, 1, &svg);
  if (phase.resumed) rs.unpack(*stream);

  std::printf("Performing likelihood mapping analysis\n");
  std::fflush(stdout);
  addtimes(GENERAL, &exec.times());

  const int approx = quartcrit == 1 ? 0 : 1;
  QuartetPool pool(ws, exec.threads(total - first), approx, score);

  // Which log-likelihood goes on as l1, l2, l3, per quartet under way.
  std::vector<std::array<int, 3>> handon(pool.capacity());
  std::vector<LmPoint> points(pool.capacity());
  auto slot = [&](std::uint64_t q) { return static_cast<std::size_t>(q % handon.size()); };

  const bool sampled = s.lmqts > 0;
  QuartetTask canonical{0, 1, 2, 3};
  DesignWalk walk(s);
  if (!sampled && s.numclust == 1)
    num2quart(first, &canonical.a, &canonical.b, &canonical.c, &canonical.d);
  else if (!sampled)
    for (std::uint64_t q = 0; q < first; q++) walk.advance();

  // The stream packed where each fill began: the points at which a
  // checkpoint knows the stream (the fill runs ahead of the take).
  struct StreamAt {
    std::uint64_t quartet;
    std::vector<char> stream;
  };
  std::deque<StreamAt> streams;
  auto fill = [&](std::uint64_t at, std::size_t m, QuartetTask* tasks) {
    if (exec.checkpoints().checkpointing()) streams.push_back({at, rs.pack()});
    for (std::size_t i = 0; i < m; i++) {
      std::array<int, 3>& h = handon[slot(at + i)];
      h = {0, 1, 2};
      if (sampled) {
        tasks[i] = drawquartet(totalrow(qcountarray), s, rs);
      } else if (s.numclust == 1) {
        tasks[i] = canonical;
        nextquartet(canonical);
        chooser(3, 3, h.data(), rs);
      } else {
        tasks[i] = walk.current();
        walk.advance();
        if ((s.numclust == 2 || s.numclust == 3) && randominteger(2, rs) == 1) h = {0, 2, 1};
      }
    }
  };
  // The diagram lines of a batch, written at once (and before a checkpoint,
  // which records the files' lengths).
  std::string epslines, svglines;
  auto writelines = [&] {
    if (!epslines.empty()) std::fwrite(epslines.data(), 1, epslines.size(), epsfp);
    if (!svglines.empty()) std::fwrite(svglines.data(), 1, svglines.size(), svgfp);
    epslines.clear();
    svglines.clear();
  };
  auto take = [&](std::uint64_t at, std::size_t m, const QuartetTask* tasks,
                  const QuartetLklhds*) {
    for (std::size_t i = 0; i < m; i++) {
      // A checkpoint before this quartet, where the stream is known; an
      // interrupted run stops there too.
      while (!streams.empty() && streams.front().quartet < at + i) streams.pop_front();
      if (!streams.empty() && streams.front().quartet == at + i &&
          (exec.checkpointdue() || interruptsignal() != 0)) {
        writelines();
        *stream = streams.front().stream;
        exec.checkpointat(phase, first + at + i);
        exec.checkpoints().stopifinterrupted(false);
      }
      const QuartetTask& q = tasks[i];
      const LmPoint& point = points[slot(at + i)];
      countlmpoint(q.a, q.b, q.c, q.d, point, qcountarray);
      epslines.append(point.eps, point.epslength);
      svglines.append(point.svg, point.svglength);
    }
    writelines();
    // The quartet job is marked once per batch: a mark for the current job
    // books nothing, and reading the processor clock of all threads costs
    // more than a point.
    addtimes(QUARTETS, &exec.times());
    exec.blockdone(phase, first + at + m, false);
    // Without checkpoints any batch's end is a place to stop.
    if (!exec.checkpoints().checkpointing()) exec.checkpoints().stopifinterrupted(false);
  };
  // The point of each quartet is made by the thread that evaluated it.
  auto place = [&](std::uint64_t at, const QuartetTask&, const QuartetLklhds& r) {
    const std::array<int, 3>& h = handon[slot(at)];
    lmpointof(s, r.l[h[0]], r.l[h[1]], r.l[h[2]], points[slot(at)]);
  };
  if (first < total) pool.run(total - first, fill, take, place);
  exec.setfile(phase, 0, nullptr);
  exec.setfile(phase, 1, nullptr);

  if (epsfp != nullptr) {
    finisheps(epsfp, qcountarray, total);
    closefile(eps);
  }
  if (svgfp != nullptr) {
    finishsvg(svgfp, qcountarray, total);
    closefile(svg);
  }
  exec.end(phase);
}

LmapResults runlmap(const RunInputs& in, Workspace& ws, Executor& exec) {
  exec.checkpoints().beginanalysis(ws.ctx());
  LmapResults r{new_qcountarray(in.alignment.Maxspc),
                compnumqts(in.settings, in.alignment.Maxspc)};
  map_lklhd(ws, exec, in.settings, in.filenames, in.randstream, in.settings.quartcrit_optn,
            r.qcountarray);
  return r;
}

}  // namespace kw
