// UniPoly arithmetic, accessors and factorisation over Z.
#include <fmt/format.h>

#include "core/common/panic.hpp"
#include "core/poly/factor_worker.hpp"
#include "core/poly/unipoly.hpp"
#include "core/poly/walk.hpp"

namespace vantorel {

namespace {

void require_same_var(const UniPoly& a, const UniPoly& b) {
  if (a.var != b.var)
    panic(fmt::format(
        "UniPoly arithmetic requires both operands to share the same variable (left: ExprId({}), right: "
        "ExprId({}))",
        a.var.raw, b.var.raw));
}

// a op b in their shared variable, op one of FLINT's ring operations.
UniPoly combine(const UniPoly& a, const UniPoly& b,
                void (*op)(fmpz_poly_struct*, const fmpz_poly_struct*, const fmpz_poly_struct*)) {
  require_same_var(a, b);
  UniPoly out;
  out.var = a.var;
  // The result goes to a fresh polynomial, so a and b may be the same object and neither is
  // changed.
  op(out.poly.get(), a.poly.get(), b.poly.get());
  return out;
}

// Bits of the sum of the absolute coefficients; 0 when that sum is 1.
std::uint64_t norm_bits(const FmpzPoly& p) {
  flint::Fmpz total, a;
  for (slong i = 0; i < p.length(); ++i) {
    fmpz_abs(a.get(), p.get()->coeffs + i);
    fmpz_add(total.get(), total.get(), a.get());
  }
  // A sum of 1 means a single term ±x^k, whose powers keep a coefficient of ±1, so the size
  // estimate must not grow with the exponent. The zero polynomial also gives 0.
  return fmpz_is_one(total.get()) ? 0 : fmpz_bits(total.get());
}

}  // namespace

UniPoly UniPoly::from_coefficients(std::span<const std::int64_t> coefficients, ExprId var) {
  UniPoly out;
  out.var = var;
  // The index is the exponent: {1, 0, -3} becomes 1 - 3x^2.
  for (std::size_t i = 0; i < coefficients.size(); ++i)
    fmpz_poly_set_coeff_si(out.poly.get(), static_cast<slong>(i), coefficients[i]);
  return out;
}

UniPoly UniPoly::add(const UniPoly& other) const { return combine(*this, other, fmpz_poly_add); }

UniPoly UniPoly::sub(const UniPoly& other) const { return combine(*this, other, fmpz_poly_sub); }

UniPoly UniPoly::mul(const UniPoly& other) const { return combine(*this, other, fmpz_poly_mul); }

UniPoly UniPoly::lcm(const UniPoly& other) const {
  require_same_var(*this, other);
  UniPoly out;
  out.var = var;
  // gcd(0, 0) is zero and FLINT aborts on a zero divisor: lcm(0, 0) = 0.
  if (is_zero() || other.is_zero()) return out;
  // For 4x and 6x the product is 24x^2 and the gcd, content included, is 2x, which leaves 12x. The
  // gcd has a positive leading coefficient, so the result takes the sign of the product.
  FmpzPoly product;
  fmpz_poly_mul(product.get(), poly.get(), other.poly.get());
  out.poly = FmpzPoly::div(product, FmpzPoly::gcd(poly, other.poly));
  return out;
}

std::optional<UniPoly> UniPoly::gcd(const UniPoly& other) const {
  if (var != other.var) return std::nullopt;
  return UniPoly(FmpzPoly::gcd(poly, other.poly), var);
}

std::optional<std::pair<UniPoly, UniPoly>> UniPoly::pseudo_divrem(const UniPoly& divisor) const {
  // The zero test has to come before the FLINT call, which aborts on a zero divisor.
  if (var != divisor.var || divisor.is_zero()) return std::nullopt;
  UniPoly q, r;
  q.var = r.var = var;
  // FLINT reports the power of the leading coefficient here, and it is not passed on to the
  // caller. Dividing x^2 by 2x + 1 gives Q = 2x - 1 and R = 1 with d = 2, since 4x^2 = (2x - 1)(2x
  // + 1) + 1.
  ulong d = 0;
  fmpz_poly_pseudo_divrem(q.poly.get(), r.poly.get(), &d, poly.get(), divisor.poly.get());
  return std::make_pair(std::move(q), std::move(r));
}

std::optional<UniPoly> UniPoly::checked_pow(std::uint32_t e) const {
  UniPoly out;
  out.var = var;
  // Tested before the zero polynomial, so 0^0 is 1.
  if (e == 0) {
    fmpz_poly_one(out.poly.get());
    return out;
  }
  // Zero has degree -1, which the unsigned cast below would turn into a huge number.
  if (is_zero()) return out;
  const auto deg = static_cast<std::uint64_t>(degree());
  if (deg * e > poly::kMaxDenseDegree) return std::nullopt;
  // The degree cap alone is not enough: (x + 1)^32768 passes it, but its estimate is 32769·65600 =
  // 2149646400 bits, just over 2^31.
  if (poly::dense_power_bits(deg, norm_bits(poly), e) > poly::kMaxDenseBits) return std::nullopt;
  fmpz_poly_pow(out.poly.get(), poly.get(), e);
  return out;
}

UniPoly UniPoly::pow(std::uint32_t e) const {
  auto r = checked_pow(e);
  if (!r)
    panic(fmt::format("UniPoly power of degree {} to the exponent {} exceeds the dense size limit", degree(), e));
  return std::move(*r);
}

UniPoly UniPoly::squarefree_part() const {
  if (is_zero() || degree() < 1) return *this;
  FmpzPoly c = poly;
  // Dividing by gcd(c, c') removes repeated factors, and the loop ends once that gcd is constant.
  // For x^3 - 3x + 2 = (x - 1)^2(x + 2) the gcd is x - 1, the quotient x^2 + x - 2, and the next
  // pass stops. A constant gcd is not divided out, so 2x + 2 comes back with its content.
  for (;;) {
    FmpzPoly d = c.derivative();
    if (d.is_zero()) break;
    FmpzPoly g = FmpzPoly::gcd(c, d);
    if (g.degree() < 1) break;
    c = FmpzPoly::div(c, g);
  }
  return UniPoly(std::move(c), var);
}

BigInt UniPoly::leading_coeff() const {
  // FLINT's pointer to the leading coefficient is null for the zero polynomial, so it must not be
  // read.
  if (is_zero()) return BigInt(0);
  return flint::integer_from_fmpz(fmpz_poly_lead(poly.get()));
}

std::vector<BigInt> UniPoly::coefficients() const {
  std::vector<BigInt> out;
  out.reserve(static_cast<std::size_t>(poly.length()));
  // Inner zeros are kept so that the index stays the exponent: 3x^2 + 1 gives {1, 0, 3}.
  for (slong i = 0; i < poly.length(); ++i) out.push_back(flint::integer_from_fmpz(poly.get()->coeffs + i));
  return out;
}

std::expected<UniPolyFactorization, FactorError> UniPoly::factor_z() const {
  if (is_zero()) return std::unexpected(FactorError::ZeroPolynomial);
  auto run = poly::factor_stoppable(poly);
  if (!run) {
    // FactorError::Stopped carries no detail, so the reason for the stop is stored separately
    // before returning. A run that finished without a result is the other failure, reported below
    // as FlintFailure.
    budget::store_trip(run.error());
    return std::unexpected(FactorError::Stopped);
  }
  auto& f = *run;
  if (!f) return std::unexpected(FactorError::FlintFailure);
  UniPolyFactorization out;
  out.unit = flint::integer_from_fmpz(f->constant);
  out.factors.reserve(f->factors.size());
  // The factors are moved out of the run's result and given this polynomial's variable, which the
  // FLINT form does not carry.
  for (auto& [factor, e] : f->factors) out.factors.emplace_back(UniPoly(std::move(factor), var), e);
  return out;
}

UniPoly UniPolyFactorization::expand(ExprId var) const {
  UniPoly out;
  out.var = var;
  flint::Fmpz u = flint::fmpz_from_integer(unit);
  // Starting from the unit makes an empty factor list expand to the constant itself. Unit -2 with
  // factors x^2 and x + 1 expands to -2x^3 - 2x^2.
  fmpz_poly_set_fmpz(out.poly.get(), u.get());
  FmpzPoly power;
  for (const auto& [factor, e] : factors) {
    fmpz_poly_pow(power.get(), factor.poly.get(), e);
    fmpz_poly_mul(out.poly.get(), out.poly.get(), power.get());
  }
  return out;
}

// Compares coefficients only; the variables stored in the factors play no part.
bool UniPolyFactorization::verification(const UniPoly& p) const { return expand(p.var).poly == p.poly; }

}  // namespace vantorel
