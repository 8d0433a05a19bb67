// Fraction-free elimination over ℤ[atoms] for symbolic determinants and
// adjugates.
#include "core/budget/budget.hpp"
#include "core/matrix/poly_elimination.hpp"

#include <gmp.h>

#include <unordered_map>
#include <utility>

#include "core/flint/mpoly.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel::matrix {
namespace {

// Powers up to this exponent are expanded; a larger one is an atom.
constexpr std::uint32_t kMaxExpandedPower = 64;

bool unsafe_symbol(const node::Symbol& s) {
  return !s.commutative || zero_test::is_unsafe_name(s.name) || s.name == "∞";
}

std::optional<std::uint32_t> small_power(const ExprPool& pool, const node::Pow& p) {
  const auto* k = pool.node(p.exp).get_if<node::Integer>();
  if (!k || !k->value.fits_i64()) return std::nullopt;
  const std::int64_t e = k->value.to_i64();
  if (e < 0 || e > kMaxExpandedPower) return std::nullopt;
  return static_cast<std::uint32_t>(e);
}

// The atoms of the entries, in order of first appearance, or nothing when an
// entry holds something the route refuses.
class AtomScan {
 public:
  explicit AtomScan(const ExprPool& pool) : pool_(pool) {}

  bool entry(ExprId id) {
    if (auto it = polynomial_.find(id); it != polynomial_.end()) return it->second;
    const ExprData& n = pool_.node(id);
    bool ok = true;
    switch (n.kind()) {
      case ExprKind::Integer:
      case ExprKind::Rational: break;
      case ExprKind::Add:
      case ExprKind::Mul: n.for_each_child([&](ExprId c) { ok = ok && entry(c); }); break;
      case ExprKind::Pow:
        if (small_power(pool_, n.as<node::Pow>())) {
          ok = entry(n.as<node::Pow>().base);
          break;
        }
        [[fallthrough]];
      default: ok = atom(id);
    }
    polynomial_.emplace(id, ok);
    return ok;
  }

  IdList atoms;
  std::unordered_map<ExprId, std::size_t> slot;

 private:
  bool atom(ExprId id) {
    if (!safe(id)) return false;
    if (slot.emplace(id, atoms.size()).second) atoms.push_back(id);
    return true;
  }

  // No Float, infinity, NaN or non-commuting symbol anywhere below, and no
  // node whose arithmetic is not a number's.
  bool safe(ExprId id) {
    if (auto it = safe_.find(id); it != safe_.end()) return it->second;
    const ExprData& n = pool_.node(id);
    bool ok = n.kind() != ExprKind::Float && !zero_test::is_unsafe_kind(n.kind());
    if (const auto* s = n.get_if<node::Symbol>()) ok = !unsafe_symbol(*s);
    if (ok) n.for_each_child([&](ExprId c) { ok = ok && safe(c); });
    safe_.emplace(id, ok);
    return ok;
  }

  const ExprPool& pool_;
  std::unordered_map<ExprId, bool> polynomial_, safe_;
};

// A polynomial over ℚ as num / den, den > 0.
struct QPoly {
  FmpzMPoly num;
  BigInt den;
};

class Converter {
 public:
  Converter(const ExprPool& pool, const AtomScan& scan, FmpzMPolyCtxRef ctx)
      : pool_(pool), scan_(scan), ctx_(std::move(ctx)) {}

  QPoly operator()(ExprId id) {
    if (auto it = memo_.find(id); it != memo_.end()) return copy(it->second);
    QPoly out = convert(id);
    memo_.emplace(id, copy(out));
    return out;
  }

  QPoly constant(const BigRat& q) {
    QPoly out{FmpzMPoly(ctx_), q.den()};
    fmpz_t c;
    fmpz_init(c);
    fmpz_set_mpz(c, mpq_numref(q.get()));
    fmpz_mpoly_set_fmpz(out.num.get(), c, ctx());
    fmpz_clear(c);
    return out;
  }

 private:
  const fmpz_mpoly_ctx_struct* ctx() const { return ctx_->get(); }

