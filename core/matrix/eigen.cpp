// The eigen error, the characteristic polynomial, printed-form order, the
// closed-form eigenvalue routes and the spectrum-checked entry.
#include "core/matrix/eigen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/matrix/eigen_internal.hpp"
#include "core/matrix/charpoly.hpp"
#include "core/matrix/poly_elimination.hpp"
#include "core/matrix/spectrum.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/poly/unipoly.hpp"
#include "core/simplify/helpers.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel {

namespace {
// Computes closed-form eigenvalues and offers the comparison forms used to prove two expressions
// equal. The checked entry, eigenvals, calls eigenvalues, which gets det(λI − M), reads it as a
// polynomial over ℚ, factors it and solves each factor; if a coefficient is not rational, only the
// 2×2 and 3×3 formulas remain. The result is sorted by printed form and then tested against the
// matrix's spectrum. Two thread-local flags carry state between calls: one selects how λ is named,
// the other tells eigenvals which route the preceding eigenvalues call on the same thread took.
std::atomic<std::uint64_t> eigen_lambda_counter{0};
// Describes only the latest eigenvalues call on this thread, so it must be read before another
// matrix is solved there.
thread_local bool g_symbolic_cubic_route = false;
}  // namespace

namespace matrix {

namespace {
thread_local bool g_shared_lambda = false;
}  // namespace

// The earlier value is saved rather than assumed false, so when scopes nest, the end of the inner
// one leaves the outer one in force. Scopes must end in reverse order on the thread that opened
// them.
SharedLambdaScope::SharedLambdaScope() : saved_(g_shared_lambda) { g_shared_lambda = true; }
SharedLambdaScope::~SharedLambdaScope() { g_shared_lambda = saved_; }

ExprId fresh_eigen_lambda(ExprPool& pool) {
  if (g_shared_lambda) return pool.intern(ExprData(node::Symbol{"__eigen_lambda", Domain::Complex, true}));
  // Relaxed order is enough: the atomic increment alone keeps two threads from drawing the same
  // number, and no other memory is published through it.
  const std::uint64_t n = eigen_lambda_counter.fetch_add(1, std::memory_order_relaxed);
  return pool.intern(ExprData(node::Symbol{fmt::format("__eigen_lambda_{}", n), Domain::Complex, true}));
}

EigenResult<std::pair<ExprId, ExprId>> characteristic_polynomial(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(EigenError::NotSquare{});
  const ExprId lambda = fresh_eigen_lambda(pool);
  // Over ℚ the coefficients come from FLINT and the polynomial is built
  // directly as the elimination below followed by simplification gives it.
  if (m.rows >= kPolyEliminationMinSize)
    if (auto p = exact_charpoly_expr(m, lambda, pool)) return std::pair{*p, lambda};
    else if (budget::trip_slot()) return std::unexpected(EigenError::NotSquare{});  // the parked stop is raised instead
  // Reached by matrices below the elimination size and by those with an entry that is not a
  // rational node. It builds λI − M entry by entry: [[1, 2], [3, 4]] becomes [[λ − 1, −2], [−3, λ
  // − 4]]. The −1 used as filling is overwritten in every cell.
  const ExprId minus_one = pool.integer(-1);
  Matrix a = Matrix::filled(m.rows, m.cols, minus_one);
  for (std::size_t k = 0; k < m.rows; ++k)
    for (std::size_t l = 0; l < m.cols; ++l) {
      const ExprId neg = pool.mul({minus_one, m.at(k, l)});
      a.at(k, l) = k == l ? pool.add({lambda, neg}) : neg;
    }
  auto det = a.det(pool);
  if (!det) return std::unexpected(EigenError::NotSquare{});
  // The simplification matters even for a 1×1 matrix, whose determinant is handed back as the bare
  // entry.
  return std::pair{eigen::S(*det, pool), lambda};
}

}  // namespace matrix

