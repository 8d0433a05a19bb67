// The symbolic Routh table and the rational Hurwitz test.
#include "core/real/routh/routh.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/exact_constant.hpp"
#include "core/poly/multipoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::routh {
namespace {

using cad::CadError;
constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();

// An Integer node that is 0 or a positive value below 2^32.
std::optional<std::uint32_t> small_exponent(const ExprData& n) {
  const auto* i = n.get_if<node::Integer>();
  if (!i || i->value.sign() < 0 || !i->value.fits_i64() || i->value.to_i64() > static_cast<std::int64_t>(kU32))
    return std::nullopt;
  return static_cast<std::uint32_t>(i->value.to_i64());
}

struct Monomial {
  std::uint32_t degree;
  ExprId coefficient;
};

std::expected<Monomial, CadError> monomial_degree(ExprId e, ExprId s, ExprPool& pool) {
  if (e == s) return Monomial{1, pool.integer(1)};
  if (is_free_of(e, s, pool)) return Monomial{0, e};
  const ExprData& n = pool.node(e);
  if (const auto* m = n.get_if<node::Mul>()) {
    std::uint64_t deg = 0;
    IdList factors;
    for (ExprId f : m->factors) {
      if (is_free_of(f, s, pool)) {
        factors.push_back(f);
        continue;
      }
      auto inner = monomial_degree(f, s, pool);
      if (!inner) return inner;
      deg += inner->degree;
      if (deg > kU32) return std::unexpected(CadError::refusal("Routh: degree overflow in monomial"));
      if (inner->coefficient != pool.integer(1)) factors.push_back(inner->coefficient);
    }
    const ExprId c = factors.empty() ? pool.integer(1) : factors.size() == 1 ? factors[0] : pool.mul(factors);
    return Monomial{static_cast<std::uint32_t>(deg), c};
  }
  if (const auto* p = n.get_if<node::Pow>(); p && p->base == s) {
    const ExprData& ex = pool.node(p->exp);
    if (auto k = small_exponent(ex)) return Monomial{*k, pool.integer(1)};
    if (ex.is<node::Integer>())
      return std::unexpected(CadError::refusal("Routh: exponent of analysis variable is not a small non-negative integer"));
    return std::unexpected(CadError::refusal("Routh: analysis variable raised to a non-integer power"));
  }
  return std::unexpected(CadError::refusal("Routh: characteristic polynomial is not polynomial in the analysis variable"));
}

std::expected<void, CadError> collect_coefficients(ExprId term, ExprId s, IdList& slots, ExprPool& pool) {
  if (const auto* a = pool.node(term).get_if<node::Add>()) {
    const IdList terms = a->terms;
    for (ExprId t : terms)
      if (auto ok = collect_coefficients(t, s, slots, pool); !ok) return ok;
    return {};
  }
  auto m = monomial_degree(term, s, pool);
  if (!m) return std::unexpected(std::move(m.error()));
  if (m->degree >= slots.size())
    return std::unexpected(CadError::refusal("Routh: internal degree miscount while collecting coefficients"));
  ExprId& slot = slots[m->degree];
  slot = slot == pool.integer(0) ? m->coefficient : pool.add({slot, m->coefficient});
  return {};
}

// ±1 when p is a nonzero constant of that sign, 0 otherwise.
int constant_sign(const MultiPoly& p) {
  if (p.is_zero() || p.total_degree() != 0) return 0;
  const BigInt c = p.integer_content();
  return p == MultiPoly::constant_from_bigint(p.vars, c) ? 1 : -1;
}

// The first-column value of a row's first entry e, its sign kept (see
// routh_table in the header). `earlier` holds the earlier first-column
// values that are polynomials in the parameters.
ExprId first_column_value(ExprId e, const IdList& params, const std::vector<MultiPoly>& earlier, ExprPool& pool) {
  auto nd = cancel::numer_denom(e, params, pool);
  if (!nd) return rules::simplify(e, pool).value;
  auto [num, den] = *nd;
  if (den != pool.integer(1)) {
    int sign = 0;
    if (auto d = MultiPoly::from_symbolic(pool, den, params)) {
      MultiPoly rest = std::move(*d);
      for (const MultiPoly& v : earlier) {
        if (v.total_degree() == 0) continue;
        while (auto q = MultiPoly::exact_div(rest, v)) rest = std::move(*q);
      }
      sign = constant_sign(rest);
    }
    if (sign < 0) num = pool.mul({pool.integer(-1), num});
    if (sign == 0) {
      const ExprId product = pool.mul({num, den});
      auto normal = poly::poly_normal(product, params, pool);
      num = normal ? *normal : product;
    }
  }
  return rules::simplify(num, pool).value;
}

// −c, in the parameters' normal form when it has one.
ExprId negated(ExprId c, const IdList& params, ExprPool& pool) {
  const ExprId m = pool.mul({pool.integer(-1), c});
  if (!params.empty())
    if (auto normal = poly::poly_normal(m, params, pool)) return *normal;
  return rules::simplify(m, pool).value;
}

struct Table {
  std::vector<IdList> rows;
  IdList first_column;
  // A first-column entry is identically zero: the polynomial has a root on
  // or right of the imaginary axis for every value of the parameters, and
  // the table stops at that row (its pivot would be 0⁻¹).
  bool zero_entry = false;
};

bool identically_zero(ExprId e, const IdList& params, ExprPool& pool) {
  if (const auto q = exact_constant(e, pool)) return q->sign() == 0;
  if (params.empty()) return false;
  const auto nd = cancel::numer_denom(e, params, pool);
  if (!nd) return false;
  const auto q = exact_constant(nd->first, pool);
  return q && q->sign() == 0;
}

// The first two rows of the array from the coefficient slots.
template <class T>
std::pair<std::vector<T>, std::vector<T>> top_rows(const std::vector<T>& slots, std::uint32_t n, const T& zero) {
  const std::size_t w = n / 2 + 1;
  std::vector<T> row0(w, zero), row1(w, zero);
  for (std::size_t j = 0; j < w; ++j) {
    if (2 * j <= n) row0[j] = slots[n - 2 * j];
    if (2 * j + 1 <= n) row1[j] = slots[n - 2 * j - 1];
  }
  return {std::move(row0), std::move(row1)};
}

// The array of numeric coefficients in exact rationals: built as
// expressions, every entry would repeat the unsimplified entries of the two
// rows above it, and the table grows exponentially with the degree. A
// first-column entry is the numerator of the row's first entry (its
// denominator is positive), and a zero entry ends the table there.
std::optional<Table> numeric_table(const IdList& slots, std::uint32_t n, ExprPool& pool) {
  std::vector<BigRat> values;
  for (ExprId c : slots) {
    auto q = exact_constant(c, pool);
    if (!q) return std::nullopt;
    values.push_back(std::move(*q));
  }
  auto [row0, row1] = top_rows(values, n, BigRat());
  const auto rows = routh_array(std::move(row0), std::move(row1), n, BigRat(),
                                [](const BigRat& piv, const BigRat& pp0, const BigRat& ppj,
                                   const BigRat& prevj) -> std::optional<BigRat> {
                                  if (!cad::charge() || piv.sign() == 0) return std::nullopt;
                                  return (piv * ppj - pp0 * prevj) / piv;
                                });
  Table t;
  for (const std::vector<BigRat>& row : rows) {
    IdList ids;
    for (const BigRat& q : row) ids.push_back(pool.rational_big(q.num(), q.den()));
    t.rows.push_back(std::move(ids));
  }
  for (const std::vector<BigRat>& row : rows) {
    if (budget::trip_slot()) break;
    t.first_column.push_back(pool.integer_big(row[0].num()));
    if (row[0].sign() == 0) {
      t.zero_entry = true;
      break;
    }
  }
  return t;
}

// The Routh array of the coefficient slots and its first column (numerators
// with their sign, earlier entries taken positive).
Table build_table(const IdList& slots, std::uint32_t n, const IdList& params, ExprPool& pool) {
  if (params.empty())
    if (auto t = numeric_table(slots, n, pool)) return std::move(*t);
  const ExprId zero = pool.integer(0), one = pool.integer(1), minus_one = pool.integer(-1);
  auto [row0, row1] = top_rows(slots, n, zero);
  Table t;
  t.rows = routh_array(std::move(row0), std::move(row1), n, zero,
                       [&](ExprId p, ExprId pp0, ExprId ppj, ExprId prevj) -> std::optional<ExprId> {
                         if (!cad::charge()) return std::nullopt;  // routh_table reports the stop
                         if (identically_zero(p, params, pool)) return std::nullopt;
                         const ExprId num =
                             pool.add({pool.mul({p, ppj}), pool.mul({minus_one, pool.mul({pp0, prevj})})});
                         ExprId entry = p == one ? num : pool.mul({num, pool.pow(p, minus_one)});
                         if (!params.empty())
                           if (auto normal = poly::poly_normal(entry, params, pool)) entry = *normal;
                         return entry;
                       });
  std::vector<MultiPoly> earlier;
  for (const IdList& row : t.rows) {
    if (budget::trip_slot()) break;
    const ExprId e = row[0];
    if (e == one) {
      t.first_column.push_back(e);
      continue;
    }
    const ExprId v = first_column_value(e, params, earlier, pool);
    t.first_column.push_back(v);
    if (identically_zero(v, params, pool)) {
      t.zero_entry = true;
      break;
    }
    if (auto mp = MultiPoly::from_symbolic(pool, v, params)) earlier.push_back(std::move(*mp));
  }
  return t;
}

// The And of `entry rel 0` over the entries other than `trivial` (True
// when none is left); False when a constant entry has the wrong sign.
logic::Formula conjunction(const IdList& entries, PredicateKind rel, ExprId trivial, ExprPool& pool) {
  logic::Formula out = logic::Formula::constant(true);
  bool has_atom = false;
  for (ExprId v : entries) {
    if (v == trivial) continue;
    if (const auto q = exact_constant(v, pool); q && q->sign() != (rel == PredicateKind::Gt ? 1 : -1))
      return logic::Formula::constant(false);
  }
  for (ExprId v : entries) {
    if (v == trivial) continue;
    logic::Formula atom = logic::Formula::atom(rel, v, pool.integer(0));
    out = has_atom ? logic::Formula::and_(std::move(out), std::move(atom)) : std::move(atom);
    has_atom = true;
  }
  return out;
}

}  // namespace

