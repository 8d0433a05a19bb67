// Exact equations M dx + N dy = 0 and integrating factors in x or in y.
#include <fmt/format.h>

#include "core/dsolve/first_order.hpp"
#include "core/kernel/display.hpp"
#include "core/poly/cancel.hpp"

namespace vantorel::first_order {

namespace {

using dsolve::dsolve_error::Unsupported;

// The most rewritten form of Q with the common factors over [x, y] divided
// out, so that a ratio that is free of one variable shows it.
ExprId normalize_ratio(const Attempt& a, ExprId Q) {
  const ExprId form = dsolve::last_candidate_form(Q, a.pool);
  auto c = cancel::cancel(form, {a.x(), a.y()}, a.pool);
  return c ? a.simplified(*c) : form;
}

struct Variant {
  ExprId M, N;
  std::string_view method;
};

// (μ·M, μ·N) for μ = e^(∫ H dv) when H is free of the other variable and
// the integral closes; a failure here is no note: the factor just does not exist.
std::optional<Variant> with_factor(const Attempt& a, ExprId H, ExprId v, ExprId other, ExprId M, ExprId N,
                                   std::string_view method) {
  if (a.depends(H, other)) return std::nullopt;
  auto P = a.quadrature(H, v);
  if (!P) return std::nullopt;
  const ExprId mu = dsolve::exp_fold_logs(*P, a.pool);
  return Variant{a.times(mu, M), a.times(mu, N), method};
}

}  // namespace

ClassOutcome exact(const Attempt& a) {
  ExprPool& pool = a.pool;
  const ExprId E = a.ode.equation;
  auto N = dsolve::diff(E, a.p(), pool);
  if (!N) return Note{std::move(N.error())};
  if (a.depends(*N, a.p()) || a.is_zero(*N)) return NotApplicable{};
  const ExprId M = dsolve::difference(E, a.times(*N, a.p()), pool);
  if (a.depends(M, a.p())) return NotApplicable{};
  auto My = dsolve::diff(M, a.y(), pool);
  auto Nx = dsolve::diff(*N, a.x(), pool);
  if (!My || !Nx) return NotApplicable{};

  std::vector<Variant> variants;
  const ExprId D = dsolve::difference(*My, *Nx, pool);
  if (a.is_zero(D)) {
    variants.push_back({M, *N, kExact});
  } else {
    const ExprId Hx = normalize_ratio(a, dsolve::quotient(D, *N, pool));
    if (auto v = with_factor(a, Hx, a.x(), a.y(), M, *N, kExactFactorX)) variants.push_back(*v);
    const ExprId Hy = normalize_ratio(a, dsolve::quotient(a.negated(D), M, pool));
    if (auto v = with_factor(a, Hy, a.y(), a.x(), M, *N, kExactFactorY)) variants.push_back(*v);
  }

  std::vector<DsolveError> errors;
  for (const Variant& v : variants) {
    auto my = dsolve::diff(v.M, a.y(), pool);
    if (!my) {
      errors.push_back(std::move(my.error()));
      continue;
    }
    auto nx = dsolve::diff(v.N, a.x(), pool);
    if (!nx) {
      errors.push_back(std::move(nx.error()));
      continue;
    }
    if (!a.is_zero(dsolve::difference(*my, *nx, pool))) continue;
    // The potential: Φ₁ = ∫ M dx, then Φ₂ = ∫ (N − ∂Φ₁/∂y) dy.
    auto phi1 = a.quadrature(v.M, a.x());
    if (!phi1) {
      errors.push_back(Unsupported{fmt::format("{}exact needs ∫ M dx of `{}`: {}", dsolve::kQuadraturePrefix,
                                               message_text(pool, v.M), phi1.error().message())});
      continue;
    }
    auto phi1_y = dsolve::diff(*phi1, a.y(), pool);
    if (!phi1_y) {
      errors.push_back(std::move(phi1_y.error()));
      continue;
    }
    const ExprId g = dsolve::difference(v.N, *phi1_y, pool);
    if (a.depends(g, a.x())) continue;
    auto phi2 = a.quadrature(g, a.y());
    if (!phi2) {
      errors.push_back(Unsupported{fmt::format("{}exact needs ∫ (N − ∂ₓ⁻¹) dy of `{}`: {}",
                                               dsolve::kQuadraturePrefix, message_text(pool, g),
                                               phi2.error().message())});
      continue;
    }
    const ExprId phi = a.simplified(pool.add({*phi1, *phi2}));
    const std::uint32_t saved_next = a.supply.next;
    const std::size_t saved_len = a.supply.names.size();
    const ExprId K = dsolve::fresh_constant(a.supply, pool);
    ClassOutcome outcome = check_general(a, dsolve::difference(phi, K, pool), {K}, v.method);
    if (std::holds_alternative<DsolveSolution>(outcome)) return outcome;
    dsolve::truncate_attempt(a.supply, saved_next, saved_len);
    if (auto* note = std::get_if<Note>(&outcome)) errors.push_back(std::move(note->error));
  }
  if (!errors.empty()) return Note{std::move(errors.front())};
  return NotApplicable{};
}

}  // namespace vantorel::first_order
