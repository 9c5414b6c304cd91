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

void RandomStream::init(int seed, int stream, int nstreams) {
  if (gen_ != nullptr) free_rng(gen_);
  gen_ = init_rng(SPRNG_MLFG, stream, nstreams, seed, 0);
}

double RandomStream::next() { return get_rn_dbl(gen_); }

std::vector<char> RandomStream::pack() const {
  char* buffer = nullptr;
  const int size = pack_rng(gen_, &buffer);
  std::vector<char> state(buffer, buffer + (size > 0 ? size : 0));
  std::free(buffer);
  return state;
}

void RandomStream::unpack(const std::vector<char>& state) {
  std::vector<char> copy(state);  // unpack_rng takes a non-const buffer
  int* gen = unpack_rng(copy.data());
  if (gen == nullptr) maerror("random stream in unpack");
  if (gen_ != nullptr) free_rng(gen_);
  gen_ = gen;
}

namespace {

// A big-endian 32-bit number of the packed stream, as pack_rng stores it.
std::uint32_t packedint(const std::vector<char>& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; k++) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}

}  // namespace

bool RandomStream::canunpack(const std::vector<char>& state) const {
  // The packed generator: its kind (4 bytes) and name (a string), eight
  // numbers (stream, streams, seed, parameter set, place in the lags, the
  // two lags, the seed made of them), lval - 1 increments and lval lags of
  // 8 bytes. All but the place and the lags are those of this stream.
  const std::vector<char> own = pack();
  if (state.size() != own.size()) return false;
  const auto nul = std::find(own.begin() + std::min<std::size_t>(4, own.size()), own.end(), '\0');
  const std::size_t numbers = static_cast<std::size_t>(nul - own.begin()) + 1;
  if (numbers + 32 > own.size()) return false;
  const std::size_t place = numbers + 16;
  const std::uint32_t lval = packedint(own, place + 4);
  if (lval == 0 || numbers + 32 + (2 * std::size_t{lval} - 1) * 8 != own.size()) return false;
  const std::size_t lags = own.size() - 8 * std::size_t{lval};
  for (std::size_t k = 0; k < lags; k++)
    if ((k < place || k >= place + 4) && state[k] != own[k]) return false;
  if (packedint(state, place) >= lval) return false;
  for (std::size_t k = lags + 7; k < state.size(); k += 8)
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
