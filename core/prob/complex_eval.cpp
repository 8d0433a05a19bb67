// The 192-bit complex evaluator of closed forms.
#include "core/prob/complex_eval.hpp"

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::verify {
namespace {


// Takes whole parts only; callers that need 0.5 start from make(0, 0) and set the part themselves.
ComplexFloat make(long re, long im) {
  ComplexFloat z;
  mpfr_set_si(z.re.get(), re, MPFR_RNDN);
  mpfr_set_si(z.im.get(), im, MPFR_RNDN);
  return z;
}

// 1/z, nothing for z = 0.
std::optional<ComplexFloat> inverse(const ComplexFloat& z) {
  // Computes the conjugate over |z|²: for z = 3 + 4i, s is 25 and the result is 0.12 − 0.16i.
  BigFloat s(VERIFY_PREC), t(VERIFY_PREC);
  mpfr_sqr(s.get(), z.re.get(), MPFR_RNDN);
  mpfr_sqr(t.get(), z.im.get(), MPFR_RNDN);
  mpfr_add(s.get(), s.get(), t.get(), MPFR_RNDN);
  if (mpfr_zero_p(s.get())) return std::nullopt;
  ComplexFloat r;
  mpfr_div(r.re.get(), z.re.get(), s.get(), MPFR_RNDN);
  mpfr_div(r.im.get(), z.im.get(), s.get(), MPFR_RNDN);
  mpfr_neg(r.im.get(), r.im.get(), MPFR_RNDN);
  return r;
}

// Recursive walk over an expression with three outcomes: a value, nothing when some node cannot be
// evaluated, or the budget's stop as an error. It holds references to the point and the pool, so
// both must outlive it.
struct Evaluator {
  const AdmissiblePoint& point;
  const ExprPool& pool;

  ComplexOutcome symbol(ExprId e) const {
    // The constants i and π are recognised before the bindings are searched, so a binding cannot
    // override them.
    if (pool.is_imaginary_unit(e)) return make(0, 1);
    if (pool.is_pi(e)) {
      ComplexFloat z = make(0, 0);
      mpfr_const_pi(z.re.get(), MPFR_RNDN);
      return z;
    }
    // Later bindings win.
    for (auto it = point.rbegin(); it != point.rend(); ++it)
      if (it->first == e) return ComplexFloat::from_real(it->second);
    // An unbound symbol leaves the whole expression without a value instead of counting as 0.
    return std::nullopt;
  }

  // e^(iz) and e^(−iz).
  std::pair<ComplexFloat, ComplexFloat> unit_exps(const ComplexFloat& z) const {
    ComplexFloat iz = ComplexFloat::mul(make(0, 1), z);
    ComplexFloat minus_iz = ComplexFloat::mul(iz, make(-1, 0));
    return {ComplexFloat::exp(iz), ComplexFloat::exp(minus_iz)};
  }

  ComplexOutcome function(const node::Func& f, std::uint32_t depth) const {
    if (f.args.size() != 1) return std::nullopt;
    const std::string& name = f.name;
    if (name != fn::exp && name != fn::log && name != fn::cos && name != fn::sin && name != fn::sqrt)
      return std::nullopt;
    auto arg = eval(f.args[0], depth + 1);
    // Returned unchanged, so that a budget stop stays an error and is not mistaken for an
    // unevaluable argument.
    if (!arg || !*arg) return arg;
    const ComplexFloat& z = **arg;
    if (name == fn::exp) return ComplexFloat::exp(z);
    if (name == fn::log) return ComplexFloat::log(z);
    if (name == fn::sqrt) {
      ComplexFloat half = make(0, 0);
      mpfr_set_d(half.re.get(), 0.5, MPFR_RNDN);
      // An exponent of 1/2 takes the logarithm route of complex_pow, which gives the principal
      // root and no value for zero or a negative real.
      return complex_pow(z, half);
    }
    // Cosine and sine are built from exponentials so that they hold for complex arguments as well
    // as real ones.
    auto [plus, minus] = unit_exps(z);
    if (name == fn::cos) {
      ComplexFloat half = make(0, 0);
      mpfr_set_d(half.re.get(), 0.5, MPFR_RNDN);
      return ComplexFloat::mul(ComplexFloat::add(plus, minus), half);
    }
    // This factor is −i/2, which equals 1/(2i). At z = π/2 the difference of the exponentials is i
    // − (−i) = 2i, and 2i · (−i/2) = 1.
    ComplexFloat minus_half = make(0, 0);
    mpfr_set_d(minus_half.im.get(), -0.5, MPFR_RNDN);
    return ComplexFloat::mul(ComplexFloat::add(plus, ComplexFloat::mul(make(-1, 0), minus)), minus_half);
  }

  ComplexOutcome eval(ExprId e, std::uint32_t depth) const {
    // Bounds the recursion: a tree nested too deeply yields nothing instead of exhausting the
    // stack.
    if (depth > COMPLEX_EVAL_MAX_DEPTH) return std::nullopt;
    const ExprData& n = pool.node(e);
    switch (n.kind()) {
      case ExprKind::Symbol: return symbol(e);
      case ExprKind::Integer: {
        ComplexFloat z = make(0, 0);
        mpfr_set_z(z.re.get(), n.as<node::Integer>().value.get(), MPFR_RNDN);
        return z;
      }
      case ExprKind::Rational: {
        ComplexFloat z = make(0, 0);
        mpfr_set_q(z.re.get(), n.as<node::Rational>().value.get(), MPFR_RNDN);
        return z;
      }
      case ExprKind::Float: {
        ComplexFloat z = make(0, 0);
        mpfr_set_d(z.re.get(), mpfr_get_d(n.as<node::Float>().value.get(), MPFR_RNDN), MPFR_RNDN);
        return z;
      }
      case ExprKind::Add:
      case ExprKind::Mul: {
        const bool product = n.kind() == ExprKind::Mul;
        const IdList& kids = product ? n.as<node::Mul>().factors : n.as<node::Add>().terms;
        // Starts from the neutral element, 1 for a product and 0 for a sum.
        ComplexFloat acc = make(product ? 1 : 0, 0);
        for (ExprId c : kids) {
          auto v = eval(c, depth + 1);
          // The first child without a value ends the walk, so a zero factor does not rescue a
          // product that has an unevaluable one.
          if (!v || !*v) return v;
          acc = product ? ComplexFloat::mul(acc, **v) : ComplexFloat::add(acc, **v);
        }
        return acc;
      }
      case ExprKind::Pow: {
        const auto& p = n.as<node::Pow>();
        auto base = eval(p.base, depth + 1);
        if (!base || !*base) return base;
        auto exponent = eval(p.exp, depth + 1);
        if (!exponent || !*exponent) return exponent;
        return complex_pow(**base, **exponent);
      }
      case ExprKind::Func: return function(n.as<node::Func>(), depth);
      default: return std::nullopt;
    }
  }
};

}  // namespace

BigFloat float_from_f64(std::uint32_t prec, double x) { return BigFloat::from_double(x, prec); }

ComplexFloat ComplexFloat::from_real(const BigFloat& x) {
  ComplexFloat z;
  mpfr_set(z.re.get(), x.get(), MPFR_RNDN);
  // The imaginary part is an exact zero, which complex_pow tests to find integer exponents and log
  // tests to find the negative real axis.
  mpfr_set_zero(z.im.get(), 1);
  return z;
}

ComplexFloat ComplexFloat::add(const ComplexFloat& a, const ComplexFloat& b) {
  ComplexFloat r;
  mpfr_add(r.re.get(), a.re.get(), b.re.get(), MPFR_RNDN);
  mpfr_add(r.im.get(), a.im.get(), b.im.get(), MPFR_RNDN);
  return r;
}

// The result is written to a fresh object, so both operands may be the same one, as when
// complex_pow squares. For (1 + 2i)(3 + 4i) the products are 3, 8, 4 and 6, giving −5 + 10i.
ComplexFloat ComplexFloat::mul(const ComplexFloat& a, const ComplexFloat& b) {
  BigFloat ac(VERIFY_PREC), bd(VERIFY_PREC), ad(VERIFY_PREC), bc(VERIFY_PREC);
  mpfr_mul(ac.get(), a.re.get(), b.re.get(), MPFR_RNDN);
  mpfr_mul(bd.get(), a.im.get(), b.im.get(), MPFR_RNDN);
  mpfr_mul(ad.get(), a.re.get(), b.im.get(), MPFR_RNDN);
  mpfr_mul(bc.get(), a.im.get(), b.re.get(), MPFR_RNDN);
  ComplexFloat r;
  mpfr_sub(r.re.get(), ac.get(), bd.get(), MPFR_RNDN);
  mpfr_add(r.im.get(), ad.get(), bc.get(), MPFR_RNDN);
  return r;
}

// Uses e^(x+iy) = e^x(cos y + i·sin y); an exactly real argument keeps a zero imaginary part while
// e^x is finite.
ComplexFloat ComplexFloat::exp(const ComplexFloat& z) {
  BigFloat m(VERIFY_PREC), c(VERIFY_PREC), s(VERIFY_PREC);
  mpfr_exp(m.get(), z.re.get(), MPFR_RNDN);
  mpfr_sin_cos(s.get(), c.get(), z.im.get(), MPFR_RNDN);
  ComplexFloat r;
  mpfr_mul(r.re.get(), m.get(), c.get(), MPFR_RNDN);
  mpfr_mul(r.im.get(), m.get(), s.get(), MPFR_RNDN);
  return r;
}

std::optional<ComplexFloat> ComplexFloat::log(const ComplexFloat& z) {
  // Zero has no logarithm, and the negative real axis is the branch cut, where the sign of a zero
  // imaginary part would choose between π and −π. Both are answered with nothing.
  if (mpfr_zero_p(z.im.get()) && mpfr_sgn(z.re.get()) <= 0) return std::nullopt;
  ComplexFloat r;
  mpfr_hypot(r.re.get(), z.re.get(), z.im.get(), MPFR_RNDN);
  mpfr_log(r.re.get(), r.re.get(), MPFR_RNDN);
  mpfr_atan2(r.im.get(), z.im.get(), z.re.get(), MPFR_RNDN);
  return r;
}

bool ComplexFloat::finite() const { return mpfr_number_p(re.get()) && mpfr_number_p(im.get()); }

ComplexOutcome complex_pow(const ComplexFloat& z, const ComplexFloat& w) {
  // Real integer exponents up to 2^32 − 1 in size avoid the logarithm, so zero and negative bases
  // work: (−2)^3 is −8, and 0^0 is 1.
  if (mpfr_zero_p(w.im.get()) && mpfr_integer_p(w.re.get()) && mpfr_cmpabs_ui(w.re.get(), 0xffffffffUL) <= 0) {
    long n = mpfr_get_si(w.re.get(), MPFR_RNDN);
    unsigned long k = n < 0 ? static_cast<unsigned long>(-n) : static_cast<unsigned long>(n);
    ComplexFloat acc = make(1, 0), square = z;
    // Square-and-multiply: one budget charge per bit of the exponent.
    while (k != 0) {
      if (auto st = budget::check(); !st) return std::unexpected(st.error());
      // For k = 5, binary 101, acc takes z, skips z², then takes z⁴, which makes z⁵.
      if (k & 1UL) acc = ComplexFloat::mul(acc, square);
      k >>= 1;
      // No squaring after the last bit, since its result would not be used.
      if (k != 0) square = ComplexFloat::mul(square, square);
    }
    if (n >= 0) return acc;
    // A negative exponent inverts the finished positive power, so a zero base gives nothing here.
    return inverse(acc);
  }
  // Other exponents use the principal value e^(w·log z), which does not exist where log refuses z.
  auto l = ComplexFloat::log(z);
  if (!l) return std::nullopt;
  return ComplexFloat::exp(ComplexFloat::mul(w, *l));
}

// The value may still be infinite or NaN, so callers test finite() before comparing it.
ComplexOutcome eval_complex_float(ExprId expr, const AdmissiblePoint& point, const ExprPool& pool) {
  return Evaluator{point, pool}.eval(expr, 0);
}

}  // namespace vantorel::verify
