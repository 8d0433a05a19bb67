// Rosenfeld–Gröbner-style elimination: prolongation rounds and bases.
#include "core/diffalg/diffalg.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "core/diff/diff.hpp"
#include "core/kernel/display.hpp"
#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/reduce.hpp"
#include "core/solver/gbpoly_convert.hpp"

namespace vantorel::diffalg {

namespace {

using diffalg_error::Differentiation;
using diffalg_error::EmptySystem;
using diffalg_error::NotPolynomial;

bool contains(const IdList& list, ExprId id) { return std::find(list.begin(), list.end(), id) != list.end(); }

// Appends the symbols of the equations not yet in `ring` (nor in `skip`),
// in depth-first pre-order, operands in stored order.
void append_symbols(IdList& ring, const IdList& equations, const ExprPool& pool, const IdList& skip) {
  std::unordered_set<ExprId> seen;
  for (ExprId root : equations) {
    IdList stack{root};
    while (!stack.empty()) {
      const ExprId id = stack.back();
      stack.pop_back();
      if (!seen.insert(id).second) continue;
      const ExprData& n = pool.node(id);
      if (n.is<node::Symbol>()) {
        if (!contains(ring, id) && !contains(skip, id)) ring.push_back(id);
        continue;
      }
      IdList children;
      n.for_each_child([&](ExprId c) { children.push_back(c); });
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
  }
}

void append_unique(IdList& ring, ExprId id, const IdList& skip) {
  if (!contains(ring, id) && !contains(skip, id)) ring.push_back(id);
}

// The total time derivative of every equation; derivative symbols they
// bring in become working variables with their jets.
std::expected<IdList, Failure> prolong(const IdList& current, dae::DAE& w, ExprPool& pool) {
  IdList out;
  for (ExprId e : current) {
    auto d = dae::total_derivative(e, w.variables, w.derivatives, w.time_var, pool);
    if (!d) {
      if (auto stop = budget::take_pending_error()) return std::unexpected(*stop);
      return std::unexpected(DiffAlgError(Differentiation{d.error().message()}));
    }
    dae::promote_derivatives(w.variables, w.derivatives, *d, pool);
    out.push_back(*d);
  }
  return out;
}

// The number of jet steps from the symbol named `base` to the one named
// `name` ("d" + base + "/dt", and so on), or 0 when `name` is no jet of it.
std::size_t jet_depth(std::string_view name, std::string_view base) {
  std::size_t k = 0;
  while (name.size() > base.size() && name.starts_with('d') && name.ends_with("/dt")) {
    name = name.substr(1, name.size() - 4);
    ++k;
  }
  return name == base ? k : 0;
}

// Why the system cannot be differentiated unambiguously, if it cannot: each
// quantity needs a symbol of its own, and the jets the prolongation interns
// by name must not already mean something else. A shared symbol would make
// every later derivative, and so every relation and verdict, wrong.
std::optional<std::string> ambiguous_symbol(const dae::DAE& d, const IdList& params, const ExprPool& pool) {
  const std::size_t n = d.paired();
  if (pool.is_pi(d.time_var) || pool.is_imaginary_unit(d.time_var))
    return fmt::format("{} is a number and cannot be the time variable", to_text(pool, d.time_var));
  for (std::size_t i = 0; i < n; ++i) {
    if (d.variables[i] == d.time_var || d.derivatives[i] == d.time_var)
      return fmt::format("the time variable {} cannot be a variable or a derivative", to_text(pool, d.time_var));
    for (ExprId e : {d.variables[i], d.derivatives[i]})
      if (pool.is_pi(e) || pool.is_imaginary_unit(e))
        return fmt::format("{} is a number and cannot be a variable or a derivative", to_text(pool, e));
    for (std::size_t j = 0; j < i; ++j) {
      if (d.variables[i] == d.variables[j])
        return fmt::format("{} is listed twice among the variables", to_text(pool, d.variables[i]));
      if (d.derivatives[i] == d.derivatives[j])
        return fmt::format("{} is the derivative symbol of both {} and {}; the elimination needs one per variable",
                           to_text(pool, d.derivatives[i]), to_text(pool, d.variables[j]), to_text(pool, d.variables[i]));
    }
  }
  IdList symbols{d.time_var};
  symbols.insert(symbols.end(), d.variables.begin(), d.variables.end());
  symbols.insert(symbols.end(), d.derivatives.begin(), d.derivatives.end());
  symbols.insert(symbols.end(), params.begin(), params.end());
  append_symbols(symbols, d.equations, pool, {});
  for (std::size_t i = 0; i < n; ++i) {
    // Only the end of a chain gets jets: a derivative that is itself a
    // variable has its derivative declared.
    const ExprId end = d.derivatives[i];
    if (contains(d.variables, end)) continue;
    const auto& base = pool.node(end).as<node::Symbol>();
    for (ExprId s : symbols) {
      const auto* sym = pool.node(s).get_if<node::Symbol>();
      if (!sym || sym->domain != Domain::Real || !sym->commutative || jet_depth(sym->name, base.name) == 0) continue;
      return fmt::format(
          "{} is also the name the elimination gives to a derivative of {}; rename it, or declare the chain "
          "(list {} as a variable with {} as its derivative)",
          sym->name, base.name, base.name, sym->name);
    }
  }
  return std::nullopt;
}

// Zero exponents appended up to `n` slots: a slot never changes meaning.
template <class Poly>
void widen(Poly& p, std::size_t n) {
  decltype(p.terms) terms;
  for (auto& [e, c] : p.terms) {
    auto k = e;
    k.resize(n, 0);
    terms.emplace(std::move(k), std::move(c));
  }
  p.terms = std::move(terms);
  p.n_vars = n;
}

template <class Poly>
bool has_constant_generator(const std::vector<Poly>& polys) {
  for (const Poly& p : polys)
    if (p.terms.size() == 1 && std::all_of(p.terms.begin()->first.begin(), p.terms.begin()->first.end(),
                                           [](auto x) { return x == 0; }))
      return true;
  return false;
}

// The imaginary unit enters the ring as a slot of its own; I² + 1 among the
// generators makes the ring Q(i)[jets], so that a verdict on consistency
// speaks of I = i and not of an unknown I.
template <class Poly, class Coeff>
void adjoin_i_squared(std::vector<Poly>& P, const IdList& ring, const ExprPool& pool, const Coeff& one) {
  for (std::size_t i = 0; i < ring.size(); ++i) {
    if (!pool.is_imaginary_unit(ring[i])) continue;
    Poly q = P.front();
    q.terms.clear();
    using Exponents = typename decltype(q.terms)::key_type;
    Exponents square(ring.size(), 0);
    square[i] = 2;
    q.terms.emplace(std::move(square), one);
    q.terms.emplace(Exponents(ring.size(), 0), one);
    P.push_back(std::move(q));
    return;
  }
}

// Whether the ideal of the basis holds a non-zero polynomial in pi alone.
// pi takes a ring slot like an unknown, and for an unknown such a relation
// would still leave solutions; but pi is transcendental, so the relation
// is false and the system has none. Without one, the values of the slot at
// which the system has no solution are finitely many algebraic numbers,
// and pi is none of them.
std::expected<bool, Failure> binds_pi(const std::vector<GbPoly>& B, const IdList& ring, const ExprPool& pool) {
  const auto at = std::find_if(ring.begin(), ring.end(), [&](ExprId s) { return pool.is_pi(s); });
  if (at == ring.end() || B.empty()) return false;
  const std::size_t k = static_cast<std::size_t>(at - ring.begin()), n = ring.size();
  // The pi slot last, behind an elimination block of all the others.
  std::vector<GbPoly> moved;
  for (const GbPoly& g : B) {
    GbPoly h = g;
    h.terms.clear();
    for (const auto& [e, c] : g.terms) {
      auto f = e;
      f.resize(n, 0);
      std::rotate(f.begin() + static_cast<std::ptrdiff_t>(k), f.begin() + static_cast<std::ptrdiff_t>(k) + 1, f.end());
      h.terms.emplace(std::move(f), c);
    }
    moved.push_back(std::move(h));
  }
  auto E = buchberger::elimination_basis(std::move(moved), n - 1);
  if (!E) return std::unexpected(E.error());
  std::vector<std::size_t> others(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) others[i] = i;
  return std::any_of(E->begin(), E->end(), [&](const GbPoly& g) { return parametric::free_of_slots(g, others); });
}

// A ring symbol must be an unknown or a number of a commutative ring: ∞
// would pass for one more unknown, and a non-commutative symbol would
// commute in the ring (A·B − B·A − 1 would become −1, a contradiction that
// operators do not share).
std::optional<DiffAlgError> not_ring_symbol(const IdList& ring, const IdList& params, ExprPool& pool) {
  const ExprId oo = pool.pos_infinity();
  if (contains(ring, oo) || contains(params, oo))
    return DiffAlgError(NotPolynomial{"∞ is not a number a polynomial can take"});
  for (const IdList* list : {&ring, &params})
    for (ExprId s : *list)
      if (const auto* sym = pool.node(s).get_if<node::Symbol>(); sym && !sym->commutative)
        return DiffAlgError(NotPolynomial{
            fmt::format("{} is a non-commutative symbol, and the elimination works in a commutative ring", sym->name)});
  return std::nullopt;
}

std::expected<GbPoly, Failure> to_poly(ExprId e, const IdList& ring, const ExprPool& pool) {
  auto p = solver::expr_to_gbpoly(pool, e, ring, ring.size());
  if (!p) return std::unexpected(DiffAlgError(NotPolynomial{p.error()}));
  return std::move(*p);
}

std::expected<parametric::ParametricGbPoly, Failure> to_param_poly(ExprId e, const IdList& ring,
                                                                   const IdList& params, const ExprPool& pool) {
  auto p = parametric::expr_to_param_poly(pool, e, ring, params);
  if (!p) return std::unexpected(DiffAlgError(NotPolynomial{p.error()}));
  return std::move(*p);
}

std::expected<std::vector<GbPoly>, Failure> basis_of(const std::vector<GbPoly>& P, MonomialOrder o) {
  auto b = buchberger::groebner_basis(P, o);
  if (!b) return std::unexpected(b.error());
  return std::move(*b);
}

std::expected<void, Failure> charge_round() {
  if (auto s = budget::check(); !s) return std::unexpected(s.error());
  return {};
}

// Appends to `ring` the symbols of `equations` not yet there (nor among
// `skip`) and returns how many were appended.
std::size_t extend_ring(IdList& ring, const dae::DAE& w, const IdList& equations, const ExprPool& pool,
                        const IdList& skip) {
  const std::size_t before = ring.size();
  append_unique(ring, w.time_var, skip);
  for (std::size_t j = 0; j < w.paired(); ++j) {
    append_unique(ring, w.variables[j], skip);
    append_unique(ring, w.derivatives[j], skip);
  }
  append_symbols(ring, equations, pool, skip);
  return ring.size() - before;
}

IdList concat(const IdList& a, const IdList& b) {
  IdList out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace

IdList collect_ring_symbols(const dae::DAE& dae, const IdList& equations, const ExprPool& pool) {
  IdList ring;
  extend_ring(ring, dae, equations, pool, {});
  return ring;
}

// ---- plain path ----------------------------------------------------------------------

std::expected<RosenfeldGroebnerResult, Failure> rosenfeld_groebner(const dae::DAE& dae, ExprPool& pool,
                                                                   MonomialOrder o, std::uint64_t M) {
  if (dae.equations.empty()) return std::unexpected(DiffAlgError(EmptySystem{}));
  if (auto fault = dae::non_symbol_entry(dae, pool)) return std::unexpected(DiffAlgError(Differentiation{*fault}));
  if (auto fault = ambiguous_symbol(dae, {}, pool)) return std::unexpected(DiffAlgError(Differentiation{*fault}));
  RosenfeldGroebnerResult out{dae, collect_ring_symbols(dae, dae.equations, pool), std::nullopt, 0, true, false};
  if (auto e = not_ring_symbol(out.variables, {}, pool)) return std::unexpected(*e);
  std::vector<GbPoly> P;
  for (ExprId e : dae.equations) {
    auto p = to_poly(e, out.variables, pool);
    if (!p) return std::unexpected(p.error());
    P.push_back(std::move(*p));
  }
  adjoin_i_squared(P, out.variables, pool, BigRat(BigInt(1), BigInt(1)));
  // The result of a basis of P: inconsistent on the unit ideal.
  auto finish = [&](std::vector<GbPoly> B, std::uint64_t rounds,
                    bool truncated) -> std::expected<RosenfeldGroebnerResult, Failure> {
    out.prolongation_rounds = rounds;
    out.truncated = truncated;
    out.consistent = !has_constant_generator(B);
    if (out.consistent) {
      auto bound = binds_pi(B, out.variables, pool);
      if (!bound) return std::unexpected(bound.error());
      out.consistent = !*bound;
    }
    if (out.consistent) out.final_basis = GroebnerBasis{std::move(B), o};
    return std::move(out);
  };
  if (M == 0) {
    auto B = basis_of(P, o);
    if (!B) return std::unexpected(B.error());
    return finish(std::move(*B), 0, true);
  }
  IdList current = dae.equations, all = dae.equations;
  for (std::uint64_t r = 0;; ++r) {
    if (auto c = charge_round(); !c) return std::unexpected(c.error());
    auto B = basis_of(P, o);
    if (!B) return std::unexpected(B.error());
    if (has_constant_generator(*B)) return finish(std::move(*B), r, false);
    auto N = prolong(current, out.working_dae, pool);
    if (!N) return std::unexpected(N.error());
    all = concat(all, *N);
    extend_ring(out.variables, out.working_dae, concat(dae.equations, *N), pool, {});
    const std::size_t n = out.variables.size();
    for (auto& p : P) widen(p, n);
    // Appending zero slots keeps a reduced basis reduced in every order here.
    for (auto& b : *B) widen(b, n);
    std::vector<GbPoly> kept;
    for (ExprId d : *N) {
      auto p = to_poly(d, out.variables, pool);
      if (!p) return std::unexpected(p.error());
      auto q = reduce::normal_form(*p, *B, o);
      if (!q) return std::unexpected(q.error());
      if (!q->is_zero()) kept.push_back(std::move(*q));
    }
    if (kept.empty()) return finish(std::move(*B), r, false);
    P.insert(P.end(), kept.begin(), kept.end());
    if (r + 1 == M) {
      auto last = basis_of(P, o);
      if (!last) return std::unexpected(last.error());
      return finish(std::move(*last), M, true);
    }
    current = std::move(*N);
  }
}

// ---- parametric path -------------------------------------------------------------------

std::expected<ParametricRosenfeldGroebnerResult, Failure> rosenfeld_groebner_parametric(
    const dae::DAE& dae, ExprPool& pool, const IdList& params, const RosenfeldGroebnerOptions& opt) {
  if (dae.equations.empty()) return std::unexpected(DiffAlgError(EmptySystem{}));
  if (auto fault = dae::non_symbol_entry(dae, pool)) return std::unexpected(DiffAlgError(Differentiation{*fault}));
  if (auto fault = ambiguous_symbol(dae, params, pool)) return std::unexpected(DiffAlgError(Differentiation{*fault}));
  const std::uint64_t M = opt.max_prolong_rounds;
  ParametricRosenfeldGroebnerResult out{dae, {}, std::nullopt, 0, std::nullopt, true, false};
  IdList& ring = out.variables;
  if (opt.eliminate.empty()) {
    extend_ring(ring, dae, dae.equations, pool, params);
  } else {
    append_unique(ring, dae.time_var, params);
    // The jet chains of the eliminated variables first, so that a lex order
    // ranks them highest.
    auto chain = [&](std::size_t j) {
      append_unique(ring, dae.variables[j], params);
      append_unique(ring, dae.derivatives[j], params);
      if (M == std::numeric_limits<std::uint64_t>::max()) return;
      ExprId jet = dae.derivatives[j];
      for (std::uint64_t k = 0; k <= M; ++k) {
        jet = dae::jet_symbol(pool, jet);
        append_unique(ring, jet, params);
      }
    };
    for (std::size_t j = 0; j < dae.paired(); ++j)
      if (contains(opt.eliminate, dae.variables[j])) chain(j);
    for (std::size_t j = 0; j < dae.paired(); ++j)
      if (!contains(opt.eliminate, dae.variables[j])) chain(j);
    extend_ring(ring, dae, dae.equations, pool, params);
  }
  if (auto e = not_ring_symbol(ring, params, pool)) return std::unexpected(*e);
  std::vector<parametric::ParametricGbPoly> P;
  for (ExprId e : dae.equations) {
    auto p = to_param_poly(e, ring, params, pool);
    if (!p) return std::unexpected(p.error());
    P.push_back(std::move(*p));
  }
  adjoin_i_squared(P, ring, pool, parametric::ParamCoeff::one(params.size()));
  auto done = [&](std::optional<parametric::ParametricGroebnerBasis> B, std::uint64_t rounds, bool truncated) {
    out.consistent = B.has_value();
    out.final_basis = std::move(B);
    out.prolongation_rounds = rounds;
    out.truncated = truncated;
    return std::move(out);
  };
  IdList current = dae.equations;
  for (std::uint64_t r = 0;; ++r) {
    if (auto c = charge_round(); !c) return std::unexpected(c.error());
    auto PB = parametric::groebner_basis(P, opt.order);
    if (!PB) {
      if (const auto* stop = std::get_if<BudgetExceeded>(&PB.error())) return std::unexpected(*stop);
      return std::unexpected(DiffAlgError(NotPolynomial{std::get<parametric::ParamGroebnerError>(PB.error()).message()}));
    }
    if (has_constant_generator(PB->polys)) return done(std::nullopt, r, false);
    if (!opt.eliminate.empty() && !out.minimal_prolongation_rounds) {
      // The eliminated set: E₀ and, transitively, the derivative of each member.
      IdList set = opt.eliminate;
      for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t j = 0; j < out.working_dae.paired(); ++j)
          if (contains(set, out.working_dae.variables[j]) && !contains(set, out.working_dae.derivatives[j])) {
            set.push_back(out.working_dae.derivatives[j]);
            grew = true;
          }
      }
      std::vector<std::size_t> slots;
      for (std::size_t i = 0; i < ring.size(); ++i)
        if (contains(set, ring[i])) slots.push_back(i);
      const bool informative = std::any_of(PB->polys.begin(), PB->polys.end(),
                                           [&](const auto& g) { return parametric::free_of_slots(g, slots); });
      if (informative) {
        out.minimal_prolongation_rounds = r;
        if (opt.minimal) return done(std::move(*PB), r, true);
      }
    }
    if (r == M) return done(std::move(*PB), M, true);
    auto N = prolong(current, out.working_dae, pool);
    if (!N) return std::unexpected(N.error());
    const std::size_t added = extend_ring(ring, out.working_dae, concat(dae.equations, *N), pool, params);
    if (added > 0) {
      for (auto& p : P) widen(p, ring.size());
      for (auto& p : PB->polys) widen(p, ring.size());
      for (auto& p : PB->generators) widen(p, ring.size());
      PB->n_vars = ring.size();
    }
    std::vector<parametric::ParametricGbPoly> kept;
    for (ExprId d : *N) {
      auto p = to_param_poly(d, ring, params, pool);
      if (!p) return std::unexpected(p.error());
      auto q = PB->reduce(*p);
      if (auto stop = budget::take_pending_error()) return std::unexpected(*stop);
      if (!q.is_zero()) kept.push_back(std::move(q));
    }
    if (kept.empty()) return done(std::move(*PB), r, false);
    P.insert(P.end(), kept.begin(), kept.end());
    current = std::move(*N);
  }
}

// ---- index reduction ----------------------------------------------------------------

std::expected<DaeIndexReduction, IndexFailure> dae_index_reduce(const dae::DAE& dae, ExprPool& pool,
                                                                MonomialOrder order) {
  auto r = dae::pantelides(dae, pool);
  if (auto stop = budget::take_pending_error()) return std::unexpected(*stop);
  if (r) return DaeIndexReduction{DaeIndexReduction::Pantelides{std::move(r->reduced), r->n_differentiated}};
  // Elimination does not need the structure to match: an overdetermined
  // system can still be consistent.
  if (!r.error().is<dae::dae_error::IndexTooHigh>() && !r.error().is<dae::dae_error::StructurallyInconsistent>())
    return std::unexpected(r.error());
  auto rg = rosenfeld_groebner(dae, pool, order, 8);
  if (rg) return DaeIndexReduction{std::move(*rg)};
  if (const auto* stop = std::get_if<BudgetExceeded>(&rg.error())) return std::unexpected(*stop);
  const DiffAlgError& e = std::get<DiffAlgError>(rg.error());
  if (e.is<EmptySystem>()) return std::unexpected(dae::DaeError(dae::dae_error::StructurallyInconsistent{}));
  if (e.is<Differentiation>())
    return std::unexpected(dae::DaeError(dae::dae_error::Differentiation{e.as<Differentiation>().text}));
  return std::unexpected(e);
}

}  // namespace vantorel::diffalg
