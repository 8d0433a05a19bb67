// Characteristic polynomials over ℚ, and their expressions built in the
// simplifier's form.
#include "core/matrix/charpoly.hpp"

#include <algorithm>
#include <array>
#include <climits>

#include "core/budget/budget.hpp"
#include "core/flint/matrix.hpp"
#include "core/flint/multimodular.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/linear_algebra_internal.hpp"
#include "core/matrix/poly_elimination.hpp"
#include "core/matrix/word_entries.hpp"

namespace vantorel::matrix {
namespace {

bool keep_going() { return !budget::parked_stop(); }

// c_0 … c_n of the characteristic polynomial of a rational matrix; nothing
// when the budget stopped it (the stop is parked for the caller).
std::optional<std::vector<BigRat>> fmpq_charpoly(const fmpq_mat_t a, std::size_t n) {
  fmpq_poly_t p;
  fmpq_poly_init(p);
  if (!flint::rational_charpoly_stoppable(p, a, keep_going)) {
    fmpq_poly_clear(p);
    return std::nullopt;
  }
  std::vector<BigRat> out(n + 1);
  for (std::size_t k = 0; k <= n; ++k) fmpq_poly_get_coeff_mpq(out[k].get(), p, static_cast<slong>(k));
  fmpq_poly_clear(p);
  return out;
}

// c_n·xⁿ + … + c_0 with `coeff(k)` the node of c_k, asked for only when c_k is
// neither 0 (the term is left out) nor 1 (the factor is left out). The nodes
// are made in the order the elimination route makes them (coefficient,
// exponent, power, product, highest degree first), so a fresh pool numbers
// them alike.
template <class IsZero, class IsOne, class Coeff>
ExprId x_polynomial(std::size_t n, ExprId x, IsZero is_zero, IsOne is_one, Coeff coeff, ExprPool& pool) {
  IdList terms;
  terms.reserve(n + 1);
  for (std::size_t k = n + 1; k-- > 0;) {
    if (is_zero(k)) continue;
    const bool one = is_one(k);
    const ExprId c = one ? ExprId{} : coeff(k);
    if (k == 0) {
      terms.push_back(one ? pool.integer(1) : c);
      continue;
    }
    const ExprId power = k == 1 ? x : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(k)));
    terms.push_back(one ? power : pool.mul({c, power}));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms.front() : pool.add(std::move(terms));
}

// x_polynomial of word coefficients c_0 … c_n.
ExprId word_polynomial(std::span<const std::int64_t> c, ExprId x, ExprPool& pool) {
  return x_polynomial(
      c.size() - 1, x, [&](std::size_t k) { return c[k] == 0; }, [&](std::size_t k) { return c[k] == 1; },
      [&](std::size_t k) { return pool.integer_i64(c[k]); }, pool);
}

std::optional<ExprId> integer_charpoly_expr(flint::IntMatrix& a, std::size_t n, ExprId x, ExprPool& pool);

bool checked_mul_add(std::int64_t& acc, std::int64_t a, std::int64_t b) {
  std::int64_t p;
  return !__builtin_mul_overflow(a, b, &p) && !__builtin_add_overflow(acc, p, &acc);
}

}  // namespace

