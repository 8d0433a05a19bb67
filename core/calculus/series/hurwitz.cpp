// Taylor coefficients in integers, for small orders.
//
// A series f = Σ c_k·s^k is kept as the integers H_k = k!·c_k wherever all
// of them are integers (s, integers, sums, products, non-negative powers,
// and exp, sin, cos, sinh, cosh and tan of a series without a constant
// term keep them so). Then every operation is a recurrence in integers
// without a single gcd until the end:
//   product    P_k = Σ_i C(k,i)·A_i·B_(k−i)
//   derivative (H')_k = H_(k+1)
//   exp        E_(k+1) = Σ_j C(k,j)·F_(j+1)·E_(k−j)            (E' = F'·E)
//   sin, cos   S_(k+1) = Σ_j C(k,j)·F_(j+1)·C_(k−j), C_(k+1) = −Σ_j … S_(k−j)
//   quotient   Q_k = A_k − Σ_(i<k) C(k,i)·Q_i·B_(k−i)           (B_0 = 1)
// and tan = sin/cos. Zero entries are skipped, so the odd and even series
// of the elementary heads cost half. At small orders this beats Newton
// iteration over Q, whose every step reduces fractions; past
// kMaxHurwitzOrder the quadratic loops lose and the caller takes FLINT's
// series. The coefficients are the Taylor coefficients either way.
#include "core/calculus/series/hurwitz.hpp"

#include <unordered_map>

#include "core/calculus/series/series.hpp"
#include "core/flint/qpoly.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel::series {
namespace {

constexpr slong kRowsPerCheck = 8;

// A zero-initialised vector of FLINT integers.
class Vec {
 public:
  explicit Vec(slong n) : v_(static_cast<std::size_t>(n)) {
    for (fmpz& x : v_) fmpz_init(&x);
  }
  Vec(const Vec& o) : Vec(o.size()) {
    for (slong i = 0; i < size(); ++i) fmpz_set(at(i), o.at(i));
  }
  Vec(Vec&& o) noexcept : v_(std::move(o.v_)) {}
  Vec& operator=(Vec&& o) noexcept {
    v_.swap(o.v_);
    return *this;
  }
  Vec& operator=(const Vec&) = delete;
  ~Vec() {
    for (fmpz& x : v_) fmpz_clear(&x);
  }
  slong size() const { return static_cast<slong>(v_.size()); }
  fmpz* at(slong i) { return &v_[static_cast<std::size_t>(i)]; }
  const fmpz* at(slong i) const { return &v_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<fmpz> v_;
};

}  // namespace

// Walked before any arithmetic: x^k·(1/k!) would otherwise raise x to the
// k-th power before meeting 1/k!.
bool hurwitz_admissible(ExprId f, ExprId s, const ExprPool& pool) {
  return !kernel::any_arith_node(pool, f, [&](ExprId id, const ExprData& n) {
    switch (n.kind()) {
      case ExprKind::Symbol:
        return id != s;
      case ExprKind::Integer:
      case ExprKind::Add:
      case ExprKind::Mul:
        return false;
      case ExprKind::Pow: {
        const auto e = pool.as_integer(n.as<node::Pow>().exp);
        return !e || e->sign() < 0;
      }
      case ExprKind::Func: {
        const auto& f = n.as<node::Func>();
        return f.args.size() != 1 || (f.id != FnId::exp && f.id != FnId::sin && f.id != FnId::cos &&
                                      f.id != FnId::sinh && f.id != FnId::cosh && f.id != FnId::tan);
      }
      default:
        return true;
    }
  });
}

namespace {

class HurwitzMap {
 public:
  HurwitzMap(ExprId s, slong n, const ExprPool& pool) : s_(s), n_(n), pool_(pool), t_(1), row_(n) {}

  bool stopped() const { return stopped_; }

  const Vec* of(ExprId id) {
    if (stopped_) return nullptr;
    if (auto it = memo_.find(id); it != memo_.end()) return it->second ? &*it->second : nullptr;
    if (!may_go_on(0)) return nullptr;
    auto r = compute(id);
    // A loop cut short by a stop leaves a partial vector: never kept.
    if (stopped_) return nullptr;
    auto [it, _] = memo_.emplace(id, std::move(r));
    return it->second ? &*it->second : nullptr;
  }

 private:
  // Every loop over the coefficients asks here every few rows (a row at
  // order 1024 is some thousand products of integers of thousands of bits).
  bool may_go_on(slong k) {
    if (stopped_) return false;
    if (k % kRowsPerCheck != 0 || !WORK_CEILING()) return true;
    stopped_ = !budget_allows();
    return !stopped_;
  }

