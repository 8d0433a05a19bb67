/*
 * Trades rational arithmetic on A for integer arithmetic on B = d·A, with d the lcm of the entry
 * denominators. The constructor fixes B and d and the other methods only read them, so one form
 * serves many chains. A chain grows by products with B while a parallel list of denominators
 * records the scaling; the cyclic test passes unit-vector chains to the rank test. The
 * annihilation test works on one unit vector at a time and so forms no matrix product.
 */
#include "core/matrix/integral_form.hpp"

#include "core/budget/budget.hpp"
#include "core/flint/matrix.hpp"
#include "core/flint/poly.hpp"

#include <utility>

namespace vantorel::linear_algebra {
namespace {

using flint::Fmpz;

// l ← lcm(l, denominators of v).
void lcm_of_denominators(const std::vector<BigRat>& v, Fmpz& l) {
  // l must come in non-zero, since an lcm with 0 stays 0. From 1, the entries 1/2, 3, 5/6 take it
  // to 2, 2, 6.
  Fmpz den;
  for (const BigRat& x : v)
    if (!x.den_is_one()) {
      fmpz_set_mpz(den.get(), mpq_denref(x.get()));
      fmpz_lcm(l.get(), l.get(), den.get());
    }
}

// out = x·m for an m that x's denominator divides.
void scale_to(const BigRat& x, const Fmpz& m, Fmpz& out) {
  fmpz_set_mpz(out.get(), mpq_denref(x.get()));
  // Dividing first keeps this exact: x = 5/6 with m = 12 gives 12/6 = 2, then 2·5 = 10.
  fmpz_divexact(out.get(), m.get(), out.get());
  Fmpz num;
  fmpz_set_mpz(num.get(), mpq_numref(x.get()));
  fmpz_mul(out.get(), out.get(), num.get());
}

}  // namespace

IntegralForm::IntegralForm(const RationalRows& a) : n_(a.size()), b_(n_ * n_) {
  // d must cover every row before any entry is scaled, or the exact division fails.
  for (const auto& row : a) lcm_of_denominators(row, d_);
  for (std::size_t i = 0; i < n_; ++i)
    for (std::size_t j = 0; j < n_; ++j) scale_to(a[i][j], d_, b_[i * n_ + j]);
}

void IntegralForm::apply(const IntegerColumn& w, IntegerColumn& out) const {
  for (std::size_t i = 0; i < n_; ++i) {
    // out must not be w: later rows still read all of w.
    fmpz_zero(out[i].get());
    for (std::size_t j = 0; j < n_; ++j) fmpz_addmul(out[i].get(), b_[i * n_ + j].get(), w[j].get());
  }
}

void IntegralForm::chain(const std::vector<BigRat>& v, std::size_t length, std::vector<IntegerColumn>& columns,
                         std::vector<Fmpz>& dens) const {
  Fmpz e(1);
  lcm_of_denominators(v, e);
  columns.assign(length, IntegerColumn(n_));
  dens.assign(length, Fmpz());
  for (std::size_t k = 0; k < length; ++k) {
    if (k == 0) {
      for (std::size_t i = 0; i < n_; ++i) scale_to(v[i], e, columns[0][i]);
      dens[0] = e;
    } else {
      // Each step multiplies by B, whose entries carry the common
      // denominator: long steps on large matrices, so each asks the budget.
      // A stop leaves the later columns zero, parked for the caller.
      if (budget::trip_slot() || budget::parked_stop()) return;
      apply(columns[k - 1], columns[k]);
      // For A = (1/2) and v = (1/3), the columns stay 1 while dens runs 3, 6, 12.
      fmpz_mul(dens[k].get(), dens[k - 1].get(), d_.get());
    }
  }
}

bool IntegralForm::cyclic() const {
  std::vector<IntegerColumn> columns;
  std::vector<Fmpz> dens;
  for (std::size_t i = 0; i < n_; ++i) {
    std::vector<BigRat> e(n_);
    e[i] = BigRat(BigInt(1), BigInt(1));
    chain(e, n_, columns, dens);
    // A chain cut short has zero columns, so this false is no verdict on A.
    if (budget::trip_slot()) return false;
    if (columns_independent({}, columns, n_)) return true;
  }
  // Other cyclic vectors may still exist: diag(1, 2) ends here, though (1, 1) is cyclic for it.
  return false;
}

// d^deg·g(A) = Σ c_k·d^(deg − k)·B^k by Horner's rule, on one unit vector:
// z ← B·z + c_k·d^(deg − k)·e_col from the top coefficient down.
bool IntegralForm::column_vanishes(const fmpz_poly_struct* g, const std::vector<Fmpz>& scale,
                                   std::size_t col) const {
  IntegerColumn z(n_), next(n_);
  Fmpz t;
  for (slong k = fmpz_poly_degree(g); k >= 0; --k) {
    apply(z, next);
    // With A = (1/2) and g = 2x − 1, z goes 2·1 = 2, then 1·2 − 1·2 = 0.
    fmpz_mul(t.get(), g->coeffs + k, scale[static_cast<std::size_t>(k)].get());
    fmpz_add(next[col].get(), next[col].get(), t.get());
    std::swap(z, next);
  }
  for (const Fmpz& x : z)
    if (x.sign() != 0) return false;
  return true;
}

bool IntegralForm::annihilated_by(const fmpz_poly_struct* g) const {
  // The zero polynomial has degree −1 and would leave scale empty, hence the non-zero
  // precondition.
  const slong top = fmpz_poly_degree(g);
  std::vector<Fmpz> scale(static_cast<std::size_t>(top) + 1);  // d^(top − k)
  fmpz_one(scale[static_cast<std::size_t>(top)].get());
  for (slong k = top; k-- > 0;)
    fmpz_mul(scale[static_cast<std::size_t>(k)].get(), scale[static_cast<std::size_t>(k) + 1].get(), d_.get());
  for (std::size_t col = 0; col < n_; ++col)
    if (!column_vanishes(g, scale, col)) return false;
  return true;
}

bool columns_independent(const std::vector<IntegerColumn>& first, const std::vector<IntegerColumn>& second,
                         std::size_t n) {
  const std::size_t c = first.size() + second.size();
  if (c > n) return false;
  if (c == 0) return true;
  flint::IntMatrix m(n, c);
  std::size_t j = 0;
  for (const auto* list : {&first, &second})
    for (const IntegerColumn& col : *list) {
      // Non-zero column scaling keeps the rank, so chain columns need no denominators here.
      for (std::size_t i = 0; i < n; ++i) fmpz_set(m.at(i, j), col[i].get());
      ++j;
    }
  return m.rank() == c;
}

std::vector<BigRat> rational_column(const IntegerColumn& w, const flint::Fmpz& den) {
  std::vector<BigRat> out(w.size());
  fmpq_t q;
  fmpq_init(q);
  for (std::size_t i = 0; i < w.size(); ++i) {
    // Reduces the fraction, 6/12 to 1/2; den must be non-zero.
    fmpq_set_fmpz_frac(q, w[i].get(), den.get());
    fmpq_get_mpq(out[i].get(), q);
  }
  fmpq_clear(q);
  return out;
}

}  // namespace vantorel::linear_algebra
