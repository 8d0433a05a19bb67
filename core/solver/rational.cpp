// Rational equations to numerators with cleared denominators.
#include "core/solver/rational.hpp"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <unordered_map>

#include "core/solver/gbpoly_convert.hpp"

namespace vantorel::solver::rational {
namespace {

using Parts = std::expected<RationalParts, SolverError>;

// The largest exponent magnitude pow accepts. A power of 4294967295 passes this limit and
// 4294967296 is refused, whatever the base is.
constexpr std::uint64_t kMaxExponent = 0xFFFFFFFFull;

BigRat rat(long n) { return BigRat(BigInt(n), BigInt(1)); }

SolverError not_polynomial(std::string text) { return SolverError(SolverError::NotPolynomial{std::move(text)}); }

// a·b, refused when an exponent or the total degree would leave 32 bits
// (the polynomial product adds exponents without a range check).
std::expected<GbPoly, SolverError> times(const GbPoly& a, const GbPoly& b) {
  // The check has to come before the multiplication, because GbPoly::mul would add the exponents
  // unchecked. A refusal travels up as an error through sum, product and pow.
  if (!product_fits(a, b)) return std::unexpected(not_polynomial(kExponentTooLarge));
  return GbPoly::mul(a, b);
}

// When one factor is the constant 1 the other is handed back unchanged, with neither a range check
// nor a product. Two ones give 1.
std::expected<GbPoly, SolverError> times_unless_one(GbPoly a, GbPoly b) {
  if (is_one(b)) return a;
  if (is_one(a)) return b;
  return times(a, b);
}

// p^k by square and multiply; k = 0 gives 1, also for p = 0.
std::expected<GbPoly, SolverError> power(const GbPoly& p, std::uint64_t k) {
  // One check covers the whole power, since the GbPoly::mul calls in the loop below are unchecked.
  if (!power_fits(p, k)) return std::unexpected(not_polynomial(kExponentTooLarge));
  GbPoly result = GbPoly::constant(rat(1), p.n_vars);
  GbPoly base = p;
  while (k > 0) {
    if (k & 1) result = GbPoly::mul(result, base);
    k >>= 1;
    // Squaring only while bits of k remain keeps base from passing p^k, the power that was
    // checked. For k = 5 the result takes in p, base becomes p² and then p⁴, the result becomes
    // p⁵, and p⁸ is never formed.
    if (k > 0) base = GbPoly::mul(base, base);
  }
  return result;
}


// Converts an expression bottom up. walk looks a node up in the memo or calls visit, which picks
// the case by node kind; sum, product and pow call walk again for their children. The first error
// ends the whole conversion. The pool and the variable list are held by reference and must outlive
// the object.
class Walk {
 public:
  Walk(const ExprPool& pool, const IdList& vars, std::size_t n) : pool_(pool), vars_(vars), n_(n) {}

  Parts walk(ExprId id) {
    // A subexpression shared by several parents is converted once and copied from the memo
    // afterwards. Errors are not stored, as each caller passes them straight up.
    if (auto it = memo_.find(id); it != memo_.end()) return *it->second;
    Parts r = visit(id);
    if (r) memo_.emplace(id, std::make_shared<RationalParts>(*r));
    return r;
  }

 private:
  RationalParts constant(const BigRat& c) const {
    return {GbPoly::constant(c, n_), one(), one()};
  }
  GbPoly one() const { return GbPoly::constant(rat(1), n_); }

  Parts visit(ExprId id) {
    // The variable list is searched before the node kind is looked at, so any node listed there
    // becomes a slot, not only a symbol. If an id is listed twice the first slot wins. The bound
    // on n_ keeps e[i] inside the exponent vector when the list is longer.
    for (std::size_t i = 0; i < vars_.size() && i < n_; ++i) {
      if (vars_[i] != id) continue;
      GbPoly::Exponents e(n_, 0);
      e[i] = 1;
      return RationalParts{GbPoly::monomial(std::move(e), rat(1)), one(), one()};
    }
    const ExprData& n = pool_.node(id);
    switch (n.kind()) {
      case ExprKind::Integer: {
        BigRat c;
        mpq_set_z(c.get(), n.as<node::Integer>().value.get());
        return constant(c);
      }
      case ExprKind::Rational: return constant(n.as<node::Rational>().value);
      case ExprKind::Float: {
        auto c = float_exact(n.as<node::Float>().value);
        if (!c) return std::unexpected(not_polynomial(kNonFiniteFloat));
        return constant(*c);
      }
      case ExprKind::Symbol:
        return std::unexpected(
            not_polynomial(fmt::format("free symbol '{}' not in variable list", n.as<node::Symbol>().name)));
      case ExprKind::Add: return sum(n.as<node::Add>().terms);
      case ExprKind::Mul: return product(n.as<node::Mul>().factors);
      case ExprKind::Pow: return pow(n.as<node::Pow>());
      case ExprKind::Func:
        return std::unexpected(
            not_polynomial(fmt::format("function '{}' is not a polynomial", n.as<node::Func>().name)));
      default: return std::unexpected(not_polynomial("unsupported expression node"));
    }
  }

