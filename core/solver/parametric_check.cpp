// Exact checks of solution tuples.
#include "core/solver/parametric_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "core/kernel/visit.hpp"
#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/reduce.hpp"
#include "core/solver/gbpoly_convert.hpp"
#include "core/solver/rational.hpp"

namespace vantorel::solver {

std::vector<GbPoly> parameter_conditions(const std::vector<GbPoly>& basis, std::size_t n) {
  std::vector<GbPoly> out;
  for (const GbPoly& p : basis) {
    bool free_of_unknowns = true, constant = true;
    for (const auto& [e, c] : p.terms)
      for (std::size_t i = 0; i < e.size(); ++i) {
        if (e[i] == 0) continue;
        constant = false;
        if (i < n) free_of_unknowns = false;
      }
    if (free_of_unknowns && !constant) out.push_back(p);
  }
  return out;
}

namespace {

// Square roots replaced by fresh symbols, innermost first; `roots` collects
// each symbol with its (replaced) radicand.
class RootNames {
 public:
  explicit RootNames(ExprPool& pool) : pool_(pool) {}

  ExprId operator()(ExprId id) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    ExprId out = id;
    const ExprData& n = pool_.node(id);
    const auto* f = n.get_if<node::Func>();
    if (f && f->id == FnId::sqrt && f->args.size() == 1) {
      const ExprId radicand = (*this)(f->args[0]);
      out = pool_.symbol(fmt::format("__solve_root#{}", roots.size()), Domain::Complex);
      roots.push_back({out, radicand});
    } else if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || f) {
      out = kernel::map_children(pool_, id, *this);
    }
    memo_.emplace(id, out);
    return out;
  }

  struct Root {
    ExprId symbol, radicand;
  };
  std::vector<Root> roots;

 private:
  ExprPool& pool_;
  std::unordered_map<ExprId, ExprId> memo_;
};

// The numerator of `e` over `vars`, or nothing when it is not rational in them.
std::optional<GbPoly> numerator_of(ExprId e, const IdList& vars, const ExprPool& pool) {
  auto parts = rational::equation_to_numerator(e, vars, vars.size(), pool);
  if (!parts) {
    take_undefined_equation();  // a probe, not the caller's equation
    return std::nullopt;
  }
  return std::move(parts->numerator);
}

bool is_unit(const std::vector<GbPoly>& basis) {
  for (const GbPoly& g : basis)
    if (g.terms.size() == 1 && std::all_of(g.terms.begin()->first.begin(), g.terms.begin()->first.end(),
                                           [](std::uint32_t x) { return x == 0; }))
      return true;
  return false;
}

}  // namespace

SolveResult<bool> proved_zero_under(const IdList& exprs, const std::vector<GbPoly>& conditions, const IdList& vars,
                                    const IdList& params, ExprPool& pool) {
  RootNames names(pool);
  IdList replaced;
  for (ExprId e : exprs) replaced.push_back(names(e));
  // The last root named is the largest variable, so each relation t² − D
  // leads with its own t.
  // Slot 0 is the auxiliary unknown z of the radical test.
  IdList work{pool.symbol("__solve_radical#z", Domain::Complex)};
  for (auto it = names.roots.rbegin(); it != names.roots.rend(); ++it) work.push_back(it->symbol);
  work.insert(work.end(), params.begin(), params.end());

  std::vector<GbPoly> generators;
  for (const GbPoly& c : conditions) {
    auto e = gbpoly_to_expr(c, vars, pool);
    if (!e) return false;
    auto p = numerator_of(*e, work, pool);
    if (!p) return false;
    generators.push_back(std::move(*p));
  }
  for (const auto& r : names.roots) {
    const ExprId relation =
        pool.add({pool.pow(r.symbol, pool.integer(2)), pool.mul({pool.integer(-1), r.radicand})});
    auto p = numerator_of(relation, work, pool);
    if (!p) return false;
    generators.push_back(std::move(*p));
  }
  std::vector<GbPoly> basis;
  if (!generators.empty()) {
    auto b = buchberger::groebner_basis(generators, MonomialOrder::Lex);
    if (!b) return std::unexpected(b.error());
    basis = std::move(*b);
    // Contradictory conditions prove everything and so nothing.
    if (is_unit(basis)) return false;
  }
  const std::size_t slots = work.size();
  GbPoly::Exponents z_exp(slots, 0);
  z_exp[0] = 1;
  const GbPoly z = GbPoly::monomial(z_exp, BigRat(BigInt(1), BigInt(1)));
  const GbPoly one = GbPoly::constant(BigRat(BigInt(1), BigInt(1)), slots);
  for (ExprId e : replaced) {
    if (auto s = budget::check(); !s) return std::unexpected(s.error());
    auto p = numerator_of(e, work, pool);
    if (!p) return false;
    auto r = reduce::normal_form(*p, basis, MonomialOrder::Lex);
    if (!r) return std::unexpected(r.error());
    if (r->is_zero()) continue;
    // p may vanish on the variety without lying in the ideal (√(√8² − 8)
    // squares into it): p is zero wherever the generators are exactly when
    // 1 − z·p and the generators have no common zero.
    std::vector<GbPoly> with_z = generators;
    with_z.push_back(GbPoly::add(one, GbPoly::neg(GbPoly::mul(z, *r))));
    auto b = buchberger::groebner_basis(std::move(with_z), MonomialOrder::Lex);
    if (!b) return std::unexpected(b.error());
    if (!is_unit(*b)) return false;
  }
  return true;
}

}  // namespace vantorel::solver
