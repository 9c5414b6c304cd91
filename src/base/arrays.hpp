// Zero-filled owning arrays: vectors, matrices and cubes of double, int, char
// and unsigned long. A matrix or cube is ONE contiguous block; m[i] is row i
// (element i*cols of the block), c[i][j] is row (i*rows + j). Rows are
// computed, not stored, so a huge declared size costs no pointer table.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <utility>

namespace kw {

// Reports an allocation failure on standard output and ends the run with
// status 1, without waiting for a key.
[[noreturn]] void maerror(const char* text);

// Grows (or first allocates, when p is null) a raw block; failure -> maerror.
void* myrealloc(void* p, std::size_t size);

namespace detail {
// calloc of count elements of size bytes; overflow or failure -> maerror(text).
void* zero_block(std::size_t count, std::size_t size, const char* text);
// count = a*b (*c) with overflow -> maerror(text).
std::size_t checked_product(std::size_t a, std::size_t b, const char* text);
// A zero-filled block of count elements that starts on a 64-byte boundary
// (a cache line, and whole vector registers); released with free like the
// others. Failure -> maerror(text).
void* aligned_zero_block(std::size_t count, std::size_t size, const char* text);
}  // namespace detail

// Asks a matrix or cube for a block that starts on a 64-byte boundary.
struct Aligned64 {};
// Makes a cube a view of a block its owner releases.
struct Borrowed {};

template <class T>
class Vector {
 public:
  Vector() = default;
  Vector(std::size_t n, const char* errtext)
      : data_(static_cast<T*>(detail::zero_block(n, sizeof(T), errtext))), n_(n) {}
  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;
  Vector(Vector&& o) noexcept : data_(std::exchange(o.data_, nullptr)), n_(std::exchange(o.n_, 0)) {}
  Vector& operator=(Vector&& o) noexcept {
    if (this != &o) {
      reset();
      data_ = std::exchange(o.data_, nullptr);
      n_ = std::exchange(o.n_, 0);
    }
    return *this;
  }
  ~Vector() { reset(); }

