// Ideal errors, the refusal report, the small operations on ideal values
// and the two factorisation steps.
#include <utility>

#include "core/common/error_reports.hpp"
#include "core/ideal/ideal.hpp"
#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/reduce.hpp"
#include "core/poly/groebner/univariate.hpp"
#include "core/poly/multipoly.hpp"

namespace vantorel {

// Builds the error values of the ideal code, passes on the refusal report and does the polynomial
// arithmetic that decompositions are assembled from. Intersection and saturation share one route:
// a new variable t is put in slot 0, generators that encode the operation are formed, and
// eliminate_first keeps the t-free part of their lex basis. Containment tests rest on normal
// forms, so they need Gröbner bases as input. The two factorisation steps turn a factoriser's stop
// back into the budget error it parked, so that a stop is not mistaken for a refusal.
IdealError IdealError::refused(std::string text) {
  IdealError e(Refused);
  e.text_ = std::move(text);
  return e;
}

IdealError IdealError::stopped(BudgetExceeded stop) {
  IdealError e(Stopped);
  e.stop_ = std::move(stop);
  return e;
}

std::string IdealError::message() const {
  switch (kind_) {
    case Kind::Empty: return "ideal generators must be non-empty";
    case Kind::InconsistentNVars: return "inconsistent n_vars across generators";
    case Kind::RecursionDepth: return "primary decomposition exceeded recursion depth";
    case Kind::Refused: return text_;
    case Kind::Stopped: return stop_ ? stop_->message() : "stopped";
  }
  return text_;
}

namespace primary {

namespace {

// The stop a stoppable factoriser parked, as an ideal error.
IdealError parked_stop() {
  // The factoriser's own error says only that it stopped; the details wait in the budget's pending
  // slot, and taking them here keeps them from being picked up by a later call.
  auto stop = budget::take_pending_error();
  if (!stop) {
    // A factoriser reported a stop it did not park: the budget is spent now.
    auto now = budget::check();
    if (!now) return IdealError::stopped(now.error());
    return IdealError::refused("internal: a factorisation stopped without a budget stop");
  }
  return IdealError::stopped(std::move(*stop));
}

}  // namespace

// ---- the refusal report --------------------------------------------------------

void set_refusal_detail(std::string message, bool from_primary_decomposition) {
  errors::leave_report(errors::ReportSlot::DecompositionRefusal,
                       errors::Report{std::move(message), static_cast<std::uint8_t>(from_primary_decomposition)});
}

std::optional<std::pair<std::string, bool>> take_refusal_detail() {
  auto r = errors::take_report(errors::ReportSlot::DecompositionRefusal);
  if (!r) return std::nullopt;
  return std::pair{std::move(r->text), r->flag != 0};
}

// ---- small operations -------------------------------------------------------------

bool is_unit_ideal(const std::vector<GbPoly>& generators) {
  // Looks only for a literal constant, so the answer is complete for a reduced Gröbner basis but
  // not for raw generators: x and x + 1 generate the unit ideal, yet neither is constant. An empty
  // list gives false.
  for (const GbPoly& g : generators) {
    if (g.terms.size() != 1) continue;
    const auto& [e, c] = *g.terms.begin();
    bool constant = true;
    for (std::uint32_t x : e) constant = constant && x == 0;
    if (constant && c.sign() != 0) return true;
  }
  return false;
}

namespace {

// Every generator of `a` reduces to zero modulo `b`.
std::expected<bool, BudgetExceeded> contained(const Ideal& a, const Ideal& b) {
  // A zero remainder proves membership for any b, but a nonzero one disproves it only when b.gens
  // is a Gröbner basis in b.order. An empty a counts as contained.
  for (const GbPoly& g : a.gens) {
    auto r = reduce::normal_form(g, b.gens, b.order);
    if (!r) return std::unexpected(r.error());
    if (!r->is_zero()) return false;
  }
  return true;
}

}  // namespace

std::expected<bool, BudgetExceeded> same_ideal(const Ideal& a, const Ideal& b) {
  auto ab = contained(a, b);
  if (!ab || !*ab) return ab;
  return contained(b, a);
}

// The index i must be below n_vars; it is not checked.
GbPoly variable(std::uint64_t n_vars, std::size_t i) {
  Exponents e(n_vars, 0);
  e[i] = 1;
  return GbPoly::monomial(std::move(e), BigRat(BigInt(1), BigInt(1)));
}

// Plain repeated multiplication, one product per unit of e; e = 0 gives the constant 1 in the same
// number of variables.
GbPoly power(const GbPoly& f, std::uint32_t e) {
  GbPoly out = GbPoly::constant(BigRat(BigInt(1), BigInt(1)), f.n_vars);
  for (std::uint32_t k = 0; k < e; ++k) out = GbPoly::mul(out, f);
  return out;
}

// Every old slot moves up by one, so exponents (2, 1) become (0, 2, 1). Distinct vectors stay
// distinct, hence emplace loses no term.
GbPoly prepend_variable(const GbPoly& f) {
  GbPoly out{{}, f.n_vars + 1};
  for (const auto& [e, c] : f.terms) {
    Exponents g;
    g.reserve(e.size() + 1);
    g.push_back(0);
    g.insert(g.end(), e.begin(), e.end());
    out.terms.emplace(std::move(g), c);
  }
  return out;
}

GbPoly times_new_variable(const GbPoly& f) {
  GbPoly out{{}, f.n_vars};
  for (const auto& [e, c] : f.terms) {
    Exponents g = e;
    if (!g.empty()) ++g[0];
    out.terms.emplace(std::move(g), c);
  }
  return out;
}

// Terms that contain t vanish silently, so eliminate_first calls this only on polynomials already
// found to be free of t.
GbPoly drop_first_variable(const GbPoly& f) {
  GbPoly out{{}, f.n_vars > 0 ? f.n_vars - 1 : 0};
  for (const auto& [e, c] : f.terms) {
    if (e.empty() || e[0] != 0) continue;
    out.terms.emplace(Exponents(e.begin() + 1, e.end()), c);
  }
  return out;
}

// With positions {2, 0, 1}, exponents (5, 6, 7) become (7, 5, 6). The list must name each slot
// that f uses: terms differing only in an omitted slot would get the same key, and emplace keeps
// just the first.
GbPoly permute_variables(const GbPoly& f, const std::vector<std::size_t>& positions) {
  GbPoly out{{}, positions.size()};
  for (const auto& [e, c] : f.terms) {
    Exponents g(positions.size(), 0);
    for (std::size_t k = 0; k < positions.size(); ++k)
      if (positions[k] < e.size()) g[k] = e[positions[k]];
    out.terms.emplace(std::move(g), c);
  }
  return out;
}

namespace {

// The members free of t of the ideal of `extended` (over t, x), as a
// Gröbner basis in `order` over x. The elimination basis is computed in
// lex, where keeping the t-free elements is a correct elimination whatever
// order the caller works in.
std::expected<Ideal, BudgetExceeded> eliminate_first(std::vector<GbPoly> extended, MonomialOrder order) {
  auto g = buchberger::groebner_basis(std::move(extended), MonomialOrder::Lex);
  if (!g) return std::unexpected(g.error());
  std::vector<GbPoly> kept;
  for (const GbPoly& p : *g) {
    bool free = true;
    // A basis element is kept or dropped as a whole; one term with t rules it out, since cutting
    // off single terms would leave the ideal.
    for (const auto& [e, c] : p.terms) free = free && (e.empty() || e[0] == 0);
    if (free) kept.push_back(drop_first_variable(p));
  }
  auto out = buchberger::groebner_basis(std::move(kept), order);
  if (!out) return std::unexpected(out.error());
  return Ideal{std::move(*out), order};
}

}  // namespace

std::expected<Ideal, BudgetExceeded> intersect(const Ideal& a, const Ideal& b, MonomialOrder order) {
  std::vector<GbPoly> ext;
  // The generators are t·a and (t − 1)·b. A t-free member keeps its value at t = 1, where only A's
  // part is left, and at t = 0, where only B's part is left, so it lies in both ideals. For A =
  // (x) and B = (y), y·(t·x) − x·(t·y − y) = x·y.
  for (const GbPoly& g : a.gens) ext.push_back(times_new_variable(prepend_variable(g)));
  for (const GbPoly& g : b.gens) {
    const GbPoly p = prepend_variable(g);
    ext.push_back(GbPoly::add(times_new_variable(p), GbPoly::neg(p)));
  }
  if (ext.empty()) return Ideal{{}, order};
  return eliminate_first(std::move(ext), order);
}

std::expected<Ideal, BudgetExceeded> saturate(const Ideal& b, std::size_t i, MonomialOrder order) {
  if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
  std::vector<GbPoly> ext;
  for (const GbPoly& g : b.gens) ext.push_back(prepend_variable(g));
  // The variable count comes from the first generator, so b must hold at least one.
  const std::uint64_t n = b.gens.front().n_vars;
  // t·x_i + 1
  Exponents e(n + 1, 0);
  // Adding t·x_i + 1 makes x_i invertible with t = −1/x_i; the sign does not change the t-free
  // part. For B = (x·y) and x_i = x, y·(t·x + 1) − t·(x·y) = y, which is the saturation. The slot
  // is i + 1 because t now stands in front.
  e[0] = 1;
  e[i + 1] = 1;
  GbPoly inv = GbPoly::monomial(std::move(e), BigRat(BigInt(1), BigInt(1)));
  inv = GbPoly::add(inv, GbPoly::constant(BigRat(BigInt(1), BigInt(1)), n + 1));
  ext.push_back(std::move(inv));
  return eliminate_first(std::move(ext), order);
}

// ---- factorisation steps ---------------------------------------------------------

IdealResult<Factors> split_univariate(const GbPoly& g, std::size_t i, std::size_t n) {
  bool shaped = i < n;
  for (const auto& [e, c] : g.terms) shaped = shaped && e.size() == n;
  if (!shaped || !groebner::only_in_slot(g, i))
    return std::unexpected(IdealError::refused("internal: expected a univariate polynomial in the requested variable"));
  auto f = groebner::split_univariate(g, i, n);
  if (f) return std::move(*f);
  switch (f.error().kind()) {
    case FactorError::Kind::Stopped: return std::unexpected(parked_stop());
    case FactorError::Kind::ZeroPolynomial:
      return std::unexpected(
          IdealError::refused("univariate factorization failed: could not build an integer model of the eliminant"));
    default:
      return std::unexpected(
          IdealError::refused("univariate factorization failed: FLINT could not factor a generator over ℤ"));
  }
}

IdealResult<std::optional<Factors>> factor_principal_generator(const GbPoly& g, MonomialOrder order) {
  const std::size_t n = g.n_vars;
  if (n == 0 || g.is_zero()) return std::optional<Factors>{};
  BigInt l(1);
  // The factoriser works over ℤ, so g is scaled by the least common denominator: x/2 + y/3 has l =
  // 6 and becomes 3x + 2y. The scaling changes g only by a unit of ℚ and leaves its ideal alone.
  for (const auto& [e, c] : g.terms) mpz_lcm(l.get(), l.get(), mpq_denref(c.get()));
  // Slots stand for placeholder ids: only the list's length matters here.
  IdList vars;
  for (std::size_t k = 0; k < n; ++k) vars.push_back(ExprId(static_cast<std::uint32_t>(k)));
  TermMap terms;
  for (const auto& [e, c] : g.terms) {
    // Trailing zeros are cut from the key, (2, 0, 0) to (2), and the resize to n below restores
    // them in the factors.
    Exponents key = e;
    while (!key.empty() && key.back() == 0) key.pop_back();
    BigInt z;
    // The division is exact because l is a multiple of each denominator.
    mpz_divexact(z.get(), l.get(), mpq_denref(c.get()));
    mpz_mul(z.get(), z.get(), mpq_numref(c.get()));
    terms.emplace(std::move(key), std::move(z));
  }
  const MultiPoly m{vars, TermStore(std::move(terms))};
  auto f = m.factor_z();
  if (!f) {
    if (f.error() == FactorError::Stopped) return std::unexpected(parked_stop());
    return std::optional<Factors>{};
  }
  Factors out;
  for (const auto& [factor, e] : f->factor_list) {
    GbPoly p{{}, n};
    bool constant = true;
    for (const auto& [key, c] : factor.terms) {
      Exponents full = key;
      full.resize(n, 0);
      for (std::uint32_t x : full) constant = constant && x == 0;
      BigRat q;
      mpq_set_z(q.get(), c.get());
      p.terms.emplace(std::move(full), std::move(q));
    }
    // Constant factors are units over ℚ, so the product of the listed powers equals g only up to a
    // nonzero rational factor.
    if (constant) continue;
    out.emplace_back(GbPoly::make_monic(p, order), e);
  }
  return std::optional<Factors>{std::move(out)};
}

}  // namespace primary
}  // namespace vantorel
