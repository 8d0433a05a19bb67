// Solving the relation G(x, y) = 0 of a quadrature class for y in closed
// form. Nothing here is verified: the callers pass what comes out through
// the gate.
#include <array>
#include <cmath>

#include "core/dsolve/first_order.hpp"
#include "core/kernel/eval_const.hpp"

namespace vantorel::first_order {

namespace {

// Solves G(x, y) = 0 for y by matching shapes, from the simplest to the most special.
// special_inverse first offers the whole of G to polynomial, which copes with coefficients that
// contain x. Otherwise separated splits G into h(y) = R(x) and offers h to the linear case, a
// single inverse function, a signed sum of logarithms and the Lambert form in turn. An empty
// result means that the shape did not fit, and the next one is tried. K is carried along so that
// exp_inverse can turn an additive constant into a factor.
struct Inverter {
  ExprId x, y, K;
  ExprPool& pool;

  bool depends(ExprId e, ExprId t) const { return dsolve::contains(e, t, pool); }
  bool free_of_y(ExprId e) const { return !depends(e, y); }
  bool is_zero(ExprId e) const { return dsolve::simplifies_to_zero(e, pool); }
  ExprId light(ExprId e) const { return dsolve::simplify_light(e, pool); }
  ExprId times(ExprId a, ExprId b) const { return light(pool.mul({a, b})); }
  ExprId unwrap(ExprId e) const { return unwrap_single(e, pool); }

  // d/dy of e when it exists and is free of y and not zero.
  std::optional<ExprId> constant_slope(ExprId e) const {
    auto d = dsolve::diff(e, y, pool);
    // Callers divide by this slope, so a zero slope is refused along with one that still varies
    // with y.
    if (!d || depends(*d, y) || is_zero(*d)) return std::nullopt;
    return *d;
  }

  // G = a·y² + b·y + c with a, b, c free of y: the root with +√Δ; G = b·y + c: its root.
  std::optional<ExprId> polynomial(ExprId G) const {
    auto d1 = dsolve::diff(G, y, pool);
    if (!d1) return std::nullopt;
    // A first derivative free of y means G = d1·y + r. For G = x·y − K the slope is x, r is −K and
    // the root is K/x.
    if (free_of_y(*d1)) {
      if (is_zero(*d1)) return std::nullopt;
      const ExprId r = dsolve::difference(G, times(*d1, y), pool);
      // The simplification is light, so y may survive in a remainder where it should have
      // cancelled. A root containing y would be no solution, hence the refusal.
      if (depends(r, y)) return std::nullopt;
      return dsolve::quotient(dsolve::difference(pool.integer(0), r, pool), *d1, pool);
    }
    auto d2 = dsolve::diff(*d1, y, pool);
    // A second derivative that is free of y and not zero is exactly the quadratic case, and it
    // equals 2a.
    if (!d2 || depends(*d2, y) || is_zero(*d2)) return std::nullopt;
    const ExprId a = light(pool.mul({pool.rational(1, 2), *d2}));
    // For G = y² − 2y − x, d1 = 2y − 2 and d2 = 2 give a = 1, b = −2, c = −x and Δ = 4 + 4x, so y
    // = (2 + √(4 + 4x))/2.
    const ExprId b = dsolve::difference(*d1, times(*d2, y), pool);
    if (depends(b, y)) return std::nullopt;
    const ExprId c = dsolve::difference(dsolve::difference(G, light(pool.mul({a, pool.pow(y, pool.integer(2))})), pool),
                                        times(b, y), pool);
    if (depends(c, y)) return std::nullopt;
    const ExprId delta = dsolve::difference(light(pool.pow(b, pool.integer(2))),
                                            light(pool.mul({pool.integer(4), a, c})), pool);
    const ExprId root = light(pool.pow(delta, pool.rational(1, 2)));
    return dsolve::quotient(light(pool.add({pool.mul({pool.integer(-1), b}), root})),
                            light(pool.mul({pool.integer(2), a})), pool);
  }

