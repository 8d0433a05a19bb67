// Projection of a polynomial list with respect to one variable, and lifting
// a list of univariate polynomials to the roots of their combination.
#include <algorithm>
#include <set>
#include <utility>

#include "core/diff/diff.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/resultant.hpp"
#include "core/real/cad/univariate.hpp"

namespace vantorel::cad {
namespace {

// The polynomial is the zero polynomial of `var` (a failed conversion, for
// example one that meets another symbol, does not count).
bool is_zero_in(ExprId p, ExprId var, const ExprPool& pool) {
  auto u = UniPoly::from_symbolic(p, var, pool);
  return u && u->is_zero();
}

CadError diff_failure(DiffError e) {
  // The stop itself is parked in the trip slot already.
  if (e.kind() == DiffError::Kind::Stopped) return CadError::refusal(std::string(kStoppedPrefix) + e.message());
  return CadError(std::move(e));
}

}  // namespace

std::expected<IdList, CadError> project(const IdList& polys, ExprId elim_var, ExprPool& pool) {
  if (polys.empty()) return IdList{};
  std::set<ExprId> symbols{elim_var};
  for (ExprId p : polys) poly::collect_free_symbols(p, pool, symbols);
  symbols.erase(elim_var);
  const IdList remaining(symbols.begin(), symbols.end());

  IdList out;
  std::set<ExprId> seen;
  auto append_resultant = [&](ExprId a, ExprId b) -> std::expected<void, CadError> {
    if (auto ok = charge(); !ok) return std::unexpected(std::move(ok.error()));
    auto r = resultant::resultant(a, b, elim_var, pool);
    if (!r) return std::unexpected(CadError(std::move(r.error())));
    if (seen.insert(r->value).second) out.push_back(r->value);
    return {};
  };

  std::vector<bool> zero(polys.size());
  for (std::size_t i = 0; i < polys.size(); ++i) zero[i] = is_zero_in(polys[i], elim_var, pool);
  for (std::size_t i = 0; i < polys.size(); ++i) {
    auto d = diff::diff(polys[i], elim_var, pool);
    if (!d) return std::unexpected(diff_failure(std::move(d.error())));
    if (!zero[i] && !is_zero_in(d->value, elim_var, pool))
      if (auto ok = append_resultant(polys[i], d->value); !ok) return std::unexpected(std::move(ok.error()));
    for (std::size_t j = i + 1; j < polys.size(); ++j)
      if (!zero[i] && !zero[j])
        if (auto ok = append_resultant(polys[i], polys[j]); !ok) return std::unexpected(std::move(ok.error()));
  }
  if (!remaining.empty()) {
    for (ExprId& id : out) {
      auto normal = poly::poly_normal(id, remaining, pool);
      if (!normal) return std::unexpected(CadError(std::move(normal.error())));
      id = *normal;
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::expected<std::vector<RootInterval>, CadError> lift(const IdList& polys, ExprId main_var,
                                                        ExprPool& pool) {
  std::vector<UniPoly> converted;
  for (ExprId p : polys) {
    auto u = UniPoly::from_symbolic(p, main_var, pool);
    if (!u) return std::unexpected(CadError(std::move(u.error())));
    if (!u->is_zero()) converted.push_back(std::move(*u));
  }
  return isolate(combined_poly(main_var, converted));
}

}  // namespace vantorel::cad
