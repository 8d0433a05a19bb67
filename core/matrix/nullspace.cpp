// The nullspace by four routes (2×2 shortcut, ℚ, Gaussian rationals,
// symbolic elimination with proven pivots), eigenvectors and the proven
// diagonalisation.
#include <algorithm>
#include <functional>

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/eigen_field.hpp"
#include "core/matrix/eigen_internal.hpp"
#include "core/matrix/poly_elimination.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel::eigen {
namespace {

using Basis = std::vector<Matrix>;

// An empty Basis is an answer (the kernel is trivial), while nullopt means undecided here and
// sends the matrix on to the elimination routes in nullspace().
std::optional<Basis> two_by_two(const Matrix& a, ExprPool& pool, NullspaceMode mode) {
  const ExprId p = S(a.at(0, 0), pool), q = S(a.at(0, 1), pool), c = S(a.at(1, 0), pool), d = S(a.at(1, 1), pool);
  const ExprId det = S(pool.add({pool.mul({p, d}), neg(pool.mul({q, c}), pool)}), pool);
  // A non-zero rational determinant settles the question in either mode, without the zero test.
  if (auto lit = pool.as_rational(det); lit && lit->sign() != 0) return Basis{};
  // In Eigenvector mode the matrix is M − λI for a computed eigenvalue, so a determinant that is
  // not a non-zero literal is taken to vanish without proof. diagonalize() makes up for this by
  // checking M·v = λ·v afterwards.
  if (mode == NullspaceMode::Plain) {
    const ZeroDecision z = zero_test::is_zero(pool, det);
    if (z == ZeroDecision::NonZero) return Basis{};
    if (z == ZeroDecision::Unknown) return std::nullopt;
  }
  // (−q, p) spans the kernel only where the row (p, q) does not vanish. With
  // both entries nonzero functions that is all but a thin set; with one of
  // them identically zero, (0, p) or (−q, 0) would be the zero vector
  // wherever the other entry vanishes (an eigenvalue that equals 3 for a > 3
  // and a below), so elimination, which puts a 1 in the free slot, takes it.
  for (const auto& [x, y] : {std::pair{p, q}, std::pair{c, d}}) {
    const ZeroDecision zx = zero_test::is_zero(pool, x), zy = zero_test::is_zero(pool, y);
    // With a zero determinant the rows are proportional, so one usable row is enough: [[2, 4], [1,
    // 2]] gives (−4, 2), and 2·(−4) + 4·2 = 0.
    if (zx == ZeroDecision::NonZero && zy == ZeroDecision::NonZero)
      return Basis{column({S(neg(y, pool), pool), x})};
    // The second row is consulted only when both entries of the first are proven zero. A mixed or
    // undecided row ends the shortcut.
    if (zx != ZeroDecision::Zero || zy != ZeroDecision::Zero) return std::nullopt;
  }
  // Both rows vanish, so the kernel is the whole plane and needs two basis vectors, which the
  // later routes supply.
  return std::nullopt;
}

std::optional<Basis> rational_route(const Matrix& a, ExprPool& pool) {
  std::vector<std::vector<BigRat>> rows(a.rows);
  for (std::size_t i = 0; i < a.rows; ++i)
    for (std::size_t j = 0; j < a.cols; ++j) {
      auto v = rational_value(a.at(i, j), pool);
      // A single entry without a rational value gives up the whole route; nothing has been reduced
      // yet, so the next route starts from the untouched matrix.
      if (!v) return std::nullopt;
      rows[i].push_back(std::move(*v));
    }
  // The elimination works on rows in place and returns the pivot columns; the field is supplied
  // through the four callables (zero test, inverse, product, difference). The Gaussian and
  // quadratic routes reuse it with their own arithmetic.
  auto pivots = gauss_jordan(
      rows, a.cols, [](const BigRat& v) { return v.sign() == 0; }, [](const BigRat& v) { return (qint(1) / v); },
      std::multiplies<BigRat>(), std::minus<BigRat>());
  auto node = [&](const BigRat& q) { return pool.rational_big(q.num(), q.den()); };
  // Setting a free variable to 1 makes each pivot variable the negated reduced entry in that
  // column: the row [2, 6] reduces to [1, 3] and gives (−3, 1). This is why the reader passed here
  // changes the sign.
  return basis_from(pivots, a.cols, node(qint(0)), node(qint(1)),
                    [&](std::size_t i, std::size_t j) { return node((-rows[i][j])); });
}

struct Gauss {
  BigRat re, im;
  bool zero() const { return re.sign() == 0 && im.sign() == 0; }
};
Gauss gmul(const Gauss& a, const Gauss& b) {
  return {((a.re * b.re) - (a.im * b.im)), ((a.re * b.im) + (a.im * b.re))};
}
Gauss gsub(const Gauss& a, const Gauss& b) { return {(a.re - b.re), (a.im - b.im)}; }
// Conjugate over norm, so 1 + 2i gives 1/5 − 2/5·i. The argument must be non-zero, which holds for
// pivots because they have failed the zero test.
Gauss ginv(const Gauss& a) {
  const BigRat n = ((a.re * a.re) + (a.im * a.im));
  return {(a.re / n), ((-a.im) / n)};
}

// v for a product holding sqrt(−1) once among its factors (after removal).
std::optional<BigRat> imaginary_coefficient(ExprId e, ExprId i, ExprPool& pool) {
  IdList f = pool.operands(e);
  // The imaginary unit is recognised by node id, so i has to be the very node that
  // sqrt_minus_one() returned for this pool.
  auto at = std::find(f.begin(), f.end(), i);
  if (at == f.end()) return std::nullopt;
  f.erase(at);
  // Removing i may leave no factor or just one: the product i alone stands for coefficient 1, and
  // a single factor is used directly instead of being wrapped in a product.
  const ExprId rest = f.empty() ? pool.integer(1) : f.size() == 1 ? f[0] : pool.mul(f);
  return rational_value(rest, pool);
}

// Reads flat forms only: a rational, i, a product with i as a direct factor, or a sum of such
// terms. A nested form such as 2·(1 + i) is refused, and the matrix then goes to a later route.
std::optional<Gauss> read_gaussian(ExprId e, ExprId i, ExprPool& pool) {
  if (auto v = rational_value(e, pool)) return Gauss{*v, qint(0)};
  if (e == i) return Gauss{qint(0), qint(1)};
  const ExprData& n = pool.node(e);
  if (n.is<node::Mul>()) {
    auto v = imaginary_coefficient(e, i, pool);
    if (!v) return std::nullopt;
    return Gauss{qint(0), *v};
  }
  if (!n.is<node::Add>()) return std::nullopt;
  Gauss acc{qint(0), qint(0)};
  // Real and imaginary terms are gathered separately, so 1 − 2·i ends as re = 1, im = −2. One term
  // of another shape refuses the whole sum.
  for (ExprId t : pool.operands(e)) {
    if (t == i) {
      acc.im = (acc.im + qint(1));
    } else if (pool.node(t).is<node::Mul>() && imaginary_coefficient(t, i, pool)) {
      acc.im = (acc.im + *imaginary_coefficient(t, i, pool));
    } else if (auto v = rational_value(t, pool)) {
      acc.re = (acc.re + *v);
    } else {
      return std::nullopt;
    }
  }
  return acc;
}

std::optional<Basis> gaussian_route(const Matrix& a, ExprPool& pool) {
  const ExprId i = sqrt_minus_one(pool);
  std::vector<std::vector<Gauss>> rows(a.rows);
  for (std::size_t r = 0; r < a.rows; ++r)
    for (std::size_t j = 0; j < a.cols; ++j) {
      auto v = read_gaussian(a.at(r, j), i, pool);
      if (!v) return std::nullopt;
      rows[r].push_back(std::move(*v));
    }
  auto pivots = gauss_jordan(rows, a.cols, [](const Gauss& v) { return v.zero(); }, ginv, gmul, gsub);
  // A value without imaginary part becomes a plain rational node, so no 0·i term enters the basis.
  auto node = [&](const Gauss& g) {
    const ExprId re = pool.rational_big(g.re.num(), g.re.den());
    if (g.im.sign() == 0) return re;
    const ExprId s = S(pool.mul({pool.rational_big(g.im.num(), g.im.den()), i}), pool);
    return S(pool.add({re, s}), pool);
  };
  return basis_from(pivots, a.cols, node({qint(0), qint(0)}), node({qint(1), qint(0)}),
                    [&](std::size_t r, std::size_t j) { return node({(-rows[r][j].re), (-rows[r][j].im)}); });
}

// ---- ℚ(√D): one square root of a rational D that is not a rational square --------------
// Entries are read recursively (sums, products, integer powers), so the
// eigenvector systems M − λI of quadratic eigenvalues, whose entries hold λ
// as a product of a rational and a sum, are eliminated exactly; elimination
// over expressions would leave their last pivots to a zero test that cannot
// see through the radical.
struct Quad {
  BigRat a, b;  // a + b·√D
  bool zero() const { return a.sign() == 0 && b.sign() == 0; }
};

// Arithmetic in ℚ(√D) for one fixed D. With D = 2, (1 + √2)·(1 − √2) gives a = 1 + 2·(−1) = −1 and
// b = −1 + 1 = 0.
struct QuadField {
  ExprId root;  // the node √D
  BigRat d;
  Quad mul(const Quad& x, const Quad& y) const {
    return {((x.a * y.a) + (d * (x.b * y.b))), ((x.a * y.b) + (x.b * y.a))};
  }
  // Needs a non-zero x. For D = 5 and x = 1 + √5 the norm is 1 − 5 = −4, so the inverse is −1/4 +
  // 1/4·√5.
  Quad inv(const Quad& x) const {
    const BigRat n = ((x.a * x.a) - (d * (x.b * x.b)));  // ≠ 0: √D is irrational
    return {(x.a / n), ((-x.b) / n)};
  }
};

// Numerator and denominator are tested separately, which relies on lowest terms: 1/4 passes, but
// the same value held as 2/8 would not.
bool is_rational_square(const BigRat& q) {
  return q.sign() >= 0 && mpz_perfect_square_p(mpq_numref(q.get())) && mpz_perfect_square_p(mpq_denref(q.get()));
}

// D when e is sqrt(D) with a rational D that is not a square.
std::optional<BigRat> radicand(ExprId e, const ExprPool& pool) {
  const auto* f = pool.node(e).get_if<node::Func>();
  if (!f || f->name != fn::sqrt || f->args.size() != 1) return std::nullopt;
  auto d = pool.as_rational(f->args[0]);
  // A square D has to be refused: with D = 4 the non-zero pair 2 + 1·√4 has norm 4 − 4 = 0 and
  // inv() would divide by it. A negative D is not a square here and is accepted.
  if (!d || is_rational_square(*d)) return std::nullopt;
  return d;
}

// The first square root of a non-square rational, in row-major order.
std::optional<QuadField> find_field(const Matrix& a, const ExprPool& pool) {
  // Entries and operands are pushed in reverse so that the stack pops them left to right. The
  // first radical found fixes the field for the whole matrix.
  std::vector<ExprId> stack(a.entries.rbegin(), a.entries.rend());
  // Bounds the walk, since a subexpression shared by several entries is visited again each time.
  // Running out reads as no radical found, and the route is skipped.
  std::size_t budget = 20000;
  while (!stack.empty() && budget-- > 0) {
    const ExprId e = stack.back();
    stack.pop_back();
    if (auto d = radicand(e, pool)) return QuadField{e, *d};
    const ExprData& n = pool.node(e);
    if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>()) {
      IdList kids = pool.operands(e);
      stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
  }
  return std::nullopt;
}

std::optional<Quad> read_quad(ExprId e, const QuadField& f, const ExprPool& pool, int depth = 0) {
  // Limits the recursion on deeply nested entries; like any other refusal, it hands the matrix to
  // the next route.
  if (depth > 64) return std::nullopt;
  if (auto q = pool.as_rational(e)) return Quad{*q, qint(0)};
  // Only the chosen root is known here. A different radical matches none of the cases below and
  // ends in nullopt, so a matrix mixing √2 and √3 is refused.
  if (e == f.root) return Quad{qint(0), qint(1)};
  const ExprData& n = pool.node(e);
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    const bool add = n.is<node::Add>();
    // Starts at the neutral element, 0 for a sum and 1 for a product. With D = 2, 3·(1 + √2) goes
    // from (1, 0) to (3, 0) to (3, 3).
    Quad acc{add ? qint(0) : qint(1), qint(0)};
    for (ExprId c : pool.operands(e)) {
      auto v = read_quad(c, f, pool, depth + 1);
      if (!v) return std::nullopt;
      acc = add ? Quad{(acc.a + v->a), (acc.b + v->b)} : f.mul(acc, *v);
    }
    return acc;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const auto* k = pool.node(p->exp).get_if<node::Integer>();
    // The size is checked before mpz_get_si, which would silently truncate a larger exponent.
    if (!k || !mpz_fits_sint_p(k->value.get())) return std::nullopt;
    const long exp = mpz_get_si(k->value.get());
    // The power is formed by repeated multiplication, so this bound caps the loop at 64 products
    // and limits how far the rationals grow.
    if (exp < -64 || exp > 64) return std::nullopt;
    auto base = read_quad(p->base, f, pool, depth + 1);
    // A zero base under a negative exponent would make inv() divide by a zero norm. Exponent 0
    // gives 1, whatever the base.
    if (!base || (exp < 0 && base->zero())) return std::nullopt;
    const Quad step = exp < 0 ? f.inv(*base) : *base;
    Quad acc{qint(1), qint(0)};
    for (long i = 0; i < (exp < 0 ? -exp : exp); ++i) acc = f.mul(acc, step);
    return acc;
  }
  return std::nullopt;
}

