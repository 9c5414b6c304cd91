// The run's one random stream: SPRNG's multiplicative lagged Fibonacci
// generator, stream 0 of 1, parameter set 0.
#pragma once

#include <vector>

#include "base/arrays.hpp"

namespace kw {

// Owns one SPRNG generator handle.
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
  double next();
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
  int* gen_ = nullptr;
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
