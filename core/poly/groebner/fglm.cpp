// FGLM from grevlex to lex: the walk over lex monomials and its echelon.
#include "core/poly/groebner/fglm.hpp"


#include <algorithm>
#include <cmath>
#include <map>
#include <queue>
#include <set>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/flint/matrix.hpp"
#include "core/flint/rref.hpp"
#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/engine.hpp"

namespace vantorel::fglm {

namespace {

using groebner::Ring;
using groebner::WorkPoly;

BigRat kOne() { return BigRat(BigInt(1), BigInt(1)); }

bool divides(const Exponents& a, const Exponents& b) {
  if (a.size() > b.size()) return false;
  for (std::size_t s = 0; s < a.size(); ++s)
    if (a[s] > b[s]) return false;
  return true;
}

bool divisible_by_any(const std::vector<Exponents>& leading, const Exponents& m) {
  return std::any_of(leading.begin(), leading.end(), [&](const Exponents& l) { return divides(l, m); });
}

std::vector<Exponents> grevlex_leading(const std::vector<GbPoly>& g) {
  std::vector<Exponents> out;
  for (const GbPoly& p : g)
    if (auto lm = GbPoly::leading_monomial(p, MonomialOrder::GrevLex)) out.push_back(std::move(*lm));
  return out;
}

// Incremental row echelon of the normal-form coordinates over Q: each row has
// pivot entry 1 and zeros at the pivots of the earlier rows, and is kept as
// a combination of the accepted input vectors.
class Echelon {
 public:
  // Nothing when v was independent (it is then accepted), else the
  // coefficients c with v = Σ c_s·input_s.
  std::optional<std::vector<BigRat>> find_linear_dependence(std::vector<BigRat> v) {
    std::vector<BigRat> lambda(rows_.size());
    BigRat t;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const BigRat& f = v[pivots_[r]];
      if (f.sign() == 0) continue;
      lambda[r] = f;
      for (std::size_t c = 0; c < v.size(); ++c) {
        if (rows_[r][c].sign() == 0) continue;
        mpq_mul(t.get(), lambda[r].get(), rows_[r][c].get());
        mpq_sub(v[c].get(), v[c].get(), t.get());
      }
    }
    std::vector<BigRat> comb(n_inputs_ + 1);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      if (lambda[r].sign() == 0) continue;
      for (std::size_t s = 0; s < combinations_[r].size(); ++s) {
        mpq_mul(t.get(), lambda[r].get(), combinations_[r][s].get());
        mpq_add(comb[s].get(), comb[s].get(), t.get());
      }
    }
    const auto pivot = std::find_if(v.begin(), v.end(), [](const BigRat& x) { return x.sign() != 0; });
    if (pivot == v.end()) {
      comb.pop_back();
      return comb;
    }
    BigRat inv;
    mpq_inv(inv.get(), pivot->get());
    for (BigRat& x : v) mpq_mul(x.get(), x.get(), inv.get());
    for (std::size_t s = 0; s < n_inputs_; ++s) {
      mpq_mul(comb[s].get(), comb[s].get(), inv.get());
      mpq_neg(comb[s].get(), comb[s].get());
    }
    comb[n_inputs_] = inv;
    pivots_.push_back(static_cast<std::size_t>(pivot - v.begin()));
    rows_.push_back(std::move(v));
    combinations_.push_back(std::move(comb));
    ++n_inputs_;
    return std::nullopt;
  }

 private:
  std::vector<std::vector<BigRat>> rows_;
  std::vector<std::size_t> pivots_;
  std::vector<std::vector<BigRat>> combinations_;
  std::size_t n_inputs_ = 0;
};

// Integer coordinates: the normal form is `factor` times the vector.
using Coords = std::vector<flint::Fmpz>;

// What a decider says of one visited monomial: independent of the earlier
// standard monomials, or dependent, with the coefficients when it knows them.
struct Decision {
  bool independent;
  std::optional<std::vector<BigRat>> coefficients;
};

class ExactDecider {
 public:
  Decision decide(const Coords& u, const BigRat& factor) {
    std::vector<BigRat> v(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) {
      if (u[i].sign() == 0) continue;
      fmpz_get_mpz(mpq_numref(v[i].get()), u[i].get());
      mpq_mul(v[i].get(), v[i].get(), factor.get());
    }
    auto dep = echelon_.find_linear_dependence(std::move(v));
    return {!dep.has_value(), std::move(dep)};
  }