std::optional<Basis> quadratic_field_route(const Matrix& a, ExprPool& pool) {
  auto field = find_field(a, pool);
  if (!field) return std::nullopt;
  std::vector<std::vector<Quad>> rows(a.rows);
  for (std::size_t r = 0; r < a.rows; ++r)
    for (std::size_t j = 0; j < a.cols; ++j) {
      auto v = read_quad(a.at(r, j), *field, pool);
      if (!v) return std::nullopt;
      rows[r].push_back(std::move(*v));
    }
  const QuadField& f = *field;
  // A pair is zero exactly when both of its parts are, because √D is irrational, so pivots are
  // decided by signs and need no symbolic zero test.
  auto pivots = gauss_jordan(
      rows, a.cols, [](const Quad& x) { return x.zero(); }, [&](const Quad& x) { return f.inv(x); },
      [&](const Quad& x, const Quad& y) { return f.mul(x, y); },
      [](const Quad& x, const Quad& y) { return Quad{(x.a - y.a), (x.b - y.b)}; });
  auto node = [&](const Quad& q) {
    const ExprId re = rational_node(q.a, pool);
    if (q.b.sign() == 0) return re;
    return S(pool.add({re, S(pool.mul({rational_node(q.b, pool), f.root}), pool)}), pool);
  };
  return basis_from(pivots, a.cols, pool.integer(0), pool.integer(1),
                    [&](std::size_t r, std::size_t j) { return node({(-rows[r][j].a), (-rows[r][j].b)}); });
}

