// Constant folding: exact arithmetic on the Integer and Rational children of
// sums and products, powers of the imaginary unit, exact powers under a size
// limit, nested integer powers, and a fixed table of functions at special
// arguments (sin, cos and tan at rational multiples of π among them).
// Floats are never folded.
#include <array>
#include <string_view>

#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/helpers.hpp"
#include "core/simplify/special_values.hpp"

namespace vantorel::rules {

namespace {

BigRat exact_value(const ExprPool& pool, ExprId id) { return *pool.as_rational(id); }

std::optional<Rewrite> fold_rational(const node::Rational& r, ExprPool& pool) {
  if (!r.value.den_is_one()) return std::nullopt;
  return Rewrite{pool.integer_big(r.value.num())};
}

std::optional<Rewrite> fold_add(const node::Add& a, ExprPool& pool) {
  std::size_t exact = 0;
  for (ExprId t : a.terms) exact += is_exact_number(pool, t);
  if (exact < 2) return std::nullopt;
  BigRat sum;
  IdList others;
  for (ExprId t : a.terms) {
    if (is_exact_number(pool, t)) {
      mpq_add(sum.get(), sum.get(), exact_value(pool, t).get());
    } else {
      others.push_back(t);
    }
  }
  if (others.empty()) return Rewrite{number_node(sum, pool)};
  if (sum.sign() == 0) return Rewrite{others.size() == 1 ? others[0] : pool.add(std::move(others))};
  others.insert(others.begin(), number_node(sum, pool));
  return Rewrite{pool.add(std::move(others))};
}

std::optional<Rewrite> fold_mul(const node::Mul& m, ExprPool& pool) {
  std::size_t exact = 0, imaginary = 0;
  for (ExprId f : m.factors) {
    if (is_exact_number(pool, f)) {
      ++exact;
    } else if (imaginary_power(f, pool)) {
      ++imaginary;
    }
  }
  if (exact < 2 && imaginary < 2) return std::nullopt;
  BigRat product = BigRat::raw(BigInt(1), BigInt(1));
  BigInt i_exponent;
  IdList others;
  for (ExprId f : m.factors) {
    if (is_exact_number(pool, f)) {
      mpq_mul(product.get(), product.get(), exact_value(pool, f).get());
    } else if (auto k = imaginary_power(f, pool)) {
      mpz_add(i_exponent.get(), i_exponent.get(), k->get());
    } else {
      others.push_back(f);
    }
  }
  // I^r with r in 0..3: 1, I, −1, −I.
  const unsigned long r = mpz_fdiv_ui(i_exponent.get(), 4);
  if (r == 1 || r == 3) others.push_back(pool.imaginary_unit());
  if (r == 2 || r == 3) mpq_neg(product.get(), product.get());

  if (product.sign() == 0) {
    if (zero_product_has_no_value(others, pool)) return std::nullopt;
    return Rewrite{pool.integer(0)};
  }
  if (others.empty()) return Rewrite{number_node(product, pool)};
  if (mpq_cmp_si(product.get(), 1, 1) == 0) {
    return Rewrite{others.size() == 1 ? others[0] : pool.mul(std::move(others))};
  }
  others.insert(others.begin(), number_node(product, pool));
  return Rewrite{pool.mul(std::move(others))};
}

// The factors of a product without the first one equal to −1; nothing when
// there is none.
std::optional<ExprId> without_minus_one(const node::Mul& m, ExprPool& pool) {
  for (std::size_t i = 0; i < m.factors.size(); ++i) {
    if (!is_int_minus_one(pool, m.factors[i])) continue;
    IdList rest;
    for (std::size_t j = 0; j < m.factors.size(); ++j) {
      if (j != i) rest.push_back(m.factors[j]);
    }
    if (rest.empty()) return pool.integer(1);
    if (rest.size() == 1) return rest[0];
    return pool.mul(std::move(rest));
  }
  return std::nullopt;
}

// The exact power q^n, or nothing when it is undefined (0^negative) or
// would exceed the size guard.
std::optional<ExprId> exact_power(const BigRat& q, const BigInt& n, ExprPool& pool) {
  if (mpq_cmp_si(q.get(), 1, 1) == 0) return pool.integer(1);
  if (mpq_cmp_si(q.get(), -1, 1) == 0) return pool.integer(mpz_even_p(n.get()) ? 1 : -1);
  if (q.sign() == 0 && n.sign() < 0) return std::nullopt;
  BigInt abs_n;
  mpz_abs(abs_n.get(), n.get());
  if (mpz_sizeinbase(abs_n.get(), 2) > 32) return std::nullopt;  // |n| < 2^32
  const auto e = static_cast<std::uint32_t>(mpz_get_ui(abs_n.get()));
  if (!power_size_ok(q, e)) return std::nullopt;
  BigInt num, den;
  mpz_pow_ui(num.get(), mpq_numref(q.get()), e);
  mpz_pow_ui(den.get(), mpq_denref(q.get()), e);
  if (n.sign() < 0) std::swap(num, den);
  // BigRat moves the sign to the numerator and reduces (0^0 = 1, 0^n = 0).
  return number_node(BigRat(std::move(num), std::move(den)), pool);
}

std::optional<Rewrite> fold_pow(ExprId id, const node::Pow& p, ExprPool& pool) {
  const ExprId b = p.base, e = p.exp;
  const auto* n = pool.node(e).get_if<node::Integer>();
  const auto* bm = pool.node(b).get_if<node::Mul>();
  auto wins = [&](std::optional<ExprId> r) { return r && *r != id; };

  // 1. Powers of the imaginary unit.
  if (n && pool.is_imaginary_unit(b)) {
    std::optional<ExprId> r;
    switch (mpz_fdiv_ui(n->value.get(), 4)) {
      case 0: r = pool.integer(1); break;
      case 1: r = pool.imaginary_unit(); break;
      case 2: r = pool.integer(-1); break;
      default: r = pool.mul({pool.integer(-1), pool.imaginary_unit()}); break;
    }
    if (wins(r)) return Rewrite{*r};
  }
  // 2. One to an exact power.
  if (is_int_one(pool, b) && is_exact_number(pool, e)) return Rewrite{pool.integer(1)};
  // 3. An even power drops a factor −1 of its base.
  if (n && n->value.sign() != 0 && mpz_even_p(n->value.get()) && bm) {
    if (auto rest = without_minus_one(*bm, pool)) {
      if (auto r = std::optional<ExprId>(pool.pow(*rest, e)); wins(r)) return Rewrite{*r};
    }
  }
  // 4. Integer powers of integer powers multiply: (c^m)^n = c^(m·n).
  if (n) {
    if (const auto* inner = pool.node(b).get_if<node::Pow>()) {
      if (const auto* m = pool.node(inner->exp).get_if<node::Integer>()) {
        BigInt mn;
        mpz_mul(mn.get(), m->value.get(), n->value.get());
        auto r = std::optional<ExprId>(pool.pow(inner->base, pool.integer_big(std::move(mn))));
        if (wins(r)) return Rewrite{*r};
      }
    }
  }
  // 4b. A rational power of a positive number to an integer power:
  // (c^r)^n = c^(r·n) for c > 0 ((√2)² = 2).
  if (n) {
    if (const auto* inner = pool.node(b).get_if<node::Pow>()) {
      const auto* r = pool.node(inner->exp).get_if<node::Rational>();
      if (r && is_exact_number(pool, inner->base) && exact_value(pool, inner->base).sign() > 0) {
        BigRat rn;
        mpq_mul(rn.get(), r->value.get(), BigRat(n->value, BigInt(1)).get());
        auto out = std::optional<ExprId>(pool.pow(inner->base, number_node(rn, pool)));
        if (wins(out)) return Rewrite{*out};
      }
    }
  }
  // 4c. An integer power of the square root of a non-zero number:
  // sqrt(c)^(2k + j) = c^k · sqrt(c)^j, j in {0, 1}. sqrt(z)² = z holds for
  // every complex z on the principal branch, so c may be negative.
  if (n) {
    if (auto c = unary_arg(pool, b, fn::sqrt); c && is_exact_number(pool, *c) && exact_value(pool, *c).sign() != 0) {
      BigInt k;
      mpz_fdiv_q_2exp(k.get(), n->value.get(), 1);
      const bool odd = mpz_odd_p(n->value.get());
      const ExprId ck = mpz_cmp_ui(k.get(), 1) == 0 ? *c : pool.pow(*c, pool.integer_big(std::move(k)));
      auto out = std::optional<ExprId>(odd ? pool.mul({ck, b}) : ck);
      if (wins(out)) return Rewrite{*out};
    }
  }
  // 5. An integer coefficient of the base is raised on its own: (c·r)^n = c^n·r^n.
  if (n && bm) {
    SplitTerm s = split_coefficient(b, pool, false);
    if (s.coeff && mpq_cmp_si(s.coeff->get(), -1, 1) != 0 && s.coeff->sign() != 0 &&
        mpq_cmp_si(s.coeff->get(), 1, 1) != 0 && !is_int_one(pool, s.rest)) {
      const ExprId c = number_node(*s.coeff, pool);
      auto r = std::optional<ExprId>(pool.mul({pool.pow(c, e), pool.pow(s.rest, e)}));
      if (wins(r)) return Rewrite{*r};
    }
  }
  // 7. A fractional power of a positive number takes one normal form, so
  // that (1/7)^(1/2), 7^(-1/2) and 7^(1/2)/7 meet: a fraction splits,
  // (a/b)^r = a^r·b^(-r), and an integer base keeps an exponent in (0, 1),
  // c^r = c^⌊r⌋·c^(r − ⌊r⌋). Both hold for positive bases only.
  if (const auto* r = pool.node(e).get_if<node::Rational>();
      r && !r->value.den_is_one() && is_exact_number(pool, b) && exact_value(pool, b).sign() > 0) {
    const BigRat q = exact_value(pool, b);
    if (!q.den_is_one()) {
      BigRat neg = r->value;
      mpq_neg(neg.get(), neg.get());
      const ExprId den_part = pool.pow(pool.integer_big(q.den()), number_node(neg, pool));
      const bool unit_num = mpz_cmp_ui(mpq_numref(q.get()), 1) == 0;
      auto out = std::optional<ExprId>(
          unit_num ? den_part : pool.mul({pool.pow(pool.integer_big(q.num()), e), den_part}));
      if (wins(out)) return Rewrite{*out};
    } else {
      // A perfect n-th power under the exponent m/n: (d^n)^(m/n) = d^m for d > 0.
      if (mpz_cmp_ui(mpq_denref(r->value.get()), mpz_sizeinbase(mpq_numref(q.get()), 2)) <= 0) {
        BigInt d, m;
        if (mpz_root(d.get(), mpq_numref(q.get()), mpz_get_ui(mpq_denref(r->value.get()))) != 0) {
          mpz_set(m.get(), mpq_numref(r->value.get()));
          auto out = std::optional<ExprId>(pool.pow(pool.integer_big(std::move(d)), pool.integer_big(std::move(m))));
          if (wins(out)) return Rewrite{*out};
        }
      }
      BigInt whole;
      mpz_fdiv_q(whole.get(), mpq_numref(r->value.get()), mpq_denref(r->value.get()));
      BigInt abs_whole;
      mpz_abs(abs_whole.get(), whole.get());
      if (whole.sign() != 0 && mpz_sizeinbase(abs_whole.get(), 2) <= 32 &&
          power_size_ok(q, static_cast<std::uint32_t>(mpz_get_ui(abs_whole.get())))) {
        BigRat frac = r->value;
        mpz_submul(mpq_numref(frac.get()), whole.get(), mpq_denref(frac.get()));
        const ExprId int_part = pool.pow(b, pool.integer_big(std::move(whole)));
        auto out = std::optional<ExprId>(pool.mul({int_part, pool.pow(b, number_node(frac, pool))}));
        if (wins(out)) return Rewrite{*out};
      }
    }
  }
  // 6. Exact base, integer exponent.
  if (n && is_exact_number(pool, b)) {
    if (auto r = exact_power(exact_value(pool, b), n->value, pool); wins(r)) return Rewrite{*r};
  }
  return std::nullopt;
}

// ---- functions at special arguments ------------------------------------------

enum class Arg : std::uint8_t { Exact, IntZero, IntOne, ImagUnit, NegImag, PositiveReal, Conjugate };
enum class Out : std::uint8_t { Same, Zero, One, HalfPi, NegHalfPi, NegImag, Inner };
struct FuncFold {
  std::string_view name;
  Arg when;
  Out gives;
};
constexpr std::array kFuncFolds = {
    FuncFold{fn::re, Arg::Exact, Out::Same},          FuncFold{fn::im, Arg::Exact, Out::Zero},
    FuncFold{"ln", Arg::IntOne, Out::Zero},         FuncFold{fn::log, Arg::IntOne, Out::Zero},
    FuncFold{fn::exp, Arg::IntZero, Out::One},        FuncFold{fn::cos, Arg::IntZero, Out::One},
    FuncFold{fn::cosh, Arg::IntZero, Out::One},       FuncFold{fn::sin, Arg::IntZero, Out::Zero},
    FuncFold{fn::tan, Arg::IntZero, Out::Zero},       FuncFold{fn::sinh, Arg::IntZero, Out::Zero},
    FuncFold{fn::atan, Arg::IntZero, Out::Zero},      FuncFold{fn::asin, Arg::IntZero, Out::Zero},
    FuncFold{fn::Si, Arg::IntZero, Out::Zero},        FuncFold{fn::Shi, Arg::IntZero, Out::Zero},
    FuncFold{fn::erf, Arg::IntZero, Out::Zero},       FuncFold{fn::tanh, Arg::IntZero, Out::Zero},
    FuncFold{fn::asinh, Arg::IntZero, Out::Zero},     FuncFold{fn::atanh, Arg::IntZero, Out::Zero},
    FuncFold{fn::arg, Arg::ImagUnit, Out::HalfPi},    FuncFold{fn::arg, Arg::NegImag, Out::NegHalfPi},
    FuncFold{fn::arg, Arg::PositiveReal, Out::Zero},  FuncFold{fn::conjugate, Arg::ImagUnit, Out::NegImag},
    FuncFold{fn::conjugate, Arg::Exact, Out::Same},   FuncFold{fn::conjugate, Arg::Conjugate, Out::Inner},
};

bool argument_matches(Arg when, ExprId x, const ExprPool& pool) {
  switch (when) {
    case Arg::Exact: return is_exact_number(pool, x);
    case Arg::IntZero: return is_int_zero(pool, x);
    case Arg::IntOne: return is_int_one(pool, x);
    case Arg::ImagUnit: return pool.is_imaginary_unit(x);
    case Arg::NegImag: return is_negative_i(x, pool);
    case Arg::PositiveReal: {
      if (auto q = pool.as_rational(x)) return q->sign() > 0;
      const auto* s = pool.node(x).get_if<node::Symbol>();
      return s && s->domain == Domain::Positive;
    }
    case Arg::Conjugate: {
      const auto* f = pool.node(x).get_if<node::Func>();
      return f && f->name == fn::conjugate && f->args.size() == 1;
    }
  }
  return false;
}

ExprId fold_result(Out gives, ExprId x, ExprPool& pool) {
  // π is the pool's own constant, so arg(I) meets every other π of the pool.
  auto half_pi = [&] { return pool.mul({pool.rational(1, 2), pool.pi()}); };
  switch (gives) {
    case Out::Same: return x;
    case Out::Zero: return pool.integer(0);
    case Out::One: return pool.integer(1);
    case Out::HalfPi: return half_pi();
    case Out::NegHalfPi: return pool.mul({pool.integer(-1), half_pi()});
    case Out::NegImag: return pool.mul({pool.integer(-1), pool.imaginary_unit()});
    case Out::Inner: return pool.node(x).as<node::Func>().args[0];
  }
  return x;
}

std::optional<Rewrite> fold_func(const node::Func& f, ExprPool& pool) {
  if (f.args.size() != 1) return std::nullopt;
  const ExprId x = f.args[0];
  if (auto v = trig_at_rational_pi(f.name, x, pool)) return Rewrite{*v};
  // exp(log c) = c for every non-zero c, whatever the branch of log, and
  // exp(r·log c) = c^r for c > 0 and a rational r, or c ≠ 0 and an integer
  // r (the power rules fold it).
  if (f.name == fn::exp) {
    SplitTerm s = split_coefficient(x, pool, true);
    const bool unit = !s.coeff;
    for (std::string_view lg : {std::string_view(fn::log), std::string_view("ln")}) {
      auto c = unary_arg(pool, s.rest, lg);
      if (!c || !is_exact_number(pool, *c)) continue;
      const int sign = exact_value(pool, *c).sign();
      if (unit && sign != 0) return Rewrite{*c};
      if (!unit && (sign > 0 || (sign < 0 && s.coeff->den_is_one()))) {
        return Rewrite{pool.pow(*c, number_node(*s.coeff, pool))};
      }
    }
  }
  // The square root of an exact number: a square of any size is taken
  // exactly, and sqrt(a/b) = sqrt(a)·sqrt(b)^(−1) for b > 0 (a of either
  // sign), which the power rules bring to sqrt(a)·sqrt(b)/b.
  if (f.name == fn::sqrt && is_exact_number(pool, x)) {
    const BigRat q = exact_value(pool, x);
    const bool num_square = q.sign() >= 0 && mpz_perfect_square_p(mpq_numref(q.get()));
    const bool den_square = mpz_perfect_square_p(mpq_denref(q.get()));
    if (num_square && den_square && !(q.den_is_one() && mpz_sizeinbase(mpq_numref(q.get()), 2) <= 64)) {
      BigInt a, b;  // small integer squares are sqrt_integer's
      mpz_sqrt(a.get(), mpq_numref(q.get()));
      mpz_sqrt(b.get(), mpq_denref(q.get()));
      return Rewrite{number_node(BigRat(std::move(a), std::move(b)), pool)};
    }
    if (!q.den_is_one()) {
      ExprId den_part;
      if (den_square) {
        BigInt b;
        mpz_sqrt(b.get(), mpq_denref(q.get()));
        den_part = number_node(BigRat(BigInt(1), std::move(b)), pool);
      } else {
        den_part = pool.pow(pool.func(fn::sqrt, {pool.integer_big(q.den())}), pool.integer(-1));
      }
      if (mpz_cmp_ui(mpq_numref(q.get()), 1) == 0) return Rewrite{den_part};
      return Rewrite{pool.mul({pool.func(fn::sqrt, {pool.integer_big(q.num())}), den_part})};
    }
  }
  for (const FuncFold& row : kFuncFolds) {
    if (row.name == f.name && argument_matches(row.when, x, pool)) {
      return Rewrite{fold_result(row.gives, x, pool)};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Rewrite> const_fold(ExprId id, ExprPool& pool) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case ExprKind::Rational: return fold_rational(n.as<node::Rational>(), pool);
    case ExprKind::Add: return fold_add(n.as<node::Add>(), pool);
    case ExprKind::Mul: return fold_mul(n.as<node::Mul>(), pool);
    case ExprKind::Pow: return fold_pow(id, n.as<node::Pow>(), pool);
    case ExprKind::Func: return fold_func(n.as<node::Func>(), pool);
    default: return std::nullopt;
  }
}

}  // namespace vantorel::rules
