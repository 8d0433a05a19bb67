// Components of a lex basis and the count of distinct zeros.
#include "core/solver/components.hpp"

#include <algorithm>

#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/param_coeff.hpp"
#include "core/poly/groebner/reduce.hpp"
#include "core/poly/groebner/univariate.hpp"
#include "core/poly/unipoly.hpp"

namespace vantorel::solver::components {
namespace {

// Monomials enumerated by the zero count.
constexpr std::size_t kMaxCount = std::size_t{1} << 20;

std::optional<std::size_t> smallest_slot(const GbPoly& p) {
  std::optional<std::size_t> m;
  for (const auto& [e, c] : p.terms)
    for (std::size_t i = 0; i < e.size(); ++i)
      if (e[i] > 0 && (!m || i < *m)) m = i;
  return m;
}

std::uint32_t degree_in(const GbPoly& p, std::size_t m) {
  std::uint32_t d = 0;
  for (const auto& [e, c] : p.terms) d = std::max(d, m < e.size() ? e[m] : 0);
  return d;
}

bool involves_below(const GbPoly& p, std::size_t n) {
  auto m = smallest_slot(p);
  return m && *m < n;
}

SolveResult<Basis> gb(Basis gens) {
  auto b = buchberger::groebner_basis(std::move(gens), MonomialOrder::Lex);
  if (!b) return std::unexpected(b.error());
  return std::move(*b);
}

SolveResult<Basis> with(const Basis& g, const GbPoly& h) {
  Basis gens = g;
  gens.push_back(h);
  return gb(std::move(gens));
}

// G : h^∞ by a new greatest slot t and the element t·h − 1, t then
// eliminated; the t-free elements of the reduced lex basis are the reduced
// lex basis of the saturation.
}  // namespace

SolveResult<Basis> saturate(const Basis& g, const GbPoly& h) {
  const std::uint64_t n = h.n_vars;
  auto lift = [&](const GbPoly& p, std::uint32_t t) {
    GbPoly out;
    out.n_vars = n + 1;
    for (const auto& [e, c] : p.terms) {
      GbPoly::Exponents f{t};
      f.insert(f.end(), e.begin(), e.end());
      f.resize(n + 1, 0);
      out.terms.emplace(std::move(f), c);
    }
    return out;
  };
  Basis gens;
  for (const GbPoly& p : g) gens.push_back(lift(p, 0));
  GbPoly th = lift(h, 1);
  th = GbPoly::add(th, GbPoly::constant(BigRat(BigInt(-1), BigInt(1)), n + 1));
  gens.push_back(std::move(th));
  auto b = gb(std::move(gens));
  if (!b) return std::unexpected(b.error());
  Basis out;
  for (const GbPoly& p : *b) {
    bool free = std::all_of(p.terms.begin(), p.terms.end(), [](const auto& t) { return t.first[0] == 0; });
    if (!free) continue;
    GbPoly q;
    q.n_vars = n;
    for (const auto& [e, c] : p.terms) q.terms.emplace(GbPoly::Exponents(e.begin() + 1, e.end()), c);
    out.push_back(std::move(q));
  }
  return out;
}

namespace {

// L, the elements of g in the slots after m alone.
Basis below(const Basis& g, std::size_t m) {
  Basis out;
  for (const GbPoly& p : g) {
    auto s = smallest_slot(p);
    if (!s || *s > m) out.push_back(p);
  }
  return out;
}

// Whether the initial h of the pivot in slot m needs no split: it is
// constant, or it never vanishes on the variety of the elements below
// (L + h = 1), or it is regular modulo them (L : h^∞ = L, its zeros then
// lie on no component of V(L)).
SolveResult<bool> initial_is_regular(const Basis& g, const GbPoly& h, std::size_t m) {
  if (!smallest_slot(h)) return true;
  const Basis l = below(g, m);
  auto j = with(l, h);
  if (!j) return std::unexpected(j.error());
  if (is_unit(*j)) return true;
  auto s = saturate(l, h);
  if (!s) return std::unexpected(s.error());
  return same_basis(*s, l);
}

// Whether every element of `smaller` reduces to zero modulo `larger`: the
// ideal of `smaller` is contained in that of `larger`.
SolveResult<bool> contained(const Basis& smaller, const Basis& larger) {
  for (const GbPoly& p : smaller) {
    auto r = reduce::normal_form(p, larger, MonomialOrder::Lex);
    if (!r) return std::unexpected(r.error());
    if (!r->is_zero()) return false;
  }
  return true;
}

// One step on g: the bases it splits into, or nothing when it is final.
SolveResult<std::optional<std::vector<Basis>>> split_once(const Basis& g, std::size_t n, bool factor_all) {
  using Out = std::optional<std::vector<Basis>>;
  const std::size_t last = g.empty() ? 0 : g[0].n_vars - 1;
  for (const GbPoly& p : g) {
    if (!involves_below(p, n)) continue;
    if (!factor_all && !(smallest_slot(p) == last)) continue;
    auto factored = factors(p);
    if (!factored) return std::unexpected(factored.error());
    const std::vector<GbPoly>& fs = *factored;
    if (fs.empty() || (fs.size() == 1 && (!factor_all || fs[0] == GbPoly::make_monic(p, MonomialOrder::Lex))))
      continue;
    std::vector<Basis> parts;
    for (const GbPoly& f : fs) {
      auto b = with(g, f);
      if (!b) return std::unexpected(b.error());
      parts.push_back(std::move(*b));
    }
    return Out{std::move(parts)};
  }
  for (std::size_t m = n; m-- > 0;) {
    auto k = pivot(g, m);
    if (!k) continue;
    const GbPoly h = initial(g[*k], m);
    auto regular = initial_is_regular(g, h, m);
    if (!regular) return std::unexpected(regular.error());
    if (*regular) continue;
    auto s = saturate(g, h);
    if (!s) return std::unexpected(s.error());
    if (same_basis(*s, g)) continue;  // h regular modulo g: nothing to split off
    auto j = with(g, h);
    if (!j) return std::unexpected(j.error());
    return Out{std::vector<Basis>{std::move(*j), std::move(*s)}};
  }
  return Out{};
}

// The monic polynomial of least degree in slot i alone that lies in the
// zero-dimensional ideal of the reduced lex basis g: the first linear
// dependence among the normal forms of 1, x_i, x_i², …, found by
// elimination over Q. Nothing past kMaxEliminant powers.
constexpr std::uint32_t kMaxEliminant = 256;

SolveResult<std::optional<GbPoly>> eliminant(const Basis& g, std::size_t i, std::size_t n) {
  using Out = std::optional<GbPoly>;
  struct Row {
    GbPoly nf;
    GbPoly::Exponents pivot;
    std::vector<BigRat> combo;  // the row as a combination of the powers
  };
  std::vector<Row> rows;
  GbPoly::Exponents xi(n, 0);
  xi[i] = 1;
  const GbPoly x = GbPoly::monomial(xi, BigRat(BigInt(1), BigInt(1)));
  GbPoly power = GbPoly::constant(BigRat(BigInt(1), BigInt(1)), n);
  for (std::uint32_t k = 0; k <= kMaxEliminant; ++k) {
    if (k > 0) power = GbPoly::mul(power, x);
    auto nf = reduce::normal_form(power, g, MonomialOrder::Lex);
    if (!nf) return std::unexpected(nf.error());
    power = *nf;
    GbPoly r = *nf;
    std::vector<BigRat> combo(k + 1);
    combo[k] = BigRat(BigInt(1), BigInt(1));
    for (const Row& row : rows) {
      auto it = r.terms.find(row.pivot);
      if (it == r.terms.end()) continue;
      const BigRat c = it->second;
      r = GbPoly::add(r, GbPoly::neg(GbPoly::mul(row.nf, GbPoly::constant(c, n))));
      for (std::size_t d = 0; d < row.combo.size(); ++d) combo[d] = combo[d] - c * row.combo[d];
    }
    if (r.is_zero()) {
      GbPoly out;
      out.n_vars = n;
      for (std::size_t d = 0; d < combo.size(); ++d) {
        if (combo[d].sign() == 0) continue;
        GbPoly::Exponents e(n, 0);
        e[i] = static_cast<std::uint32_t>(d);
        out.terms.emplace(std::move(e), combo[d]);
      }
      return Out{std::move(out)};
    }
    auto lead = GbPoly::leading_term(r, MonomialOrder::Lex);
    const BigRat inv = BigRat(BigInt(1), BigInt(1)) / lead->second;
    for (BigRat& c : combo) c = c * inv;
    rows.push_back({GbPoly::mul(r, GbPoly::constant(inv, n)), lead->first, std::move(combo)});
  }
  return Out{};
}

}  // namespace

SolveResult<std::vector<GbPoly>> factors(const GbPoly& p) {
  const std::size_t n = p.n_vars;
  BigInt l(1);
  for (const auto& [e, c] : p.terms) mpz_lcm(l.get(), l.get(), mpq_denref(c.get()));
  TermMap integral;
  for (const auto& [e, c] : p.terms) {
    BigInt z;
    mpz_divexact(z.get(), l.get(), mpq_denref(c.get()));
    mpz_mul(z.get(), z.get(), mpq_numref(c.get()));
    GbPoly::Exponents f = e;
    f.resize(n, 0);
    integral.emplace(std::move(f), std::move(z));
  }
  // FLINT cannot be interrupted: a large factorisation runs where a stop
  // ends it, and the stop is the call's answer.
  auto fs = parametric::IntPoly::factor_stoppable(parametric::IntPoly::from_terms(integral, n));
  if (!fs) {
    if (auto stop = budget::take_pending_error()) return std::unexpected(std::move(*stop));
    return std::unexpected(SolverError(SolverError::Incomplete{"the factorisation of an element stopped"}));
  }
  std::vector<GbPoly> out;
  for (const parametric::IntPoly& f : *fs) {
    GbPoly g;
    g.n_vars = n;
    // A factor's keys drop trailing zero exponents; GbPoly keeps all n.
    for (const auto& [e, c] : f.terms()) {
      GbPoly::Exponents full = e;
      full.resize(n, 0);
      g.terms.emplace(std::move(full), BigRat(c, BigInt(1)));
    }
    out.push_back(GbPoly::make_monic(g, MonomialOrder::Lex));
  }
  return out;
}

bool is_unit(const Basis& b) {
  for (const GbPoly& p : b)
    if (!p.is_zero() && !smallest_slot(p)) return true;
  return false;
}

bool same_basis(const Basis& a, const Basis& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](const GbPoly& p) { return std::find(b.begin(), b.end(), p) != b.end(); });
}