  QPoly copy(const QPoly& p) {
    QPoly out{FmpzMPoly(ctx_), p.den};
    fmpz_mpoly_set(out.num.get(), p.num.get(), ctx());
    return out;
  }

  QPoly convert(ExprId id) {
    const ExprData& n = pool_.node(id);
    if (n.kind() == ExprKind::Integer || n.kind() == ExprKind::Rational) return constant(*pool_.as_rational(id));
    if (n.kind() == ExprKind::Add || n.kind() == ExprKind::Mul) {
      const bool sum = n.kind() == ExprKind::Add;
      QPoly acc = constant(BigRat(BigInt(sum ? 0 : 1), BigInt(1)));
      n.for_each_child([&](ExprId c) {
        QPoly t = (*this)(c);
        sum ? add_to(acc, t) : mul_into(acc, t);
      });
      return acc;
    }
    if (const auto* p = n.get_if<node::Pow>(); p && !scan_.slot.contains(id)) {
      QPoly b = (*this)(p->base);
      const std::uint32_t e = *small_power(pool_, *p);
      QPoly out{FmpzMPoly(ctx_), BigInt(1)};
      fmpz_mpoly_pow_ui(out.num.get(), b.num.get(), e, ctx());
      mpz_pow_ui(out.den.get(), b.den.get(), e);
      return out;
    }
    QPoly out{FmpzMPoly(ctx_), BigInt(1)};
    fmpz_mpoly_gen(out.num.get(), static_cast<slong>(scan_.slot.at(id)), ctx());
    return out;
  }

  // acc += t over the lcm of the denominators.
  void add_to(QPoly& acc, QPoly& t) {
    BigInt l;
    mpz_lcm(l.get(), acc.den.get(), t.den.get());
    scale(acc, l);
    scale(t, l);
    fmpz_mpoly_add(acc.num.get(), acc.num.get(), t.num.get(), ctx());
    acc.den = std::move(l);
  }

  void mul_into(QPoly& acc, const QPoly& t) {
    fmpz_mpoly_mul(acc.num.get(), acc.num.get(), t.num.get(), ctx());
    mpz_mul(acc.den.get(), acc.den.get(), t.den.get());
  }

  // Rewrites p over the denominator l, a multiple of p.den.
  void scale(QPoly& p, const BigInt& l) {
    if (mpz_cmp(p.den.get(), l.get()) == 0) return;
    BigInt f;
    mpz_divexact(f.get(), l.get(), p.den.get());
    fmpz_t c;
    fmpz_init(c);
    fmpz_set_mpz(c, f.get());
    fmpz_mpoly_scalar_mul_fmpz(p.num.get(), p.num.get(), c, ctx());
    fmpz_clear(c);
    p.den = l;
  }

  const ExprPool& pool_;
  const AtomScan& scan_;
  FmpzMPolyCtxRef ctx_;
  std::unordered_map<ExprId, QPoly> memo_;
};

// The rows × width grid over ℤ[atoms]: each matrix row multiplied by the lcm
// of its entries' denominators (row_scale), the remaining columns zero.
struct IntGrid {
  IdList atoms;
  FmpzMPolyCtxRef ctx;
  std::size_t n = 0, width = 0;
  std::vector<FmpzMPoly> a;
  std::vector<BigInt> row_scale;

