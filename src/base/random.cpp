#include "base/random.hpp"

#include <sprng/interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kw {

namespace {
constexpr int SPRNG_MLFG = 4;  // the multiplicative lagged Fibonacci generator
}

RandomStream randstream;

RandomStream::~RandomStream() {
  if (gen_ != nullptr) free_rng(gen_);
}

namespace {

// Where SPRNG's packed multiplicative stream keeps its parts: its kind (4
// bytes) and name (a string), eight big-endian 32-bit numbers (stream,
// streams, seed, parameter set, place in the lags, the two lags, the seed
// made of them), lval - 1 increments and lval lags of 8 bytes.
struct PackedLayout {
  std::size_t place = 0;  // offset of the place; the two lags follow it
  std::size_t lags = 0;   // offset of the first lag
  std::uint32_t lval = 0;
  bool sound = false;     // the sizes agree with each other
};

// A big-endian number of `bytes` bytes of the packed stream.
std::uint64_t packedint(const std::vector<char>& s, std::size_t at, int bytes = 4) {
  std::uint64_t v = 0;
  for (int k = 0; k < bytes; k++) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}

void putpacked(std::vector<char>& s, std::size_t at, std::uint64_t v, int bytes) {
  for (int k = bytes - 1; k >= 0; k--, v >>= 8) s[at + k] = static_cast<char>(v & 0xff);
}

// SPRNG's own packed bytes of a handle.
std::vector<char> sprngbytes(int* gen) {
  char* buffer = nullptr;
  const int size = pack_rng(gen, &buffer);
  std::vector<char> state(buffer, buffer + (size > 0 ? size : 0));
  std::free(buffer);
  return state;
}

PackedLayout packedlayout(const std::vector<char>& s) {
  PackedLayout p;
  const auto nul = std::find(s.begin() + std::min<std::size_t>(4, s.size()), s.end(), '\0');
  const std::size_t numbers = static_cast<std::size_t>(nul - s.begin()) + 1;
  if (numbers + 32 > s.size()) return p;
  p.place = numbers + 16;
  p.lval = static_cast<std::uint32_t>(packedint(s, p.place + 4));
  if (p.lval == 0 || numbers + 32 + (2 * std::size_t{p.lval} - 1) * 8 != s.size()) return p;
  p.lags = s.size() - 8 * std::size_t{p.lval};
  p.sound = true;
  return p;
}

}  // namespace

void RandomStream::init(int seed, int stream, int nstreams) {
  if (gen_ != nullptr) free_rng(gen_);
  gen_ = init_rng(SPRNG_MLFG, stream, nstreams, seed, 0);
  if (gen_ == nullptr) maerror("random stream");
  loadlags(sprngbytes(gen_));
}

void RandomStream::loadlags(const std::vector<char>& state) {
  const PackedLayout p = packedlayout(state);
  if (!p.sound) maerror("random stream in unpack");
  place_ = static_cast<int>(packedint(state, p.place));
  lval_ = static_cast<int>(p.lval);
  kval_ = static_cast<int>(packedint(state, p.place + 8));
  lags_.resize(p.lval);
  for (std::size_t k = 0; k < p.lval; k++) lags_[k] = packedint(state, p.lags + 8 * k, 8);
  line_.resize(lags_.size() + linechunk);
}

// The place holds the newest lag, the places above it (cyclically) the
// older ones.
std::uint64_t* RandomStream::tolinear() {
  const std::size_t l = lags_.size();
  for (std::size_t j = 0; j < l; j++) line_[j] = lags_[(static_cast<std::size_t>(place_) + l - 1 - j) % l];
  return line_.data();
}

void RandomStream::fromlinear(std::size_t count) {
  const std::size_t l = lags_.size();
  place_ = static_cast<int>((static_cast<std::size_t>(place_) + l - count % l) % l);
  for (std::size_t i = 0; i < l; i++) lags_[(static_cast<std::size_t>(place_) + i) % l] = line_[l - 1 - i];
}

std::vector<char> RandomStream::pack() const {
  std::vector<char> state = sprngbytes(gen_);
  // SPRNG's handle still holds the lags as they were before the draws made
  // here: the bytes get the current ones.
  if (lags_.empty()) return state;
  const PackedLayout p = packedlayout(state);
  if (!p.sound || p.lval != lags_.size()) maerror("random stream in pack");
  putpacked(state, p.place, static_cast<std::uint32_t>(place_), 4);
  for (std::size_t k = 0; k < lags_.size(); k++) putpacked(state, p.lags + 8 * k, lags_[k], 8);
  return state;
}

void RandomStream::unpack(const std::vector<char>& state) {
  std::vector<char> copy(state);  // unpack_rng takes a non-const buffer
  int* gen = unpack_rng(copy.data());
  if (gen == nullptr) maerror("random stream in unpack");
  if (gen_ != nullptr) free_rng(gen_);
  gen_ = gen;
  loadlags(state);
}

bool RandomStream::canunpack(const std::vector<char>& state) const {
  // All but the place and the lags are those of this stream.
  const std::vector<char> own = pack();
  if (state.size() != own.size()) return false;
  const PackedLayout p = packedlayout(own);
  if (!p.sound) return false;
  for (std::size_t k = 0; k < p.lags; k++)
    if ((k < p.place || k >= p.place + 4) && state[k] != own[k]) return false;
  if (packedint(state, p.place) >= p.lval) return false;
  for (std::size_t k = p.lags + 7; k < state.size(); k += 8)
    if ((static_cast<unsigned char>(state[k]) & 1u) == 0) return false;
  return true;
}

int initrandom(int seed) {
  if (seed < 0) seed = make_new_seed();
  std::printf("Using SPRNG -- Scalable Parallel Random Number Generator\n");
  std::fflush(stdout);
  randstream.init(seed);
  return seed;
}

int randominteger(int n, RandomStream& rs) { return static_cast<int>(rs.next() * n); }

void chooser(int n, int k, int* out, RandomStream& rs) {
  ivector scratch = new_ivector(n);
  for (int i = 0; i < n; i++) scratch[i] = i;
  int drawn = 0;
  for (int i = n; i > n - k; i--) {
    int j = randominteger(i, rs);
    out[drawn++] = scratch[j];
    scratch[j] = scratch[i - 1];
  }
}

void fixedchooser(int /*n*/, int k, int* out) {
  for (int i = 0; i < k; i++) out[i] = i;
}

}  // namespace kw

#ifdef KW_SANITIZE
// Sanitizer builds: the random number library keeps an internal table it
// never releases, and an impossible allocation must fail as in a normal
// build (null from calloc) so that the run reports it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsprng\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