std::optional<std::vector<BigRat>> rational_charpoly(const std::vector<BigRat>& entries, std::size_t n) {
  fmpq_mat_t a;
  fmpq_mat_init(a, static_cast<slong>(n), static_cast<slong>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      fmpq_set_mpq(fmpq_mat_entry(a, static_cast<slong>(i), static_cast<slong>(j)), entries[i * n + j].get());
  auto out = fmpq_charpoly(a, n);
  fmpq_mat_clear(a);
  return out;
}

namespace {

bool checked_mul_add(__int128& acc, __int128 a, __int128 b) {
  __int128 p;
  // Most factors are words while the values grow: their product needs no check.
  if (a == static_cast<std::int64_t>(a) && b == static_cast<std::int64_t>(b))
    p = static_cast<__int128>(static_cast<std::int64_t>(a)) * static_cast<std::int64_t>(b);
  else if (__builtin_mul_overflow(a, b, &p))
    return false;
  return !__builtin_add_overflow(acc, p, &acc);
}

// Berkowitz: with A_r the leading r×r block, row R = a(r, 0..r−1), column
// C = a(0..r−1, r), the characteristic polynomial of A_(r+1) is the
// Toeplitz product of (1, −a(r, r), −R·C, −R·A_r·C, …, −R·A_r^(r−1)·C)
// with that of A_r. p holds the leading coefficient first. Every product
// and sum is checked in T, or bounded; false when one leaves it.
template <class T, std::size_t N>
bool berkowitz(std::span<const std::int64_t> a, std::size_t n, std::span<T> out) {
  if (n > N || a.size() != n * n || out.size() != n + 1) return false;
  using U = unsigned __int128;
  constexpr bool wide = sizeof(T) > sizeof(std::int64_t);
  if constexpr (!wide)
    for (std::int64_t e : a)
      if (e == INT64_MIN) return false;  // so that every entry can be negated
  const auto magnitude = [](auto x) { return x < 0 ? -static_cast<U>(x) : static_cast<U>(x); };
  // A sum Σ a_j·v_j with the bound Σ|a_j| · max|v_j| below a type's largest
  // value can overflow in no partial sum, so it needs no checks: in words
  // while the values are small, then in T, and checked only past that.
  constexpr U largest = wide ? (U{1} << 127) - 1 : U{INT64_MAX};
  const auto below = [](U row_sum, U v_max, U limit) { return row_sum == 0 || v_max <= limit / row_sum; };
  std::array<T, N + 1> p{1}, next{}, t{};
  std::array<T, N> v{}, w{};
  std::array<std::int64_t, N> v_words{};
  enum class Route { Words, Wide, Checked };
  const auto route = [&](U row_sum, U v_max) {
    if constexpr (!wide) return Route::Checked;  // in words the checks cost less than the bound
    return v_max <= U{INT64_MAX} && below(row_sum, v_max, U{INT64_MAX}) ? Route::Words : below(row_sum, v_max, largest) ? Route::Wide : Route::Checked;
  };
  // Σ_j a(i, j)·v_j over j < r, or nothing when a value leaves T.
  const auto dot = [&](std::size_t i, std::size_t r, Route how) -> std::optional<T> {
    const std::int64_t* row = a.data() + i * n;
    if (how == Route::Words) {
      std::int64_t u = 0;
      for (std::size_t j = 0; j < r; ++j) u += row[j] * v_words[j];
      return T{u};
    }
    T u = 0;
    if (how == Route::Wide)
      for (std::size_t j = 0; j < r; ++j) u += T{row[j]} * v[j];
    else
      for (std::size_t j = 0; j < r; ++j)
        if (!checked_mul_add(u, T{row[j]}, v[j])) return std::nullopt;
    return u;
  };
  for (std::size_t r = 0; r < n; ++r) {
    t[0] = 1;
    t[1] = -T{a[r * n + r]};
    U row_r = 0, rows = 0;  // Σ_j |a(r, j)|, max_i Σ_j |a(i, j)| over j, i < r
    for (std::size_t i = 0; wide && i <= r; ++i) {
      U sum = 0;
      for (std::size_t j = 0; j < r; ++j) sum += magnitude(a[i * n + j]);  // r·2⁶³ < 2¹²⁸
      if (i < r) rows = std::max(rows, sum);
      else row_r = sum;
    }
    for (std::size_t i = 0; i < r; ++i) v[i] = a[i * n + r];
    for (std::size_t k = 0; k < r; ++k) {
      U v_max = 0;
      for (std::size_t j = 0; wide && j < r; ++j) v_max = std::max(v_max, magnitude(v[j]));
      if (wide && v_max <= U{INT64_MAX})
        for (std::size_t j = 0; j < r; ++j) v_words[j] = static_cast<std::int64_t>(v[j]);
      const auto s = dot(r, r, route(row_r, v_max));  // R·v
      if (!s || *s < -static_cast<T>(largest)) return false;  // so that it can be negated
      t[k + 2] = -*s;
      if (k + 1 == r) break;
      const Route how = route(rows, v_max);
      for (std::size_t i = 0; i < r; ++i) {  // v ← A_r·v
        const auto u = dot(i, r, how);
        if (!u) return false;
        w[i] = *u;
      }
      std::swap(v, w);
    }
    for (std::size_t i = 0; i <= r + 1; ++i) {
      T s = 0;
      for (std::size_t j = 0; j <= std::min(i, r); ++j)
        if (!checked_mul_add(s, t[i - j], p[j])) return false;
      next[i] = s;
    }
    std::swap(p, next);
  }
  for (std::size_t k = 0; k <= n; ++k) out[k] = p[n - k];
  return true;
}

// The Integer node of a 128-bit value: the node FLINT's coefficient of the
// same value would give.
ExprId wide_integer(__int128 v, ExprPool& pool) {
  if (v == static_cast<std::int64_t>(v)) return pool.integer_i64(static_cast<std::int64_t>(v));
  flint::Fmpz z;
  linear_algebra::set_i128(z.get(), v);
  return linear_algebra::integer_node(z.get(), pool);
}

// x_polynomial of 128-bit coefficients c_0 … c_n.
ExprId wide_polynomial(std::span<const __int128> c, ExprId x, ExprPool& pool) {
  return x_polynomial(
      c.size() - 1, x, [&](std::size_t k) { return c[k] == 0; }, [&](std::size_t k) { return c[k] == 1; },
      [&](std::size_t k) { return wide_integer(c[k], pool); }, pool);
}

// The polynomial of an integer matrix of words by the recurrence, in 64-bit
// words first and then in 128-bit integers; nothing when both leave their
// range (FLINT is then the route).
std::optional<ExprId> small_charpoly_expr(std::span<const std::int64_t> a, std::size_t n, ExprId x, ExprPool& pool) {
  if (n <= kWordCharpolyMaxSize) {
    std::array<std::int64_t, kWordCharpolyMaxSize + 1> c;
    if (word_charpoly(a, n, std::span(c.data(), n + 1))) return word_polynomial(std::span(c.data(), n + 1), x, pool);
  }
  std::array<__int128, kWideCharpolyMaxSize + 1> c;
  if (n <= kWideCharpolyMaxSize && wide_charpoly(a, n, std::span(c.data(), n + 1)))
    return wide_polynomial(std::span(c.data(), n + 1), x, pool);
  return std::nullopt;
}

}  // namespace

// Flattened: with the sums' lambdas inlined, checked words run as fast as
// plain loops (the 128-bit instance runs slower so).
[[gnu::flatten]] bool word_charpoly(std::span<const std::int64_t> a, std::size_t n, std::span<std::int64_t> out) {
  return berkowitz<std::int64_t, kWordCharpolyMaxSize>(a, n, out);
}

bool wide_charpoly(std::span<const std::int64_t> a, std::size_t n, std::span<__int128> out) {
  return berkowitz<__int128, kWideCharpolyMaxSize>(a, n, out);
}

EigenResult<std::pair<ExprId, ExprId>> characteristic_polynomial_of_words(const WordEntries& m, ExprPool& pool) {
  const std::size_t n = m.rows;
  // The words themselves where characteristic_polynomial reads integer
  // nodes: the same λ, then the same polynomial.
  const bool integral = std::all_of(m.den.begin(), m.den.end(), [](std::int64_t d) { return d == 1; });
  if (n == m.cols && integral && n >= kPolyEliminationMinSize) {
    const ExprId lambda = fresh_eigen_lambda(pool);
    if (const auto p = small_charpoly_expr(m.num, n, lambda, pool)) return std::pair{*p, lambda};
    flint::IntMatrix a(n, n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) fmpz_set_si(a.at(i, j), m.num[i * n + j]);
    auto p = integer_charpoly_expr(a, n, lambda, pool);
    if (!p) return std::unexpected(EigenError::NotSquare{});  // stopped: the parked stop is raised instead
    return std::pair{*p, lambda};
  }
  return characteristic_polynomial(m.to_matrix(pool), pool);
}

std::optional<ExprId> exact_charpoly_expr(const Matrix& m, ExprId x, ExprPool& pool) {
  const std::size_t n = m.rows;
  bool integral = true;
  for (ExprId e : m.entries) {
    const ExprKind k = pool.kind(e);
    if (k == ExprKind::Rational) integral = false;
    else if (k != ExprKind::Integer) return std::nullopt;
  }
  if (!integral) {
    linear_algebra::FlintMatrix a(n, n);
    a.assign(m, pool);  // every entry is an Integer or a Rational node
    const auto found = fmpq_charpoly(a.get(), n);
    if (!found) return std::nullopt;
    const std::vector<BigRat>& c = *found;
    return x_polynomial(
        n, x, [&](std::size_t k) { return mpq_sgn(c[k].get()) == 0; },
        [&](std::size_t k) { return mpq_cmp_si(c[k].get(), 1, 1) == 0; },
        [&](std::size_t k) { return pool.from_big_rational(c[k]); }, pool);
  }
  // A small integer matrix whose values stay in words never reaches GMP.
  if (n <= kWideCharpolyMaxSize) {
    std::array<std::int64_t, kWideCharpolyMaxSize * kWideCharpolyMaxSize> words;
    bool fits = true;
    for (std::size_t i = 0; i < n * n && fits; ++i) {
      const BigInt& v = pool.node(m.entries[i]).as<node::Integer>().value;
      fits = v.fits_i64();
      if (fits) words[i] = v.to_i64();
    }
    if (fits)
      if (const auto p = small_charpoly_expr(std::span(words.data(), n * n), n, x, pool)) return *p;
  }
  // Otherwise FLINT's integer routine, without denominators.
  flint::IntMatrix a(n, n);
  linear_algebra::scaled_integer_rows(m, pool, a, nullptr);  // integers: every row scale is 1
  return integer_charpoly_expr(a, n, x, pool);
}

namespace {

// The characteristic polynomial of an integer matrix; its coefficients
// become nodes without passing through rationals. Nothing when the budget
// stopped it (the stop is parked for the caller).
std::optional<ExprId> integer_charpoly_expr(flint::IntMatrix& a, std::size_t n, ExprId x, ExprPool& pool) {
  fmpz_poly_t p;
  fmpz_poly_init(p);
  if (!flint::charpoly_stoppable(p, a.get(), keep_going)) {
    fmpz_poly_clear(p);
    return std::nullopt;
  }
  const ExprId out = x_polynomial(
      n, x, [&](std::size_t k) { return fmpz_is_zero(fmpz_poly_get_coeff_ptr(p, static_cast<slong>(k))) != 0; },
      [&](std::size_t k) { return fmpz_is_one(fmpz_poly_get_coeff_ptr(p, static_cast<slong>(k))) != 0; },
      [&](std::size_t k) { return linear_algebra::integer_node(fmpz_poly_get_coeff_ptr(p, static_cast<slong>(k)), pool); }, pool);
  fmpz_poly_clear(p);
  return out;
}

}  // namespace
}  // namespace vantorel::matrix