  FmpzMPoly& at(std::size_t i, std::size_t j) { return a[i * width + j]; }
  const fmpz_mpoly_ctx_struct* c() const { return ctx->get(); }
};

std::optional<IntGrid> int_grid(const Matrix& m, std::size_t width, const ExprPool& pool) {
  AtomScan scan(pool);
  for (ExprId e : m.entries)
    if (!scan.entry(e)) return std::nullopt;
  IntGrid g;
  g.n = m.rows;
  g.width = width;
  g.atoms = scan.atoms;
  g.ctx = FmpzMPolyCtx::make(scan.atoms.size());
  g.a.reserve(g.n * width);
  for (std::size_t k = 0; k < g.n * width; ++k) g.a.emplace_back(g.ctx);
  Converter convert(pool, scan, g.ctx);
  fmpz_t c;
  fmpz_init(c);
  for (std::size_t i = 0; i < g.n; ++i) {
    std::vector<QPoly> row;
    BigInt l(1);
    for (std::size_t j = 0; j < m.cols; ++j) {
      row.push_back(convert(m.at(i, j)));
      mpz_lcm(l.get(), l.get(), row.back().den.get());
    }
    for (std::size_t j = 0; j < m.cols; ++j) {
      BigInt f;
      mpz_divexact(f.get(), l.get(), row[j].den.get());
      fmpz_set_mpz(c, f.get());
      fmpz_mpoly_scalar_mul_fmpz(g.at(i, j).get(), row[j].num.get(), c, g.c());
    }
    g.row_scale.push_back(std::move(l));
  }
  fmpz_clear(c);
  return g;
}

// out = (a·b − c·d) / divisor; false if the division is not exact, which
// Sylvester's identity rules out (the caller then takes another route).
bool cross_update(fmpz_mpoly_struct* out, const fmpz_mpoly_struct* a, const fmpz_mpoly_struct* b,
                  const fmpz_mpoly_struct* c, const fmpz_mpoly_struct* d, const fmpz_mpoly_struct* divisor,
                  fmpz_mpoly_struct* t1, fmpz_mpoly_struct* t2, const fmpz_mpoly_ctx_struct* ctx) {
  fmpz_mpoly_mul(t1, a, b, ctx);
  fmpz_mpoly_mul(t2, c, d, ctx);
  fmpz_mpoly_sub(t1, t1, t2, ctx);
  if (fmpz_mpoly_is_one(divisor, ctx)) {
    fmpz_mpoly_swap(out, t1, ctx);
    return true;
  }
  return fmpz_mpoly_divides(out, t1, divisor, ctx) != 0;
}

ExprId term_expr(BigRat c, const std::vector<std::pair<ExprId, std::uint64_t>>& powers, ExprPool& pool) {
  IdList factors;
  const bool one = mpq_cmp_si(c.get(), 1, 1) == 0;
  if (!one) factors.push_back(pool.from_big_rational(std::move(c)));
  for (const auto& [atom, e] : powers) factors.push_back(e == 1 ? atom : pool.pow(atom, pool.integer_big(BigInt::from_u64(e))));
  if (factors.empty()) return pool.integer(1);
  return factors.size() == 1 ? factors.front() : pool.mul(std::move(factors));
}

ExprId sum_expr(IdList terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms.front() : pool.add(std::move(terms));
}

ExprId to_expr(const FmpzMPoly& p, const BigInt& scale, const IdList& atoms, ExprPool& pool) {
  const fmpz_mpoly_ctx_struct* ctx = p.ctx();
  const slong len = fmpz_mpoly_length(p.get(), ctx);
  IdList terms;
  terms.reserve(static_cast<std::size_t>(len));
  std::vector<ulong> exps(std::max<std::size_t>(atoms.size(), 1));
  fmpz_t c;
  fmpz_init(c);
  for (slong t = 0; t < len; ++t) {
    fmpz_mpoly_get_term_coeff_fmpz(c, p.get(), t, ctx);
    fmpz_mpoly_get_term_exp_ui(exps.data(), p.get(), t, ctx);
    BigInt num;
    fmpz_get_mpz(num.get(), c);
    BigRat q(std::move(num), scale);
    std::vector<std::pair<ExprId, std::uint64_t>> powers;
    for (std::size_t v = 0; v < atoms.size(); ++v)
      if (exps[v]) powers.emplace_back(atoms[v], exps[v]);
    terms.push_back(term_expr(std::move(q), powers, pool));
  }
  fmpz_clear(c);
  return sum_expr(std::move(terms), pool);
}

BigInt product(const std::vector<BigInt>& xs) {
  BigInt p(1);
  for (const BigInt& x : xs) mpz_mul(p.get(), p.get(), x.get());
  return p;
}

// A budget stop or cancellation between rows: the trip is parked and the
// route declines, so the caller's own route reports the stop at its first
// check instead of finishing an elimination nobody waits for.
bool stopped() {
  if (auto ok = budget::check(); !ok) {
    budget::store_trip(ok.error());
    return true;
  }
  return false;
}

// FLINT's polynomials are not in the memory count, and on a symbolic matrix
// the entries grow with every elimination step: before a step's products
// the grid's terms and the products' at most la·lb + lc·ld new terms are
// asked for as room (a stop is parked, as by stopped()).
std::uint64_t term_bytes(const fmpz_mpoly_ctx_struct* ctx) {
  return 16 + 8 * ((static_cast<std::uint64_t>(fmpz_mpoly_ctx_nvars(ctx)) + 7) / 8);
}

std::uint64_t grid_terms(IntGrid& g, std::size_t cols) {
  std::uint64_t terms = 0;
  for (std::size_t i = 0; i < g.n; ++i)
    for (std::size_t j = 0; j < cols; ++j) terms += static_cast<std::uint64_t>(fmpz_mpoly_length(g.at(i, j).get(), g.c()));
  return terms;
}

bool no_room(std::uint64_t live_terms, const fmpz_mpoly_struct* a, const fmpz_mpoly_struct* b,
             const fmpz_mpoly_struct* c, const fmpz_mpoly_struct* d, const fmpz_mpoly_ctx_struct* ctx) {
  if (!budget::memory_limited()) return false;
  const auto len = [&](const fmpz_mpoly_struct* p) { return static_cast<std::uint64_t>(fmpz_mpoly_length(p, ctx)); };
  const std::uint64_t terms = live_terms + len(a) * len(b) + len(c) * len(d);
  if (auto ok = budget::check_room(terms * term_bytes(ctx)); !ok) {
    budget::store_trip(ok.error());
    return true;
  }
  return false;
}

void negate_if(FmpzMPoly& p, int sign) {
  if (sign < 0) fmpz_mpoly_neg(p.get(), p.get(), p.ctx());
}

}  // namespace