 private:
  Echelon echelon_;
};

// Independence modulo the prime 2^31 − 1; the coefficients of a dependency
// are left to the exact solve at the end.
class ModularDecider {
 public:
  explicit ModularDecider(std::size_t dim) : dim_(dim) {}

  Decision decide(const Coords& u, const BigRat&) {
    std::vector<std::uint64_t> v(dim_);
    for (std::size_t i = 0; i < dim_; ++i) v[i] = fmpz_fdiv_ui(u[i].get(), kPrime);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const std::uint64_t f = v[pivots_[r]];
      if (f == 0) continue;
      for (std::size_t c = 0; c < dim_; ++c)
        if (rows_[r][c]) v[c] = (v[c] + (kPrime - f) * rows_[r][c]) % kPrime;
    }
    const auto pivot = std::find_if(v.begin(), v.end(), [](std::uint64_t x) { return x != 0; });
    if (pivot == v.end()) return {false, std::nullopt};
    const std::uint64_t inv = inverse(*pivot);
    for (std::uint64_t& x : v) x = x * inv % kPrime;
    pivots_.push_back(static_cast<std::size_t>(pivot - v.begin()));
    rows_.push_back(std::move(v));
    return {true, std::nullopt};
  }

 private:
  static constexpr std::uint64_t kPrime = 2147483647;
  static std::uint64_t inverse(std::uint64_t a) {
    std::uint64_t result = 1, base = a, e = kPrime - 2;
    for (; e; e >>= 1, base = base * base % kPrime)
      if (e & 1) result = result * base % kPrime;
    return result;
  }
  std::size_t dim_;
  std::vector<std::vector<std::uint64_t>> rows_;
  std::vector<std::size_t> pivots_;
};

// A normal form modulo the grevlex basis: the integer polynomial and the
// rational factor that makes it exact.
struct Normal {
  WorkPoly poly;
  BigRat factor;
};

struct Dependent {
  Exponents monomial;
  Coords coords;
  BigRat factor;
  std::size_t known;  // standard monomials found before it
  std::optional<std::vector<BigRat>> coefficients;
};

struct WalkResult {
  bool complete = false;  // ended within the pop budget with the full dimension
  std::vector<Exponents> standard;
  std::vector<Coords> standard_coords;
  std::vector<BigRat> standard_factors;
  std::vector<Dependent> dependents;  // in the order popped
};

struct LexOrder {
  bool operator()(const Exponents& a, const Exponents& b) const { return a > b; }  // min-heap
};

// The walk over monomials in increasing lex order, with the grevlex basis
// as the divisors of its normal forms.
class LexWalk {
 public:
  LexWalk(const std::vector<GbPoly>& g, std::size_t n, const std::vector<Exponents>& normal)
      : n_(n), dim_(normal.size()), ring_(n, MonomialOrder::GrevLex), basis_(groebner::to_work_list(g, ring_)) {
    for (std::size_t i = 0; i < dim_; ++i) position_.emplace(normal[i], i);
    for (const WorkPoly& b : basis_) divisors_.push_back(&b);
  }