  // k·f(y) = R for f one of the invertible functions.
  std::optional<ExprId> inverse_function(ExprId h, ExprId R) const {
    // Either h is the function itself, with k = 1, or a product holding exactly one such function,
    // whose other factors make up k.
    auto f = func_of_y(h);
    ExprId k = pool.integer(1);
    if (!f) {
      const auto* m = pool.node(h).get_if<node::Mul>();
      if (!m) return std::nullopt;
      IdList others;
      for (ExprId factor : m->factors) {
        if (auto g = func_of_y(factor)) {
          if (f) return std::nullopt;  // two functions of y
          f = g;
        } else {
          others.push_back(factor);
        }
      }
      if (!f) return std::nullopt;
      k = product_or_one(std::move(others), pool);
    }
    // In y·log(y) the factor y lands in k, so this test turns the product away. A zero k would
    // make R/k meaningless.
    if (depends(k, y) || is_zero(k)) return std::nullopt;
    struct Row {
      FnId of_y;
      std::string_view inverse;
    };
    static constexpr std::array<Row, 4> kInverses{
        {{FnId::atanh, fn::tanh}, {FnId::atan, fn::tan}, {FnId::asin, fn::sin}, {FnId::acos, fn::cos}}};
    // The value of the argument, then y from the argument (linear in y).
    std::optional<ExprId> u;
    for (const Row& row : kInverses)
      if (f->first == row.of_y) u = light(pool.func(row.inverse, {dsolve::quotient(R, k, pool)}));
    // The logarithm is kept out of the table because its inverse needs K handled specially. Any
    // other function leaves u empty and ends the attempt.
    if (f->first == FnId::log) u = exp_inverse(R, k, K, pool);
    if (!u) return std::nullopt;
    if (f->second == y) return u;
    // For 2·atan(y/2) = x + K, u is tan((x + K)/2), and solving y/2 = u gives y = 2·tan((x +
    // K)/2).
    return solve_linear_in(dsolve::difference(f->second, *u, pool), y, pool);
  }

  // (name, argument) for a one-argument function of y whose argument is y
  // or linear in y (atan(y/2) as well as atan(y)).
  std::optional<std::pair<FnId, ExprId>> func_of_y(ExprId h) const {
    const auto* f = pool.node(h).get_if<node::Func>();
    if (!f || f->args.size() != 1) return std::nullopt;
    const ExprId arg = unwrap(f->args[0]);
    if (arg == y) return std::pair{f->id, arg};
    if (!depends(arg, y) || !constant_slope(arg)) return std::nullopt;
    // solve_linear_in needs the same visible split into slope·y plus a remainder free of y, so an
    // argument that fails it is refused early.
    if (depends(dsolve::difference(arg, times(*constant_slope(arg), y), pool), y)) return std::nullopt;
    return std::pair{f->id, arg};
  }

  // (c, u) for c·log(u) with exactly one logarithm.
  std::optional<std::pair<ExprId, ExprId>> log_term(ExprId t) const {
    auto log_arg = [&](ExprId e) -> std::optional<ExprId> {
      const auto* f = pool.node(e).get_if<node::Func>();
      if (f && f->id == FnId::log && f->args.size() == 1) return f->args[0];
      return std::nullopt;
    };
    if (auto u = log_arg(t)) return std::pair{pool.integer(1), *u};
    const auto* m = pool.node(t).get_if<node::Mul>();
    if (!m) return std::nullopt;
    std::optional<ExprId> u;
    IdList others;
    for (ExprId factor : m->factors) {
      if (auto arg = log_arg(factor)) {
        // A product of two logarithms is not of the form c·log(u).
        if (u) return std::nullopt;
        u = arg;
      } else {
        others.push_back(factor);
      }
    }
    if (!u) return std::nullopt;
    // c may still contain y here, as in y·log(y); log_sum and lambert each check for that
    // themselves.
    const ExprId c = product_or_one(std::move(others), pool);
    return std::pair{c, *u};
  }

