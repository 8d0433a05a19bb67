#pragma once
// Helpers of the linear solvers of order two and more: a first solution of
// y'' + p·y' + q·y = 0 from a fixed list of trial functions, a second one by
// reduction of order, and a particular solution of y^(n) + … = g by
// variation of parameters with the Wronskian.
//
// Each yields a value, nothing (the method does not apply: no trial passes,
// a dependent pair, a zero Wronskian, …), or the DsolveError of a derivative
// or an integral that failed. Nothing here is verified: the solvers that
// assemble an answer pass it through the gate.
#include <optional>

#include "core/dsolve/dsolve.hpp"

namespace vantorel {

namespace constant_coeff {

// The first of 1, x, x², x³, x⁻¹, x⁻², √x, e^x, e^(−x), e^(2x), e^(−2x),
// sin x, cos x, log x whose residual y₁'' + p·y₁' + q·y₁ simplifies to zero,
// or is below 1e-9 at no fewer than 3 of the sample points (a residual the
// sampler cannot evaluate at some point rejects the trial).
dsolve::Result<std::optional<ExprId>> trial_solution(ExprId p, ExprId q, ExprId x, ExprPool& pool);
// y₂ = y₁·∫ e^(−∫p dx)/y₁² dx; nothing when y₁ or the integral is zero or
// y₂ is a constant multiple of y₁.
dsolve::Result<std::optional<ExprId>> reduction_of_order(ExprId y1, ExprId p, ExprId x, ExprPool& pool,
                                                         const Integrator& integrator);

}  // namespace constant_coeff

namespace variation {

// y_p = Σⱼ yⱼ·∫ (Wⱼ/W)·g dx over the fundamental set (n = its size), Wⱼ the
// Wronskian with column j replaced by the last unit vector; nothing for an
// empty set or a zero Wronskian.
dsolve::Result<std::optional<ExprId>> particular_solution(const IdList& fundamental, ExprId g, ExprId x,
                                                          ExprPool& pool, const Integrator& integrator);
// The determinant of a square matrix (rows of equal length) by cofactor
// expansion along the first row, zero entries skipped with their minors.
ExprId determinant(const std::vector<IdList>& rows, ExprPool& pool);

}  // namespace variation

}  // namespace vantorel