  template <class Decider>
  std::expected<WalkResult, BudgetExceeded> run(Decider& decider) {
    WalkResult out;
    std::vector<Normal> standard_nf;
    std::vector<Exponents> lex_leading;
    std::set<Exponents> visited;
    // Each pushed monomial remembers the standard monomial and the variable
    // it came from, so its normal form is one short reduction away.
    std::map<Exponents, std::pair<std::size_t, std::size_t>> parent;
    std::priority_queue<Exponents, std::vector<Exponents>, LexOrder> heap;

    auto accept = [&](Exponents m, Normal nf, Coords u) {
      out.standard.push_back(m);
      out.standard_coords.push_back(std::move(u));
      out.standard_factors.push_back(nf.factor);
      standard_nf.push_back(std::move(nf));
      for (std::size_t k = 0; k < n_; ++k) {
        Exponents s = m;
        ++s[k];
        if (divisible_by_any(lex_leading, s) || !visited.insert(s).second) continue;
        parent.emplace(s, std::make_pair(out.standard.size() - 1, k));
        heap.push(std::move(s));
      }
    };

    const Exponents one(n_, 0);
    visited.insert(one);
    {
      auto r = groebner::normal_form(ring_, groebner::to_work(GbPoly::constant(kOne(), n_), ring_).poly, divisors_);
      if (!r) return std::unexpected(r.error());
      Normal nf{std::move(*r), kOne()};
      Coords u = coordinates(nf.poly);
      decider.decide(u, nf.factor);
      accept(one, std::move(nf), std::move(u));
    }
    const std::size_t pop_budget = dim_ * (n_ + 2) + 200;
    std::size_t pops = 0;
    while (!heap.empty()) {
      Exponents m = heap.top();
      heap.pop();
      if (++pops > pop_budget) return out;
      if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
      const auto [from, k] = parent.at(m);
      auto nf = shifted_normal_form(standard_nf[from], k);
      if (!nf) return std::unexpected(nf.error());
      Coords u = coordinates(nf->poly);
      Decision d = decider.decide(u, nf->factor);
      if (d.independent) {
        accept(std::move(m), std::move(*nf), std::move(u));
        continue;
      }
      lex_leading.push_back(m);
      out.dependents.push_back({std::move(m), std::move(u), std::move(nf->factor), out.standard.size(),
                                std::move(d.coefficients)});
    }
    out.complete = out.standard.size() == dim_;
    return out;
  }

 private:
  Coords coordinates(const WorkPoly& p) const {
    Coords v(dim_);
    for (std::size_t t = 0; t < p.size(); ++t) {
      auto it = position_.find(ring_.decode(p.term(t, ring_.width())));
      if (it != position_.end()) fmpz_set(v[it->second].get(), p.coeff[t].get());
    }
    return v;
  }

  // The normal form of x_k·(a normal form already known).
  std::expected<Normal, BudgetExceeded> shifted_normal_form(const Normal& parent, std::size_t k) const {
    const std::size_t w = ring_.width();
    WorkPoly p = parent.poly;
    std::vector<std::uint32_t> xk(w, 0);
    xk[0] = 1;
    xk[ring_.word_of(k)] = 1;
    for (std::size_t t = 0; t < p.size(); ++t) ring_.mul(p.term(t, w), xk.data(), p.mono.data() + t * w);
    fmpq_t scale;
    fmpq_init(scale);
    fmpq_set_mpq(scale, parent.factor.get());
    auto r = groebner::normal_form(ring_, std::move(p), divisors_, scale);
    Normal out;
    fmpq_get_mpq(out.factor.get(), scale);
    fmpq_clear(scale);
    if (!r) return std::unexpected(r.error());
    out.poly = std::move(*r);
    return out;
  }

  std::size_t n_, dim_;
  Ring ring_;
  std::vector<WorkPoly> basis_;
  std::vector<const WorkPoly*> divisors_;
  std::map<Exponents, std::size_t> position_;
};

// x^m − Σ c_s·x^(standard s).
GbPoly lex_element(const Exponents& m, const std::vector<Exponents>& standard, const std::vector<BigRat>& c) {
  GbPoly poly = GbPoly::monomial(m, kOne());
  for (std::size_t s = 0; s < c.size(); ++s) {
    if (c[s].sign() == 0) continue;
    BigRat neg;
    mpq_neg(neg.get(), c[s].get());
    poly.terms.emplace(standard[s], std::move(neg));
  }
  return poly;
}

// The dependents whose monomial no earlier dependent's divides: the others
// were pushed before a divisor of theirs was found, and their elements would
// only be removed again by the inter-reduction.
std::vector<const Dependent*> minimal_dependents(const WalkResult& walk) {
  std::vector<const Dependent*> out;
  std::vector<Exponents> seen;
  for (const Dependent& d : walk.dependents) {
    if (!divisible_by_any(seen, d.monomial)) out.push_back(&d);
    seen.push_back(d.monomial);
  }
  return out;
}

// FLINT's solve is faster than the echelon in pieces (by about a half) but
// cannot be stopped: it takes about 0.05 s at this work (64 standard
// monomials with 273-bit coordinates: 7.5·10⁷), 1.6 s at 125 monomials with
// 578 bits (2.3·10⁹).
constexpr double kInPlaceSolveWork = 1e8;