std::optional<ExprId> poly_det(const Matrix& m, ExprPool& pool) {
  auto grid = int_grid(m, m.cols, pool);
  if (!grid) return std::nullopt;
  IntGrid& g = *grid;
  const std::size_t n = g.n;
  const fmpz_mpoly_ctx_struct* ctx = g.c();
  FmpzMPoly prev(g.ctx), t1(g.ctx), t2(g.ctx);
  fmpz_mpoly_one(prev.get(), ctx);
  int sign = 1;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (g.at(k, k).is_zero()) {
      std::size_t r = k + 1;
      while (r < n && g.at(r, k).is_zero()) ++r;
      if (r == n) return simplified(pool.integer(0), pool);
      for (std::size_t j = 0; j < n; ++j) fmpz_mpoly_swap(g.at(k, j).get(), g.at(r, j).get(), ctx);
      sign = -sign;
    }
    for (std::size_t r = k + 1; r < n; ++r) {
      if (stopped()) return std::nullopt;
      const std::uint64_t live = budget::memory_limited() ? grid_terms(g, n) : 0;
      for (std::size_t j = k + 1; j < n; ++j)
        if (no_room(live, g.at(k, k).get(), g.at(r, j).get(), g.at(r, k).get(), g.at(k, j).get(), ctx)) return std::nullopt;
      for (std::size_t j = k + 1; j < n; ++j)
        if (!cross_update(g.at(r, j).get(), g.at(r, j).get(), g.at(k, k).get(), g.at(r, k).get(),
                          g.at(k, j).get(), prev.get(), t1.get(), t2.get(), ctx))
          return std::nullopt;
    }
    fmpz_mpoly_set(prev.get(), g.at(k, k).get(), ctx);
  }
  FmpzMPoly& det = g.at(n - 1, n - 1);
  negate_if(det, sign);
  return simplified(to_expr(det, product(g.row_scale), g.atoms, pool), pool);
}

