/*
 * Carries polynomials between ordered term maps and FLINT's packed form, where products, powers,
 * gcds, exact division and factoring run. The map ascends and FLINT descends in the same order, so
 * each conversion walks its source backwards and needs a sort only when keys were cut. Results are
 * built in the first operand's context, under which the second operand is read too. Operations
 * that can refuse return an empty optional, and destructors free whatever was built by then.
 */
#include "core/flint/mpoly.hpp"

#include <flint/fmpz_mpoly_factor.h>

#include "core/flint/mpoly_mul_checked.hpp"

#include <array>
#include <limits>

namespace vantorel {

FmpzMPolyCtx::FmpzMPolyCtx(std::size_t nvars) : nvars_(nvars == 0 ? 1 : nvars) {
  fmpz_mpoly_ctx_init(ctx_, static_cast<slong>(nvars_), ORD_LEX);
}

std::shared_ptr<const FmpzMPolyCtx> FmpzMPolyCtx::make(std::size_t nvars) {
  // A context is read-only once made, so the few-variable ones, which
  // nearly every conversion asks for, are made once and shared: a one-shot
  // conversion does not pay for setting one up.
  constexpr std::size_t kShared = 16;
  if (nvars >= kShared) return std::make_shared<const FmpzMPolyCtx>(nvars);
  // A static's initialiser runs once even when first calls race. Slots 0 and 1 are separate
  // contexts, both of one variable.
  static const auto shared = [] {
    std::array<std::shared_ptr<const FmpzMPolyCtx>, kShared> t;
    for (std::size_t n = 0; n < kShared; ++n) t[n] = std::make_shared<const FmpzMPolyCtx>(n);
    return t;
  }();
  return shared[nvars];
}

// The parameter hides the method ctx() and has been moved from by now, hence this->ctx().
FmpzMPoly::FmpzMPoly(FmpzMPolyCtxRef ctx) : ctx_(std::move(ctx)) { fmpz_mpoly_init(p_, this->ctx()); }

// The reference is copied, not moved: the source's destructor still needs a context to clear its
// polynomial, which the swap leaves zero.
FmpzMPoly::FmpzMPoly(FmpzMPoly&& o) noexcept : ctx_(o.ctx_) {
  fmpz_mpoly_init(p_, ctx());
  fmpz_mpoly_swap(p_, o.p_, ctx());
}

FmpzMPoly::~FmpzMPoly() { fmpz_mpoly_clear(p_, ctx()); }

FmpzMPoly FmpzMPoly::from_terms(const TermMap& terms, FmpzMPolyCtxRef ctx) {
  FmpzMPoly out(std::move(ctx));
  const std::size_t n = out.ctx_->nvars();
  bool cut = false;
  // Cut keys can collide: with n = 1, {2,1} and {2,3} both become exponent 2, so their terms must
  // be merged at the end.
  for (const auto& [key, coeff] : terms) cut = cut || key.size() > n;
  std::vector<ulong> exps(n);
  flint::Fmpz c;
  fmpz_mpoly_fit_length(out.p_, static_cast<slong>(terms.size()), out.ctx());
  // FLINT keeps terms greatest first: the map's order reversed is already
  // FLINT's order, so nothing needs sorting unless keys were cut.
  for (auto it = terms.rbegin(); it != terms.rend(); ++it) {
    const auto& [key, coeff] = *it;
    // A short key stands for zeros in the remaining variables, so the previous term's exponents
    // must be wiped.
    std::fill(exps.begin(), exps.end(), 0);
    for (std::size_t i = 0; i < key.size() && i < n; ++i) exps[i] = key[i];
    if (mpz_fits_slong_p(coeff.get())) fmpz_set_si(c.get(), mpz_get_si(coeff.get()));
    else fmpz_set_mpz(c.get(), coeff.get());
    fmpz_mpoly_push_term_fmpz_ui(out.p_, c.get(), exps.data(), out.ctx());
  }
  if (cut) {
    fmpz_mpoly_sort_terms(out.p_, out.ctx());
    fmpz_mpoly_combine_like_terms(out.p_, out.ctx());
  }
  return out;
}

std::optional<TermMap> FmpzMPoly::to_terms() const {
  TermMap out;
  bool overflow = false;
  visit_terms(
      [&](Exponents&& key, BigInt&& coeff) {
        // Keys arrive ascending, so the end is the right hint and no insertion searches the tree.
        out.emplace_hint(out.end(), std::move(key), std::move(coeff));
        return true;
      },
      overflow);
  if (overflow) return std::nullopt;
  return out;
}

bool FmpzMPoly::visit_terms(const TermVisitor& visit, bool& overflow) const {
  overflow = false;
  const std::size_t n = ctx_->nvars();
  const slong len = length();
  std::vector<ulong> exps(n);
  // Smallest term last in FLINT's order: walking backwards ascends.
  for (slong j = len - 1; j >= 0; --j) {
    // Terms visited before this one have already been handed over; a caller seeing overflow holds
    // only part of the polynomial.
    if (!fmpz_mpoly_term_exp_fits_ui(p_, j, ctx())) return !(overflow = true);
    fmpz_mpoly_get_term_exp_ui(exps.data(), p_, j, ctx());
    // Exponents 3,0,2,0 give the key {3,0,2}; a constant term gives the empty key.
    std::size_t used = n;
    while (used > 0 && exps[used - 1] == 0) --used;
    Exponents key(used);
    for (std::size_t i = 0; i < used; ++i) {
      if (exps[i] > std::numeric_limits<std::uint32_t>::max()) return !(overflow = true);
      key[i] = static_cast<std::uint32_t>(exps[i]);
    }
    // A small fmpz is the value itself, a large one an encoded pointer to an mpz, so only the
    // small kind may be read as a number.
    const fmpz c = p_->coeffs[j];
    if (c == 0) continue;
    BigInt coeff;
    if (!COEFF_IS_MPZ(c)) {
      coeff = BigInt::from_i64(c);
    } else {
      fmpz_get_mpz(coeff.get(), p_->coeffs + j);
    }
    if (!visit(std::move(key), std::move(coeff))) return false;
  }
  return true;
}

FmpzMPoly FmpzMPoly::mul(const FmpzMPoly& a, const FmpzMPoly& b) {
  FmpzMPoly r(a.ctx_);
  fmpz_mpoly_mul(r.p_, a.p_, b.p_, a.ctx());
  return r;
}

std::optional<FmpzMPoly> FmpzMPoly::mul_checked(const FmpzMPoly& a, const FmpzMPoly& b, bool (*keep_going)()) {
  FmpzMPoly r(a.ctx_);
  if (!flint::mpoly_mul_checked(r.p_, a.p_, b.p_, a.ctx(), keep_going)) return std::nullopt;
  return r;
}

FmpzMPoly FmpzMPoly::pow(const FmpzMPoly& a, std::uint32_t e) {
  FmpzMPoly r(a.ctx_);
  // A refusal leaves r untouched, so FLINT's general power starts from a fresh zero; exponents 0
  // and 1 go this way.
  if (!multinomial_pow(r.p_, a.p_, e, a.ctx())) fmpz_mpoly_pow_ui(r.p_, a.p_, e, a.ctx());
  return r;
}

std::optional<FmpzMPoly> FmpzMPoly::gcd(const FmpzMPoly& a, const FmpzMPoly& b) {
  FmpzMPoly g(a.ctx_);
  if (!fmpz_mpoly_gcd(g.p_, a.p_, b.p_, a.ctx())) return std::nullopt;
  return g;
}

std::optional<FmpzMPoly> FmpzMPoly::divides(const FmpzMPoly& a, const FmpzMPoly& b) {
  if (b.is_zero()) return std::nullopt;
  FmpzMPoly q(a.ctx_);
  if (!fmpz_mpoly_divides(q.p_, a.p_, b.p_, a.ctx())) return std::nullopt;
  return q;
}

// For example, 6x^2 + 12x + 6 gives the constant 6 and the single pair (x + 1, 2).
std::optional<FmpzMPoly::Factors> FmpzMPoly::factor() const {
  if (is_zero()) return std::nullopt;
  // Clears the factorisation on every return below, the refusals included.
  struct Holder {
    fmpz_mpoly_factor_t f;
    const fmpz_mpoly_ctx_struct* ctx;
    explicit Holder(const fmpz_mpoly_ctx_struct* c) : ctx(c) { fmpz_mpoly_factor_init(f, ctx); }
    ~Holder() { fmpz_mpoly_factor_clear(f, ctx); }
  } fac(ctx());
  if (!fmpz_mpoly_factor(fac.f, p_, ctx())) return std::nullopt;
  if (fmpz_cmp_ui(fac.f->constant_den, 1) != 0) return std::nullopt;
  Factors out;
  fmpz_mpoly_factor_get_constant_fmpz(out.constant.get(), fac.f, ctx());
  const slong num = fmpz_mpoly_factor_length(fac.f, ctx());
  out.factors.reserve(static_cast<std::size_t>(num));
  for (slong i = 0; i < num; ++i) {
    const fmpz* e = fac.f->exp + i;
    // Multiplicities are fmpz; checking the range first keeps the cast to 32 bits from wrapping.
    if (fmpz_sgn(e) < 0 || fmpz_cmp_ui(e, std::numeric_limits<std::uint32_t>::max()) > 0)
      return std::nullopt;
    FmpzMPoly base(ctx_);
    fmpz_mpoly_factor_get_base(base.p_, fac.f, i, ctx());
    out.factors.emplace_back(std::move(base), static_cast<std::uint32_t>(fmpz_get_ui(e)));
  }
  return out;
}

}  // namespace vantorel
