// Resultants through FLINT and the subresultant remainder sequence.
#include "core/poly/resultant.hpp"

#include <set>

#include "core/budget/budget.hpp"
#include "core/flint/mpoly.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/child_terms.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/unipoly.hpp"

namespace vantorel {

std::string ResultantError::message() const {
  if (inner_) return "not a polynomial: " + inner_->message();
  return "FLINT resultant computation failed (E-RES-003)";
}

namespace resultant {

namespace {

void trim(Coeffs& v) {
  while (!v.empty() && v.back().is_zero()) v.pop_back();
}

Coeffs negated(const Coeffs& v) {
  Coeffs out = v;
  for (BigInt& c : out) mpz_neg(c.get(), c.get());
  return out;
}

BigInt power(const BigInt& b, std::uint64_t e) {
  BigInt out;
  mpz_pow_ui(out.get(), b.get(), e);
  return out;
}

std::int64_t degree(const Coeffs& v) { return static_cast<std::int64_t>(v.size()) - 1; }

Coeffs coeffs_of(const UniPoly& p) {
  Coeffs out;
  for (std::int64_t i = 0; i < p.poly.length(); ++i) out.push_back(flint::integer_from_fmpz(p.poly.coeff(i)));
  trim(out);
  return out;
}

ExprId to_expr(const Coeffs& v, ExprId var, ExprPool& pool) {
  UniPoly u;
  u.var = var;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const flint::Fmpz c = flint::fmpz_from_integer(v[i]);
    fmpz_poly_set_coeff_fmpz(u.poly.get(), static_cast<slong>(i), c.get());
  }
  return u.to_expr(pool);
}

// Limb products between two budget checks of the coefficient loops: a
// degree-10^6 remainder is 10^11 of them, with coefficients of thousands of
// limbs further on, and nothing else would stop it.
constexpr std::uint64_t kProductsPerCheck = std::uint64_t{1} << 16;

// Counts limb products and checks the budget once per kProductsPerCheck of
// them; false when it must stop (the stop parked).
class WorkMeter {
 public:
  bool spend(std::uint64_t products) {
    done_ += products;
    if (done_ < kProductsPerCheck) return true;
    done_ = 0;
    return !budget::parked_stop();
  }
  // A product by c of each of n coefficients.
  bool spend_by(std::size_t n, const BigInt& c) { return spend(n * (1 + mpz_size(c.get()))); }