std::optional<PolyMinors> poly_minors(const Matrix& m, ExprPool& pool) {
  const std::size_t n = m.rows;
  auto grid = int_grid(m, 2 * n, pool);
  if (!grid) return std::nullopt;
  IntGrid& g = *grid;
  const fmpz_mpoly_ctx_struct* ctx = g.c();
  // [A | I] with A = D·m, D the diagonal of row scales: adj(m) = adj(A)·D / det D.
  for (std::size_t i = 0; i < n; ++i) fmpz_mpoly_one(g.at(i, n + i).get(), ctx);
  FmpzMPoly prev(g.ctx), t1(g.ctx), t2(g.ctx), f(g.ctx);
  fmpz_mpoly_one(prev.get(), ctx);
  int sign = 1;
  // Gauss–Jordan without fractions: after step k every row i ≠ k is
  // (p_k·row_i − a_ik·row_k) / p_(k−1), exact, and at the end the left half
  // is p·I and the right half p·A⁻¹ with p = ±det A.
  for (std::size_t k = 0; k < n; ++k) {
    if (g.at(k, k).is_zero()) {
      std::size_t r = k + 1;
      while (r < n && g.at(r, k).is_zero()) ++r;
      if (r == n) return PolyMinors{pool.integer(0), Matrix()};
      for (std::size_t j = 0; j < 2 * n; ++j) fmpz_mpoly_swap(g.at(k, j).get(), g.at(r, j).get(), ctx);
      sign = -sign;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      if (stopped()) return std::nullopt;
      // The same room as the determinant's elimination asks for, over both
      // halves: the right half fills with minors as the left one empties.
      const std::uint64_t live = budget::memory_limited() ? grid_terms(g, 2 * n) : 0;
      for (std::size_t j = 0; j < 2 * n; ++j)
        if (no_room(live, g.at(i, j).get(), g.at(k, k).get(), g.at(i, k).get(), g.at(k, j).get(), ctx))
          return std::nullopt;
      fmpz_mpoly_set(f.get(), g.at(i, k).get(), ctx);
      for (std::size_t j = 0; j < 2 * n; ++j)
        if (!cross_update(g.at(i, j).get(), g.at(i, j).get(), g.at(k, k).get(), f.get(), g.at(k, j).get(),
                          prev.get(), t1.get(), t2.get(), ctx))
          return std::nullopt;
    }
    fmpz_mpoly_set(prev.get(), g.at(k, k).get(), ctx);
  }
  // det m = sign·p / det D; adj(m)(w, i) = sign·R(w, i)·D_i / det D, and the
  // minor is (−1)^(i+w) times that.
  const BigInt scale = product(g.row_scale);
  negate_if(prev, sign);
  PolyMinors out{to_expr(prev, scale, g.atoms, pool), Matrix::filled(n, n, ExprId{})};
  fmpz_t c;
  fmpz_init(c);
  for (std::size_t w = 0; w < n; ++w)
    for (std::size_t i = 0; i < n; ++i) {
      FmpzMPoly& r = g.at(w, n + i);
      fmpz_set_mpz(c, g.row_scale[i].get());
      fmpz_mpoly_scalar_mul_fmpz(r.get(), r.get(), c, ctx);
      negate_if(r, (i + w) % 2 == 0 ? sign : -sign);
      out.minors.at(w, i) = to_expr(r, scale, g.atoms, pool);
    }
  fmpz_clear(c);
  return out;
}

namespace {

// num / den in lowest terms as an expression, den ≠ 0.
ExprId quotient_expr(FmpzMPoly& num, FmpzMPoly& den, const IdList& atoms, ExprPool& pool) {
  const fmpz_mpoly_ctx_struct* ctx = num.ctx();
  if (num.is_zero()) return pool.integer(0);
  FmpzMPoly g(num.ctx_ref());
  if (fmpz_mpoly_gcd(g.get(), num.get(), den.get(), ctx) && !fmpz_mpoly_is_one(g.get(), ctx)) {
    fmpz_mpoly_divides(num.get(), num.get(), g.get(), ctx);
    fmpz_mpoly_divides(den.get(), den.get(), g.get(), ctx);
  }
  fmpz_t c;
  fmpz_init(c);
  fmpz_mpoly_get_term_coeff_fmpz(c, den.get(), 0, ctx);
  if (fmpz_sgn(c) < 0) {
    fmpz_mpoly_neg(num.get(), num.get(), ctx);
    fmpz_mpoly_neg(den.get(), den.get(), ctx);
    fmpz_neg(c, c);
  }
  ExprId out;
  if (fmpz_mpoly_is_fmpz(den.get(), ctx)) {
    BigInt scale;
    fmpz_get_mpz(scale.get(), c);
    out = to_expr(num, scale, atoms, pool);
  } else {
    out = pool.mul({to_expr(num, BigInt(1), atoms, pool), pool.pow(to_expr(den, BigInt(1), atoms, pool), pool.integer(-1))});
  }
  fmpz_clear(c);
  return simplified(out, pool);
}

}  // namespace