// Gauss–Jordan over expressions, where a pivot must be proven non-zero. The error value is the
// entry the zero test could not decide, which marked_eigenvects() records as the refusal.
std::expected<Basis, ExprId> symbolic_route(const Matrix& a, ExprPool& pool) {
  std::vector<IdList> rows(a.rows);
  for (std::size_t r = 0; r < a.rows; ++r)
    for (std::size_t j = 0; j < a.cols; ++j) rows[r].push_back(S(a.at(r, j), pool));
  const ExprId zero = pool.integer(0);
  std::vector<std::size_t> pivots;
  std::size_t r = 0;
  for (std::size_t c = 0; c < a.cols && r < a.rows; ++c) {
    std::optional<ExprId> undecided;
    std::optional<std::size_t> pivot_row;
    ExprId pivot{};
    for (std::size_t x = r; x < a.rows; ++x) {
      const ExprId e = S(rows[x][c], pool);
      const ZeroDecision z = zero_test::is_zero(pool, e);
      if (z == ZeroDecision::Zero) {
        // A proven zero is replaced by the literal, so later row operations do not carry an
        // expression that merely equals zero.
        rows[x][c] = zero;
      } else if (z == ZeroDecision::Unknown) {
        // An undecided entry does not stop the scan, because a lower row may still hold a proven
        // pivot. The first one is kept for the error.
        if (!undecided) undecided = e;
      } else {
        pivot_row = x;
        pivot = e;
        break;
      }
    }
    if (!pivot_row) {
      // Calling this column free would assume the undecided entry is zero and could add a false
      // kernel vector. If every entry was proven zero, the column is free and r stays put.
      if (undecided) return std::unexpected(*undecided);
      continue;
    }
    std::swap(rows[*pivot_row], rows[r]);
    const ExprId inv = S(pool.pow(pivot, pool.integer(-1)), pool);
    for (ExprId& z : rows[r]) z = S(pool.mul({inv, z}), pool);
    // Rows above the pivot are cleared as well as those below, giving the reduced form from which
    // the basis is read without back substitution.
    for (std::size_t y = 0; y < a.rows; ++y) {
      if (y == r) continue;
      const ExprId f = S(rows[y][c], pool);
      // Only a proven zero is skipped. An undecided factor is still eliminated, which is valid
      // whether or not it vanishes because the pivot is now 1.
      if (zero_test::is_zero(pool, f) == ZeroDecision::Zero) continue;
      for (std::size_t j = 0; j < a.cols; ++j) {
        const ExprId g = S(neg(S(pool.mul({f, rows[r][j]}), pool), pool), pool);
        rows[y][j] = S(pool.add({rows[y][j], g}), pool);
      }
    }
    pivots.push_back(c);
    ++r;
  }
  return basis_from(pivots, a.cols, zero, pool.integer(1),
                    [&](std::size_t i, std::size_t j) { return S(neg(rows[i][j], pool), pool); });
}

}  // namespace