std::optional<std::size_t> pivot(const Basis& b, std::size_t m) {
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < b.size(); ++k) {
    if (smallest_slot(b[k]) != m) continue;
    if (!best || degree_in(b[k], m) < degree_in(b[*best], m)) best = k;
  }
  return best;
}

GbPoly initial(const GbPoly& p, std::size_t m) {
  const std::uint32_t t = degree_in(p, m);
  GbPoly h;
  h.n_vars = p.n_vars;
  for (const auto& [e, c] : p.terms) {
    if ((m < e.size() ? e[m] : 0) != t) continue;
    GbPoly::Exponents f = e;
    if (m < f.size()) f[m] = 0;
    h.terms.emplace(std::move(f), c);
  }
  return h;
}

SolveResult<std::optional<std::vector<Basis>>> split(const Basis& basis, std::size_t n, bool factor_all) {
  using Out = std::optional<std::vector<Basis>>;
  std::vector<Basis> work{basis}, done;
  std::size_t steps = 0;
  while (!work.empty()) {
    if (auto s = budget::check(); !s) return std::unexpected(s.error());
    if (++steps > kMaxSplits) return Out{};
    Basis g = std::move(work.back());
    work.pop_back();
    if (is_unit(g)) continue;
    auto parts = split_once(g, n, factor_all);
    if (!parts) return std::unexpected(parts.error());
    if (!*parts) {
      done.push_back(std::move(g));
      continue;
    }
    for (auto it = (*parts)->rbegin(); it != (*parts)->rend(); ++it) work.push_back(std::move(*it));
  }
  // A component whose ideal contains another's lies inside it: drop it
  // (of two equal ones the first stays).
  std::vector<bool> keep(done.size(), true);
  for (std::size_t i = 0; i < done.size(); ++i) {
    bool inside = false;
    for (std::size_t j = 0; j < done.size() && !inside; ++j) {
      if (i == j) continue;
      if (same_basis(done[i], done[j]) && j > i) continue;
      auto c = contained(done[j], done[i]);
      if (!c) return std::unexpected(c.error());
      inside = *c;
    }
    keep[i] = !inside;
  }
  std::vector<Basis> out;
  for (std::size_t i = 0; i < done.size(); ++i)
    if (keep[i]) out.push_back(std::move(done[i]));
  return Out{std::move(out)};
}