bool is_free_of(ExprId e, ExprId s, const ExprPool& pool) {
  if (e == s) return false;
  const ExprData& n = pool.node(e);
  if (n.is<node::Symbol>() || n.is<node::Integer>() || n.is<node::Rational>()) return true;
  if (const auto* p = n.get_if<node::Pow>()) return is_free_of(p->base, s, pool) && is_free_of(p->exp, s, pool);
  if (const auto* a = n.get_if<node::Add>()) {
    for (ExprId t : a->terms)
      if (!is_free_of(t, s, pool)) return false;
    return true;
  }
  if (const auto* m = n.get_if<node::Mul>()) {
    for (ExprId f : m->factors)
      if (!is_free_of(f, s, pool)) return false;
    return true;
  }
  std::set<ExprId> symbols;
  poly::collect_free_symbols(e, pool, symbols);
  return !symbols.contains(s);
}

std::optional<std::uint32_t> degree(ExprId e, ExprId s, const ExprPool& pool) {
  if (e == s) return 1;
  if (is_free_of(e, s, pool)) return 0;
  const ExprData& n = pool.node(e);
  if (const auto* p = n.get_if<node::Pow>()) {
    if (p->base != s) return std::nullopt;
    return small_exponent(pool.node(p->exp));
  }
  if (const auto* m = n.get_if<node::Mul>()) {
    std::uint64_t sum = 0;
    for (ExprId f : m->factors) {
      auto d = degree(f, s, pool);
      if (!d) return std::nullopt;
      sum += *d;
      if (sum > kU32) return std::nullopt;
    }
    return static_cast<std::uint32_t>(sum);
  }
  if (const auto* a = n.get_if<node::Add>())
    return kernel::fold_children(a->terms, std::uint32_t{0}, [&](ExprId t) { return degree(t, s, pool); },
                                 [](auto a, auto b) { return std::max(a, b); });
  return std::nullopt;
}