// Routes run from exact field arithmetic to general expressions, and the first that returns a
// basis wins, even an empty one. An error means the kernel could not be decided, not that it is
// trivial.
std::expected<std::vector<Matrix>, ExprId> nullspace(const Matrix& a, ExprPool& pool, NullspaceMode mode) {
  if (a.rows == 2 && a.cols == 2)
    if (auto b = two_by_two(a, pool, mode)) return std::move(*b);
  if (auto b = rational_route(a, pool)) return std::move(*b);
  if (auto b = gaussian_route(a, pool)) return std::move(*b);
  if (auto b = quadratic_field_route(a, pool)) return std::move(*b);
  // Taken before poly_rref so that a stop parked during that elimination can be told from one
  // already there. In the first case the error holds a plain 0 node instead of an undecided entry.
  const bool parked_before = budget::trip_slot().has_value();
  if (auto r = matrix::poly_rref(a, pool))
    return basis_from(r->pivots, a.cols, pool.integer(0), pool.integer(1),
                      [&](std::size_t i, std::size_t j) { return S(neg(r->rref.at(i, j), pool), pool); });
  // A stop parked by the elimination: the caller's boundary raises it.
  if (!parked_before && budget::trip_slot()) return std::unexpected(pool.integer(0));
  return symbolic_route(a, pool);
}

}  // namespace vantorel::eigen

