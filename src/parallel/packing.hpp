// Values written to and read from a stream of bytes in the machine's own
// representation: fixed-width integers and doubles as they lie in memory,
// strings and arrays with their length (64 bits) in front. Checkpoint files
// and the messages between processes are made of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kw {

// Reading past the end of what was written: a damaged or foreign stream.
struct PackingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Packer {
 public:
  virtual ~Packer() = default;
  virtual void write(const void* data, std::size_t size) = 0;

  template <class T>
  void put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    write(&value, sizeof value);
  }
  void putstring(std::string_view s) {
    put<std::uint64_t>(s.size());
    write(s.data(), s.size());
  }
  template <class T>
  void putarray(const T* data, std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    put<std::uint64_t>(count);
    write(data, count * sizeof(T));
  }
};

class Unpacker {
 public:
  virtual ~Unpacker() = default;
  // Exactly size bytes, or PackingError.
  virtual void read(void* data, std::size_t size) = 0;
  // Bytes still to be read.
  virtual std::uint64_t left() const = 0;

  template <class T>
  T get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    read(&value, sizeof value);
    return value;
  }
  std::string getstring() {
    std::string s(length(1), '\0');
    read(s.data(), s.size());
    return s;
  }
  template <class T>
  std::vector<T> getarray() {
    std::vector<T> v(length(sizeof(T)));
    read(v.data(), v.size() * sizeof(T));
    return v;
  }

 private:
  // A length in front of elements of the given size, checked against what
  // is left, so that a damaged length cannot ask for a huge allocation.
  std::size_t length(std::size_t element) {
    const std::uint64_t n = get<std::uint64_t>();
    if (n > left() / element) throw PackingError("length beyond the end of the data");
    return static_cast<std::size_t>(n);
  }
};

// Packs into a growing block of memory.
class MemoryPacker : public Packer {
 public:
  void write(const void* data, std::size_t size) override {
    const auto* p = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  std::vector<unsigned char> bytes;
};

// Unpacks from a block of memory that outlives it.
class MemoryUnpacker : public Unpacker {
 public:
  MemoryUnpacker(const void* data, std::size_t size)
      : p_(static_cast<const unsigned char*>(data)), left_(size) {}
  explicit MemoryUnpacker(const std::vector<unsigned char>& bytes)
      : MemoryUnpacker(bytes.data(), bytes.size()) {}
  void read(void* data, std::size_t size) override {
    if (size > left_) throw PackingError("read beyond the end of the data");
    if (size > 0) std::memcpy(data, p_, size);
    p_ += size;
    left_ -= size;
  }
  std::uint64_t left() const override { return left_; }

 private:
  const unsigned char* p_;
  std::size_t left_;
};

// The 64-bit FNV-1a hash of a block of bytes, continuing from h (the
// offset basis for a fresh hash).
constexpr std::uint64_t FNVBASIS = 0xcbf29ce484222325ULL;
inline std::uint64_t fnv1a(const void* data, std::size_t size, std::uint64_t h = FNVBASIS) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; i++) {
    h ^= p[i];
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace kw
