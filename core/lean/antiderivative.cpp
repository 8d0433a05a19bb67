// Antiderivatives that Mathlib's HasDerivAt lemmas prove directly: the
// integrand is classified into a few base shapes (cos, sin, exp of the
// variable or of an affine argument, natural powers, 1/(1 + x²)), scaled by
// a number or summed, and each shape brings a derivative proof, the
// antiderivative at any argument and an integrability proof.
#include "core/common/panic.hpp"
#include "core/lean/lean.hpp"
#include "core/lean/records.hpp"
#include "core/lean/shapes.hpp"

namespace vantorel::lean {
namespace {

using detail::call_of;
using detail::is_numeric;
using detail::small_integer;
using detail::two_factors;
using detail::two_terms;

namespace antiderivative_text {
// Proof templates are named after the antiderivative, not the integrand: this one proves the
// derivative of sin, so it serves the integrand cos.
constexpr std::string_view sin_proof = "Real.hasDerivAt_sin {}";
constexpr std::string_view cos_proof = "(Real.hasDerivAt_cos {}).neg";
constexpr std::string_view exp_proof = "Real.hasDerivAt_exp {}";
// {0} is the raised exponent n + 1 and {1} the variable, and dividing by {0} cancels the factor
// the power rule brings down. For x² with variable x this gives (hasDerivAt_pow 3 x).div_const 3.
constexpr std::string_view pow_proof = "(hasDerivAt_pow {0} {1}).div_const {0}";
constexpr std::string_view arctan_proof = "Real.hasDerivAt_arctan' {}";
// The Mathlib lemma states the derivative as (1 + x²)⁻¹, so an integrand written x² + 1 needs
// add_comm. The three slots are the printed integrand, then the variable twice.
constexpr std::string_view arctan_swapped_proof =
    "(show HasDerivAt Real.arctan {} {} by simpa [add_comm] using Real.hasDerivAt_arctan' {})";

constexpr std::string_view sin_at = "Real.sin ({})";
constexpr std::string_view neg_cos_at = "-Real.cos ({})";
constexpr std::string_view exp_at = "Real.exp ({})";
// The slots run the other way round from pow_proof: {0} is the argument and {1} the raised
// exponent, used both as a natural power and as a divisor.
constexpr std::string_view pow_at = "({0}) ^ ({1} : ℕ) / ({1})";
constexpr std::string_view arctan_at = "Real.arctan ({})";

// Unlike the proofs, the integrability templates are named after the integrand, since it is the
// integrand whose continuity is used.
constexpr std::string_view cos_integrable = "Real.continuous_cos.intervalIntegrable _ _";
constexpr std::string_view sin_integrable = "Real.continuous_sin.intervalIntegrable _ _";
constexpr std::string_view exp_integrable = "Real.continuous_exp.intervalIntegrable _ _";
constexpr std::string_view id_integrable = "continuous_id.intervalIntegrable _ _";
constexpr std::string_view pow_integrable = "(continuous_pow {}).intervalIntegrable _ _";
// The first slot is the continuity of the denominator, the second a proof that it is nonzero at t.
// The nonzero templates below use the t bound here, so the name has to stay the same in all of
// them.
constexpr std::string_view arctan_integrable = "({}.inv₀ (fun t => {})).intervalIntegrable _ _";
constexpr std::string_view one_first_continuity = "(continuous_const.add (continuous_pow 2))";
constexpr std::string_view square_first_continuity = "((continuous_pow 2).add continuous_const)";
constexpr std::string_view one_first_nonzero = "(add_pos_of_pos_of_nonneg zero_lt_one (sq_nonneg t)).ne'";
constexpr std::string_view square_first_nonzero = "(add_pos_of_nonneg_of_pos (sq_nonneg t) zero_lt_one).ne'";
constexpr std::string_view continuity_integrable = "((by continuity) : Continuous _).intervalIntegrable _ _";

// The first slot is the proof and the second the number. const_mul proves a statement about k * f
// and mul_const about f * k; both serve derivative and integrability proofs alike.
constexpr std::string_view const_mul = "({}).const_mul ({})";
constexpr std::string_view mul_const = "({}).mul_const ({})";
constexpr std::string_view product_at = "({}) * ({})";
constexpr std::string_view add = "({}).add ({})";
constexpr std::string_view add_at = "({}) + ({})";

// Each of these takes a derivative proof of the inner argument u and yields the chain rule, whose
// extra factor u' is then removed by div_const.
constexpr std::string_view composite_sin = "({}).sin";
constexpr std::string_view composite_cos = "(({}).cos).neg";
constexpr std::string_view composite_exp = "({}).exp";
constexpr std::string_view div_const = "({}).div_const ({})";
constexpr std::string_view composite_at = "{} ({})";
constexpr std::string_view composite_scaled_at = "({} ({})) / ({})";
// The form in which the composite builder looks for the variable inside printed text, so it has to
// match what the Printer writes for that variable.
constexpr std::string_view real_cast = "({} : ℝ)";
constexpr std::string_view argument = "({})";
}  // namespace antiderivative_text

// Shapes name the integrand. The last three have an affine argument other than x itself and share
// one path, the default case of base_certificate.
enum class Shape { Cos, Sin, Exp, Power, Arctan, CosLinear, SinLinear, ExpLinear };

struct Classified {
  Shape shape;
  std::int64_t n = 0;        // Power
  bool one_first = false;    // Arctan
  ExprId node{};             // Arctan: the power node; linear shapes: the argument u
};

// An integer may be held as a small integer or as a rational with denominator 1, so both forms are
// compared; 1/1 counts as 1.
bool is_int_value(const ExprPool& pool, ExprId id, std::int64_t v) {
  if (auto i = small_integer(pool, id)) return *i == v;
  if (const auto* q = pool.node(id).get_if<node::Rational>()) {
    return mpz_cmp_ui(mpq_denref(q->value.get()), 1) == 0 && mpz_cmp_si(mpq_numref(q->value.get()), v) == 0;
  }
  return false;
}

// Bases are compared by id, not by structure. An exponent that is not a small integer gives an
// empty optional, which never equals 2.
bool is_square_of(const ExprPool& pool, ExprId id, ExprId x) {
  const auto* p = pool.node(id).get_if<node::Pow>();
  return p && p->base == x && small_integer(pool, p->exp) == 2;
}

// (1 + x²)⁻¹ in either order of the sum.
std::optional<Classified> classify_arctan(const ExprPool& pool, ExprId f, ExprId x) {
  const auto* p = pool.node(f).get_if<node::Pow>();
  if (!p || small_integer(pool, p->exp) != -1) return std::nullopt;
  auto ts = two_terms(pool, p->base);
  if (!ts) return std::nullopt;
  // The whole integrand f is kept, not the sum, because the swapped proof prints it as the
  // derivative. The constant has to be exactly 1, so (4 + x²)⁻¹ is not matched.
  if (is_int_value(pool, ts->first, 1) && is_square_of(pool, ts->second, x)) return Classified{Shape::Arctan, 0, true, f};
  if (is_square_of(pool, ts->first, x) && is_int_value(pool, ts->second, 1)) return Classified{Shape::Arctan, 0, false, f};
  return std::nullopt;
}

// The slope c of an argument u = c·x, u = x + d or u = v + d with v linear.
std::optional<ExprId> linear_slope(ExprPool& pool, ExprId u, ExprId x) {
  if (auto fs = two_factors(pool, u)) {
    if (fs->first == x && is_numeric(pool, fs->second)) return fs->second;
    if (fs->second == x && is_numeric(pool, fs->first)) return fs->first;
    // A product is accepted only as a number times x itself, so 2·(x + 1) has no slope here
    // although it is affine.
    return std::nullopt;
  }
  if (auto ts = two_terms(pool, u)) {
    ExprId v;
    if (is_numeric(pool, ts->first)) v = ts->second;
    else if (is_numeric(pool, ts->second)) v = ts->first;
    else return std::nullopt;
    // A lone x is neither a product nor a sum, so the recursion would find nothing for it.
    // Otherwise the constant is dropped and the rest searched: 3·x + 2 leaves 3·x, which gives 3.
    if (v == x) return pool.integer(1);
    return linear_slope(pool, v, x);
  }
  return std::nullopt;
}

// Accepts u only when it has both a derivative proof and a slope, the two things
// composite_antiderivative asks for again and panics without. A zero slope is refused because the
// antiderivative divides by it.
std::optional<Classified> classify_composite(FnId fn, ExprId u, ExprId x, ExprPool& pool, Printer& p) {
  if (!has_deriv_inner(u, x, p)) return std::nullopt;
  auto c = linear_slope(pool, u, x);
  if (!c || detail::is_zero_number(pool, *c)) return std::nullopt;
  const Shape s = fn == FnId::cos ? Shape::CosLinear : fn == FnId::sin ? Shape::SinLinear : Shape::ExpLinear;
  return Classified{s, 0, false, u};
}

// x counts as the power 1. Other powers need base x and an exponent of at least 1, which keeps n +
// 1 nonzero as a divisor and leaves out x⁻¹, whose antiderivative is not a power.
std::optional<Classified> classify_base(ExprPool& pool, ExprId f, ExprId x, Printer& p) {
  if (f == x) return Classified{Shape::Power, 1};
  if (const auto* pw = pool.node(f).get_if<node::Pow>()) {
    if (pw->base != x) return std::nullopt;
    auto n = small_integer(pool, pw->exp);
    if (!n || *n < 1) return std::nullopt;
    return Classified{Shape::Power, *n};
  }
  const auto* fn = detail::unary(pool, f);
  if (!fn || !detail::sin_cos_exp(fn->id)) return std::nullopt;
  if (fn->args[0] == x) {
    return Classified{fn->id == FnId::cos ? Shape::Cos : fn->id == FnId::sin ? Shape::Sin : Shape::Exp};
  }
  return classify_composite(fn->id, fn->args[0], x, pool, p);
}

// The lambda keeps only a view of the template, so tpl must outlive the builder. The constants
// above do; a temporary string would not.
AntiderivativeBuilder call_builder(std::string_view tpl) {
  return [tpl](std::string_view t) { return detail::fill(tpl, t); };
}

AntiderivativeCertificate composite_antiderivative(const Classified& c, ExprId x, std::string_view name,
                                                   ExprPool& pool, Printer& p) {
  MaybeTerm hu = has_deriv_inner(c.node, x, p);
  if (!hu) panic("classified linear inner");
  auto slope = linear_slope(pool, c.node, x);
  if (!slope) panic("classified linear slope");
  // With slope 1 the division is left out of both the proof and the builder text. The two must
  // agree, or the proof would be about a different function from the one printed.
  const bool unit = is_int_value(pool, *slope, 1);
  const std::string slope_text = p.term(*slope);
  const std::string u = p.term(c.node);
  const std::string_view inner_tpl = c.shape == Shape::CosLinear   ? antiderivative_text::composite_sin
                                     : c.shape == Shape::SinLinear ? antiderivative_text::composite_cos
                                                                   : antiderivative_text::composite_exp;
  const std::string inner = detail::fill(inner_tpl, *hu);
  std::string g = c.shape == Shape::CosLinear ? "Real.sin" : c.shape == Shape::SinLinear ? "-Real.cos" : "Real.exp";
  const std::string own = detail::fill(antiderivative_text::real_cast, name);
  // The builder may outlive this call, so it owns copies of its texts, including name, which
  // arrives as a view.
  AntiderivativeBuilder builder = [u, own, name = std::string(name), g, slope_text, unit](std::string_view t) {
    std::string at = u;
    if (t != name) {
      const std::string with = detail::fill(antiderivative_text::argument, t);
      std::string replaced;
      // A single pass over the printed u swaps each cast variable for the new argument: 3 * (x :
      // ℝ) at b becomes 3 * (b). Inserted text is not scanned again, so an argument that itself
      // mentions the variable is placed intact.
      for (std::size_t i = 0; i < at.size();) {
        if (at.compare(i, own.size(), own) == 0) {
          replaced += with;
          i += own.size();
        } else {
          replaced += at[i++];
        }
      }
      at = std::move(replaced);
    }
    return unit ? detail::fill(antiderivative_text::composite_at, g, at) : detail::fill(antiderivative_text::composite_scaled_at, g, at, slope_text);
  };
  const FnId g_fn = c.shape == Shape::CosLinear ? FnId::sin : c.shape == Shape::SinLinear ? FnId::cos : FnId::exp;
  const ExprId sign = pool.integer(c.shape == Shape::SinLinear ? -1 : 1);
  // The same antiderivative as an expression, with the sign as a separate factor where the text
  // has -Real.cos. For sin(3·x + 2) it is −1 · cos(3·x + 2) · 3⁻¹.
  const ExprId F = pool.mul({sign, pool.func(function_name(g_fn), {c.node}), pool.pow(*slope, pool.integer(-1))});
  return {unit ? inner : detail::fill(antiderivative_text::div_const, inner, slope_text), std::move(builder),
          std::string(antiderivative_text::continuity_integrable), F};
}

AntiderivativeCertificate base_certificate(const Classified& c, ExprId x, std::string_view name, ExprPool& pool,
                                           Printer& p) {
  switch (c.shape) {
    case Shape::Cos:
      return {detail::fill(antiderivative_text::sin_proof, name), call_builder(antiderivative_text::sin_at), std::string(antiderivative_text::cos_integrable),
              pool.func(function_name(FnId::sin), {x})};
    case Shape::Sin:
      return {detail::fill(antiderivative_text::cos_proof, name), call_builder(antiderivative_text::neg_cos_at), std::string(antiderivative_text::sin_integrable),
              pool.mul({pool.integer(-1), pool.func(function_name(FnId::cos), {x})})};
    case Shape::Exp:
      return {detail::fill(antiderivative_text::exp_proof, name), call_builder(antiderivative_text::exp_at), std::string(antiderivative_text::exp_integrable),
              pool.func(function_name(FnId::exp), {x})};
    case Shape::Power: {
      // n ≥ 1 fits 63 bits, so n + 1 fits an unsigned 64-bit integer.
      const std::uint64_t m1 = static_cast<std::uint64_t>(c.n) + 1;
      const std::string m = std::to_string(m1);
      const ExprId F = pool.mul({pool.pow(x, pool.integer_big(BigInt::from_u64(m1))),
                                 pool.rational_big(BigInt::from_i64(1), BigInt::from_u64(m1))});
      // The derivative proof uses m = n + 1 but integrability uses n, the integrand's own
      // exponent: x² takes 3 in the first and 2 in the second. For n = 1 the integrand is x, not a
      // power, hence the identity lemma.
      return {detail::fill(antiderivative_text::pow_proof, m, name), [m](std::string_view t) { return detail::fill(antiderivative_text::pow_at, t, m); },
              c.n == 1 ? std::string(antiderivative_text::id_integrable) : detail::fill(antiderivative_text::pow_integrable, c.n), F};
    }
    case Shape::Arctan: {
      std::string proof = c.one_first ? detail::fill(antiderivative_text::arctan_proof, name)
                                      : detail::fill(antiderivative_text::arctan_swapped_proof, p.term(c.node), name, name);
      std::string integrable =
          c.one_first ? detail::fill(antiderivative_text::arctan_integrable, antiderivative_text::one_first_continuity, antiderivative_text::one_first_nonzero)
                      : detail::fill(antiderivative_text::arctan_integrable, antiderivative_text::square_first_continuity, antiderivative_text::square_first_nonzero);
      return {std::move(proof), call_builder(antiderivative_text::arctan_at), std::move(integrable),
              pool.func(function_name(FnId::atan), {x})};
    }
    default: return composite_antiderivative(c, x, name, pool, p);
  }
}

// The two classifiers do not compete: classify_arctan needs a power of a two-term sum, while
// classify_base takes only powers whose base is x.
std::optional<Classified> classify_single(ExprPool& pool, ExprId f, ExprId x, Printer& p) {
  if (auto a = classify_arctan(pool, f, x)) return a;
  return classify_base(pool, f, x, p);
}

}  // namespace

// Tries a single shape, then a number times a single shape, then a sum whose terms are handled by
// recursion. Since the other factor must be a single shape, 2·x + sin x is covered but 2·(x + sin
// x) is not. Nothing is returned unless the whole integrand is covered.
std::optional<AntiderivativeCertificate> has_deriv_combinator(ExprId f, ExprId x, std::string_view name,
                                                              ExprPool& pool, Printer& p) {
  if (auto c = classify_single(pool, f, x, p)) return base_certificate(*c, x, name, pool, p);
  if (auto fs = two_factors(pool, f)) {
    const bool first = is_numeric(pool, fs->first), second = is_numeric(pool, fs->second);
    // Exactly one factor has to be a number; with two or none the function gives up below.
    if (first != second) {
      const ExprId number = first ? fs->first : fs->second;
      const ExprId other = first ? fs->second : fs->first;
      auto c = classify_single(pool, other, x, p);
      if (!c) return std::nullopt;
      AntiderivativeCertificate inner = base_certificate(*c, x, name, pool, p);
      std::string k = p.term(number);
      // The side the number stands on is kept, because the proof must state the integrand's
      // product in its own order.
      const std::string_view tpl = first ? antiderivative_text::const_mul : antiderivative_text::mul_const;
      AntiderivativeBuilder builder = [first, k, b = std::move(inner.builder)](std::string_view t) {
        return first ? detail::fill(antiderivative_text::product_at, k, b(t)) : detail::fill(antiderivative_text::product_at, b(t), k);
      };
      return AntiderivativeCertificate{detail::fill(tpl, inner.proof, k), std::move(builder),
                                       detail::fill(tpl, inner.integrability, k), pool.mul({number, inner.antiderivative})};
    }
    return std::nullopt;
  }
  const auto* sum = pool.node(f).get_if<node::Add>();
  if (!sum || sum->terms.empty()) return std::nullopt;
  // Copied: certifying a child may intern nodes, which may move the node.
  const IdList terms = sum->terms;
  std::optional<AntiderivativeCertificate> acc;
  for (ExprId t : terms) {
    auto c = has_deriv_combinator(t, x, name, pool, p);
    if (!c) return std::nullopt;
    // The first term's certificate is taken as it is, so .add appears only from the second term
    // on. Sums nest to the left: three terms print as ((a) + (b)) + (c).
    if (!acc) {
      acc = std::move(c);
      continue;
    }
    // Only the builders are moved out of acc and c; their proofs and expressions are still read
    // below, before acc is replaced.
    AntiderivativeBuilder builder = [a = std::move(acc->builder), b = std::move(c->builder)](std::string_view t) {
      return detail::fill(antiderivative_text::add_at, a(t), b(t));
    };
    acc = AntiderivativeCertificate{detail::fill(antiderivative_text::add, acc->proof, c->proof), std::move(builder),
                                    detail::fill(antiderivative_text::add, acc->integrability, c->integrability),
                                    pool.add({acc->antiderivative, c->antiderivative})};
  }
  return acc;
}

}  // namespace vantorel::lean
