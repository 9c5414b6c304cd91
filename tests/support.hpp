// Helpers shared by the tests: capture what a call prints and whether it
// ended the run, temporary files, and running the built program.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "align/patterns.hpp"
#include "base/exit.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"
#include "base/timing.hpp"
#include "estimate/estimate.hpp"
#include "likelihood/workspace.hpp"
#include "lmap/lmapdata.hpp"
#include "model/model.hpp"
#include "quartets/qstats.hpp"
#include "quartets/quartetnum.hpp"
#include "quartets/store.hpp"

namespace kwtest {

struct Outcome {
  bool exited = false;  // the call ended through kw_exit
  int status = 0;
  std::string out, err;
};

// Runs f with standard output and error captured.
template <class F>
Outcome capture(F&& f) {
  Outcome o;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    f();
  } catch (const kw::KwExit& e) {
    o.exited = true;
    o.status = e.status;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

// A fresh directory for one test, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kwtest-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(file(name), std::ios::binary) << content;
    return file(name);
  }

 private:
  std::filesystem::path path_;
};

// An alignment of the given names (no sequence data): Identif padded to 10
// characters, Namestr zero-terminated.
inline kw::Alignment namedalignment(const std::vector<std::string>& names) {
  kw::Alignment al;
  al.Maxspc = static_cast<int>(names.size());
  al.Identif = kw::new_cmatrix(names.size(), 10);
  al.Namestr = kw::new_cmatrix(names.size(), 11);
  for (std::size_t i = 0; i < names.size(); i++) {
    std::memset(al.Identif[i], ' ', 10);
    std::memcpy(al.Identif[i], names[i].data(), names[i].size());
    std::memcpy(al.Namestr[i], names[i].data(), names[i].size());
  }
  return al;
}

inline std::string readfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A fixture of tests/data, whole.
inline std::string datafile(const std::string& name) {
  return readfile(std::string(KW_TESTDATA) + "/" + name);
}

// The rows of a tab-separated fixture of tests/data with a header line, each
// a map from column name to cell.
inline std::vector<std::map<std::string, std::string>> tsvrows(const std::string& name) {
  std::stringstream in(datafile(name));
  std::vector<std::map<std::string, std::string>> rows;
  std::vector<std::string> header;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    if (header.empty()) {
      header = cells;
      continue;
    }
    std::map<std::string, std::string> r;
    for (std::size_t i = 0; i < cells.size() && i < header.size(); i++) r[header[i]] = cells[i];
    rows.push_back(r);
  }
  return rows;
}

// What f writes to a temporary FILE*, as text.
template <class F>
std::string written(F&& f) {
  std::FILE* fp = std::tmpfile();
  f(fp);
  std::fflush(fp);
  std::rewind(fp);
  std::string text;
  for (int c; (c = std::fgetc(fp)) != EOF;) text += static_cast<char>(c);
  std::fclose(fp);
  return text;
}

// What f writes to an output (a temporary file), as text.
template <class F>
std::string writtenoutput(F&& f) {
  kw::Output out = kw::opentempfile("test output");
  f(out);
  std::fflush(out.fp());
  std::rewind(out.fp());
  std::string text;
  for (int c; (c = std::fgetc(out.fp())) != EOF;) text += static_cast<char>(c);
  return text;
}

// A FILE* reading from the given text.
inline std::FILE* textstream(const std::string& text) {
  std::FILE* fp = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), fp);
  std::rewind(fp);
  return fp;
}

// The settings a run starts from (the defaults set): the input of the code
// under test that reads the settings, which the test then adjusts. Every
// other input a test builds and hands over itself (the random stream it
// seeds, the time records it sets where it prints them).
inline void defaultsettings() {
  kw::settings = kw::Settings{};
  kw::setdefaults();
}

struct RunResult {
  int status = -1;
  std::string out, err;
};

// Runs the built program in dir with the given arguments and standard input.
inline RunResult runprogram(const TempDir& dir, const std::vector<std::string>& args,
                            const std::string& input = "", const std::string& program = KW_BINARY) {
  std::string in = dir.write(".stdin", input);
  std::string cmd = "cd '" + dir.path().string() + "' && '" + program + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " <'" + in + "' >'" + dir.file(".stdout") + "' 2>'" + dir.file(".stderr") + "'";
  RunResult r;
  int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = readfile(dir.file(".stdout"));
  r.err = readfile(dir.file(".stderr"));
  return r;
}

}  // namespace kwtest
