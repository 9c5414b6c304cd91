// Fuzz target: the quartet file reader (-rqf), for the five taxa of a
// fixture. The reader opens its file by name, so each input is written to
// a file first.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzsupport.hpp"
#include "quartets/quartetfile.hpp"
#include "quartets/store.hpp"

namespace {

// The fixture's alignment, read once.
kw::Alignment fixture;

std::string inputfile;

void removeinput() {
  std::remove(inputfile.c_str());
  rmdir(inputfile.substr(0, inputfile.rfind('/')).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kwfuzz::silence();
  kwfuzz::freshrun();
  fixture = kwfuzz::readfixture("brown5.dna.phy");
  // In memory where there is a file system for it: rewriting a file on
  // disk thousands of times a second would be the target's main cost.
  char shm[] = "/dev/shm/kwfuzz-quartets-XXXXXX";
  char tmp[] = "/tmp/kwfuzz-quartets-XXXXXX";
  const char* dir = mkdtemp(shm);
  if (dir == nullptr) dir = mkdtemp(tmp);
  if (dir == nullptr) __builtin_trap();
  inputfile = std::string(dir) + "/input.allquart";
  std::atexit(removeinput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kwfuzz::freshrun();
  std::FILE* fp = std::fopen(inputfile.c_str(), "wb");
  std::fwrite(data, 1, size, fp);
  std::fclose(fp);
  const int n = fixture.Maxspc;
  kw::ucvector store = kw::callocquartets(n).quartetinfo;
  std::string name = inputfile;
  kwfuzz::answers([&] { kw::readallquarts(kw::settings, n, fixture.Namestr, name, store); });
  return 0;
}