  void reset() {
    std::free(data_);
    data_ = nullptr;
    n_ = 0;
  }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return n_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  T* data_ = nullptr;
  std::size_t n_ = 0;
};

template <class T>
class Matrix {
 public:
  Matrix() = default;
  Matrix(std::size_t rows, std::size_t cols, const char* errtext)
      : data_(static_cast<T*>(
            detail::zero_block(detail::checked_product(rows, cols, errtext), sizeof(T), errtext))),
        rows_(rows),
        cols_(cols) {}
  // A matrix, or an empty one when the block cannot be had (for callers that
  // explain the failure themselves).
  Matrix(std::size_t rows, std::size_t cols, const char* errtext, Aligned64)
      : data_(static_cast<T*>(detail::aligned_zero_block(
            detail::checked_product(rows, cols, errtext), sizeof(T), errtext))),
        rows_(rows),
        cols_(cols) {}
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;
  Matrix(Matrix&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        rows_(std::exchange(o.rows_, 0)),
        cols_(std::exchange(o.cols_, 0)) {}
  Matrix& operator=(Matrix&& o) noexcept {
    if (this != &o) {
      reset();
      data_ = std::exchange(o.data_, nullptr);
      rows_ = std::exchange(o.rows_, 0);
      cols_ = std::exchange(o.cols_, 0);
    }
    return *this;
  }
  ~Matrix() { reset(); }

  void reset() {
    std::free(data_);
    data_ = nullptr;
    rows_ = cols_ = 0;
  }
  T* operator[](std::size_t i) { return data_ + i * cols_; }
  const T* operator[](std::size_t i) const { return data_ + i * cols_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  T* data_ = nullptr;
  std::size_t rows_ = 0, cols_ = 0;
};

template <class T>
class Cube {
 public:
  // One plane of a cube: p[j] is row j of the plane.
  template <class U>
  struct Plane {
    U* base;
    std::size_t cols;
    U* operator[](std::size_t j) const { return base + j * cols; }
  };

  Cube() = default;
  Cube(std::size_t planes, std::size_t rows, std::size_t cols, const char* errtext)
      : data_(static_cast<T*>(detail::zero_block(
            detail::checked_product(detail::checked_product(planes, rows, errtext), cols, errtext),
            sizeof(T), errtext))),
        planes_(planes),
        rows_(rows),
        cols_(cols) {}
  Cube(std::size_t planes, std::size_t rows, std::size_t cols, const char* errtext, Aligned64)
      : data_(static_cast<T*>(detail::aligned_zero_block(
            detail::checked_product(detail::checked_product(planes, rows, errtext), cols, errtext),
            sizeof(T), errtext))),
        planes_(planes),
        rows_(rows),
        cols_(cols) {}
  Cube(T* block, std::size_t planes, std::size_t rows, std::size_t cols, Borrowed)
      : data_(block), planes_(planes), rows_(rows), cols_(cols), owned_(false) {}
  Cube(const Cube&) = delete;
  Cube& operator=(const Cube&) = delete;
  Cube(Cube&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        planes_(std::exchange(o.planes_, 0)),
        rows_(std::exchange(o.rows_, 0)),
        cols_(std::exchange(o.cols_, 0)),
        owned_(std::exchange(o.owned_, true)) {}
  Cube& operator=(Cube&& o) noexcept {
    if (this != &o) {
      reset();
      data_ = std::exchange(o.data_, nullptr);
      planes_ = std::exchange(o.planes_, 0);
      rows_ = std::exchange(o.rows_, 0);
      cols_ = std::exchange(o.cols_, 0);
      owned_ = std::exchange(o.owned_, true);
    }
    return *this;
  }
  ~Cube() { reset(); }

  void reset() {
    if (owned_) std::free(data_);
    data_ = nullptr;
    planes_ = rows_ = cols_ = 0;
    owned_ = true;
  }
  Plane<T> operator[](std::size_t i) { return {data_ + i * rows_ * cols_, cols_}; }
  Plane<const T> operator[](std::size_t i) const { return {data_ + i * rows_ * cols_, cols_}; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t planes() const { return planes_; }
  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  T* data_ = nullptr;
  std::size_t planes_ = 0, rows_ = 0, cols_ = 0;
  bool owned_ = true;
};

using dvector = Vector<double>;
using ivector = Vector<int>;
using cvector = Vector<char>;
using ulivector = Vector<unsigned long>;
using dmatrix = Matrix<double>;
using imatrix = Matrix<int>;
using cmatrix = Matrix<char>;
using ulimatrix = Matrix<unsigned long>;
using dcube = Cube<double>;
using icube = Cube<int>;
using ccube = Cube<char>;
using ulicube = Cube<unsigned long>;

// The allocators, with the failure texts that name their step.
inline dvector new_dvector(std::size_t n) { return dvector(n, "step 1 in new_dvector"); }
inline ivector new_ivector(std::size_t n) { return ivector(n, "step 1 in new_ivector"); }
inline cvector new_cvector(std::size_t n) { return cvector(n, "step1 in new_cvector"); }
inline ulivector new_ulivector(std::size_t n) { return ulivector(n, "step 1 in new_ulivector"); }
inline dmatrix new_dmatrix(std::size_t r, std::size_t c) { return dmatrix(r, c, "step 2 in in new_dmatrix"); }
inline imatrix new_imatrix(std::size_t r, std::size_t c) { return imatrix(r, c, "step 2 in new_imatrix"); }
inline cmatrix new_cmatrix(std::size_t r, std::size_t c) { return cmatrix(r, c, "step 2 in new_cmatrix"); }
inline ulimatrix new_ulimatrix(std::size_t r, std::size_t c) { return ulimatrix(r, c, "step 2 in new_ulimatrix"); }
inline dcube new_dcube(std::size_t p, std::size_t r, std::size_t c) { return dcube(p, r, c, "step 3 in in new_dcube"); }
inline icube new_icube(std::size_t p, std::size_t r, std::size_t c) { return icube(p, r, c, "step 3 in new_icube"); }
inline ccube new_ccube(std::size_t p, std::size_t r, std::size_t c) { return ccube(p, r, c, "step 3 in new_ccube"); }
inline ulicube new_ulicube(std::size_t p, std::size_t r, std::size_t c) { return ulicube(p, r, c, "step 3 in new_ulicube"); }

// Blocks on a 64-byte boundary, for the likelihood kernels.
inline dmatrix new_aligned_dmatrix(std::size_t r, std::size_t c) {
  return dmatrix(r, c, "step 2 in new_aligned_dmatrix", Aligned64{});
}
inline dcube new_aligned_dcube(std::size_t p, std::size_t r, std::size_t c) {
  return dcube(p, r, c, "step 3 in new_aligned_dcube", Aligned64{});
}

// The release twins: release early, where the run does; destructors do the rest.
inline void free_dvector(dvector& v) { v.reset(); }
inline void free_ivector(ivector& v) { v.reset(); }
inline void free_cvector(cvector& v) { v.reset(); }
inline void free_ulivector(ulivector& v) { v.reset(); }
inline void free_dmatrix(dmatrix& m) { m.reset(); }
inline void free_imatrix(imatrix& m) { m.reset(); }
inline void free_cmatrix(cmatrix& m) { m.reset(); }
inline void free_ulimatrix(ulimatrix& m) { m.reset(); }
inline void free_dcube(dcube& c) { c.reset(); }
inline void free_icube(icube& c) { c.reset(); }
inline void free_ccube(ccube& c) { c.reset(); }
inline void free_ulicube(ulicube& c) { c.reset(); }

}  // namespace kw
