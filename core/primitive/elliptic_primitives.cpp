// The incomplete elliptic integrals E(φ, m) (also complete, E(m)), F(φ, m)
// and Π(n, φ, m) as primitives: display, derivatives in every argument and
// double values. They have no ball value.
#include "core/primitive/builtin_set.hpp"
#include "core/primitive/building_blocks.hpp"
#include "core/primitive/elliptic.hpp"
#include "core/primitive/unary.hpp"

namespace vantorel::primitive {

// Builds Δ = √(1 - m sin²φ) as an expression, with no test that the radicand is positive. For φ =
// π/2 and m = 0.75 it stands for √0.25 = 0.5.
ExprId elliptic_delta(ExprId phi, ExprId m, ExprPool& p) {
  const ExprId m_sin2 = p.mul({m, ipow(p, call(p, FnId::sin, phi), 2)});
  return call(p, FnId::sqrt, p.add({num(p, 1), negate(p, m_sin2)}));
}

// The partials in n and m are combinations of E, F and Π at the same arguments, so differentiating
// again stays within the same family of functions. The quotients need n different from 0, 1 and m
// for d_n, and m different from 1 and n for d_m.
EllipticPiPartials elliptic_pi_partials(ExprId n, ExprId phi, ExprId m, ExprPool& p) {
  const ExprId delta = elliptic_delta(phi, m, p);
  const ExprId e = p.func(fn::EllipticE, {phi, m});
  const ExprId f = p.func(fn::EllipticF, {phi, m});
  const ExprId d = p.add({num(p, 1), p.mul({num(p, -1), n, ipow(p, call(p, FnId::sin, phi), 2)})});
  // sin 2φ carries the boundary terms of both quotients below. It vanishes at φ = π/2, which
  // leaves only the integral terms there.
  const ExprId s = call(p, FnId::sin, p.mul({num(p, 2), phi}));
  const ExprId pi = p.func(fn::EllipticPi, {n, phi, m});
  const ExprId q = p.add({num(p, 1), negate(p, m)});
  const ExprId r = p.add({m, negate(p, n)});

  // The derivative in the upper limit is the integrand itself at φ. With n = 0.5, m = 0.75 and φ =
  // π/2, d and Δ are both 0.5, so this is 4.
  const ExprId d_phi = inv(p, p.mul({d, delta}));
  // For n = 0.5, m = 0.75 and φ = π/2, r is 0.25, so the F coefficient is 0.25/0.5 = 0.5, the Π
  // coefficient is (0.25 - 0.75)/0.5 = -1 and the last term is zero. The sum E + 0.5F - Π is then
  // divided by 2(n - 1)r = -0.25.
  const ExprId n_numer = p.add({
      e,
      p.mul({r, inv(p, n), f}),
      p.mul({p.add({ipow(p, n, 2), negate(p, m)}), inv(p, n), pi}),
      p.mul({num(p, -1), n, delta, s, inv(p, p.mul({num(p, 2), d}))}),
  });
  const ExprId d_n = p.mul({n_numer, inv(p, p.mul({num(p, 2), p.add({n, num(p, -1)}), r}))});
  // With the same numbers q is 0.25, so this is E - 0.25Π, to be divided by 2qr = 0.125.
  const ExprId m_numer = p.add({
      e,
      p.mul({num(p, -1), q, pi}),
      p.mul({num(p, -1), m, s, inv(p, p.mul({num(p, 2), delta}))}),
  });
  const ExprId d_m = p.mul({m_numer, inv(p, p.mul({num(p, 2), q, r}))});
  // This order is φ, n, m, whereas the arguments run n, φ, m. Callers must pick the partials by
  // field name, not by position.
  return {d_phi, d_n, d_m};
}

namespace {

// The partial derivatives of each form, in argument order.
IdList e_partials(std::span<const ExprId> args, ExprPool& p) {
  // The argument count selects the form: a lone argument is m of the complete integral and gives
  // one partial, otherwise φ comes first and there are two.
  if (args.size() == 1) {
    // dE/dm = (E - K)/(2m).
    const ExprId m = args[0];
    const ExprId diff = p.add({call(p, FnId::EllipticE, m), negate(p, call(p, FnId::EllipticK, m))});
    return {p.mul({diff, inv(p, p.mul({num(p, 2), m}))})};
  }
  // ∂E/∂φ = Δ, ∂E/∂m = (E - F)/(2m).
  const ExprId phi = args[0], m = args[1];
  const ExprId delta = elliptic_delta(phi, m, p);
  const ExprId e = p.func(fn::EllipticE, {phi, m});
  const ExprId f = p.func(fn::EllipticF, {phi, m});
  const ExprId dm = p.mul({p.add({e, negate(p, f)}), inv(p, p.mul({num(p, 2), m}))});
  return {delta, dm};
}

// At φ = π/2 the sine term drops out and ∂F/∂m reduces to the derivative of the complete K(m).
IdList f_partials(ExprId phi, ExprId m, ExprPool& p) {
  // ∂F/∂φ = 1/Δ, ∂F/∂m = E/(2m(1 - m)) - F/(2m) - sin 2φ/(4(1 - m)Δ).
  const ExprId delta = elliptic_delta(phi, m, p);
  const ExprId e = p.func(fn::EllipticE, {phi, m});
  const ExprId f = p.func(fn::EllipticF, {phi, m});
  const ExprId q = p.add({num(p, 1), negate(p, m)});
  const ExprId g = p.add({
      p.mul({e, inv(p, p.mul({num(p, 2), m, q}))}),
      p.mul({num(p, -1), f, inv(p, p.mul({num(p, 2), m}))}),
      p.mul({num(p, -1), call(p, FnId::sin, p.mul({num(p, 2), phi})),
             inv(p, p.mul({p.mul({num(p, 4), q}), delta}))}),
  });
  return {inv(p, delta), g};
}

// Σ partial·d(argument) over the arguments, as a sum (or the one product).
ExprId chain(const IdList& partials, std::span<const ExprId> derivs, ExprPool& p) {
  // The loop runs over the partials, so derivs must hold at least as many entries in the same
  // argument order; the callers check the counts first. E(m) gives a single product, which is
  // returned without a sum around it.
  IdList terms;
  for (std::size_t i = 0; i < partials.size(); ++i) terms.push_back(p.mul({partials[i], derivs[i]}));
  return terms.size() == 1 ? terms[0] : p.add(std::move(terms));
}

// Reverse mode keeps the products w·partial apart instead of summing them, because each belongs to
// a different argument. The order of the partials is therefore the order of the result.
IdList adjoints(const IdList& partials, ExprId w, ExprPool& p) {
  IdList out;
  for (ExprId d : partials) out.push_back(p.mul({w, d}));
  return out;
}

class EllipticEPrimitive final : public Primitive {
 public:
  std::string_view name() const override { return function_name(FnId::EllipticE); }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return display_call("EllipticE(", args, args.size() >= 2 ? 2 : 1, ")", pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, std::span<const ExprId> d,
                                     ExprPool& p) const override {
    if (args.empty() || d.size() != args.size()) return std::nullopt;
    // The argument derivatives are cut to the same length as the arguments used, so each partial
    // meets the derivative of its own argument.
    const auto used = args.first(args.size() >= 2 ? 2 : 1);
    return chain(e_partials(used, p), d.first(used.size()), p);
  }
  std::optional<IdList> diff_reverse(std::span<const ExprId> args, ExprId w,
                                     ExprPool& p) const override {
    if (args.empty()) return std::nullopt;
    return adjoints(e_partials(args.first(args.size() >= 2 ? 2 : 1), p), w, p);
  }
  std::optional<double> numeric_f64(std::span<const double> values) const override {
    return elliptic_e_f64(values);
  }
};

class EllipticFPrimitive final : public Primitive {
 public:
  std::string_view name() const override { return function_name(FnId::EllipticF); }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return display_call("EllipticF(", args, 2, ")", pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, std::span<const ExprId> d,
                                     ExprPool& p) const override {
    // f_partials reads two arguments and chain indexes d by partial, so both counts are checked
    // before either runs.
    if (args.size() != 2 || d.size() != 2) return std::nullopt;
    return chain(f_partials(args[0], args[1], p), d, p);
  }
  std::optional<IdList> diff_reverse(std::span<const ExprId> args, ExprId w,
                                     ExprPool& p) const override {
    if (args.size() != 2) return std::nullopt;
    return adjoints(f_partials(args[0], args[1], p), w, p);
  }
  std::optional<double> numeric_f64(std::span<const double> values) const override {
    return elliptic_f_f64(values);
  }
};

class EllipticPiPrimitive final : public Primitive {
 public:
  std::string_view name() const override { return function_name(FnId::EllipticPi); }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return display_call("EllipticPi(", args, 3, ")", pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, std::span<const ExprId> d,
                                     ExprPool& p) const override {
    if (args.size() != 3 || d.size() != 3) return std::nullopt;  // n, φ, m
    const EllipticPiPartials pp = elliptic_pi_partials(args[0], args[1], args[2], p);
    // d follows the argument order, so d[0] belongs to n and d[1] to φ. The crossed indices are
    // needed: pairing d_phi with d[0] would give a wrong derivative without any error.
    return p.add({p.mul({pp.d_phi, d[1]}), p.mul({pp.d_n, d[0]}), p.mul({pp.d_m, d[2]})});
  }
  std::optional<IdList> diff_reverse(std::span<const ExprId> args, ExprId w,
                                     ExprPool& p) const override {
    if (args.size() != 3) return std::nullopt;
    const EllipticPiPartials pp = elliptic_pi_partials(args[0], args[1], args[2], p);
    // Puts the partials back into argument order n, φ, m, since adjoints are matched to arguments
    // by position.
    return adjoints({pp.d_n, pp.d_phi, pp.d_m}, w, p);
  }
  std::optional<double> numeric_f64(std::span<const double> values) const override {
    return elliptic_pi_f64(values);
  }
};

}  // namespace

// The classes have internal linkage, so other source files obtain instances through these
// factories and see only the Primitive interface.
std::unique_ptr<const Primitive> make_elliptic_e() {
  return std::make_unique<const EllipticEPrimitive>();
}
std::unique_ptr<const Primitive> make_elliptic_f() {
  return std::make_unique<const EllipticFPrimitive>();
}
std::unique_ptr<const Primitive> make_elliptic_pi() {
  return std::make_unique<const EllipticPiPrimitive>();
}

}  // namespace vantorel::primitive