// The stop test of the dependency solve: a stop met there is kept for
// solve_dependencies to return.
thread_local std::optional<BudgetExceeded> solve_stop;
bool solve_budget_ok() {
  auto s = budget::check();
  if (!s) solve_stop = s.error();
  return s.has_value();
}

// The lex elements of a walk decided modulo a prime: every dependency solved
// over Q in one system on the standard monomials' coordinates. Nothing when
// the solution does not vouch for the modular decisions (a monomial
// dependent modulo the prime only).
std::expected<std::optional<std::vector<GbPoly>>, BudgetExceeded> solve_dependencies(const WalkResult& walk) {
  const std::vector<const Dependent*> kept = minimal_dependents(walk);
  const std::size_t dim = walk.standard.size(), deps = kept.size();
  if (deps == 0) return std::vector<GbPoly>{};
  // The echelon of [A | B] is [den·I | den·A⁻¹B] exactly when A is
  // invertible. FLINT's solve is one call of tens of seconds on a few hundred
  // standard monomials; the echelon asks the budget between its pieces and
  // proves its result before returning it.
  flint::IntMatrix ab(dim, dim + deps), e(dim, dim + deps);
  for (std::size_t s = 0; s < dim; ++s)
    for (std::size_t i = 0; i < dim; ++i) fmpz_set(ab.at(i, s), walk.standard_coords[s][i].get());
  for (std::size_t j = 0; j < deps; ++j)
    for (std::size_t i = 0; i < dim; ++i) fmpz_set(ab.at(i, dim + j), kept[j]->coords[i].get());
  flint::Fmpz den;
  // The solution's entries grow to about dim times the coordinates' bits.
  const double d = static_cast<double>(dim), bits = static_cast<double>(fmpz_mat_max_bits(ab.get()));
  if (d * d * static_cast<double>(dim + deps) * (1.0 + d * std::abs(bits) / 64.0) < kInPlaceSolveWork) {
    // Small: FLINT's solve (faster than its echelon), checked.
    flint::IntMatrix a(dim, dim), b(dim, deps), x(dim, deps), ax(dim, deps);
    for (std::size_t i = 0; i < dim; ++i)
      for (std::size_t j = 0; j < dim + deps; ++j) fmpz_set(j < dim ? a.at(i, j) : b.at(i, j - dim), ab.at(i, j));
    if (!fmpz_mat_solve(x.get(), den.get(), a.get(), b.get())) return std::optional<std::vector<GbPoly>>();
    fmpz_mat_mul(ax.get(), a.get(), x.get());
    fmpz_mat_scalar_mul_fmpz(b.get(), b.get(), den.get());
    if (!fmpz_mat_equal(ax.get(), b.get())) return std::optional<std::vector<GbPoly>>();
    for (std::size_t i = 0; i < dim; ++i)
      for (std::size_t j = 0; j < deps; ++j) fmpz_set(e.at(i, dim + j), x.at(i, j));
  } else {
    solve_stop.reset();
    const auto rank = flint::rref_checked(e, den, ab, &solve_budget_ok);
    if (!rank) return std::unexpected(*std::exchange(solve_stop, std::nullopt));
    if (*rank != dim) return std::optional<std::vector<GbPoly>>();
    // Pivots ascend, so a nonzero (k, k) puts pivot k in column k.
    for (std::size_t k = 0; k < dim; ++k)
      if (fmpz_is_zero(e.at(k, k))) return std::optional<std::vector<GbPoly>>();
  }
  const auto x = [&](std::size_t s, std::size_t j) { return e.at(s, dim + j); };
  std::vector<GbPoly> out;
  BigRat q, num, den_q;
  fmpz_get_mpz(mpq_numref(den_q.get()), den.get());
  for (std::size_t j = 0; j < deps; ++j) {
    const Dependent& d = *kept[j];
    std::vector<BigRat> c(d.known);
    for (std::size_t s = 0; s < dim; ++s) {
      if (fmpz_is_zero(x(s, j))) continue;
      if (s >= d.known) return std::nullopt;  // needs a later standard monomial: not dependent over Q
      // NF(m) = factor_m·u_m = Σ (x_sj/den)·(factor_m/factor_s)·NF(s)
      fmpz_get_mpz(mpq_numref(num.get()), x(s, j));
      mpz_set_ui(mpq_denref(num.get()), 1);
      mpq_div(q.get(), num.get(), den_q.get());
      mpq_mul(q.get(), q.get(), d.factor.get());
      mpq_div(c[s].get(), q.get(), walk.standard_factors[s].get());
    }
    out.push_back(lex_element(d.monomial, walk.standard, c));
  }
  return out;
}

