// Every user choice and run mode, under its own name, in one record with one
// process-wide instance. Member initialisers are the program's initial
// values (all 0 but pstep_voting_optn); setdefaults() and the later steps of
// the run settle the rest.
#pragma once

#include <cstdio>
#include <string>

#include "base/arrays.hpp"
#include "base/files.hpp"
#include "base/threads.hpp"

namespace kw {

struct CheckpointOptions {
  std::string checkpointname;   // -checkpoint=FILE; empty: no checkpoints
  int checkpointinterval = 300;  // -checkpointinterval=<seconds>; 0: after every block of work
};

// Where the run reads and writes, how it was started and on how many
// threads it may run: settled with the settings, but no settings of what
// the run computes (the image of the settings leaves them out; each rank of
// an MPI run keeps its own).
struct RunEnvironment {
  FileNames filenames;
  // The words that started the run, quoted for a shell (for the report):
  // runs that differ only in them (threads, checkpoints) do the same.
  std::string commandline;
  // The threads of this process when numthreads leaves them open: all
  // hardware threads, or the share of them of one rank of an MPI run (set
  // when the ranks start, before the run reads it).
  int processthreads = hardwarethreads();
  // The ranks of an MPI run on this machine (1 without MPI), which share
  // its memory: set when the ranks start.
  int ranksonmachine = 1;
  CheckpointOptions checkpointoptions;
};

struct Settings : RunEnvironment {
  // Run control
  int setprefix_optn = 0;  // 0 none, 1 alignment name, 2 user tree name, 4 -prefix=
  std::string fileprefixname;
  int paramfile_optn = 0;
  std::string paramfilename;
  std::FILE* stdinput_fp = nullptr;  // where the menu and file-name prompts read from
  int exit_wait_optn = 0;
  int randseed = 0;
  // The alignment's format (-format=): 0 told by the content, 1 PHYLIP,
  // 2 relaxed PHYLIP, 3 FASTA, 4 NEXUS, 5 Clustal.
  int informat_optn = 0;

  // Analysis
  int typ_optn = 0;     // 0 tree reconstruction, 1 likelihood mapping
  int kwadrixmode = 0;  // 0 puzzling, 1 user trees, 2 consensus of user trees, 3 distances
  int consensus_optn = 0;
  int seqnumcheck = 0;  // 0 normal, 1 fewer than 4 sequences, 2 more than 65538
  int quartcrit_optn = 0;
  int approxqp_optn = 0;
  unsigned long Numtrial = 0;
  unsigned long lmqts = 0;
  int numclust = 0;
  int clustA = 0, clustB = 0, clustC = 0, clustD = 0;
  ivector clusterA, clusterB, clusterC, clusterD;
  int outgroup = 0;
  int compclock = 0;
  int locroot = 0;
  int approxp_optn = 0;
  int utree_optn = 0;
  int qcalg_optn = 0;
  int usebranch_optn = 0;
  int dotreelh_optn = 0;
  int dotreetest_optn = 0;
  int treesvg_optn = 0;  // 1: a picture of every tree written, beside the tree file
  int usebestq_optn = 0;
  int fixedorder_optn = 0;
  int rootstart_optn = 0;
  int rootquartsonly_optn = 0;
  int readquart_optn = 0;
  int readsubset_optn = 0;
  int conssub50_optn = 0;
  int qsupport_optn = 0;
  int pstep_voting_optn = 1;
  int numthreads = 0;  // threads evaluating quartets; 0 all hardware threads, 1 serial
  int nosimd_optn = 0;  // 1: the portable likelihood kernels even where AVX2 runs

  // Output
  int show_optn = 0;
  int listqptrees_optn = 0;
  int saveptall_optn = 0;
  int savequart_optn = 0;
  int savequartlh_optn = 0;
  int saveqlhbin_optn = 0;
  int saveqlhblen_optn = 0;
  int savelmaptab_optn = 0;
  int lmapeps_optn = 0;
  int lmapsvg_optn = 0;
  int saveptsplitsfile_optn = 0;
  int savemxstatsfile_optn = 0;
  int savenexus_optn = 0;
  int savenexusptsplits_optn = 0;
  int savenexusptorder_optn = 0;
  int savenexusjoin_optn = 0;
  int savesitelh_optn = 0;
  int savesitelhb_optn = 0;
  int savesiterate_optn = 0;
  int savesiterateb_optn = 0;
  int savetstv_optn = 0;
  int saveeditdist_optn = 0;
  int savesitefreqs_optn = 0;
  int printrmatr_optn = 0;

  // Data type and substitution model
  int data_optn = 0;  // 0 nucleotides, 1 amino acids, 2 binary
  int auto_datatype = 0;
  int guessdata_optn = 0;
  int codon_optn = 0;
  int nuc_optn = 0;
  int SH_optn = 0;
  int SHcodon = 0;
  int sym_optn = 0;
  int HKY_optn = 0, TN_optn = 0, GTR_optn = 0;
  int print_GTR_optn = 0;
  double TSparam = 0.0;
  double YRparam = 0.0;
  int optim_optn = 0;
  double tstvf84 = 0.0;
  double GTR_ACrate = 0.0, GTR_AGrate = 0.0, GTR_ATrate = 0.0;
  double GTR_CGrate = 0.0, GTR_CTrate = 0.0, GTR_GTrate = 0.0;
  // 1: the GTR rate A-C, A-G, A-T, C-G, C-T is estimated (G-T is the reference)
  int GTRrate_optim[5] = {0, 0, 0, 0, 0};
  int modelselect_optn = 0;  // model selection: 0 none, 1 AIC, 2 AICc, 3 BIC
  int Dayhf_optn = 0, Jtt_optn = 0, mtrev_optn = 0, cprev_optn = 0;
  int blosum62_optn = 0, vtmv_optn = 0, wag_optn = 0;
  int auto_aamodel = 0;
  int guessDayhf_optn = 0, guessJtt_optn = 0, guessmtrev_optn = 0, guesscprev_optn = 0;
  int guessblosum62_optn = 0, guessvtmv_optn = 0, guesswag_optn = 0;
  int guessauto_aamodel = 0;
  int Frequ_optn = 0;

  // Rate heterogeneity
  int rhetmode = 0;  // 0 uniform, 1 Gamma, 2 two rates, 3 mixed
  int numcats = 0;
  double Geta = 0.0;  // Gamma shape as eta = 1 / (1 + alpha)
  int grate_optim = 0;
  double fracinv = 0.0;
  int fracinv_optim = 0;
};

extern Settings settings;

// Gives the file names their fixed defaults and sets the run-control and
// output settings to their defaults; called once, before the command line.
void setdefaults();

}  // namespace kw