IdList parameters(ExprId poly, ExprId s, const ExprPool& pool) {
  std::set<ExprId> symbols;
  poly::collect_free_symbols(poly, pool, symbols);
  symbols.erase(s);
  return IdList(symbols.begin(), symbols.end());
}

// The stop parked while a table was built, as the refusal that stands for it.
std::optional<CadError> parked_stop() {
  if (const auto& trip = budget::trip_slot()) return CadError::refusal(std::string(cad::kStoppedPrefix) + trip->message());
  return std::nullopt;
}

namespace {

// a ∧ b, a true side absorbed.
logic::Formula both(logic::Formula a, logic::Formula b) {
  using Kind = logic::Formula::Kind;
  if (a.kind() == Kind::True || b.kind() == Kind::False) return b;
  if (b.kind() == Kind::True || a.kind() == Kind::False) return a;
  return logic::Formula::and_(std::move(a), std::move(b));
}

// a ∨ b, a constant side absorbed.
logic::Formula either(logic::Formula a, logic::Formula b) {
  using Kind = logic::Formula::Kind;
  if (b.kind() == Kind::False || a.kind() == Kind::True) return a;
  if (a.kind() == Kind::False || b.kind() == Kind::True) return b;
  return logic::Formula::or_(std::move(a), std::move(b));
}

// The table and condition of the polynomial with these coefficient slots
// (constant term first, already normal in the parameters). The condition
// holds exactly where the polynomial is Hurwitz: a leading coefficient that
// may vanish (a·s² + s + 1 at a = 0 is s + 1, stable) adds the case where it
// does, the polynomial of the slots below it analysed in turn, and a
// constant that may vanish is stable only where it does not (the zero
// polynomial has every s for a root).
std::expected<RouthResult, CadError> analyse(IdList slots, const IdList& params, ExprPool& pool) {
  // The syntactic degree counts a coefficient like (a − a) that is zero
  // once expanded; the table of that degree would start with a zero pivot
  // and call s + 1 unstable. The degree is that of the last non-zero slot.
  auto deg = static_cast<std::uint32_t>(slots.size() - 1);
  while (deg > 0 && identically_zero(slots[deg], params, pool)) --deg;
  slots.resize(deg + 1);
  const ExprId zero = pool.integer(0);
  const auto may_vanish = [&](ExprId c) {
    std::set<ExprId> symbols;
    poly::collect_free_symbols(c, pool, symbols);
    return std::any_of(params.begin(), params.end(), [&](ExprId p) { return symbols.contains(p); });
  };
  RouthResult out;
  out.degree = deg;
  if (deg == 0) {
    // A non-zero constant has no roots; the zero polynomial has every s.
    out.first_column = {slots[0]};
    out.rows = {{slots[0]}};
    if (identically_zero(slots[0], params, pool)) out.condition = logic::Formula::constant(false);
    else if (may_vanish(slots[0])) out.condition = logic::Formula::atom(PredicateKind::Ne, slots[0], zero);
    return out;
  }
  // Every root lies in the open left half-plane exactly when every
  // first-column entry has the sign of the leading coefficient. A table of
  // −p is the table of p negated, so a negative constant leading
  // coefficient is analysed on −p (its entries negated back for display,
  // each required < 0), and a leading coefficient of unknown sign asks for
  // either table to be positive throughout.
  const auto lead = exact_constant(slots[deg], pool);
  IdList negated_slots;
  for (ExprId c : slots) negated_slots.push_back(negated(c, params, pool));
  if (lead && lead->sign() < 0) {
    Table t = build_table(negated_slots, deg, params, pool);
    if (auto stop = parked_stop()) return std::unexpected(std::move(*stop));
    out.rows = std::move(t.rows);
    for (ExprId v : t.first_column)
      out.first_column.push_back(rules::simplify(pool.mul({pool.integer(-1), v}), pool).value);
    out.condition = t.zero_entry ? logic::Formula::constant(false)
                                 : conjunction(out.first_column, PredicateKind::Lt, pool.integer(-1), pool);
    return out;
  }
  Table t = build_table(slots, deg, params, pool);
  if (auto stop = parked_stop()) return std::unexpected(std::move(*stop));
  out.rows = std::move(t.rows);
  out.first_column = std::move(t.first_column);
  out.condition = t.zero_entry ? logic::Formula::constant(false)
                               : conjunction(out.first_column, PredicateKind::Gt, pool.integer(1), pool);
  if (lead) return out;
  Table other = build_table(negated_slots, deg, params, pool);
  if (auto stop = parked_stop()) return std::unexpected(std::move(*stop));
  if (!other.zero_entry)
    out.condition = either(std::move(out.condition),
                           conjunction(other.first_column, PredicateKind::Gt, pool.integer(1), pool));
  // Where the leading coefficient vanishes, the polynomial below it decides.
  if (!may_vanish(slots[deg])) return out;
  IdList lower(slots.begin(), slots.begin() + deg);
  while (lower.size() > 1 && identically_zero(lower.back(), params, pool)) lower.pop_back();
  auto below = analyse(std::move(lower), params, pool);
  if (!below) return std::unexpected(std::move(below.error()));
  if (below->condition.kind() != logic::Formula::Kind::False)
    out.condition = either(std::move(out.condition), both(logic::Formula::atom(PredicateKind::Eq, slots[deg], zero),
                                                          std::move(below->condition)));
  return out;
}


}  // namespace