// Gives M − λI, the negative of the matrix whose determinant is taken above; both have the same
// kernel. The matrix must be square, and no simplification pass is run on the new diagonal.
Matrix Matrix::sub_scalar_identity(ExprId lambda, ExprPool& pool) const {
  Matrix out = *this;
  const ExprId neg = pool.mul({pool.integer(-1), lambda});
  for (std::size_t j = 0; j < rows; ++j) out.at(j, j) = pool.add({at(j, j), neg});
  return out;
}

// Each block must be square, because the offset moves by the block's row count both down and
// across. Blocks of size 2 and 1 give a 3×3 matrix with the second block at (2, 2); an empty list
// gives a 0×0 matrix.
Matrix Matrix::block_diagonal(const std::vector<Matrix>& blocks, ExprPool& pool) {
  std::size_t n = 0;
  for (const Matrix& b : blocks) n += b.rows;
  Matrix out = Matrix::filled(n, n, pool.integer(0));
  std::size_t offset = 0;
  for (const Matrix& b : blocks) {
    for (std::size_t i = 0; i < b.rows; ++i)
      for (std::size_t j = 0; j < b.cols; ++j) out.at(offset + i, offset + j) = b.at(i, j);
    offset += b.rows;
  }
  return out;
}


namespace eigen {

ExprId SE(ExprId id, ExprPool& pool) { return rules::simplify_expanded(id, pool).value; }

// When neither prints before the other, the pair keeps its given order, which agrees with the
// stable sort below.
std::pair<ExprId, ExprId> order_pair(ExprId a, ExprId b, const ExprPool& pool) {
  if (display_order::is_less(pool, b, a)) return {b, a};
  return {a, b};
}

EigenList sort_by_printed_form(const EigenList& list, const ExprPool& pool) {
  EigenList out = list;
  std::stable_sort(out.begin(), out.end(),
                   [&](const auto& x, const auto& y) { return display_order::is_less(pool, x.first, y.first); });
  return out;
}

ExprId rational_node(const BigRat& q, ExprPool& pool) {
  if (q.den_is_one()) return pool.integer_big(q.num());
  return pool.rational_big(q.num(), q.den());
}

// rewrite recognises the imaginary unit by comparing node ids with this one, so code that wants
// its squares reduced must build the unit in the same form.
ExprId sqrt_minus_one(ExprPool& pool) { return pool.func(fn::sqrt, {pool.integer(-1)}); }

// Evaluates recursively, and one operand without a value leaves the whole tree without one: 1 +
// 2·(1/3)^2 gives 11/9, while 0·x gives nothing.
std::optional<BigRat> rational_value(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (const auto* i = n.get_if<node::Integer>()) return BigRat(i->value, BigInt(1));
  if (const auto* r = n.get_if<node::Rational>()) return r->value;
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    const bool add = n.is<node::Add>();
    BigRat acc = add ? qint(0) : qint(1);
    for (ExprId c : pool.operands(e)) {
      auto v = rational_value(c, pool);
      if (!v) return std::nullopt;
      acc = add ? (acc + *v) : (acc * *v);
    }
    return acc;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const auto* k = pool.node(p->exp).get_if<node::Integer>();
    // A negative exponent has no value here, even for a non-zero base. The upper limit also
    // ensures that the conversion to unsigned long below loses nothing.
    if (!k || k->value.sign() < 0 || mpz_cmp_ui(k->value.get(), 2147483647UL) > 0) return std::nullopt;
    auto base = rational_value(p->base, pool);
    if (!base) return std::nullopt;
    const unsigned long exp = mpz_get_ui(k->value.get());
    // The kernel's bound on exact powers: beyond it there is no value here,
    // and the matrix goes to the next route instead of hanging.
    const std::uint64_t bits =
        std::max(mpz_sizeinbase(mpq_numref(base->get()), 2), mpz_sizeinbase(mpq_denref(base->get()), 2));
    // The size of the result is estimated before it is computed: (3/2)^100 counts as 2·100 = 200
    // bits. A zero base and the exponents 0 and 1 skip the test because their results cannot grow.
    if (base->sign() != 0 && exp > 1 && bits * exp > rules::kMaxPowerBits) return std::nullopt;
    BigRat out;
    // Numerator and denominator are raised separately, and GMP's convention makes 0^0 equal to 1.
    mpz_pow_ui(mpq_numref(out.get()), mpq_numref(base->get()), exp);
    mpz_pow_ui(mpq_denref(out.get()), mpq_denref(base->get()), exp);
    out.canonicalize();
    return out;
  }
  return std::nullopt;
}