  // n₁/d₁ + n₂/d₂ = (n₁·d₂ + n₂·d₁)/(d₁·d₂), skipping every product by one.
  Parts sum(const IdList& terms) {
    // Starts from 0/1, which is also the value of an empty sum. For x⁻¹ + y⁻¹ the first term gives
    // 1/x, and the second gives (y + x)/(x·y) with cleared x·y.
    RationalParts acc{GbPoly{{}, n_}, one(), one()};
    for (ExprId c : terms) {
      auto p = walk(c);
      if (!p) return p;
      GbPoly t = p->numerator;
      // The term is scaled by the denominator gathered so far, so this must happen before p's own
      // denominator is multiplied into it.
      if (!is_one(acc.denominator)) {
        auto m = times(t, acc.denominator);
        if (!m) return std::unexpected(m.error());
        t = std::move(*m);
      }
      if (is_one(p->denominator)) {
        acc.numerator = GbPoly::add(acc.numerator, t);
      } else {
        auto m = times(acc.numerator, p->denominator);
        if (!m) return std::unexpected(m.error());
        acc.numerator = GbPoly::add(*m, t);
        // Equal denominators are multiplied as well, not merged: x⁻¹ + x⁻¹ becomes 2·x/x². The
        // extra root x = 0 of that numerator also makes cleared, here x², vanish.
        auto d = times(acc.denominator, p->denominator);
        if (!d) return std::unexpected(d.error());
        acc.denominator = std::move(*d);
      }
      auto q = times_unless_one(std::move(acc.cleared), p->cleared);
      if (!q) return std::unexpected(q.error());
      acc.cleared = std::move(*q);
    }
    return acc;
  }

  Parts product(const IdList& factors) {
    RationalParts acc{one(), one(), one()};
    for (ExprId c : factors) {
      auto p = walk(c);
      if (!p) return p;
      auto num = times(acc.numerator, p->numerator);
      if (!num) return std::unexpected(num.error());
      acc.numerator = std::move(*num);
      auto den = times_unless_one(std::move(acc.denominator), p->denominator);
      if (!den) return std::unexpected(den.error());
      acc.denominator = std::move(*den);
      // cleared keeps what the fraction may hide. x·x⁻¹ gives x/x with cleared x, so the
      // numerator's root 0 can be recognised as a point where the expression is undefined.
      auto q = times_unless_one(std::move(acc.cleared), p->cleared);
      if (!q) return std::unexpected(q.error());
      acc.cleared = std::move(*q);
    }
    return acc;
  }

  Parts pow(const node::Pow& p) {
    const auto exp = pool_.as_integer(p.exp);
    if (!exp) return std::unexpected(not_polynomial("symbolic or non-integer exponent"));
    BigInt magnitude = *exp;
    if (magnitude.sign() < 0) mpz_neg(magnitude.get(), magnitude.get());
    // The 64-bit test comes first because the conversion on its right needs a value that fits.
    // Both run before the base is walked, so a huge exponent costs no expansion.
    if (!magnitude.fits_i64() || static_cast<std::uint64_t>(magnitude.to_i64()) > kMaxExponent)
      return std::unexpected(not_polynomial(kExponentTooLarge));
    const auto k = static_cast<std::uint64_t>(magnitude.to_i64());
    auto base = walk(p.base);
    if (!base) return base;
    // A negative power swaps the two parts. For (x·y⁻¹)⁻² the base is x/y with cleared y, and the
    // result is y²/x² with cleared y·x.
    if (exp->sign() < 0) {
      // Must precede the swap, which would otherwise put the zero polynomial in the denominator. A
      // zero base with exponent 0 does not come here and gives 1.
      if (base->numerator.is_zero()) return std::unexpected(not_polynomial(record_undefined_equation()));
      auto num = power(base->denominator, k);
      if (!num) return std::unexpected(num.error());
      auto den = power(base->numerator, k);
      if (!den) return std::unexpected(den.error());
      // The base's numerator itself (not its power) is what must not vanish.
      auto q = times_unless_one(base->cleared, base->numerator);
      if (!q) return std::unexpected(q.error());
      return RationalParts{std::move(*num), std::move(*den), std::move(*q)};
    }
    auto num = power(base->numerator, k);
    if (!num) return std::unexpected(num.error());
    // cleared is carried over even for exponent 0: (x⁻¹)⁰ becomes 1/1 but still has cleared x.
    RationalParts out{std::move(*num), base->denominator, base->cleared};
    if (!is_one(base->denominator)) {
      auto den = power(base->denominator, k);
      if (!den) return std::unexpected(den.error());
      out.denominator = std::move(*den);
    }
    return out;
  }

  const ExprPool& pool_;
  const IdList& vars_;
  std::size_t n_;
  // Finished results by node id. They depend on the slot numbering, so they hold only for this
  // object's vars_ and n_.
  std::unordered_map<ExprId, std::shared_ptr<const RationalParts>> memo_;
};

}  // namespace

bool is_one(const GbPoly& p) {
  // The zero polynomial has no terms and leaves here, before the first term is read.
  if (p.terms.size() != 1) return false;
  const auto& [e, c] = *p.terms.begin();
  for (auto x : e)
    if (x != 0) return false;
  return mpq_cmp_si(c.get(), 1, 1) == 0;
}

// Has no range check, unlike times_unless_one, so the caller must know that the exponents of the
// product fit.
GbPoly mul_unless_one(GbPoly a, GbPoly b) {
  if (is_one(b)) return a;
  if (is_one(a)) return b;
  return GbPoly::mul(a, b);
}

std::expected<RationalParts, SolverError> equation_to_numerator(ExprId equation, const IdList& vars,
                                                                 std::size_t n_vars, const ExprPool& pool) {
  Walk w(pool, vars, n_vars);
  return w.walk(equation);
}

}  // namespace vantorel::solver::rational