SolveResult<std::optional<std::size_t>> distinct_zeros(const Basis& basis, const GbPoly* h) {
  using Out = std::optional<std::size_t>;
  Basis j = basis;
  if (h) {
    auto b = with(basis, *h);
    if (!b) return std::unexpected(b.error());
    j = std::move(*b);
  }
  if (j.empty()) return Out{};
  if (is_unit(j)) return Out{0};
  const std::size_t n = j[0].n_vars;
  // Seidenberg: the radical of a zero-dimensional ideal is the ideal with
  // the squarefree part of each variable's eliminant added.
  Basis gens = j;
  for (std::size_t i = 0; i < n; ++i) {
    auto elim = eliminant(j, i, n);
    if (!elim) return std::unexpected(elim.error());
    if (!*elim) return Out{};
    auto model = groebner::integer_model(**elim, i);
    if (!model) return Out{};
    gens.push_back(groebner::univariate_to_gbpoly(model->squarefree_part(), i, n, MonomialOrder::Lex));
  }
  auto r = gb(std::move(gens));
  if (!r) return std::unexpected(r.error());
  // The standard monomials: below the pure power of each slot and divisible
  // by no leading monomial.
  std::vector<GbPoly::Exponents> leads;
  std::vector<std::uint32_t> bound(n, 0);
  for (const GbPoly& p : *r) {
    auto lm = GbPoly::leading_monomial(p, MonomialOrder::Lex);
    if (!lm) continue;
    lm->resize(n, 0);
    std::size_t nonzero = 0, at = 0;
    for (std::size_t i = 0; i < n; ++i)
      if ((*lm)[i] > 0) ++nonzero, at = i;
    if (nonzero == 1 && (bound[at] == 0 || (*lm)[at] < bound[at])) bound[at] = (*lm)[at];
    leads.push_back(std::move(*lm));
  }
  std::size_t total = 1;
  for (std::uint32_t b : bound) {
    if (b == 0) return Out{};
    if (total > kMaxCount / b) return Out{};
    total *= b;
  }
  std::size_t count = 0;
  GbPoly::Exponents e(n, 0);
  for (std::size_t k = 0; k < total; ++k) {
    if (k % 4096 == 0)
      if (auto s = budget::check(); !s) return std::unexpected(s.error());
    bool standard = std::none_of(leads.begin(), leads.end(), [&](const GbPoly::Exponents& lm) {
      for (std::size_t i = 0; i < n; ++i)
        if (lm[i] > e[i]) return false;
      return true;
    });
    if (standard) ++count;
    for (std::size_t i = 0; i < n; ++i) {
      if (++e[i] < bound[i]) break;
      e[i] = 0;
    }
  }
  return Out{count};
}

}  // namespace vantorel::solver::components