namespace vantorel::matrix {

namespace {

// Eigenvectors with, per triple, whether its basis was computed and checked
// exactly in the number field of its eigenvalue's factor.
struct MarkedTriples {
  // The two vectors run in parallel: field_proven[t] belongs to triples[t], so each branch below
  // must push to both.
  std::vector<EigenTriple> triples;
  std::vector<bool> field_proven;
};

// Cubic eigenvalues of a rational matrix are eliminated in ℚ[α]/(f): over
// closed forms the pivots would be radical expressions the zero test cannot
// decide. The other eigenvalues keep the routes below, whose forms they have
// always had.
EigenResult<MarkedTriples> marked_eigenvects(const Matrix& m, ExprPool& pool) {
  auto list = eigenvals(m, pool);
  if (!list) return std::unexpected(list.error());
  std::optional<eigen::FieldSpectrum> spectrum;
  for (const auto& entry : *list)
    if (!pool.as_rational(entry.first)) {
      // The spectrum is computed only once a non-rational eigenvalue turns up, so matrices with
      // purely rational eigenvalues skip the work.
      spectrum = eigen::field_spectrum(m, pool);
      break;
    }
  if (spectrum && !spectrum->has_degree(3)) spectrum.reset();
  MarkedTriples out;
  // One basis per factor, reused for all its roots: three roots of one irreducible cubic need one
  // elimination and three substitutions. The keys point into spectrum, which must stay unchanged
  // while this cache is in use.
  std::vector<std::pair<const eigen::FieldFactor*, std::vector<std::vector<NfElem>>>> field_bases;
  for (const auto& [value, mult] : *list) {
    const eigen::FieldFactor* factor = spectrum ? spectrum->factor_of(value) : nullptr;
    if (factor && factor->field.degree() == 3) {
      auto cached = std::find_if(field_bases.begin(), field_bases.end(),
                                 [&](const auto& b) { return b.first == factor; });
      if (cached == field_bases.end()) {
        auto basis = eigen::field_eigenbasis(*spectrum, *factor);
        // Without a field basis nothing is cached, the lookup below still fails, and this
        // eigenvalue falls through to the closed-form nullspace.
        if (basis) cached = field_bases.insert(field_bases.end(), {factor, std::move(*basis)});
      }
      if (cached != field_bases.end()) {
        std::vector<Matrix> columns;
        for (const auto& v : cached->second) {
          IdList entries;
          // The field basis is written in the abstract root α; substituting this eigenvalue gives
          // the eigenvector for this particular root.
          for (const NfElem& x : v) entries.push_back(eigen::substitute_root(x, value, pool));
          columns.push_back(eigen::column(std::move(entries)));
        }
        out.triples.push_back(EigenTriple{value, mult, std::move(columns)});
        out.field_proven.push_back(true);
        continue;
      }
    }
    auto basis = eigen::nullspace(m.sub_scalar_identity(value, pool), pool, eigen::NullspaceMode::Eigenvector);
    if (!basis) {
      zero_test::record_refusal(pool, basis.error(), false);
      return std::unexpected(EigenError::EigenvectorsUnavailable{});
    }
    out.triples.push_back(EigenTriple{value, mult, std::move(*basis)});
    out.field_proven.push_back(false);
  }
  return out;
}

}  // namespace

EigenResult<std::vector<EigenTriple>> eigenvects(const Matrix& m, ExprPool& pool) {
  auto marked = marked_eigenvects(m, pool);
  if (!marked) return std::unexpected(marked.error());
  return std::move(marked->triples);
}

// Builds P from the eigenvectors and D from their eigenvalues in the same column order. The
// inverse of P is not formed here; matrix_exp() computes it and reports failure separately.
EigenResult<std::pair<Matrix, Matrix>> diagonalize(const Matrix& m, ExprPool& pool) {
  auto marked = marked_eigenvects(m, pool);
  if (!marked) return std::unexpected(marked.error());
  std::vector<Matrix> columns;
  IdList values;
  std::vector<bool> proven;
  for (std::size_t t = 0; t < marked->triples.size(); ++t) {
    const EigenTriple& triple = marked->triples[t];
    // Each eigenvalue needs as many independent eigenvectors as its multiplicity. [[1, 1], [0, 1]]
    // has the eigenvalue 1 twice but only the eigenvector (1, 0), so it is refused here.
    if (triple.basis.size() != triple.multiplicity) return std::unexpected(EigenError::NotDiagonalizable{});
    for (const Matrix& v : triple.basis) {
      // Column, eigenvalue and proof mark are pushed together, so index k means the same
      // eigenvector in P, in D and in the check below.
      columns.push_back(v);
      values.push_back(triple.value);
      proven.push_back(marked->field_proven[t]);
    }
  }
  const std::size_t n = m.rows;
  if (columns.size() != n) return std::unexpected(EigenError::NotDiagonalizable{});
  auto p = Matrix::from_columns(columns);
  if (!p) {
    zero_test::clear_refusal();
    return std::unexpected(EigenError::EigenvectorsUnavailable{});
  }
  Matrix d = Matrix::filled(n, n, pool.integer(0));
  for (std::size_t k = 0; k < n; ++k) d.at(k, k) = values[k];
  for (std::size_t k = 0; k < n; ++k) {
    // M·v = α·v held in the field, and putting a root of f in for α keeps it.
    if (proven[k]) continue;
    for (std::size_t r = 0; r < n; ++r) {
      IdList terms;
      for (std::size_t j = 0; j < n; ++j) terms.push_back(pool.mul({m.at(r, j), p->at(j, k)}));
      const ExprId lhs = eigen::S(pool.add(std::move(terms)), pool);
      const ExprId rhs = eigen::S(pool.mul({values[k], p->at(r, k)}), pool);
      // An equality that cannot be proven counts as a failure too, so NotDiagonalizable may also
      // mean undecided. matrix_exp() then moves on to Putzer's expansion unless a stop is parked.
      if (!eigen::proven_equal(lhs, rhs, pool)) return std::unexpected(EigenError::NotDiagonalizable{});
    }
  }
  return std::pair{std::move(*p), std::move(d)};
}

}  // namespace vantorel::matrix