std::expected<RouthResult, CadError> routh_table(ExprId poly, ExprId s, ExprPool& pool) {
  const auto n = degree(poly, s, pool);
  if (!n) return std::unexpected(CadError::refusal("Routh: not a polynomial in the analysis variable"));
  if (*n > kMaxDegree)
    return std::unexpected(CadError::refusal("Routh: characteristic polynomial degree exceeds the supported cap"));
  const ExprId zero = pool.integer(0);
  IdList slots(*n + 1, zero);
  if (auto ok = collect_coefficients(poly, s, slots, pool); !ok) return std::unexpected(std::move(ok.error()));
  const IdList params = parameters(poly, s, pool);
  if (!params.empty())
    for (ExprId& slot : slots) {
      if (auto ok = cad::charge(); !ok) return std::unexpected(std::move(ok.error()));
      auto normal = poly::poly_normal(slot, params, pool);
      if (!normal) return std::unexpected(CadError(std::move(normal.error())));
      slot = *normal;
    }

  return analyse(std::move(slots), params, pool);
}

bool is_hurwitz(const QPoly& p0) {
  QPoly p = QPoly::trim(p0);
  const std::int64_t n = QPoly::degree(p);
  if (n < 0) return false;
  if (n == 0) return true;
  if (p.back().sign() < 0) p = QPoly::scale(p, BigRat(BigInt(-1), BigInt(1)));
  auto [row0, row1] = top_rows(std::vector<BigRat>(p.begin(), p.end()), static_cast<std::uint32_t>(n), BigRat());
  const auto rows = routh_array(std::move(row0), std::move(row1), static_cast<std::uint32_t>(n), BigRat(),
                                [](const BigRat& piv, const BigRat& pp0, const BigRat& ppj,
                                   const BigRat& prevj) -> std::optional<BigRat> {
                                  if (piv.sign() <= 0) return std::nullopt;
                                  return (piv * ppj - pp0 * prevj) / piv;
                                });
  if (rows.size() != static_cast<std::size_t>(n) + 1) return false;
  for (const auto& row : rows)
    if (row[0].sign() <= 0) return false;
  return true;
}

}  // namespace vantorel::routh
