// The invariant factors alone: eliminate with a pivot of least degree until
// the matrix is diagonal, then sort the diagonal into a divisibility chain.
// Nothing is recorded, so the work is the elimination itself, in FLINT's
// rational polynomials (one common denominator per entry).
#include <utility>

#include "core/flint/qpoly.hpp"
#include "core/matrix/smith_poly.hpp"

namespace vantorel::smith_poly {
namespace {

class Grid {
 public:
  explicit Grid(const PolyMatrix& m) : rows_(m.rows), cols_(m.cols) {
    cells_.reserve(m.entries.size());
    for (const RatUniPoly& e : m.entries) cells_.emplace_back(e);
  }
  FmpqPoly& at(std::uint64_t i, std::uint64_t j) { return cells_[i * cols_ + j]; }
  std::uint64_t rows() const { return rows_; }
  std::uint64_t cols() const { return cols_; }

  // Moves a non-zero entry of least degree in the block from (t, t) to
  // (t, t); false when the block is zero.
  bool place_pivot(std::uint64_t t) {
    std::uint64_t pi = 0, pj = 0;
    std::int64_t best = -1;
    for (std::uint64_t i = t; i < rows_ && best != 0; ++i)
      for (std::uint64_t j = t; j < cols_; ++j) {
        const std::int64_t d = at(i, j).degree();
        if (d >= 0 && (best < 0 || d < best)) {
          best = d;
          pi = i;
          pj = j;
          if (d == 0) break;
        }
      }
    if (best < 0) return false;
    if (pi != t)
      for (std::uint64_t j = t; j < cols_; ++j) fmpq_poly_swap(at(t, j).get(), at(pi, j).get());
    if (pj != t)
      for (std::uint64_t i = t; i < rows_; ++i) fmpq_poly_swap(at(i, t).get(), at(i, pj).get());
    return true;
  }

  // Reduces row t's and column t's other entries modulo the pivot, by
  // subtracting multiples of row t and column t; true when they all vanish.
  bool reduce(std::uint64_t t) {
    bool clean = true;
    for (std::uint64_t i = t + 1; i < rows_; ++i) {
      if (at(i, t).is_zero()) continue;
      fmpq_poly_divrem(q_.get(), r_.get(), at(i, t).get(), at(t, t).get());
      for (std::uint64_t j = t + 1; j < cols_; ++j) submul(at(i, j), at(t, j));
      fmpq_poly_swap(at(i, t).get(), r_.get());
      clean = clean && at(i, t).is_zero();
    }
    for (std::uint64_t j = t + 1; j < cols_; ++j) {
      if (at(t, j).is_zero()) continue;
      fmpq_poly_divrem(q_.get(), r_.get(), at(t, j).get(), at(t, t).get());
      for (std::uint64_t i = t + 1; i < rows_; ++i) submul(at(i, j), at(i, t));
      fmpq_poly_swap(at(t, j).get(), r_.get());
      clean = clean && at(t, j).is_zero();
    }
    return clean;
  }

 private:
  // x ← x − q·y with the current quotient q.
  void submul(FmpqPoly& x, FmpqPoly& y) {
    if (y.is_zero()) return;
    fmpq_poly_mul(product_.get(), q_.get(), y.get());
    fmpq_poly_sub(x.get(), x.get(), product_.get());
  }

  std::uint64_t rows_, cols_;
  std::vector<FmpqPoly> cells_;
  FmpqPoly q_, r_, product_;
};

// (a, b) ← (gcd, lcm), monic; a zero entry counts as divisible by
// everything, so zeros move last.
void order_pair(FmpqPoly& a, FmpqPoly& b) {
  if (a.degree() == 0 || b.is_zero()) return;  // a | b up to a unit
  FmpqPoly g;
  fmpq_poly_gcd(g.get(), a.get(), b.get());
  if (g.is_zero()) return;
  fmpq_poly_mul(b.get(), b.get(), a.get());
  fmpq_poly_div(b.get(), b.get(), g.get());
  a = std::move(g);
}

RatUniPoly monic(FmpqPoly& p) {
  if (!p.is_zero()) fmpq_poly_make_monic(p.get(), p.get());
  return RatUniPoly{p.coefficients()};
}

}  // namespace

PolyRow smith_diagonal(const PolyMatrix& m) {
  Grid w(m);
  const std::uint64_t k = m.rows < m.cols ? m.rows : m.cols;
  std::vector<FmpqPoly> d(k);
  for (std::uint64_t t = 0; t < k; ++t) {
    if (!w.place_pivot(t)) break;  // the rest of the diagonal is zero
    while (!w.reduce(t)) (void)w.place_pivot(t);
    fmpq_poly_swap(d[t].get(), w.at(t, t).get());
  }
  for (std::uint64_t i = 0; i < k; ++i)
    for (std::uint64_t j = i + 1; j < k; ++j) order_pair(d[i], d[j]);
  PolyRow out;
  out.reserve(k);
  for (FmpqPoly& p : d) out.push_back(monic(p));
  return out;
}

}  // namespace vantorel::smith_poly
