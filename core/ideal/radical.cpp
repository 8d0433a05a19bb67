// Radicals of the classes that have a direct, certified construction.
#include "core/ideal/ideal.hpp"
#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/fglm.hpp"
#include "core/poly/groebner/univariate.hpp"

namespace vantorel::primary {

namespace {

using Basis = std::optional<std::vector<GbPoly>>;

IdealResult<Basis> basis_of(std::vector<GbPoly> gens, MonomialOrder order) {
  auto g = buchberger::groebner_basis(std::move(gens), order);
  if (!g) return std::unexpected(IdealError::stopped(g.error()));
  return Basis{std::move(*g)};
}

// A nonzero generator univariate in slot i: the first one of B, else the
// eliminant of a lex basis with x_i moved last; absent when there is none.
IdealResult<std::optional<GbPoly>> univariate_member(const Ideal& B, std::size_t i, std::size_t n) {
  // A generator already in x_i alone is taken as it stands, which saves a lex basis computation
  // for that variable.
  for (const GbPoly& g : B.gens)
    if (!g.is_zero() && groebner::only_in_slot(g, i)) return std::optional<GbPoly>{g};
  std::vector<std::size_t> positions;
  for (std::size_t k = 0; k < n; ++k)
    if (k != i) positions.push_back(k);
  // Lex order eliminates the earlier slots first, so a basis element in the last slot alone lies
  // in the ideal and involves just x_i. With n = 3 and i = 0 the positions are 1, 2, 0.
  positions.push_back(i);
  std::vector<GbPoly> moved;
  for (const GbPoly& g : B.gens) moved.push_back(permute_variables(g, positions));
  auto lex = buchberger::groebner_basis(std::move(moved), MonomialOrder::Lex);
  if (!lex) return std::unexpected(IdealError::stopped(lex.error()));
  for (const GbPoly& g : *lex) {
    if (!groebner::only_in_slot(g, n - 1)) continue;
    GbPoly back{{}, n};
    // Undoes the move: for n = 3 and i = 0 the exponents (0, 0, 4) become (4, 0, 0).
    for (const auto& [e, c] : g.terms) {
      Exponents f(n, 0);
      f[i] = e[n - 1];
      back.terms.emplace(std::move(f), c);
    }
    return std::optional<GbPoly>{std::move(back)};
  }
  return std::optional<GbPoly>{};
}

// Seidenberg: a zero-dimensional ideal with the square-free part of one
// univariate member per variable added is its radical.
IdealResult<Basis> zero_dimensional_radical(const Ideal& B, std::size_t n, MonomialOrder order) {
  auto grevlex = buchberger::groebner_basis(B.gens, MonomialOrder::GrevLex);
  if (!grevlex) return std::unexpected(IdealError::stopped(grevlex.error()));
  // An empty Basis inside a successful result means this construction does not apply; a stopped
  // computation is an error instead.
  if (!fglm::is_zero_dimensional(*grevlex, n)) return Basis{};
  std::vector<GbPoly> gens = B.gens;
  for (std::size_t i = 0; i < n; ++i) {
    auto p = univariate_member(B, i, n);
    if (!p) return std::unexpected(p.error());
    if (!*p) return Basis{};
    auto model = groebner::integer_model(**p, i);
    if (!model) {
      gens.push_back(GbPoly{{}, n});
      continue;
    }
    // The square-free part vanishes at the same points, so adding it stays inside the radical: x^3
    // - x^2 contributes x^2 - x.
    gens.push_back(groebner::univariate_to_gbpoly(model->squarefree_part(), i, n, order));
  }
  return basis_of(std::move(gens), order);
}

}  // namespace

IdealResult<std::optional<std::vector<GbPoly>>> radical_basis(const Ideal& B, MonomialOrder order) {
  // Stays true for an empty generator list too, so the front() calls further down have an element
  // to read.
  bool all_zero = true;
  for (const GbPoly& g : B.gens) all_zero = all_zero && g.is_zero();
  if (all_zero || is_unit_ideal(B.gens)) return Basis{B.gens};
  if (auto exps = monomial_exponents(B.gens)) {
    std::vector<GbPoly> gens;
    // Exponents are cut to their support: (x^2*y, y^3) gives x*y and y, hence the ideal (y).
    for (const Exponents& e : *exps) gens.push_back(monomial_from_exponents(support_monomial(e)));
    return basis_of(std::move(gens), order);
  }
  const std::size_t n = B.gens.front().n_vars;
  if (B.gens.size() == 1) {
    auto factors = factor_principal_generator(B.gens.front(), order);
    if (!factors) return std::unexpected(factors.error());
    if (!*factors) return Basis{};
    GbPoly r = GbPoly::constant(BigRat(BigInt(1), BigInt(1)), n);
    // The multiplicity e is dropped on purpose: (x + y)^2 yields x + y. Handling one generator
    // here also covers principal ideals that are not zero-dimensional.
    for (const auto& [f, e] : **factors) r = GbPoly::mul(r, f);
    return basis_of({std::move(r)}, order);
  }
  if (n == 0) return Basis{};
  return zero_dimensional_radical(B, n, order);
}

}  // namespace vantorel::primary