std::optional<PolyRref> poly_rref(const Matrix& m, ExprPool& pool) {
  if (m.rows == 0 || m.cols == 0) return std::nullopt;
  auto grid = int_grid(m, m.cols, pool);
  if (!grid) return std::nullopt;
  IntGrid& g = *grid;
  // The imaginary unit is a symbol with a relation (I² = −1): not free.
  for (ExprId a : g.atoms)
    if (!pool.node(a).is<node::Symbol>() || pool.is_imaginary_unit(a)) return std::nullopt;
  const std::size_t n = g.n, cols = m.cols;
  const fmpz_mpoly_ctx_struct* ctx = g.c();
  FmpzMPoly prev(g.ctx), t1(g.ctx), t2(g.ctx), f(g.ctx);
  fmpz_mpoly_one(prev.get(), ctx);
  PolyRref out;
  // Gauss–Jordan without fractions, as in poly_minors: after the step at
  // pivot row k every other row i is (p_k·row_i − a_ic·row_k) / p_(k−1).
  std::size_t k = 0;
  for (std::size_t c = 0; c < cols && k < n; ++c) {
    std::optional<std::size_t> best;
    for (std::size_t r = k; r < n; ++r) {
      const slong len = fmpz_mpoly_length(g.at(r, c).get(), ctx);
      if (len != 0 && (!best || len < fmpz_mpoly_length(g.at(*best, c).get(), ctx))) best = r;
    }
    if (!best) continue;
    if (*best != k)
      for (std::size_t j = 0; j < cols; ++j) fmpz_mpoly_swap(g.at(k, j).get(), g.at(*best, j).get(), ctx);
    for (std::size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      if (stopped()) return std::nullopt;
      const std::uint64_t live = budget::memory_limited() ? grid_terms(g, cols) : 0;
      for (std::size_t j = 0; j < cols; ++j)
        if (no_room(live, g.at(i, j).get(), g.at(k, c).get(), g.at(i, c).get(), g.at(k, j).get(), ctx))
          return std::nullopt;
      fmpz_mpoly_set(f.get(), g.at(i, c).get(), ctx);
      for (std::size_t j = 0; j < cols; ++j)
        if (!cross_update(g.at(i, j).get(), g.at(i, j).get(), g.at(k, c).get(), f.get(), g.at(k, j).get(),
                          prev.get(), t1.get(), t2.get(), ctx))
          return std::nullopt;
    }
    fmpz_mpoly_set(prev.get(), g.at(k, c).get(), ctx);
    out.pivots.push_back(c);
    ++k;
  }
  for (std::size_t i = k; i < n; ++i)
    for (std::size_t j = 0; j < cols; ++j)
      if (!g.at(i, j).is_zero()) return std::nullopt;
  out.rref = Matrix::filled(n, cols, pool.integer(0));
  for (std::size_t i = 0; i < k; ++i) {
    if (stopped()) return std::nullopt;
    for (std::size_t j = 0; j < cols; ++j) {
      FmpzMPoly den(g.ctx);
      fmpz_mpoly_set(den.get(), g.at(i, out.pivots[i]).get(), ctx);
      out.rref.at(i, j) = j == out.pivots[i] ? pool.integer(1) : quotient_expr(g.at(i, j), den, g.atoms, pool);
    }
  }
  return out;
}

}  // namespace vantorel::matrix
