#pragma once
// Rigorous quadrature of one-variable expressions in ball arithmetic: the
// result is a ball that contains the exact integral, or nothing.
//
// The expression may hold no free symbol but the variable (pi allowed). A
// finite range is cut into panels; on each the integrand is a Taylor model
// whose polynomial is integrated exactly and whose remainder is integrated
// as a bound, and a panel the model cannot cover (too wide, or touching a
// point where the integrand is not analytic) is bisected. A panel that
// touches an end of the range where the integrand is singular is bounded
// by a power majorant instead: |f(x)| ≤ M·|x − s|^α there, with α > −1 read
// from the factors (x − s)^c of f and M from a ball evaluation of the other
// factors over the panel. An unbounded end is cut at a point T beyond which
// a majorant A·y^B·exp(E(y)) (E a polynomial whose leading coefficient is
// negative) bounds |f|, found from the structure of f and integrated in
// closed form. Piecewise nodes are resolved per panel where their
// conditions are decided over it; the rest of a kink costs a panel so small
// that width × range bounds it.
//
// Nothing here samples: every number that enters the result is a ball.
// Generic: it knows nothing of probability laws, only of expressions.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/ball/arb_ball.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel::ballquad {

struct Options {
  std::uint32_t prec = 192;
  std::size_t order = 24;     // Taylor order of a panel model
  double rel_tol = 1e-18;     // a panel is accepted when its radius is this much of its value …
  double abs_tol = 1e-18;     // … or its share of this over the range
  std::size_t max_panels = 4000;
};

// An end of the range of integration: a finite float, or −∞ / +∞.
struct End {
  int infinite = 0;  // −1, +1, or 0 for the finite `at`
  BigFloat at{64};
  static End finite(BigFloat x) {
    End e;
    e.at = std::move(x);
    return e;
  }
  static End minus_infinity() {
    End e;
    e.infinite = -1;
    return e;
  }
  static End plus_infinity() {
    End e;
    e.infinite = 1;
    return e;
  }
};

struct Result {
  std::optional<ArbBall> value;  // encloses the integral
  std::string why;               // when there is no value: what could not be bounded
};

// e with each piecewise node replaced by its first branch whose condition
// holds (else its default); none when `holds` cannot decide a condition.
using BranchTest = std::function<std::optional<bool>(ExprId condition)>;
std::optional<ExprId> choose_branches(ExprId e, ExprPool& pool, const BranchTest& holds, int depth = 0);

// ∫_lo^hi f d var with lo below hi.
Result integrate(ExprId f, ExprId var, const End& lo, const End& hi, ExprPool& pool, const Options& options = {});

// For y ≥ T (T ≥ 1): an upper bound of ∫_T^∞ |f(y)| dy from a structural
// majorant of f, or none when f has no such majorant there.
std::optional<BigFloat> tail_bound(ExprId f, ExprId var, const BigFloat& T, ExprPool& pool, std::uint32_t prec);

// A majorant |f(y)| ≤ A·y^B·exp(Σ E_i y^i) valid for y ≥ 1 (every part an
// upper bound), or none.
struct Majorant {
  ArbBall A;
  BigFloat B;
  std::vector<BigFloat> E;
};
std::optional<Majorant> majorant(ExprId f, ExprId var, ExprPool& pool, std::uint32_t prec);

}  // namespace vantorel::ballquad