namespace {

// The two roots of a·λ² + b·λ + c over ℤ, in printed-form order.
std::pair<ExprId, ExprId> quadratic_roots(const BigInt& a, const BigInt& b, const BigInt& c, ExprPool& pool) {
  const ExprId minus_one = pool.integer(-1);
  // Without a linear term the roots are ±√(−c/a), which keeps the factor 1/(2a) out of the printed
  // form: 2λ² − 6 gives ±√3. A negative radicand is allowed and stays a square root node.
  if (b.sign() == 0) {
    const BigRat r = (-BigRat(c, a));
    const ExprId s = S(pool.func(fn::sqrt, {rational_node(r, pool)}), pool);
    return order_pair(s, S(pool.mul({minus_one, s}), pool), pool);
  }
  // The discriminant b² − 4ac is computed in exact integers, so nothing can overflow. For λ² − λ −
  // 1 it is 1 + 4 = 5, and the roots are ½·(1 ± √5).
  BigInt d;
  mpz_mul(d.get(), b.get(), b.get());
  BigInt ac;
  mpz_mul(ac.get(), a.get(), c.get());
  mpz_submul_ui(d.get(), ac.get(), 4);
  const ExprId s = S(pool.func(fn::sqrt, {pool.integer_big(d)}), pool);
  BigInt two_a;
  mpz_mul_ui(two_a.get(), a.get(), 2);
  const ExprId h = rational_node(BigRat(BigInt(1), two_a), pool);
  BigInt mb;
  mpz_neg(mb.get(), b.get());
  const ExprId g = pool.integer_big(mb);
  const ExprId t1 = S(pool.add({g, s}), pool);
  const ExprId t2 = S(pool.add({g, S(pool.mul({minus_one, s}), pool)}), pool);
  return order_pair(S(pool.mul({h, t1}), pool), S(pool.mul({h, t2}), pool), pool);
}

EigenList two_by_two(const Matrix& m, ExprPool& pool) {
  const ExprId a = m.at(0, 0), b = m.at(0, 1), c = m.at(1, 0), d = m.at(1, 1);
  const ExprId minus_one = pool.integer(-1);
  // A triangular matrix has its diagonal as eigenvalues; the quadratic
  // formula would write them with √((a − d)²), which is |a − d|, and each
  // closed form would be a different diagonal entry on either side of a = d.
  if (zero_test::is_zero(pool, b) == ZeroDecision::Zero || zero_test::is_zero(pool, c) == ZeroDecision::Zero) {
    const ExprId x = S(a, pool), y = S(d, pool);
    // The values merge into one of multiplicity 2 only when they are the same node or their
    // difference is proven zero; an undecided test leaves two entries of multiplicity 1.
    if (x == y || zero_test::is_zero(pool, S(pool.add({x, pool.mul({minus_one, y})}), pool)) == ZeroDecision::Zero)
      return {{x, 2}};
    auto [u, w] = order_pair(x, y, pool);
    return {{u, 1}, {w, 1}};
  }
  // With t the trace, the eigenvalues are ½·(t ± √(t² − 4·det)). For [[x, 1], [1, x]], t = 2x and
  // det = x² − 1, so the discriminant equals 4 and the values are x + 1 and x − 1.
  const ExprId t = S(pool.add({a, d}), pool);
  const ExprId det = S(pool.add({pool.mul({a, d}), pool.mul({minus_one, pool.mul({b, c})})}), pool);
  const ExprId disc =
      S(pool.add({pool.pow(t, pool.integer(2)), pool.mul({minus_one, pool.integer(4), det})}), pool);
  const ExprId h = pool.rational(1, 2);
  if (zero_test::is_zero(pool, disc) == ZeroDecision::Zero) return {{S(pool.mul({h, t}), pool), 2}};
  const ExprId s = S(pool.func(fn::sqrt, {disc}), pool);
  const ExprId e1 = S(pool.mul({h, S(pool.add({t, s}), pool)}), pool);
  const ExprId e2 = S(pool.mul({h, S(pool.add({t, S(pool.mul({minus_one, s}), pool)}), pool)}), pool);
  // Catches a double root whose discriminant was not proven zero but whose two forms still
  // simplify to the same node.
  if (e1 == e2) return {{e1, 2}};
  auto [x, y] = order_pair(e1, e2, pool);
  return {{x, 1}, {y, 1}};
}

}  // namespace