  // Σ ±c₀·log(uᵢ) = R with every uᵢ linear in y: P = L·Q solved for y, with
  // P and Q the products of the arguments of sign + and −, L = e^(R/c₀).
  std::optional<ExprId> log_sum(ExprId h, ExprId R) const {
    const IdList terms = pool.kind(h) == ExprKind::Add ? pool.node(h).as<node::Add>().terms : IdList{h};
    std::vector<std::pair<ExprId, ExprId>> pairs;
    for (ExprId t : terms) {
      auto lt = log_term(t);
      if (!lt) return std::nullopt;
      pairs.push_back(*lt);
    }
    // The first coefficient sets the scale and the meaning of sign +, so the first argument goes
    // to the numerator. If the terms come in the other order, P and Q swap and the exponent
    // changes sign.
    const ExprId c0 = pairs.front().first;
    if (depends(c0, y) || is_zero(c0)) return std::nullopt;
    IdList numerator, denominator;
    for (const auto& [c, u] : pairs) {
      if (depends(c, y) || !constant_slope(u)) return std::nullopt;
      // The ratio must reduce to a number. Coefficients 1/2 and −1/2 give 1 and −1; a ratio of 2
      // would need a power of u and is refused.
      const auto r = literal_to_f64(unwrap(dsolve::quotient(c, c0, pool)), pool);
      if (!r) return std::nullopt;
      if (std::abs(*r - 1) < 1e-12) numerator.push_back(u);
      else if (std::abs(*r + 1) < 1e-12) denominator.push_back(u);
      else return std::nullopt;
    }
    const ExprId L = exp_inverse(R, c0, K, pool);
    const ExprId P = product_or_one(std::move(numerator), pool), Q = product_or_one(std::move(denominator), pool);
    // For ½·log(y − 1) − ½·log(y + 1) = x + K, L is K·e^(2x), and y − 1 = L·(y + 1) gives y = (1 +
    // L)/(1 − L). Two arguments of the same sign make a product quadratic in y, which
    // solve_linear_in declines.
    return solve_linear_in(dsolve::difference(P, times(L, Q), pool), y, pool);
  }

  // c·log(y) + d·y = R: y = (c/d)·W((d/c)·e^(R/c)).
  std::optional<ExprId> lambert(ExprId h, ExprId R) const {
    const auto* add = pool.node(h).get_if<node::Add>();
    if (!add || add->terms.size() != 2) return std::nullopt;
    // The order of the two terms in the sum is not assumed, so each is tried as the logarithm.
    for (int first = 0; first < 2; ++first) {
      const ExprId log_part = add->terms[first], linear_part = add->terms[1 - first];
      auto lt = log_term(log_part);
      if (!lt || unwrap(lt->second) != y || depends(lt->first, y)) continue;
      auto d = constant_slope(linear_part);
      // The other term must be d·y with nothing left over, since the formula has no place for a
      // constant.
      if (!d || !is_zero(dsolve::difference(linear_part, times(*d, y), pool))) continue;
      const ExprId c = lt->first;
      if (is_zero(c)) continue;
      // Dividing by c and exponentiating gives y·e^((d/c)·y) = e^(R/c); multiplied by d/c, this is
      // the defining equation of W. So log(y) + 2y = x yields y = ½·W(2·e^x).
      const ExprId e = light(pool.func(fn::exp, {dsolve::quotient(R, c, pool)}));
      const ExprId W = pool.func(fn::lambert_w, {times(dsolve::quotient(*d, c, pool), e)});
      return light(pool.mul({dsolve::quotient(c, *d, pool), W}));
    }
    return std::nullopt;
  }