  // Row k of Pascal's triangle. Every loop walks the rows upwards, so one
  // row is kept and moved on by Pascal's rule (a loop that starts again
  // rebuilds it from the product formula): the whole triangle would hold
  // n²/2 integers of up to n bits.
  const fmpz* binomial_row(slong k) {
    if (k == row_index_ + 1) {
      fmpz_one(row_.at(k));
      for (slong i = k - 1; i >= 1; --i) fmpz_add(row_.at(i), row_.at(i), row_.at(i - 1));
    } else if (k != row_index_) {
      fmpz_one(row_.at(0));
      for (slong i = 0; i < k; ++i) {  // C(k, i+1) = C(k, i)·(k − i)/(i + 1)
        fmpz_mul_ui(row_.at(i + 1), row_.at(i), static_cast<ulong>(k - i));
        fmpz_divexact_ui(row_.at(i + 1), row_.at(i + 1), static_cast<ulong>(i + 1));
      }
    }
    row_index_ = k;
    return row_.at(0);
  }

  Vec constant(const fmpz* c) const {
    Vec out(n_);
    fmpz_set(out.at(0), c);
    return out;
  }

  std::optional<Vec> compute(ExprId id) {
    const ExprData& node = pool_.node(id);
    switch (node.kind()) {
      case ExprKind::Symbol: {
        if (id != s_) return std::nullopt;
        Vec out(n_);
        if (n_ > 1) fmpz_one(out.at(1));
        return out;
      }
      case ExprKind::Integer: {
        // Huge constants are the other routes' (and their size limits').
        if (mpz_sizeinbase(node.as<node::Integer>().value.get(), 2) > 4096) return std::nullopt;
        fmpz_set_mpz(t_.at(0), node.as<node::Integer>().value.get());
        return constant(t_.at(0));
      }
      case ExprKind::Add: {
        Vec sum(n_);
        for (ExprId t : node.as<node::Add>().terms) {
          const Vec* term = of(t);
          if (!term) return std::nullopt;
          for (slong k = 0; k < n_; ++k)  // a polynomial's terms are mostly zeros
            if (!fmpz_is_zero(term->at(k))) fmpz_add(sum.at(k), sum.at(k), term->at(k));
        }
        return sum;
      }
      case ExprKind::Mul: {
        std::optional<Vec> prod;
        for (ExprId f : node.as<node::Mul>().factors) {
          const Vec* factor = of(f);
          if (!factor) return std::nullopt;
          prod = prod ? product(*prod, *factor) : Vec(*factor);
        }
        return prod;
      }
      case ExprKind::Pow: {
        const auto& p = node.as<node::Pow>();
        const auto e = pool_.as_integer(p.exp);
        // Negative powers leave the integers; huge ones are the other
        // route's to refuse.
        if (!e || e->sign() < 0 || mpz_cmp_ui(e->get(), 1U << 16) > 0) return std::nullopt;
        const Vec* base = of(p.base);
        if (!base) return std::nullopt;
        if (fmpz_bits(base->at(0)) * mpz_get_ui(e->get()) > (1U << 20)) return std::nullopt;
        return power(*base, mpz_get_ui(e->get()));
      }
      case ExprKind::Func: {
        const auto& f = node.as<node::Func>();
        if (f.args.size() != 1) return std::nullopt;
        const Vec* arg = of(f.args[0]);
        if (!arg || !fmpz_is_zero(arg->at(0))) return std::nullopt;
        return head(f.name, *arg);
      }
      default:
        return std::nullopt;
    }
  }

  // out ± c·a·b (subtracting when `minus`); a unit a or b is not
  // multiplied out, as the elementary heads' series are full of them.
  void addmul3(fmpz* out, const fmpz* c, const fmpz* a, const fmpz* b, bool minus) {
    const fmpz* rest = b;
    if (fmpz_is_pm1(a)) {
      minus = minus != (fmpz_sgn(a) < 0);
    } else if (fmpz_is_pm1(b)) {
      minus = minus != (fmpz_sgn(b) < 0);
      rest = a;
    } else {
      fmpz_mul(t_.at(0), a, b);
      rest = t_.at(0);
    }
    if (minus) fmpz_submul(out, c, rest);
    else fmpz_addmul(out, c, rest);
  }

  Vec product(const Vec& a, const Vec& b) {
    Vec out(n_);
    for (slong k = 0; k < n_ && may_go_on(k); ++k) {
      const fmpz* row = binomial_row(k);
      for (slong i = 0; i <= k; ++i) {
        if (fmpz_is_zero(a.at(i)) || fmpz_is_zero(b.at(k - i))) continue;
        addmul3(out.at(k), row + i, a.at(i), b.at(k - i), false);
      }
    }
    return out;
  }

