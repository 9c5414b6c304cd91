// The run driver: one run from the banner to the exit.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>

#include "align/patterns.hpp"
#include "align/phylip.hpp"
#include "align/readalign.hpp"
#include "base/arrays.hpp"
#include "base/exit.hpp"
#include "base/files.hpp"
#include "base/interrupt.hpp"
#include "base/memory.hpp"
#include "base/random.hpp"
#include "base/settings.hpp"
#include "base/timing.hpp"
#include "estimate/estimate.hpp"
#include "estimate/modelselect.hpp"
#include "estimate/parameters.hpp"
#include "estimate/runsetup.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/nexustrees.hpp"
#include "likelihood/sitefiles.hpp"
#include "likelihood/tree.hpp"
#include "likelihood/workspace.hpp"
#include "lmap/lmap.hpp"
#include "model/model.hpp"
#include "parallel/checkpoint.hpp"
#include "parallel/executor.hpp"
#include "puzzling/qpuzzle.hpp"
#include "puzzling/treelist.hpp"
#include "model/substitution.hpp"
#include "report/distfiles.hpp"
#include "report/nexus.hpp"
#include "report/report.hpp"
#include "report/treesvg.hpp"
#include "run/settle.hpp"
#include "ui/cmdline.hpp"
#include "ui/menu.hpp"
#include "usertrees/evaltree.hpp"
#include "usertrees/treetests.hpp"

#ifdef KW_MPI
#include "parallel/ranks.hpp"
#include "puzzling/pshare.hpp"
#include "quartets/qshare.hpp"
#endif