 private:
  std::uint64_t done_ = 0;
};

// Every coefficient times c; false when the budget stopped it half way.
bool scale_checked(Coeffs& v, const BigInt& c) {
  WorkMeter meter;
  for (BigInt& x : v) {
    if (!meter.spend(1 + mpz_size(c.get()) + mpz_size(x.get()))) return false;
    mpz_mul(x.get(), x.get(), c.get());
  }
  return true;
}

}  // namespace

std::optional<Coeffs> pseudo_remainder(const Coeffs& a, const Coeffs& b) {
  if (b.empty()) return std::nullopt;
  if (a.size() < b.size()) return a;
  // Each pass over a degree-10^6 operand takes tens of milliseconds.
  if (a.size() >= kProductsPerCheck && budget::parked_stop()) return std::nullopt;
  const BigInt f = power(b.back(), a.size() - b.size() + 1);
  Coeffs r = a;
  if (!scale_checked(r, f)) return std::nullopt;
  trim(r);
  BigInt q, t;
  WorkMeter meter;
  while (r.size() >= b.size()) {
    if (!meter.spend_by(b.size(), r.back())) return std::nullopt;
    if (!mpz_divisible_p(r.back().get(), b.back().get())) return std::nullopt;
    mpz_divexact(q.get(), r.back().get(), b.back().get());
    const std::size_t s = r.size() - b.size();
    for (std::size_t i = 0; i < b.size(); ++i) {
      mpz_mul(t.get(), q.get(), b[i].get());
      mpz_sub(r[s + i].get(), r[s + i].get(), t.get());
    }
    trim(r);
  }
  return r;
}

std::optional<Coeffs> exact_div_scalar(const Coeffs& v, const BigInt& d) {
  if (d.is_zero()) return std::nullopt;
  Coeffs out = v;
  WorkMeter meter;
  for (BigInt& c : out) {
    if (!meter.spend(1 + mpz_size(c.get()))) return std::nullopt;
    if (!mpz_divisible_p(c.get(), d.get())) return std::nullopt;
    mpz_divexact(c.get(), c.get(), d.get());
  }
  trim(out);
  return out;
}

namespace {

// FLINT's resultant in `slot`, in all the variables (slot's exponent 0).
std::optional<MultiPoly> flint_resultant_in_place(const MultiPoly& a, const MultiPoly& b, std::size_t slot) {
  auto ctx = FmpzMPolyCtx::make(a.vars.size());
  const FmpzMPoly fa = FmpzMPoly::from_terms(a.terms, ctx), fb = FmpzMPoly::from_terms(b.terms, ctx);
  FmpzMPoly r(ctx);
  if (!fmpz_mpoly_resultant(r.get(), fa.get(), fb.get(), static_cast<slong>(slot), r.ctx())) return std::nullopt;
  auto terms = r.to_terms();
  if (!terms) return std::nullopt;
  return MultiPoly{a.vars, TermStore(std::move(*terms))};
}

// Inputs of at most this many terms together and of at most this degree
// finish within milliseconds in place; larger ones may run for minutes inside
// FLINT, which nothing can interrupt there, so they run in a child process
// that a budget stop or a cancellation ends (two binomials of degree 10^6
// take 13 s). None on a failure, with a stop parked in the budget's trip slot.
constexpr std::size_t kInPlaceTerms = 64;
constexpr std::uint64_t kInPlaceDegree = std::uint64_t{1} << 14;

bool low_degree(const MultiPoly& p) {
  for (std::uint64_t e : p.terms.slot_maxima())
    if (e > kInPlaceDegree) return false;
  return true;
}

std::optional<MultiPoly> flint_resultant(const MultiPoly& a, const MultiPoly& b, std::size_t slot) {
  if (a.terms.size() + b.terms.size() <= kInPlaceTerms && low_degree(a) && low_degree(b))
    return flint_resultant_in_place(a, b, slot);
  auto r = poly::child::in_child<MultiPoly>(
      [&] {
        auto g = flint_resultant_in_place(a, b, slot);
        if (!g) return std::string("none");
        std::string out;
        poly::child::write_terms(out, *g);
        return out;
      },
      [&a](std::istringstream& in) { return poly::child::read_terms(in, a.vars); });
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace

std::expected<Derivation, ResultantError> resultant(ExprId p, ExprId q, ExprId var, ExprPool& pool) {
  std::set<ExprId> symbols;
  poly::collect_free_symbols(p, pool, symbols);
  poly::collect_free_symbols(q, pool, symbols);
  symbols.insert(var);
  IdList vars(symbols.begin(), symbols.end());
  const auto slot = static_cast<std::size_t>(std::find(vars.begin(), vars.end(), var) - vars.begin());

  auto a = MultiPoly::from_symbolic(pool, p, vars);
  if (!a) return std::unexpected(ResultantError::not_a_polynomial(a.error()));
  auto b = MultiPoly::from_symbolic(pool, q, vars);
  if (!b) return std::unexpected(ResultantError::not_a_polynomial(b.error()));
  // FLINT expands densely and aborts when it cannot allocate.
  if (!a->fits_dense_limits() || !b->fits_dense_limits()) return std::unexpected(ResultantError::flint_failure());

  auto full = flint_resultant(*a, *b, slot);
  if (!full) return std::unexpected(ResultantError::flint_failure());

  MultiPoly out{vars, {}};
  out.vars.erase(out.vars.begin() + static_cast<std::ptrdiff_t>(slot));
  for (auto& [key, c] : full->terms) {
    Exponents k = key;
    if (slot < k.size()) k.erase(k.begin() + static_cast<std::ptrdiff_t>(slot));
    while (!k.empty() && k.back() == 0) k.pop_back();
    auto [it, inserted] = out.terms.try_emplace(std::move(k), c);
    if (!inserted) {
      mpz_add(it->second.get(), it->second.get(), c.get());
      if (it->second.is_zero()) out.terms.erase(it);
    }
  }
  const ExprId value = out.to_expr(pool);
  return Derivation{{RewriteStep{"Resultant", p, value, {}}}, value};
}

std::expected<std::pair<IdList, std::vector<RewriteStep>>, ResultantError> subresultant_prs(ExprId p, ExprId q,
                                                                                             ExprId var,
                                                                                             ExprPool& pool) {
  auto pa = UniPoly::from_symbolic(p, var, pool);
  if (!pa) return std::unexpected(ResultantError::not_a_polynomial(pa.error()));
  auto pb = UniPoly::from_symbolic(q, var, pool);
  if (!pb) return std::unexpected(ResultantError::not_a_polynomial(pb.error()));
  if (pa->degree() < pb->degree()) std::swap(*pa, *pb);

  std::vector<Coeffs> seq{coeffs_of(*pa), coeffs_of(*pb)};
  if (seq[0].size() >= kProductsPerCheck && budget::parked_stop()) return std::unexpected(ResultantError::flint_failure());
  const Coeffs a = seq[0];
  const Coeffs b = seq[1];
  if (b.size() >= 2) {
    BigInt psi = power(b.back(), static_cast<std::uint64_t>(degree(a) - degree(b)));
    Coeffs P = b;
    auto R = pseudo_remainder(a, negated(b));
    if (!R) return std::unexpected(ResultantError::flint_failure());
    while (!R->empty()) {
      if (budget::parked_stop()) return std::unexpected(ResultantError::flint_failure());
      const std::int64_t delta = degree(P) - degree(*R);
      Coeffs S = *R;
      if (delta > 1) {
        const auto k = static_cast<std::uint64_t>(delta - 1);
        const BigInt f = power(R->back(), k);
        if (!scale_checked(S, f)) return std::unexpected(ResultantError::flint_failure());
        auto d = exact_div_scalar(S, power(psi, k));
        if (!d) return std::unexpected(ResultantError::flint_failure());
        S = std::move(*d);
      }
      seq.push_back(S);
      if (degree(*R) == 0) break;
      auto r1 = pseudo_remainder(P, negated(*R));
      if (!r1) return std::unexpected(ResultantError::flint_failure());
      BigInt beta = power(psi, static_cast<std::uint64_t>(delta));
      mpz_mul(beta.get(), beta.get(), P.back().get());
      auto r2 = exact_div_scalar(*r1, beta);
      if (!r2) return std::unexpected(ResultantError::flint_failure());
      psi = S.back();
      P = std::move(S);
      R = std::move(r2);
    }
  }
  IdList ids;
  ids.reserve(seq.size());
  for (const Coeffs& c : seq) ids.push_back(to_expr(c, var, pool));
  std::vector<RewriteStep> steps{RewriteStep{"SubresultantPRS", ids.front(), ids.back(), {}}};
  return std::make_pair(std::move(ids), std::move(steps));
}

}  // namespace resultant
}  // namespace vantorel
