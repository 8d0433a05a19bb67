// The Fourier rule table: the dispatcher, the entries and their rate checks.
#include <fmt/format.h>

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/poly/cancel.hpp"
#include "core/transform/fourier.hpp"
#include "core/transform/structure.hpp"

namespace vantorel::fourier {

namespace sh = transform::shape;

// A refuted rate already explains itself in full after its prefix, so it is passed through without
// "no rule for". The prefix is tested at the start of the text, so a refusal that wants this
// treatment must begin with it.
std::string FourierError::message() const {
  if (kind_ == Kind::SameVariable) return "fourier_transform: space and frequency variables must differ";
  if (text_.starts_with(kRefutedPrefix)) return fmt::format("fourier_transform: {}", text_);
  return fmt::format("fourier_transform: no rule for {}", text_);
}

namespace {

// These labels open the messages of require_positive_rate, so the user learns which table entry
// asked for the rate. kOneSidedShape is a whole refusal text of its own.
constexpr std::string_view kGaussian = "Gaussian e^{−a x²}";
constexpr std::string_view kTwoSided = "two-sided exponential e^{−a|x|}";
constexpr std::string_view kOneSided = "one-sided exponential θ(x)·e^{−a x}";
constexpr std::string_view kLorentzian = "Lorentzian 2a/(a² + 4π²x²)";
constexpr std::string_view kOneSidedShape = "θ(x)·g(x): g is not a recognised one-sided exponential";

FourierError no_rule(std::string text) { return FourierError::no_rule(std::move(text)); }

ExprId square(ExprPool& pool, ExprId e) { return pool.pow(e, pool.integer(2)); }

// 2πi·(items…), as one product.
ExprId two_pi_i_times(ExprPool& pool, IdList items) {
  // 2, π and i go in as separate factors, the same three that modulation_frequency looks for one
  // by one.
  items.insert(items.begin(), {pool.integer(2), pool.pi(), pool.imaginary_unit()});
  return pool.mul(std::move(items));
}

// The quadratic coefficient and the constant of t = L·x² + V, or none.
std::optional<std::pair<ExprId, ExprId>> lorentzian_denominator(ExprPool& pool, ExprId t, ExprId x) {
  // For 1 + 4π²·x² the constant is 1 and the coefficient 4π². A term that depends on x in another
  // way, such as 3·x, gives none.
  const ExprId x2 = square(pool, x);
  std::optional<ExprId> quadratic;
  IdList constants;
  for (ExprId term : sh::terms(pool, t)) {
    if (!sh::depends_on(pool, term, x)) {
      constants.push_back(term);
      continue;
    }
    auto c = term == x2 ? std::optional<ExprId>(pool.integer(1)) : std::nullopt;
    if (!c && pool.node(term).is<node::Mul>()) c = sh::monomial_coefficient(pool, term, x2, x);
    // A second x² term is declined instead of being added to the first, so the denominator must
    // come with its x² terms already collected.
    if (!c || quadratic) return std::nullopt;
    quadratic = *c;
  }
  if (!quadratic) return std::nullopt;
  return std::pair{*quadratic, sh::sum_of(pool, constants)};
}

// True means that simplification proved the difference zero. False means just that it was not
// shown, so callers treat it as no match and not as proof that the two sides differ.
bool simplifies_to_zero(ExprPool& pool, ExprId e) { return sh::is_int(pool, sh::simplified(e, pool), 0); }

// The forms |x| takes: abs(x), (x²)^(1/2) and sqrt(x²).
bool is_abs_form(ExprPool& pool, ExprId f, ExprId x) {
  // The three candidates are built in the pool and compared by id, so a form counts when it is
  // structurally the same node, not merely an equal value.
  const ExprId x2 = square(pool, x);
  return f == pool.func(fn::abs, {x}) || f == pool.pow(x2, pool.rational(1, 2)) || f == pool.func(fn::sqrt, {x2});
}

// Cancelling the exponent converts it to polynomials in x, whose cost grows
// with the degree and is not budget-checked: (x + 1)^30000 takes seconds.
// A quadratic exponent that cancellation could reveal has small degrees, so
// cancellation runs only when the degree the exponent can reach, estimated
// from its shape, is at most this.
constexpr std::uint64_t kCancelMaxDegree = 64;

bool cheap_to_cancel(ExprPool& pool, ExprId e, ExprId x) {
  return sh::degree_bound(pool, e, x, kCancelMaxDegree) <= kCancelMaxDegree;
}

// e^(−a·x² + b·x + c0) ↦ √(π/a)·e^(−π²ξ²/a)·e^(−2πi·s·ξ)·e^(C0), s = b/(2a),
// C0 = c0 + b²/(4a). None when the exponent is not such a quadratic or its
// a is a non-positive number.
std::expected<std::optional<ExprId>, FourierError> gaussian(ExprPool& pool, ExprId arg, ExprId x, ExprId xi,
                                                             Collector& collector) {
  auto q = quadratic_exponent(arg, x, pool);
  // The exponent is first read as written. Cancellation is the fallback for a quadratic hidden in
  // a quotient, and a result identical to the input is not read a second time.
  if (!q && cheap_to_cancel(pool, arg, x)) {
    auto cancelled = cancel::cancel(arg, IdList{x}, pool);
    if (cancelled && *cancelled != arg) q = quadratic_exponent(*cancelled, x, pool);
  }
  if (!q) return std::nullopt;
  const ExprId a = sh::simplified(sh::neg(q->a2, pool), pool);
  // With a number that is zero or negative the entry steps aside without an error, so
  // function_rule can still try the other exponential forms.
  if (auto v = sh::rational_value(a, pool); v && v->sign() <= 0) return std::nullopt;
  // Completing the square gives the shift s and the constant c0. For e^(−x² + 4x), a = 1, s = 4/2
  // = 2 and c0 = 0 + 16/4 = 4, which matches −(x − 2)² + 4.
  const ExprId s = sh::simplified(pool.mul({q->a1, sh::recip(pool.mul({pool.integer(2), a}), pool)}), pool);
  const ExprId c0 = sh::simplified(pool.add({q->a0, pool.mul({square(pool, q->a1), sh::recip(pool.mul({pool.integer(4), a}), pool)})}), pool);
  // The check comes after the last way to decline, since it may record a condition on a, and a
  // condition must belong to an entry that is really used.
  if (auto ok = require_positive_rate(a, kGaussian, collector, pool); !ok) return std::unexpected(ok.error());
  const ExprId pi = pool.pi();
  IdList parts{pool.pow(pool.mul({pi, sh::recip(a, pool)}), pool.rational(1, 2)),
               pool.func(fn::exp, {sh::simplified(sh::neg(pool.mul({square(pool, pi), square(pool, xi),
                                                                              sh::recip(a, pool)}), pool), pool)})};
  // A zero shift or constant would contribute the factor exp(0) = 1, so it is left out.
  if (!sh::is_int(pool, s, 0)) parts.push_back(shift_factor(s, xi, pool));
  if (!sh::is_int(pool, c0, 0)) parts.push_back(pool.func(fn::exp, {c0}));
  return sh::simplified(pool.mul(std::move(parts)), pool);
}

// e^(−a·|x|) ↦ 2a/(a² + 4π²ξ²).
std::expected<std::optional<ExprId>, FourierError> two_sided(ExprPool& pool, ExprId arg, ExprId x, ExprId xi,
                                                              Collector& collector) {
  // The coefficient of |x| must be visible as a factor: −3·|x| is a product and is read, a bare
  // |x| is not and would have the rate −1 anyway.
  if (!pool.node(arg).is<node::Mul>()) return std::nullopt;
  const IdList fs = sh::factors(pool, arg);
  for (std::size_t k = 0; k < fs.size(); ++k) {
    if (!is_abs_form(pool, fs[k], x)) continue;
    const ExprId rest = sh::product_except(fs, k, pool);
    if (sh::depends_on(pool, rest, x)) return std::nullopt;
    // From e^(−3·|x|) the rest is −3, so a = 3 and the value is 6/(9 + 4π²ξ²).
    const ExprId a = sh::simplified(sh::neg(rest, pool), pool);
    if (auto ok = require_positive_rate(a, kTwoSided, collector, pool); !ok) return std::unexpected(ok.error());
    const ExprId four_pi2_xi2 = pool.mul({pool.integer(4), square(pool, pool.pi()), square(pool, xi)});
    return pool.mul({pool.mul({pool.integer(2), a}), sh::recip(pool.add({square(pool, a), four_pi2_xi2}), pool)});
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<ExprId, ExprId>> affine_parts(ExprId e, ExprId x, ExprPool& pool) {
  return sh::affine_parts(e, x, pool);
}

ExprId shift_factor(ExprId a, ExprId xi, ExprPool& pool) {
  return pool.func(fn::exp, {sh::simplified(sh::neg(two_pi_i_times(pool, {a, xi}), pool), pool)});
}

FourierResult transform_rec(ExprId f, ExprId x, ExprId xi, std::uint32_t depth, Collector& collector,
                            ExprPool& pool) {
  // Depths 0 to 32 are accepted. The count rises for the terms of a sum and for what product_rule
  // hands back, which bounds the mutual recursion of the two.
  if (depth > kMaxDepth) return std::unexpected(no_rule("recursion depth exceeded"));
  // A stop is parked for the caller, which raises it instead of this refusal.
  if (budget::parked_stop()) return std::unexpected(no_rule("stopped by the budget"));
  // A function free of x counts as a constant: 5 becomes 5·δ(ξ). The rules below can therefore
  // take it that f depends on x.
  if (!sh::depends_on(pool, f, x)) return pool.mul({f, pool.func(fn::diracdelta, {xi})});
  // The Lorentzian has to be tried before product_rule, which would split off the numerator. In
  // 2/(1 + 4π²x²) the 2 gives a = 1 and a² = 1 matches; without it a would be 1/2, and 1/4 does
  // not match the constant 1.
  auto lorentz = lorentzian_rule(f, x, xi, collector, pool);
  if (!lorentz) return std::unexpected(lorentz.error());
  if (*lorentz) return **lorentz;
  const ExprData node = pool.get(f);
  // product_rule receives the factor list by reference into node, so node must stay alive until
  // that call returns.
  if (const auto* fn = node.get_if<node::Func>(); fn && fn->args.size() == 1)
    return function_rule(fn->name, fn->args[0], x, xi, collector, pool);
  if (const auto* m = node.get_if<node::Mul>()) return product_rule(m->factors, x, xi, depth, collector, pool);
  if (const auto* s = node.get_if<node::Add>()) {
    IdList out;
    for (ExprId t : s->terms) {
      // One term without a rule refuses the whole sum. Conditions recorded by earlier terms are
      // then lost with the collector, because transform_core returns just the error.
      auto r = transform_rec(t, x, xi, depth + 1, collector, pool);
      if (!r) return r;
      out.push_back(*r);
    }
    return pool.add(std::move(out));
  }
  return std::unexpected(no_rule(sh::text(pool, f)));
}

std::expected<std::optional<ExprId>, FourierError> lorentzian_rule(ExprId f, ExprId x, ExprId xi,
                                                                    Collector& collector, ExprPool& pool) {
  const ExprId minus_one = pool.integer(-1);
  std::optional<ExprId> t;
  IdList numerator;
  for (ExprId factor : sh::factors(pool, f)) {
    const auto* p = pool.node(factor).get_if<node::Pow>();
    // The denominator is the one factor with exponent −1 whose base depends on x. A second such
    // factor ends the match, and all other factors go to the numerator, which must be free of x.
    if (p && p->exp == minus_one && sh::depends_on(pool, p->base, x)) {
      if (t) return std::nullopt;
      t = p->base;
    } else {
      numerator.push_back(factor);
    }
  }
  if (!t) return std::nullopt;
  const ExprId num = sh::product_of(numerator, pool);
  if (sh::depends_on(pool, num, x)) return std::nullopt;
  auto lv = lorentzian_denominator(pool, *t, x);
  if (!lv) return std::nullopt;
  const auto [l, v] = *lv;
  // The numerator fixes the rate, 2a = num, and the denominator must then agree with it: constant
  // a² and x² coefficient 4π². For 6/(9 + 4π²x²), a = 3 and the value is e^(−3·|ξ|).
  const ExprId a = sh::simplified(pool.mul({num, pool.rational(1, 2)}), pool);
  const ExprId four_pi2 = pool.mul({pool.integer(4), square(pool, pool.pi())});
  if (!simplifies_to_zero(pool, pool.add({v, sh::neg(square(pool, a), pool)})) ||
      !simplifies_to_zero(pool, pool.add({l, sh::neg(four_pi2, pool)})))
    return std::nullopt;
  // a² has lost the sign of a, so the match alone would also accept a negative rate.
  if (auto ok = require_positive_rate(a, kLorentzian, collector, pool); !ok) return std::unexpected(ok.error());
  return pool.func(fn::exp, {sh::simplified(sh::neg(pool.mul({a, pool.func(fn::abs, {xi})}), pool), pool)});
}

FourierResult function_rule(std::string_view name, ExprId arg, ExprId x, ExprId xi, Collector& collector,
                            ExprPool& pool) {
  if (name == fn::diracdelta) {
    auto parts = sh::affine_parts(arg, x, pool);
    if (!parts)
      return std::unexpected(no_rule(fmt::format("diracdelta of non-affine argument: {}", sh::text(pool, arg))));
    // A coefficient c other than 1 would bring in a factor 1/|c|, which this entry does not
    // produce.
    if (!sh::is_int(pool, parts->first, 1))
      return std::unexpected(no_rule("diracdelta(c·x − a): coefficient of x must be 1"));
    // The argument is x + β, so the delta sits at −β: δ(x − 3) has β = −3 and gives e^(−2πi·3·ξ).
    return shift_factor(sh::simplified(sh::neg(parts->second, pool), pool), xi, pool);
  }
  if (name != fn::exp) return std::unexpected(no_rule(fmt::format("{}(...)", name)));
  // For the three matchers an error ends the search and an empty value passes on to the next. A
  // refuted rate is thus reported as such and not hidden behind the general refusal at the end.
  auto g = gaussian(pool, arg, x, xi, collector);
  if (!g) return std::unexpected(g.error());
  if (*g) return **g;
  auto two = two_sided(pool, arg, x, xi, collector);
  if (!two) return std::unexpected(two.error());
  if (*two) return **two;
  // The reader expects a whole exponential, so it is rebuilt from its argument. With c = 3 the
  // value is δ(ξ − 3).
  if (auto c = modulation_frequency(pool.func(fn::exp, {arg}), x, pool))
    return pool.func(fn::diracdelta, {sh::simplified(pool.add({xi, sh::neg(*c, pool)}), pool)});
  return std::unexpected(no_rule(fmt::format(
      "exp({}): not a recognised Gaussian / two-sided-exponential / modulation form", sh::text(pool, arg))));
}

FourierResult product_rule(const IdList& factors, ExprId x, ExprId xi, std::uint32_t depth, Collector& collector,
                           ExprPool& pool) {
  // Factors free of x are set aside and multiplied back by finish. This happens after the shift of
  // ξ below, so a ξ inside such a factor is not shifted.
  const sh::Split split = sh::split_factors(pool, factors, x);
  const IdList& dep = split.dependent;
  auto finish = [&](ExprId r) -> ExprId {
    if (split.free.empty()) return r;
    return pool.mul({sh::product_of(split.free, pool), r});
  };
  // θ(x)·e^(−a·x) ↦ 1/(a + 2πi·ξ).
  for (std::size_t k = 0; k < dep.size(); ++k) {
    // The step must be θ(x) itself; a shifted θ(x − 1) does not match here.
    if (sh::unary_func(pool, dep[k], fn::heaviside) != std::optional<ExprId>(x)) continue;
    const ExprId h = sh::product_except(dep, k, pool);
    // A lone θ(x) has no decaying partner. It leaves the loop and is refused later by
    // function_rule, which has no entry for it.
    if (sh::is_int(pool, h, 1)) break;
    auto exponent = sh::unary_func(pool, h, fn::exp);
    if (!exponent) return std::unexpected(no_rule(std::string(kOneSidedShape)));
    auto parts = sh::affine_parts(*exponent, x, pool);
    if (!parts) return std::unexpected(no_rule("one-sided exp: non-affine"));
    // The exponent must be k·x with k not zero and no constant term. θ(x)·e^(−2x) has k = −2, so a
    // = 2 and the value is 1/(2 + 2πi·ξ).
    if (!sh::is_int(pool, parts->second, 0) || sh::is_int(pool, parts->first, 0))
      return std::unexpected(no_rule(std::string(kOneSidedShape)));
    const ExprId a = sh::simplified(sh::neg(parts->first, pool), pool);
    if (auto ok = require_positive_rate(a, kOneSided, collector, pool); !ok) return std::unexpected(ok.error());
    return finish(sh::recip(pool.add({a, two_pi_i_times(pool, {xi})}), pool));
  }
  // e^(2πi·c·x)·g(x) ↦ G(ξ − c).
  for (std::size_t k = 0; k < dep.size(); ++k) {
    auto c = modulation_frequency(dep[k], x, pool);
    if (!c) continue;
    // The rest is transformed at the unshifted ξ, then ξ is replaced. If the modulation was the
    // sole dependent factor the rest is 1, whose transform δ(ξ) becomes δ(ξ − c).
    auto g = transform_rec(sh::product_except(dep, k, pool), x, xi, depth + 1, collector, pool);
    if (!g) return g;
    const ExprId shifted = sh::simplified(pool.add({xi, sh::neg(*c, pool)}), pool);
    return finish(pool.subs(*g, SubstMap{{xi, shifted}}));
  }
  const ExprId d = sh::product_of(dep, pool);
  // Two or more dependent factors that matched nothing stop here. Handing the same product back to
  // transform_rec would return to this point until the depth limit.
  if (pool.node(d).is<node::Mul>()) return std::unexpected(no_rule(sh::text(pool, d)));
  auto r = transform_rec(d, x, xi, depth + 1, collector, pool);
  if (!r) return r;
  return finish(*r);
}

std::expected<void, FourierError> require_positive_rate(ExprId a, std::string_view label, Collector& collector,
                                                        ExprPool& pool) {
  // The tests run from the most definite knowledge to the least. A number is settled at once and
  // leaves no condition behind.
  if (auto v = sh::rational_value(a, pool)) {
    if (v->sign() <= 0)
      return std::unexpected(no_rule(fmt::format("{}{}: {} is not positive, so this table entry does not apply",
                                                 kRefutedPrefix, label, sh::text(pool, a))));
    return {};
  }
  if (const auto re = transform::non_real_real_part_sign(a, pool)) {
    // A rate such as 1 + i has no sign, and "1 + i > 0" is no condition to
    // record. Each entry's two sides are analytic in the rate where its real
    // part is positive, so the formula holds there; where it is not, the
    // integral does not converge.
    if (*re > 0) return {};
    if (*re < 0)
      return std::unexpected(no_rule(fmt::format("{}{}: {} has a real part that is not positive, so this table entry "
                                                 "does not apply",
                                                 kRefutedPrefix, label, sh::text(pool, a))));
    return std::unexpected(no_rule(fmt::format("{}: the sign of the real part of the rate {} is not decided", label,
                                               sh::text(pool, a))));
  }
  if (const auto parts = transform::real_imaginary_parts(a, pool)) {
    // A rate such as i·b with b real: "i·b > 0" never holds, and the
    // integral converges absolutely exactly where the real part is positive.
    const ExprId re = parts->first;
    // For a rate c + i·b with b and c real, the condition recorded is c > 0, not a statement about
    // the complex rate. For i·b the real part is the number 0 and the entry is refused.
    const auto v = sh::rational_value(re, pool);
    if ((v && v->sign() <= 0) || transform::known_negative(collector, re, pool))
      return std::unexpected(no_rule(fmt::format(
          "{}{}: the rate {} has real part {}, not positive for real values of its parameters, so the defining "
          "integral does not converge absolutely{} and this table entry does not apply",
          kRefutedPrefix, label, sh::text(pool, a), sh::text(pool, re),
          v && v->sign() == 0 ? " (at best conditionally, as an oscillatory integral)" : "")));
    if (!v) transform::record_positive(collector, re, pool);
    return {};
  }
  // The refutation must come before the recording below, which assumes a positive rate whenever
  // nothing speaks against it.
  if (transform::known_negative(collector, a, pool))
    return std::unexpected(no_rule(fmt::format("{}{}: {} is known to be negative, so this table entry does not apply",
                                               kRefutedPrefix, label, sh::text(pool, a))));
  transform::record_positive(collector, a, pool);
  return {};
}

std::optional<Quadratic> quadratic_exponent(ExprId e, ExprId x, ExprPool& pool) {
  const ExprId x2 = square(pool, x);
  IdList quad, lin, constant;
  for (ExprId t : sh::terms(pool, e)) {
    // Terms are sorted by what they contribute: constants first, then x², then x, and last the
    // squares of affine expressions, which are expanded by hand because the exponent is not
    // expanded beforehand.
    if (!sh::depends_on(pool, t, x)) {
      constant.push_back(t);
    } else if (auto c2 = sh::monomial_coefficient(pool, t, x2, x)) {
      quad.push_back(*c2);
    } else if (auto c1 = sh::monomial_coefficient(pool, t, x, x)) {
      lin.push_back(*c1);
    } else {
      // w·K² with K = α·x + β affine and w free of x.
      const IdList fs = sh::factors(pool, t);
      std::optional<std::size_t> at;
      for (std::size_t k = 0; k < fs.size(); ++k) {
        const auto* p = pool.node(fs[k]).get_if<node::Pow>();
        if (!p || !sh::is_int(pool, p->exp, 2) || !sh::depends_on(pool, p->base, x)) continue;
        // Two squares that both depend on x would give a power above the second.
        if (at) return std::nullopt;
        at = k;
      }
      if (!at) return std::nullopt;
      const ExprId w = sh::product_except(fs, *at, pool);
      if (sh::depends_on(pool, w, x)) return std::nullopt;
      auto ab = sh::affine_parts(pool.node(fs[*at]).as<node::Pow>().base, x, pool);
      if (!ab) return std::nullopt;
      const auto [alpha, beta] = *ab;
      // w·(αx + β)² = wα²·x² + 2wαβ·x + wβ². For −(x − 2)², w = −1, α = 1 and β = −2 add −1, 4 and
      // −4 to the three lists.
      quad.push_back(pool.mul({w, square(pool, alpha)}));
      lin.push_back(pool.mul({w, pool.integer(2), alpha, beta}));
      constant.push_back(pool.mul({w, square(pool, beta)}));
    }
  }
  // The x² coefficients are summed and simplified before the zero test, so x² terms that cancel do
  // not pass as a quadratic. This keeps the division by a in gaussian meaningful. The other two
  // sums are returned unsimplified.
  const ExprId a2 = sh::simplified(sh::sum_of(pool, quad), pool);
  if (sh::is_int(pool, a2, 0)) return std::nullopt;
  return Quadratic{a2, sh::sum_of(pool, lin), sh::sum_of(pool, constant)};
}

std::optional<ExprId> modulation_frequency(ExprId e, ExprId x, ExprPool& pool) {
  auto arg = sh::unary_func(pool, e, fn::exp);
  if (!arg) return std::nullopt;
  auto parts = sh::affine_parts(*arg, x, pool);
  // A constant term in the exponent is declined, and so is a zero coefficient of x, which would be
  // no modulation.
  if (!parts || !sh::is_int(pool, parts->second, 0) || sh::is_int(pool, parts->first, 0)) return std::nullopt;
  IdList fs = sh::factors(pool, parts->first);
  // One i, one π and one 2 are removed, and what remains is c. From e^(2πi·b·x) that is b, and
  // from e^(2πi·x) it is the empty product 1.
  for (ExprId wanted : {pool.imaginary_unit(), pool.pi(), pool.integer(2)}) {
    auto it = std::find(fs.begin(), fs.end(), wanted);
    if (it == fs.end()) return std::nullopt;
    fs.erase(it);
  }
  const ExprId u = sh::product_of(fs, pool);
  // A further i in c would make the frequency non-real, and neither δ(ξ − c) nor the shift by c is
  // meant for that.
  if (sh::depends_on(pool, u, pool.imaginary_unit())) return std::nullopt;
  return sh::simplified(u, pool);
}

}  // namespace vantorel::fourier