namespace kw {
namespace {

void memcleanup(Model& model) {
  Settings& s = settings;
  model = Model{};
  free_ivector(s.clusterA);
  free_ivector(s.clusterB);
  free_ivector(s.clusterC);
  free_ivector(s.clusterD);
  if (s.stdinput_fp != nullptr && s.stdinput_fp != stdin) {
    std::fclose(s.stdinput_fp);
    s.stdinput_fp = stdin;
  }
}

// The first half of the run: greeting, settings, random stream, the
// alignment al, data type and model guess (the frequencies of model), the
// settings menu; a checkpoint of the run is read into checkpoints.
void inputandinit(int argc, char** argv, CheckpointState& checkpoints, Alignment& al,
                  Model& model) {
  Settings& s = settings;
  std::printf("\n\n\nWELCOME TO KWADRIX %s!\n\n\n\n", KW_VERSION);

  setdefaults();
  scancmdline(argc, argv);

  if (s.randseed >= 0) std::fprintf(stderr, "WARNING: random seed set to %d for debugging!\n", s.randseed);
  s.randseed = initrandom(checkpoints.resumeseed(s.randseed));
  std::printf("RANDOM SEED: %d\n", s.randseed);

  std::FILE* seqfp = nullptr;
  if (openfiletoread(&seqfp, s.filenames.infilename, "sequence data", s.stdinput_fp) == 1 &&
      s.setprefix_optn <= 1) {
    s.setprefix_optn = 1;
    setfilenames(s.setprefix_optn, s.savenexusjoin_optn);
  }
  al = readsequencefile(seqfp);
  std::printf("\nInput data set (%s) contains %d sequences of length %d\n",
              settings.filenames.infilename.c_str(), al.Maxspc, al.Maxseqc);
  for (int i = 0; i < al.Maxspc; i++) {
    std::printf("%4d. ", i + 1);
    fputid(stdout, al.Identif, i);
    std::printf("\n");
  }
  closefile(seqfp);

  // Data type, state codes, frequencies and the model guess.
  guessdataandmodel(al, model);

  // A readable user tree file selects user-tree evaluation (or consensus).
  std::FILE* probe = std::fopen(settings.filenames.intreename.c_str(), "r");
  if (probe != nullptr) {
    std::fclose(probe);
    s.kwadrixmode = s.consensus_optn ? 2 : 1;
  } else {
    s.kwadrixmode = 0;
  }

  s.clusterA = new_ivector(al.Maxspc);
  s.clusterB = new_ivector(al.Maxspc);
  s.clusterC = new_ivector(al.Maxspc);
  s.clusterD = new_ivector(al.Maxspc);

  // The settings input: the parameter file, or standard input. A retyped
  // name for the parameter file itself comes from standard input.
  if (s.paramfile_optn)
    openfiletoread(&s.stdinput_fp, s.paramfilename, "parameter input", stdin);
  else
    s.stdinput_fp = stdin;

  setoptions(s.stdinput_fp, al, model);
  checkpoints.checkresume();
}

// Writes one NEXUS file with the taxa (named by Identif) and distances blocks.
void writenexusdistances(std::string& name, const char* purpose, const cmatrix& Identif,
                         const dmatrix& D) {
  Output out = openfiletowrite(name, purpose, settings.stdinput_fp);
  std::FILE* const fp = out.fp();
  std::fprintf(fp, "#NEXUS\n\n");
  fprintfnexustaxablock(fp, Identif);
  std::fprintf(fp, "\n");
  putdistancenexus(fp, Identif, D);
  std::fprintf(fp, "\n");
  closefile(out);
}

// The first report pass (with what the set-up settled), the distance
// matrix, the pair tables and the NEXUS distance files (of the run's
// distances).
void writefirstpass(const RunInputs& in, Workspace& ws, int clockmode, const Results& settled) {
  const Settings& s = settings;
  const dmatrix& D = in.Distanmat;
  FileNames& f = settings.filenames;
  std::printf("Writing parameters to file %s\n", f.outfilename.c_str());
  Output report = openfiletowrite(f.outfilename, "general output", s.stdinput_fp);
  writeoutputfile(in, ws, report, 1, clockmode, settled);
  closefile(report);

  std::printf("Writing parameters to file %s\n", f.outfilename.c_str());
  std::printf("Writing pairwise distances to file %s\n", f.outdistname.c_str());
  Output distances = openfiletowrite(f.outdistname, "pairwise distances", s.stdinput_fp);
  putdistance(distances.fp(), in.alignment.Identif, D);
  closefile(distances);

  std::printf("Writing parameters to file %s\n", f.outfilename.c_str());
  if (s.savetstv_optn) puttstv(in.settings, in.filenames, in.alignment, D);
  if (s.saveeditdist_optn) puteditdist(in.settings, in.filenames, in.alignment);
  std::printf("Writing parameters to file %s\n", f.outfilename.c_str());

  if (s.savenexus_optn) {
    if (s.savenexusjoin_optn) {
      writenexusdistances(f.nexallname, "joint nexus file", in.alignment.Identif, D);
    } else if (s.kwadrixmode == 0 || s.kwadrixmode == 2) {
      if (s.savenexusptsplits_optn)
        writenexusdistances(f.nexptsplitsname, "nexus splits file", in.alignment.Identif, D);
      if (s.savenexusptorder_optn)
        writenexusdistances(f.nexptordername, "nexus trees file", in.alignment.Identif, D);
    }
  }
}

// Whether the site log-likelihood file is written: asked for, and a tree
// was evaluated (every user tree is; a consensus or puzzling tree only
// with its branch lengths).
bool sitelikelihoodswritten(Analysis analysis) {
  const Settings& s = settings;
  if (!s.savesitelh_optn) return false;
  return analysis == Analysis::usertrees ||
         ((analysis == Analysis::puzzling || analysis == Analysis::consensus) && s.dotreelh_optn);
}

// Whether the tree file gets its pictures: a tree analysis wrote it, and
// they were not turned off.
bool treepictureswritten(Analysis analysis) {
  return analysis != Analysis::lmap && analysis != Analysis::distances && settings.treesvg_optn;
}

// The list of files written; entries join as their writers do.
void printfilelist(Analysis analysis) {
  const Settings& s = settings;
  const FileNames& f = settings.filenames;
  const bool puzzling = analysis == Analysis::puzzling;
  std::printf("\nAll results written to disk:\n");
  std::printf("       Kwadrix report file:         %s\n", f.outfilename.c_str());
  std::printf("       Likelihood distances:       %s\n", f.outdistname.c_str());
  if (s.modelselect_optn)
    std::printf("       Model selection table:      %s\n", f.outmodelsname.c_str());
  if (analysis != Analysis::lmap && analysis != Analysis::distances) {
    std::printf("       Phylip tree file:           %s\n", f.outtreename.c_str());
    if (treepictureswritten(analysis))
      std::printf("       Tree pictures (SVG):        %s\n", f.outtreesvgname.c_str());
    if (puzzling) {
      if (s.listqptrees_optn == 1 || s.listqptrees_optn == 2)
        std::printf("       Unique puzzling step trees: %s\n", f.outptordername.c_str());
      if (s.listqptrees_optn == 2 || s.listqptrees_optn == 3)
        std::printf("       Puzzling step tree list:    %s\n", f.outpstepname.c_str());
      if (s.saveptall_optn == 1)
        std::printf("       All puzzling step trees:    %s\n", f.outptallname.c_str());
    }
    if (sitelikelihoodswritten(analysis))
      std::printf("       Site likelihoods (PHYLIP):  %s\n", f.outsitelhname.c_str());
    if (s.dotreelh_optn) {
      if (s.savesiterate_optn)
        std::printf("       Site rates (PHYLIP):        %s\n", f.outsiteratename.c_str());
      if (s.savelmaptab_optn)
        std::printf("       Likelihood mapping table:   %s\n", f.outlmaptabname.c_str());
      if (s.saveptsplitsfile_optn)
        std::printf("       Splits:                     %s\n", f.ptsplitsfilename.c_str());
      if (s.savequart_optn) {
        if (s.saveqlhbin_optn)
          std::printf("       Quartet file (binary):      %s\n", f.outallquartname.c_str());
        else
          std::printf("       Quartet file (text):        %s\n", f.outallquartname.c_str());
      }
    }
  }
  if (s.show_optn && puzzling)
    std::printf("       Unresolved quartets:        %s\n", f.outqlistname.c_str());
  if (analysis == Analysis::lmap) {
    std::printf(" Likelihood mapping diagram (EPS): %s\n", f.outlmepsname.c_str());
    std::printf(" Likelihood mapping diagram (SVG): %s\n", f.outlmsvgname.c_str());
    if (s.savelmaptab_optn)
      std::printf("       Likelihood mapping table:   %s\n", f.outlmaptabname.c_str());
  }
  if (s.savetstv_optn) std::printf("       Pair substitution counts:   %s\n", f.outtstvname.c_str());
  if (s.saveeditdist_optn)
    std::printf("       Pairwise edit distances:    %s\n", f.outeditdistname.c_str());
  if (s.savemxstatsfile_optn)
    std::printf("       Mosaix Statistics:        %s\n", f.mxstatsfilename.c_str());
  if (s.savesitefreqs_optn)
    std::printf("       Site character frequensies: %s\n", f.outsitefreqsname.c_str());
  std::printf("\n");
}

void printspan(const char* format, double seconds) {
  std::printf(format, seconds, seconds / 60.0, seconds / 3600.0);
}

// The user tree file, open, for the analyses of user trees (a readable
// file may give the names of the output files); else null.
std::FILE* openusertrees(Analysis analysis) {
  Settings& s = settings;
  std::FILE* utfp = nullptr;
  if (analysis != Analysis::usertrees && analysis != Analysis::consensus) return nullptr;
  if (openfiletoread(&utfp, s.filenames.intreename, "user trees", s.stdinput_fp) == 1 &&
      s.setprefix_optn <= 3) {
    s.setprefix_optn = 2;
    setfilenames(s.setprefix_optn, s.savenexusjoin_optn);
  }
  // The trees of a NEXUS tree file go on as Newick text.
  if (utfp != nullptr && isnexusfile(utfp)) {
    std::FILE* newick = nexustreestonewick(utfp, settings.filenames.intreename);
    closefile(utfp);
    utfp = newick;
  }
  return utfp;
}

// The report, open to append, with its second pass written.
Output reportpass2(const RunInputs& in, Workspace& ws, const Results& results) {
  Output report =
      openfiletoappend(settings.filenames.outfilename, "general output", settings.stdinput_fp);
  writeoutputfile(in, ws, report, 2, ws.clockmode, results);
  return report;
}

// The tree files of a puzzling run: the unique trees (sorted), their NEXUS
// block, and the consensus tree with its ML branch lengths (dotreelh_optn)
// into trees; the taxa named by Identif.
void writepuzzlingtrees(Workspace& ws, const cmatrix& Identif, PuzzlingResults& r,
                        TreeResults& trees) {
  const Settings& s = settings;
  if (s.listqptrees_optn == 1 || s.listqptrees_optn == 2) {
    Output out = openfiletowrite(settings.filenames.outptordername, "puzzling step trees (unique)",
                                 s.stdinput_fp);
    fprintfsortedpstrees(out.fp(), Identif, r.psteptrees, 3);
    closefile(out);
  }
  addtimes(GENERAL, &tarr);
  if (s.savenexusptorder_optn) {
    Output out = openfiletoappend(settings.filenames.nexptordername, "nexus trees file",
                                  s.stdinput_fp);
    fprintfsortedpstrees(out.fp(), Identif, r.psteptrees, 4);
    std::fprintf(out.fp(), "\n");
    closefile(out);
  }
  if (r.tmpfp.isopen()) {
    std::rewind(r.tmpfp.fp());
    Output tree = openfiletowrite(settings.filenames.outtreename, "output tree(s)", s.stdinput_fp);
    evaluatetree(s, ws, trees, r.tmpfp.fp(), tree);
    addtimes(TREEEVAL, &tarr);
    closefile(tree);
    closefile(r.tmpfp);
  }
}

// The pictures of every tree the tree file holds now.
void writepictures(const RunInputs& in) {
  if (treepictureswritten(in.analysis))
    writetreepictures(in.settings, in.filenames, in.alignment.Identif);
}

// The site log-likelihoods of the trees evaluated (r).
void writesitelikelihoods(const RunInputs& in, Workspace& ws, const TreeResults& r) {
  const Analysis analysis = in.analysis;
  if (!sitelikelihoodswritten(analysis)) return;
  Output out = openfiletowrite(settings.filenames.outsitelhname, "write site likelihood",
                               settings.stdinput_fp);
  writesitelklmatrixphy(ws, in.patterns.Alias, out,
                        analysis == Analysis::usertrees ? r.numutrees : 1, in.alignment.Maxsite,
                        r.allsites, r.allsitesc, settings.compclock);
  closefile(out);
}

// The one analysis the settings choose, with the report's second pass
// after it (and the user trees' sections) and the site log-likelihoods of
// its trees; returns the report, open to append. The characters of al, the
// run's alignment (in.alignment), are released after the analyses that
// read them.
Output runanalysis(const RunInputs& in, Workspace& ws, Executor& exec, Alignment& al) {
  const Settings& s = in.settings;
  LmapResults lmap;
  PuzzlingResults puzzling;
  if (in.analysis == Analysis::lmap) lmap = runlmap(in, ws, exec);
  if (in.analysis == Analysis::puzzling) puzzling = runpuzzling(in, ws, exec);
  al.Seqchar.reset();
  al.Seqchars.reset();

  Results results{in.analysis};
  UserTreeResults trees;  // the trees evaluated, and a consensus of user trees
  Output ofp;
  switch (in.analysis) {
    case Analysis::lmap:
      results.qcountarray = &lmap.qcountarray;
      results.Numlmquartets = lmap.Numlmquartets;
      ofp = reportpass2(in, ws, results);
      break;
    case Analysis::puzzling:
      results.quartetstats = &puzzling.quartetstats;
      results.Numquartets = puzzling.Numquartets;
      results.consensus = &puzzling.consensus;
      trees.treeresults = newtreeresults(1, in.patterns.Numptrn, s.compclock);
      results.treeresults = &trees.treeresults;
      writepuzzlingtrees(ws, in.alignment.Identif, puzzling, trees.treeresults);
      writepictures(in);
      ofp = reportpass2(in, ws, results);
      break;
    case Analysis::usertrees:
      addtimes(GENERAL, &tarr);
      trees = runusertrees(in, ws, exec);
      results.treeresults = &trees.treeresults;
      ofp = reportpass2(in, ws, results);
      for (const std::string& section : trees.sections) std::fputs(section.c_str(), ofp.fp());
      checkwritten(ofp);
      // An interrupted run stops with the trees done in the report.
      if (trees.interrupted) exec.checkpoints().stopifinterrupted(false);
      writepictures(in);
      writeusertreetests(in, trees.treeresults, ofp.fp());
      break;
    case Analysis::consensus:
      addtimes(GENERAL, &tarr);
      trees = runconsensus(in, ws, exec);
      results.consensus = &trees.consensus;
      results.treeresults = &trees.treeresults;
      writepictures(in);
      ofp = reportpass2(in, ws, results);
      break;
    case Analysis::distances:
      addtimes(GENERAL, &tarr);
      ofp = reportpass2(in, ws, results);
      break;
  }
  writesitelikelihoods(in, ws, trees.treeresults);
  return ofp;
}

// The end of a run: the time stamp closes the report; the list of files
// and the times taken.
void finishrun(Output& ofp) {
  RunTimes& rt = runtimes;
  addtimes(OVERALL, &tarr);
  rt.fullcpu = tarr.fullcpu;
  rt.fulltime = tarr.fulltime;
  rt.Stoptime = std::time(nullptr);
  rt.Stopcpu = std::clock();
  timestamp(ofp.fp());
  closefile(ofp);
}

void printtimes(Analysis analysis) {
  const RunTimes& rt = runtimes;
  printfilelist(analysis);
  printspan("The parameter estimation took %.2f seconds (= %.2f minutes = %.2f hours)\n",
            std::difftime(rt.PEstStoptime, rt.PEstStarttime));
  if (analysis == Analysis::puzzling) {
    printspan("The ML step took              %.2f seconds (= %.2f minutes = %.2f hours)\n",
              std::difftime(rt.MLstepStoptime, rt.MLstepStarttime));
    printspan("The puzzling step took        %.2f seconds (= %.2f minutes = %.2f hours)\n",
              std::difftime(rt.PStepStoptime, rt.PStepStarttime));
  }
  printspan("The computation took %.2f seconds (= %.2f minutes = %.2f hours)\n",
            std::difftime(rt.Stoptime, rt.Starttime));
  printspan("     including input %.2f seconds (= %.2f minutes = %.2f hours)\n", rt.fulltime);
}

int run(int argc, char** argv, RankSession& session) {
  inittimearr(&tarr);  // takes the first wall and processor marks
  CheckpointState checkpoints;
  // The run's substitution model: its frequencies from the data and the
  // menu, the rest from the set-up and the estimation.
  Model model;
  // The run's alignment: as read, translated for the data type chosen.
  Alignment alignment;
  inputandinit(argc, argv, checkpoints, alignment, model);
  const Analysis analysis = analysisof(settings);
  std::FILE* utfp = openusertrees(analysis);

  // The computation proper starts when the settings are settled; from now
  // on SIGINT and SIGTERM stop it at the end of a block of work (at the
  // menu they end the program at once, as ever).
  catchinterrupts();
  runtimes.Starttime = std::time(nullptr);
  runtimes.Startcpu = std::clock();
  addtimes(OPTIONS, &tarr);

  // The run's threads, its resumable loops and their checkpoints.
  Executor exec(std::move(checkpoints), &session);
  exec.settimes(tarr, runtimes);
  int numutrees = 0;
  std::vector<double> firstlengths;
  Settled settled;
  std::unique_ptr<Workspace> ws =
      settlemodel(alignment, analysis, exec, utfp, numutrees, firstlengths, model, settled);
  // The site patterns of the alignment, which every context of the run reads.
  const std::shared_ptr<const Patterns> patterns = ws->ctx().sites.patterns;
  const RunInputs inputs{settings,     alignment,          *patterns, settled.mlstate.Distanmat,
                         model,        analysis,           utfp,      numutrees,
                         firstlengths, settings.filenames, randstream};
  Results first{analysis};
  first.estimates = &settled.estimates;
  if (settings.modelselect_optn) first.modelselection = &settled.selection;
  writefirstpass(inputs, *ws, ws->clockmode, first);
  // Before the analysis (nothing of it to keep yet).
  exec.checkpoints().stopifinterrupted(false);

  Output ofp = runanalysis(inputs, *ws, exec, alignment);
  finishrun(ofp);

  mlfinish(ws);
  closefile(utfp);
  printtimes(analysis);
  memcleanup(model);
  exec.checkpoints().removecheckpoint();
  kw_exit(0, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

}  // namespace

// Appends the line of an interrupted run to the report, which the run has
// written from its start (every place a run stops at comes after the
// report's first part).
void noteinterruption() {
  std::FILE* fp = std::fopen(settings.filenames.outfilename.c_str(), "a");
  if (fp == nullptr) return;
  std::fprintf(fp, "\n\n%s\n", interruptedline().c_str());
  std::fclose(fp);
}

}  // namespace kw

#ifdef KW_MPI
namespace {

// A rank other than 0: the jobs rank 0 gives it, until it stops them. An
// error (it prints its message) ends the whole run with its status.
int servejobs(const kw::RankSession& session) {
  int status = 0;
  const int rank = session.rank;
  try {
    kw::serveranks([rank](int job, kw::Unpacker& package) {
      if (job == kw::RANKJOB_QUARTETS) kw::quartetrankjob(package, rank);
      if (job == kw::RANKJOB_STEPS) kw::steprankjob(package, rank);
    });
    return 0;
  } catch (const kw::KwExit& e) {
    status = e.status;
  } catch (const std::bad_alloc&) {
    std::printf("\n\n\nUnable to proceed (lack of memory on rank %d)\n\n", rank);
    status = 1;
  } catch (const kw::PackingError& e) {
    std::printf("\n\n\nHALT: rank %d received damaged work (%s)\n\n\n", rank, e.what());
    status = 1;
  }
  std::fflush(nullptr);
  MPI_Abort(MPI_COMM_WORLD, status);
  return status;
}

}  // namespace
#endif

int main(int argc, char** argv) {
  // This process among the ranks of the run (one rank without MPI); the
  // ranks outlive the run, which may end with a job of theirs under way.
  kw::RankSession session;
#ifdef KW_MPI
  session = kw::startranks(&argc, &argv);
  if (session.rank != 0) return servejobs(session);
#endif
  int status = 0;
  try {
    kw::run(argc, argv, session);
  } catch (const kw::KwExit& e) {
    status = e.status;
  } catch (const std::bad_alloc&) {
    // Containers of the standard library report exhaustion this way.
    try {
      kw::maerror("standard container");
    } catch (const kw::KwExit& e) {
      status = e.status;
    }
  }
  std::fflush(nullptr);
  // An interrupted run says so at the end of its report too.
  if (kw::interruptsignal() != 0 && status == 128 + kw::interruptsignal()) kw::noteinterruption();
#ifdef KW_MPI
  kw::stopranks(session, status);
#endif
  return status;
}