  Vec power(const Vec& base, unsigned long m) {
    Vec out(n_);
    // A monomial a·s^v/v! (the terms of a polynomial): its m-th power is
    // a^m·s^(vm)/(v!)^m, entry vm being a^m·(vm)!/(v!)^m.
    slong v = -1;
    for (slong k = 0; k < n_; ++k) {
      if (fmpz_is_zero(base.at(k))) continue;
      if (v >= 0) {
        v = -2;
        break;
      }
      v = k;
    }
    if (v == -1) {  // 0^m
      if (m == 0) fmpz_one(out.at(0));
      return out;
    }
    if (v >= 0) {
      const unsigned long uv = static_cast<unsigned long>(v);
      if (uv != 0 && m >= static_cast<unsigned long>(n_)) return out;
      if (uv * m >= static_cast<unsigned long>(n_)) return out;
      fmpz* e = out.at(static_cast<slong>(uv * m));
      fmpz_pow_ui(e, base.at(v), m);
      fmpz_fac_ui(t_.at(0), uv * m);
      fmpz_mul(e, e, t_.at(0));
      fmpz_fac_ui(t_.at(0), uv);
      fmpz_pow_ui(t_.at(0), t_.at(0), m);
      fmpz_divexact(e, e, t_.at(0));
      return out;
    }
    fmpz_one(out.at(0));
    Vec sq(base);
    for (; m > 0 && !stopped_; m >>= 1) {
      if (m & 1) out = product(out, sq);
      if (m > 1) sq = product(sq, sq);
    }
    return out;
  }

  // Σ_j C(k,j)·F_(j+1)·G_(k−j), the coefficient k+1 of ∫F'·G.
  void step(fmpz* out, const Vec& f, const Vec& g, slong k) {
    fmpz_zero(out);
    const fmpz* row = binomial_row(k);
    for (slong j = 0; j <= k; ++j) {
      if (fmpz_is_zero(f.at(j + 1)) || fmpz_is_zero(g.at(k - j))) continue;
      addmul3(out, row + j, f.at(j + 1), g.at(k - j), false);
    }
  }

  // sin and cos of f (sinh and cosh when `hyperbolic`), f(0) = 0.
  std::pair<Vec, Vec> sin_cos(const Vec& f, bool hyperbolic) {
    Vec s(n_), c(n_);
    fmpz_one(c.at(0));
    for (slong k = 0; k + 1 < n_ && may_go_on(k); ++k) {
      step(s.at(k + 1), f, c, k);
      step(c.at(k + 1), f, s, k);
      if (!hyperbolic) fmpz_neg(c.at(k + 1), c.at(k + 1));
    }
    return {std::move(s), std::move(c)};
  }

  // a/b for b(0) = 1.
  Vec quotient(const Vec& a, const Vec& b) {
    Vec q(a);
    for (slong k = 1; k < n_ && may_go_on(k); ++k) {
      const fmpz* row = binomial_row(k);
      for (slong i = 0; i < k; ++i) {
        if (fmpz_is_zero(q.at(i)) || fmpz_is_zero(b.at(k - i))) continue;
        addmul3(q.at(k), row + i, q.at(i), b.at(k - i), true);
      }
    }
    return q;
  }

  std::optional<Vec> head(std::string_view name, const Vec& f) {
    if (name == fn::exp) {
      Vec e(n_);
      fmpz_one(e.at(0));
      for (slong k = 0; k + 1 < n_ && may_go_on(k); ++k) step(e.at(k + 1), f, e, k);
      return e;
    }
    const bool hyperbolic = name == fn::sinh || name == fn::cosh;
    if (name != fn::sin && name != fn::cos && name != fn::tan && !hyperbolic) return std::nullopt;
    auto [s, c] = sin_cos(f, hyperbolic);
    if (name == fn::tan) return quotient(s, c);
    return name == fn::sin || name == fn::sinh ? std::move(s) : std::move(c);
  }

  ExprId s_;
  slong n_;
  const ExprPool& pool_;
  Vec t_;  // scratch
  Vec row_;  // row row_index_ of Pascal's triangle
  slong row_index_ = -1;
  bool stopped_ = false;
  std::unordered_map<ExprId, std::optional<Vec>> memo_;
};

}  // namespace

std::optional<std::vector<BigRat>> hurwitz_taylor(ExprId f, ExprId s, std::uint32_t count, const ExprPool& pool,
                                                  bool* stopped) {
  if (stopped) *stopped = false;
  if (count == 0 || count > kMaxHurwitzOrder || !hurwitz_admissible(f, s, pool)) return std::nullopt;
  HurwitzMap map(s, static_cast<slong>(count), pool);
  const Vec* h = map.of(f);
  if (stopped) *stopped = map.stopped();
  if (!h) return std::nullopt;
  // c_k = H_k/k! in lowest terms, reduced before it is stored: a zero or a
  // small coefficient gets no k!-sized buffer.
  std::vector<BigRat> out(count);
  Vec w(3);  // k!, the gcd, the reduced numerator
  fmpz_one(w.at(0));
  for (std::uint32_t k = 0; k < count; ++k) {
    if (k >= 2) fmpz_mul_ui(w.at(0), w.at(0), k);
    if (fmpz_is_zero(h->at(k))) continue;
    mpq_ptr q = out[k].get();
    fmpz_gcd(w.at(1), h->at(k), w.at(0));
    fmpz_divexact(w.at(2), h->at(k), w.at(1));
    fmpz_get_mpz(mpq_numref(q), w.at(2));
    fmpz_divexact(w.at(2), w.at(0), w.at(1));
    fmpz_get_mpz(mpq_denref(q), w.at(2));
  }
  return out;
}

}  // namespace vantorel::series
