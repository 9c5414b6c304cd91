// The run's one random stream: SPRNG's multiplicative lagged Fibonacci
// generator, stream 0 of 1, parameter set 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/arrays.hpp"

namespace kw {

// Owns one SPRNG generator handle. SPRNG makes the streams (seeds them,
// packs and unpacks them); the draws themselves run the generator's
// recurrence here, on a copy of its lags, so that a draw costs a
// multiplication instead of three calls: x_h = x_h * x_((h + k) mod l) mod
// 2^64 at the place h moving down by one, and the double (x_h >> 12) 2^-52,
// exactly as SPRNG computes them.
class RandomStream {
 public:
  RandomStream() = default;
  RandomStream(const RandomStream&) = delete;
  RandomStream& operator=(const RandomStream&) = delete;
  ~RandomStream();

  // (Re)creates the generator with the given seed: stream 0 of 1, or
  // stream `stream` of `nstreams` independent streams of that seed.
  void init(int seed, int stream = 0, int nstreams = 1);
  // The next uniform double in [0, 1).
  double next() { return draw(lags_.data(), place_, lval_, kval_); }
  // Hands the next count doubles to out(u) in turn: what count calls of
  // next() would give. Long runs go through the lags laid out in the order
  // drawn, x_j = x_(j-l) x_(j-k), without the places' wrap-around.
  template <class Out>
  void nextmany(std::size_t count, Out&& out) {
    const std::size_t l = lags_.size(), k = static_cast<std::size_t>(kval_);
    if (count < 4 * l) {
      for (std::size_t d = 0; d < count; d++) out(next());
      return;
    }
    std::uint64_t* line = tolinear();
    for (std::size_t left = count; left > 0;) {
      const std::size_t c = left < linechunk ? left : linechunk;
      for (std::size_t j = l; j < l + c; j++) {
        const std::uint64_t x = line[j - l] * line[j - k];
        line[j] = x;
        out(static_cast<double>(x >> 12) * 0x1p-52);
      }
      for (std::size_t j = 0; j < l; j++) line[j] = line[j + c];
      left -= c;
    }
    fromlinear(count);
  }
  // The generator's whole state as bytes (SPRNG's pack_rng), and the
  // generator made anew from such bytes (unpack_rng): it goes on drawing
  // exactly where the packed one stood. Used by checkpoints.
  std::vector<char> pack() const;
  void unpack(const std::vector<char>& state);
  // Whether state can be unpacked as a stream of this generator: of its
  // packed size, with its kind, seed and parameters, the place in its lags
  // within them and every lag odd (as the multiplicative generator keeps
  // them). Bytes from a checkpoint must be before unpack, which trusts them.
  bool canunpack(const std::vector<char>& state) const;
  explicit operator bool() const { return gen_ != nullptr; }

 private:
  static double draw(std::uint64_t* lags, int& place, int lval, int kval) {
    if (--place < 0) place = lval - 1;
    int other = place + kval;
    if (other >= lval) other -= lval;
    const std::uint64_t x = lags[place] * lags[other];
    lags[place] = x;
    return static_cast<double>(x >> 12) * 0x1p-52;
  }
  // Takes the place and lags from SPRNG's packed bytes of a stream.
  void loadlags(const std::vector<char>& state);
  // The lags into line_, oldest first; and back from line_ after count
  // draws made there.
  std::uint64_t* tolinear();
  void fromlinear(std::size_t count);
  static constexpr std::size_t linechunk = 512;

  int* gen_ = nullptr;
  // The recurrence's state: where SPRNG keeps it in its handle, which goes
  // stale as the draws run here; pack() writes it into SPRNG's bytes.
  std::vector<std::uint64_t> lags_;
  std::vector<std::uint64_t> line_;  // lags_.size() + linechunk
  int place_ = 0;
  int lval_ = 0;
  int kval_ = 0;
};

extern RandomStream randstream;

// Sets up `randstream`; a negative seed is replaced by one made from the
// clock. Prints the SPRNG line and returns the seed used.
int initrandom(int seed);

// floor(u * n) for the next u in [0, 1).
int randominteger(int n, RandomStream& rs);

// Writes k distinct integers of 0..n-1 into out, in the order drawn
// (partial Fisher-Yates).
void chooser(int n, int k, int* out, RandomStream& rs);

// Writes 0, 1, ..., k-1 into out; n is not used.
void fixedchooser(int n, int k, int* out);

}  // namespace kw