EigenResult<IdList> factor_roots(const UniPoly& f, ExprPool& pool) {
  const std::int64_t deg = f.degree();
  const std::vector<BigInt> c = f.coefficients();
  if (deg <= 0) return IdList{};
  // Coefficients run from the constant term upwards, so the root is −c[0]/c[1]: 2λ − 3 gives 3/2.
  if (deg == 1) return IdList{pool.rational_neg_big(c[0], c[1])};
  if (deg == 2) {
    auto [x, y] = quadratic_roots(c[2], c[1], c[0], pool);
    return IdList{x, y};
  }
  if (deg == 3) return cubic_roots(f, pool);
  return std::unexpected(EigenError::NoClosedForm{static_cast<std::uint64_t>(deg)});
}

bool last_route_was_symbolic_cubic() { return g_symbolic_cubic_route; }

EigenResult<EigenList> eigenvalues(const Matrix& m, ExprPool& pool) {
  // Cleared before anything can fail, so an early return never leaves the answer of a previous
  // matrix behind.
  g_symbolic_cubic_route = false;
  auto cp = matrix::characteristic_polynomial(m, pool);
  if (!cp) return std::unexpected(cp.error());
  auto [p, lambda] = *cp;
  auto poly = UniPoly::from_symbolic_rational(p, lambda, pool);
  if (!poly) {
    if (m.rows == 2) return two_by_two(m, pool);
    if (m.rows == 3) {
      g_symbolic_cubic_route = true;
      return symbolic_cubic_eigenvalues(m, pool);
    }
    return std::unexpected(EigenError::NoClosedForm{m.rows, true});
  }
  auto fac = poly->factor_z();
  if (!fac) return std::unexpected(EigenError::Factorization{fac.error()});
  EigenList list;
  // Each root inherits its factor's multiplicity: (λ − 1)²·(λ² − 2) gives 1 twice and ±√2 once
  // each. Distinct irreducible factors share no root, so no merging is needed. One factor without
  // a closed form fails the whole call; no partial list is returned.
  for (const auto& [f, mult] : fac->factors) {
    auto roots = factor_roots(f, pool);
    if (!roots) return std::unexpected(roots.error());
    for (ExprId r : *roots) list.emplace_back(r, mult);
  }
  return sort_by_printed_form(list, pool);
}

// Works from the leaves up: at_power sees a base and exponent that are already rewritten, and its
// own result is not visited again. Nodes other than powers, sums, products and functions are
// returned unchanged.
ExprId rewrite_powers(ExprId e, ExprPool& pool, const PowerRewrite& at_power) {
  const ExprData& n = pool.node(e);
  if (const auto* p = n.get_if<node::Pow>()) {
    const ExprId base = rewrite_powers(p->base, pool, at_power), exp = rewrite_powers(p->exp, pool, at_power);
    if (auto r = at_power(base, exp, pool)) return *r;
    // An unchanged power keeps its id. Reading p here, after the recursion may have added nodes,
    // relies on node references staying valid while the pool grows.
    if (base == p->base && exp == p->exp) return e;
    return pool.intern(ExprData(node::Pow{base, exp}));
  }
  if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Func>())
    return kernel::map_children(pool, e, [&](ExprId k) { return rewrite_powers(k, pool, at_power); });
  return e;
}