std::expected<std::optional<std::vector<GbPoly>>, BudgetExceeded> finish(std::vector<GbPoly> found) {
  auto reduced = buchberger::reduce_basis(std::move(found), MonomialOrder::Lex);
  if (!reduced) return std::unexpected(reduced.error());
  return std::optional<std::vector<GbPoly>>(std::move(*reduced));
}

}  // namespace

bool is_zero_dimensional(const std::vector<GbPoly>& g, std::size_t n) {
  if (n == 0) return true;
  std::vector<bool> pure(n, false);
  for (const Exponents& lm : grevlex_leading(g)) {
    std::size_t nonzero = 0, at = 0;
    for (std::size_t s = 0; s < lm.size(); ++s)
      if (lm[s] != 0) {
        ++nonzero;
        at = s;
      }
    if (nonzero == 1 && at < n) pure[at] = true;
  }
  return std::all_of(pure.begin(), pure.end(), [](bool b) { return b; });
}

std::vector<Exponents> monomials_of_degree(std::size_t n, std::uint32_t d) {
  if (n == 0) return d == 0 ? std::vector<Exponents>{Exponents{}} : std::vector<Exponents>{};
  if (n == 1) return {Exponents{d}};
  std::vector<Exponents> out;
  for (std::uint32_t first = 0; first <= d; ++first)
    for (Exponents& rest : monomials_of_degree(n - 1, d - first)) {
      rest.insert(rest.begin(), first);
      out.push_back(std::move(rest));
    }
  return out;
}

std::optional<std::vector<Exponents>> normal_set(const std::vector<GbPoly>& g, std::size_t n) {
  const std::vector<Exponents> leading = grevlex_leading(g);
  // Standard monomials are closed under division, so each degree's are the
  // standard multiples of the previous degree's by one variable.
  std::vector<Exponents> all, level;
  if (!divisible_by_any(leading, Exponents(n, 0))) level.push_back(Exponents(n, 0));
  for (std::uint32_t d = 0; !level.empty(); ++d) {
    if (d == kMaxNormalSetDegree) return std::nullopt;
    all.insert(all.end(), level.begin(), level.end());
    std::set<Exponents> next;
    for (const Exponents& m : level)
      for (std::size_t k = 0; k < n; ++k) {
        Exponents s = m;
        ++s[k];
        if (!divisible_by_any(leading, s)) next.insert(std::move(s));
      }
    level.assign(next.begin(), next.end());
  }
  std::sort(all.begin(), all.end(), [](const Exponents& a, const Exponents& b) {
    return MonomialOrder::cmp(MonomialOrder::GrevLex, a, b) < 0;
  });
  return all;
}

std::expected<std::optional<std::vector<GbPoly>>, BudgetExceeded> fglm_to_lex(const std::vector<GbPoly>& g,
                                                                              std::size_t n) {
  if (n <= 1) return g;
  auto normal = normal_set(g, n);
  if (!normal) return std::nullopt;
  if (normal->empty()) return std::vector<GbPoly>{GbPoly::constant(kOne(), n)};
  LexWalk walk(g, n, *normal);
  // Independence decided modulo a prime (independent there means independent
  // over Q) and the dependencies solved exactly at the end; whenever that
  // route cannot vouch for its answer, the exact echelon decides.
  {
    ModularDecider modular(normal->size());
    auto r = walk.run(modular);
    if (!r) return std::unexpected(r.error());
    if (r->complete) {
      auto polys = solve_dependencies(*r);
      if (!polys) return std::unexpected(polys.error());
      if (*polys) return finish(std::move(**polys));
    }
  }
  ExactDecider exact;
  auto r = walk.run(exact);
  if (!r) return std::unexpected(r.error());
  if (!r->complete) return std::nullopt;
  std::vector<GbPoly> polys;
  for (const Dependent* d : minimal_dependents(*r)) polys.push_back(lex_element(d->monomial, r->standard, *d->coefficients));
  return finish(std::move(polys));
}

}  // namespace vantorel::fglm
