// Model selection by the built program: every candidate fitted on the given
// topology, against the table of an established program on the same data
// and topology (tests/data/modelsel_*.tsv); the chosen model and the run
// that goes on under it; the criterion's errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support.hpp"

namespace {

using kwtest::readfile;
using kwtest::runprogram;
using kwtest::TempDir;

const std::string data = KW_TESTDATA;

// Column col of every row of a tab-separated text with a header, by model.
std::map<std::string, std::string> column(const std::string& text, const std::string& col) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  {
    std::istringstream h(line);
    for (std::string c; std::getline(h, c, '\t');) header.push_back(c);
  }
  std::map<std::string, std::string> out;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::vector<std::string> cells;
    for (std::string c; std::getline(l, c, '\t');) cells.push_back(c);
    for (std::size_t i = 0; i < header.size() && i < cells.size(); i++)
      if (header[i] == col) out[cells[0]] = cells[i];
  }
  return out;
}

struct RunCase {
  const char* name;
  const char* alignment;
  const char* tree;
  const char* reference;
  std::size_t candidates;
  const char* substitution;  // the report's model line of the chosen model
  const char* rates;         // and its rate model
};

// The peer stops its searches early: our lnL must reach its value within
// 0.05 and stay within 0.5 of it. cpREV with its own frequencies is the
// exception: the program holds them to three decimals (as the automatic
// model choice compares them), the peer to four, which costs up to 0.11.
// The chosen model is the peer's where its BIC gap to the next is above 2.
class ModelSelectionRun : public testing::TestWithParam<RunCase> {};

TEST_P(ModelSelectionRun, EveryCandidateReachesTheReferenceAndTheBestIsChosen) {
  const RunCase& c = GetParam();
  TempDir dir;
  std::filesystem::copy_file(data + "/" + c.alignment, dir.file("data.phy"));
  std::filesystem::copy_file(data + "/" + c.tree, dir.file("data.tre"));
  dir.write("params", "y\n");
  kwtest::RunResult r = runprogram(dir, {"-param=params", "-modelselect", "data.phy", "data.tre"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string table = readfile(dir.file("data.tre.models"));
  const std::string reftable = kwtest::datafile(c.reference);
  const auto ours = column(table, "lnL"), ref = column(reftable, "lnL");
  ASSERT_EQ(ours.size(), c.candidates);
  ASSERT_EQ(ref.size(), c.candidates);
  for (const auto& [model, value] : ref) {
    SCOPED_TRACE(model);
    ASSERT_EQ(ours.count(model), 1u);
    const double lnl = std::stod(ours.at(model)), reflnl = std::stod(value);
    const bool cprev = model.starts_with("cpREV") && model.find("+F") == std::string::npos;
    EXPECT_GE(lnl, reflnl - (cprev ? 0.15 : 0.05));
    EXPECT_LE(lnl, reflnl + 0.5);
  }
  // The free parameters are the peer's.
  EXPECT_EQ(column(table, "free_parameters"), column(reftable, "free_parameters"));

  // The peer's rows are sorted by BIC: its best and the gap to the next.
  std::istringstream in(reftable);
  std::string line, best, next;
  std::getline(in, line);
  std::getline(in, best);
  std::getline(in, next);
  const std::string bestname = best.substr(0, best.find('\t'));
  const double gap = std::stod(column(reftable, "BIC").at(next.substr(0, next.find('\t')))) -
                     std::stod(column(reftable, "BIC").at(bestname));
  ASSERT_GT(gap, 2.0);
  const auto chosen = column(table, "chosen");
  EXPECT_EQ(chosen.at(bestname), "1");
  int marked = 0;
  for (const auto& [model, flag] : chosen) marked += flag == "1";
  EXPECT_EQ(marked, 1);

  // The report's table marks it, and the run goes on under it.
  const std::string report = readfile(dir.file("data.tre.kwadrix"));
  EXPECT_NE(report.find("MODEL SELECTION\n\n"), std::string::npos);
  EXPECT_NE(report.find("\n* " + bestname + " "), std::string::npos) << report;
  EXPECT_NE(report.find(std::string("Model of substitution: ") + c.substitution), std::string::npos);
  EXPECT_NE(report.find(std::string("Model of rate heterogeneity: ") + c.rates), std::string::npos);
  EXPECT_NE(r.out.find("Model chosen by BIC: " + bestname + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("Model selection table:      data.tre.models\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ModelSelectionRun,
    testing::Values(RunCase{"nucleotides", "lungfish17.dna.phy", "lungfish17_hky.nj.nolengths.tre",
                            "modelsel_lungfish17.tsv", 24, "GTR (e.g. Lanave et al. 1980)\n",
                            "Gamma distributed rates\n"},
                    RunCase{"aminoacids", "rl5_21.aa.phy", "rl5_21.nolengths.tre",
                            "modelsel_rl5_21.tsv", 56, "WAG (Whelan-Goldman 2000)\n",
                            "mixed (1 invariable + 4 Gamma rates)\n"}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// A criterion that is not one of the three ends the run before any work.
TEST(ModelSelectionOption, AnUnknownCriterionEndsTheRun) {
  for (const char* option : {"-modelselect=BICC", "-modelselect=", "-modelselectAIC"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    std::filesystem::copy_file(data + "/brown5.dna.phy", dir.file("data.phy"));
    dir.write("params", "y\n");
    kwtest::RunResult r = runprogram(dir, {"-param=params", option, "data.phy"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("-modelselect chooses by BIC; -modelselect= takes AIC, AICc or BIC"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("data.phy.models")));
  }
  // The three criteria, in any case, are taken.
  for (const char* option : {"-modelselect=aic", "-modelselect=AICc", "-modelselect=BIC"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    std::filesystem::copy_file(data + "/brown5.dna.phy", dir.file("data.phy"));
    dir.write("params", "k\nk\nk\ny\n");
    kwtest::RunResult r = runprogram(dir, {"-param=params", option, "data.phy"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir.file("data.phy.models")));
  }
}

// A SIGTERM while the candidates are fitted stops the run after a whole
// candidate, as it stops between user trees: status 143, standard output and
// the report end with the line, and no table of fewer candidates is left.
TEST(ModelSelectionOption, AnInterruptStopsTheRunAfterACandidate) {
  TempDir dir;
  std::filesystem::copy_file(data + "/lungfish17.dna.phy", dir.file("data.phy"));
  std::filesystem::copy_file(data + "/lungfish17_hky.nj.nolengths.tre", dir.file("data.tre"));
  dir.write("params", "y\n");
  kwtest::RunResult r = runprogram(
      dir, {"KW_KILL_AT=models:3:TERM", KW_BINARY, "-param=params", "-modelselect", "data.phy",
            "data.tre"},
      "", "env");
  ASSERT_EQ(r.status, 143) << r.out << r.err;
  const std::string line =
      "\n\nRun interrupted (SIGTERM): not finished, and no checkpoint to resume from. The same "
      "command starts it again (with -checkpoint=FILE a run can be resumed).\n";
  EXPECT_TRUE(r.out.ends_with(line)) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
  EXPECT_TRUE(readfile(dir.file("data.tre.kwadrix")).ends_with(line));
  EXPECT_EQ(r.out.find("Model chosen by"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("data.tre.models")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("data.tre.tree")));
}

}  // namespace