namespace {

// sqrt(E)^(2k) → E^k: true on the principal branch for every complex E, so
// a comparison form may use it; the eigenvector entries of the quadratic and
// symbolic routes need it to meet their eigenvalues.
std::optional<ExprId> even_power_of_sqrt(ExprId base, ExprId exp, ExprPool& pool) {
  const auto* f = pool.node(base).get_if<node::Func>();
  const auto* k = pool.node(exp).get_if<node::Integer>();
  // Zero and negative even exponents pass too: sqrt(E)^6 becomes E^3 and sqrt(E)^(−4) becomes
  // E^(−2). An odd exponent would leave a root over, so it is refused.
  if (!f || !k || f->name != fn::sqrt || f->args.size() != 1 || mpz_even_p(k->value.get()) == 0) return std::nullopt;
  if (!mpz_fits_sint_p(k->value.get())) return std::nullopt;
  const int half = static_cast<int>(mpz_get_si(k->value.get()) / 2);
  const ExprId arg = f->args[0];
  return half == 1 ? arg : pool.pow(arg, pool.integer(half));
}

}  // namespace

ExprId canonical_form(ExprId e, ExprPool& pool) {
  ExprId x = rewrite_powers(generator_subst::rewrite(e, pool), pool, even_power_of_sqrt);
  ExprId y = x;
  // The power rewrite is repeated in each pass because expansion can bring new even powers of
  // roots together. The limit ends a simplification that never settles; the last form is then
  // returned as it stands.
  for (int pass = 0; pass < 12; ++pass) {
    y = S(SE(rewrite_powers(x, pool, even_power_of_sqrt), pool), pool);
    if (y == x) return x;
    x = y;
  }
  return y;
}

// False means only that no proof was found, not that the two differ: an undecided zero test also
// ends here. The difference is built from the original expressions, not from their comparison
// forms.
bool proven_equal(ExprId a, ExprId b, ExprPool& pool) {
  if (canonical_form(a, pool) == canonical_form(b, pool)) return true;
  const ExprId diff = SE(pool.add({a, neg(b, pool)}), pool);
  return zero_test::is_zero(pool, diff) == ZeroDecision::Zero;
}

}  // namespace eigen

namespace matrix {

EigenResult<EigenList> eigenvals(const Matrix& m, ExprPool& pool) {
  // Clears the report of an earlier call, so one found afterwards belongs to this matrix.
  spectrum::reset_report();
  auto list = eigen::eigenvalues(m, pool);
  if (!list) return list;
  // The check receives every eigenvalue as often as its multiplicity says: (1, 2) and (3, 1)
  // become 1, 1, 3.
  IdList flat;
  for (const auto& [value, mult] : *list)
    for (std::uint64_t k = 0; k < mult; ++k) flat.push_back(value);
  SpectrumOutcome check = spectrum::check_eigenvalues(m, flat, pool);
  switch (check.kind) {
    case SpectrumOutcome::Kind::Confirmed: return list;
    case SpectrumOutcome::Kind::Unchecked:
      // Principal-branch powers of the symbolic cubic are exactly what the
      // check exists to catch: unchecked, they are not returned.
      if (eigen::last_route_was_symbolic_cubic()) return std::unexpected(EigenError::NoClosedForm{m.rows});
      return list;
    case SpectrumOutcome::Kind::Refused:
      spectrum::store_report(std::move(*check.refusal));
      return std::unexpected(EigenError::NoClosedForm{flat.size()});
  }
  return list;
}

}  // namespace matrix

namespace generator_subst {

ExprId rewrite(ExprId e, ExprPool& pool) {
  return eigen::rewrite_powers(e, pool, [](ExprId base, ExprId exp, ExprPool& p) -> std::optional<ExprId> {
    // Both sides are matched by node id, so only an exponent of exactly 2 is replaced. sqrt(−1)^4
    // passes through unchanged and is left to the even-power rule in canonical_form.
    if (base == eigen::sqrt_minus_one(p) && exp == p.integer(2)) return p.integer(-1);
    return std::nullopt;
  });
}

}  // namespace generator_subst
}  // namespace vantorel