  // h(y) = R(x) after moving every term free of y to the right.
  std::optional<ExprId> separated(ExprId G) const {
    const IdList terms = pool.kind(G) == ExprKind::Add ? pool.node(G).as<node::Add>().terms : IdList{G};
    IdList y_part, rest;
    for (ExprId t : terms) {
      const bool has_y = depends(t, y);
      // A term holding both variables cannot go to either side, so the relation does not separate.
      if (has_y && depends(t, x)) return std::nullopt;
      (has_y ? y_part : rest).push_back(t);
    }
    if (y_part.empty()) return std::nullopt;
    ExprId h = unwrap(sum_or_zero(std::move(y_part), pool));
    // Moving the terms across the equals sign flips their sign; with none to move, R is 0.
    const ExprId R = rest.empty() ? pool.integer(0) : unwrap(times(pool.integer(-1), sum_or_zero(std::move(rest), pool)));
    h = unwrap(light(h));
    if (h == y) return R;
    // h can be linear without being a plain multiple of y: 2·(y + 3) has slope 2 and k = 6, so y =
    // (R − 6)/2.
    if (auto d = constant_slope(h)) {
      const ExprId k = dsolve::difference(h, times(*d, y), pool);
      if (!depends(k, y)) return dsolve::quotient(dsolve::difference(R, k, pool), *d, pool);
    }
    if (auto v = inverse_function(h, R)) return v;
    // A sum with a d·y term fails here because that term has no logarithm, and so falls through to
    // lambert.
    if (auto v = log_sum(h, R)) return v;
    return lambert(h, R);
  }
};

}  // namespace

ExprId unwrap_single(ExprId e, const ExprPool& pool) {
  // Loops because wrappers can be nested. Without the unwrapping, tests such as h == y or a lookup
  // of a Func node would miss a wrapped operand.
  for (;;) {
    const ExprKind k = pool.kind(e);
    if (k != ExprKind::Add && k != ExprKind::Mul) return e;
    const IdList children = pool.operands(e);
    if (children.size() != 1) return e;
    e = children[0];
  }
}

ExprId exp_inverse(ExprId R, ExprId k, ExprId K, ExprPool& pool) {
  const ExprId e = dsolve::difference(R, K, pool);
  // If K survives the subtraction, R did not hold it as a plain +K (it may be −K or 2K), and the
  // whole of R stays in the exponent.
  if (dsolve::contains(e, K, pool))
    return dsolve::simplify_light(pool.func(fn::exp, {dsolve::quotient(R, k, pool)}), pool);
  // e^((e + K)/k) is e^(K/k)·e^(e/k), and the constant factor is renamed K. So log(y) = x + K
  // gives y = K·e^x, where K no longer has the value it had in the relation and may also be zero
  // or negative.
  return dsolve::simplify_light(pool.mul({K, pool.func(fn::exp, {dsolve::quotient(e, k, pool)})}), pool);
}

std::optional<ExprId> solve_linear_in(ExprId eq, ExprId y, ExprPool& pool) {
  auto d = dsolve::diff(eq, y, pool);
  // The slope may contain x but not y, and dividing by a zero slope must not happen.
  if (!d || dsolve::contains(*d, y, pool) || dsolve::simplifies_to_zero(*d, pool)) return std::nullopt;
  const ExprId f = dsolve::difference(eq, dsolve::simplify_light(pool.mul({*d, y}), pool), pool);
  if (dsolve::contains(f, y, pool)) return std::nullopt;
  return dsolve::quotient(dsolve::simplify_light(pool.mul({pool.integer(-1), f}), pool), *d, pool);
}

std::optional<ExprId> special_inverse(ExprId G, ExprId x, ExprId y, ExprId K, ExprPool& pool) {
  const Inverter inv{x, y, K, pool};
  // This has to run on the undivided G: separated would refuse a term such as x·y.
  if (auto v = inv.polynomial(G)) return v;
  return inv.separated(G);
}

}  // namespace vantorel::first_order
