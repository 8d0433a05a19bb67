// The Smith normal form over ℚ[x]: pivot, clear row 0 and column 0 by
// division and Bézout combinations, recurse on the lower-right block, then
// one repair pass turns the diagonal into a divisibility chain (gcd and lcm
// of neighbours). The transforms record every operation.
#include "core/matrix/smith_poly.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/common/panic.hpp"
#include "core/matrix/matrix.hpp"

namespace vantorel {
namespace {

using P = RatUniPoly;

BigRat one() { return BigRat(BigInt(1), BigInt(1)); }
P constant(long v) { return P::constant(BigRat(BigInt(v), BigInt(1))); }
P neg(const P& p) { return P::sub({}, p); }

PolyRow& row_of(PolyRows& rows, std::uint64_t i) {
  check_index(rows.size(), i);
  return rows[i];
}
RatUniPoly& cell(PolyRows& rows, std::uint64_t i, std::uint64_t j) {
  PolyRow& r = row_of(rows, i);
  check_index(r.size(), j);
  return r[j];
}

PolyRows identity_rows(std::uint64_t n) {
  PolyRows id(n, PolyRow(n));
  for (std::uint64_t i = 0; i < n; ++i) id[i][i] = constant(1);
  return id;
}

bool is_one(const P& p) { return p.size() == 1 && p[0] == one(); }
// s·a without multiplying through the common factors 0 and 1.
P scaled(const P& s, const P& a) {
  if (s.is_zero() || a.is_zero()) return {};
  if (is_one(s)) return a;
  if (is_one(a)) return s;
  return P::mul(s, a);
}
// s·a + t·b, trimmed.
P lin(const P& s, const P& a, const P& t, const P& b) {
  P x = scaled(s, a);
  P y = scaled(t, b);
  if (y.is_zero()) return x;
  if (x.is_zero()) return y;
  return P::add(x, y);
}

// row_i ← s·row_i + t·row_j, row_j ← u·row_i + v·row_j (old rows on the right).
void combine_rows(PolyRows& w, std::uint64_t i, std::uint64_t j, const P& s, const P& t, const P& u, const P& v) {
  PolyRow& ri = row_of(w, i);
  PolyRow& rj = row_of(w, j);
  if (ri.size() != rj.size()) panic("smith_poly: rows of unequal length");
  for (std::size_t k = 0; k < ri.size(); ++k) {
    // Both new entries are computed before either is stored, because each needs the old pair; i
    // and j must differ. The step can be undone when s·v − t·u is a non-zero constant, as it is
    // for the coefficients passed in this file.
    P a = lin(s, ri[k], t, rj[k]);
    P b = lin(u, ri[k], v, rj[k]);
    ri[k] = std::move(a);
    rj[k] = std::move(b);
  }
}

void combine_cols(PolyRows& w, std::uint64_t i, std::uint64_t j, const P& s, const P& t, const P& u, const P& v) {
  // Acts as a multiplication from the right: new column i is s·col_i + t·col_j, new column j is
  // u·col_i + v·col_j.
  for (PolyRow& r : w) {
    check_index(r.size(), i);
    check_index(r.size(), j);
    P a = lin(s, r[i], t, r[j]);
    P b = lin(u, r[i], v, r[j]);
    r[i] = std::move(a);
    r[j] = std::move(b);
  }
}

void swap_rows(PolyRows& w, std::uint64_t i, std::uint64_t j) { std::swap(row_of(w, i), row_of(w, j)); }
void swap_cols(PolyRows& w, std::uint64_t i, std::uint64_t j) {
  for (PolyRow& r : w) {
    check_index(r.size(), i);
    check_index(r.size(), j);
    std::swap(r[i], r[j]);
  }
}

// Square product a·b, skipping zero entries of a.
PolyRows square_product(const PolyRows& a, const PolyRows& b) {
  const std::size_t n = a.size();
  PolyRows out(n, PolyRow(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < n; ++k) {
      const P& x = a[i].at(k);
      if (x.is_zero()) continue;
      for (std::size_t j = 0; j < n; ++j) {
        P term = scaled(x, b.at(k).at(j));
        if (!term.is_zero()) out[i][j] = out[i][j].is_zero() ? std::move(term) : P::add(out[i][j], term);
      }
    }
  return out;
}

// The (k+1)×(k+1) matrix with `inner` in its lower-right block and the
// identity's row 0 and column 0.
PolyRows embed(const PolyRows& inner) {
  const std::size_t n = inner.size() + 1;
  PolyRows out = identity_rows(n);
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = 1; j < n; ++j) out[i][j] = inner[i - 1].at(j - 1);
  return out;
}

// Clears entry e against pivot p by rows (by_rows) or columns of w, the
// same operation applied to the transform t.
void clear_against(PolyRows& w, PolyRows& t, std::uint64_t k, bool by_rows) {
  const P p = cell(w, 0, 0);
  const P e = by_rows ? cell(w, k, 0) : cell(w, 0, k);
  if (e.is_zero()) return;
  auto apply = [&](const P& s, const P& tt, const P& u, const P& v) {
    if (by_rows) {
      combine_rows(w, 0, k, s, tt, u, v);
      combine_rows(t, 0, k, s, tt, u, v);
    } else {
      combine_cols(w, 0, k, s, tt, u, v);
      combine_cols(t, 0, k, s, tt, u, v);
    }
  };
  auto [q, r] = P::divrem(e, p);
  if (!r.is_zero()) {
    // p does not divide e. From s·p + tt·e = g the gcd becomes the new pivot, and (e/g)·p −
    // (p/g)·e = 0 clears the entry. With p = x and e = x + 1, s = −1 and tt = 1 give the pivot 1.
    // The step has determinant −(s·p + tt·e)/g = −1, so the transform stays unimodular.
    auto [s, tt, g] = P::xgcd(p, e);
    const P a1 = P::exquo(p, g);
    const P b1 = P::exquo(e, g);
    apply(s, tt, b1, neg(a1));
  } else {
    apply(constant(1), {}, neg(q), constant(1));
  }
}

bool cleared(PolyRows& w, std::uint64_t m, std::uint64_t n) {
  for (std::uint64_t i = 1; i < m; ++i)
    if (!cell(w, i, 0).is_zero()) return false;
  for (std::uint64_t j = 1; j < n; ++j)
    if (!cell(w, 0, j).is_zero()) return false;
  return true;
}

// Turns d (whose tail from index 1 is already a chain with zeros last) into
// a divisibility chain: each neighbour pair that fails becomes (gcd, lcm).
void repair_chain(PolyRow& d, PolyRows& u, PolyRows& v) {
  // Only d[0] is new to the chain, so its surplus factors move down one pair at a time: (x², x)
  // becomes (x, x²). At the first pair that already divides, or at a zero, the rest is in order.
  // The divisor a is non-zero because smith_form passes a non-zero d[0] and the lcm of non-zero
  // entries is non-zero.
  for (std::size_t k = 1; k < d.size(); ++k) {
    const P a = d[k - 1];
    const P b = d[k];
    if (b.is_zero()) break;
    if (P::divrem(b, a).second.is_zero()) break;
    auto [s, t, g] = P::xgcd(a, b);
    const P a2 = P::exquo(a, g);
    const P b2 = P::exquo(b, g);
    // These steps turn diag(a, b) into diag(g, a·b/g). Adding s times the upper row and t times
    // the right column puts g in the lower left; subtracting a2 times the lower row empties the
    // upper left; the signed swap brings g up; the last column step removes the b beside it. Rows
    // go to u and columns to v, so only the order within each matters.
    combine_rows(u, k - 1, k, constant(1), {}, s, constant(1));
    combine_rows(u, k - 1, k, constant(1), neg(a2), {}, constant(1));
    combine_rows(u, k - 1, k, {}, constant(1), constant(-1), {});
    combine_cols(v, k - 1, k, constant(1), t, {}, constant(1));
    combine_cols(v, k - 1, k, constant(1), {}, neg(b2), constant(1));
    d[k - 1] = g;
    d[k] = P::mul(b, a2);
  }
}

PolyMatrix build(PolyRows rows) {
  auto m = PolyMatrix::from_rows(std::move(rows));
  if (!m) panic("smith_poly: ragged rows: " + m.error().fmt_debug());
  return std::move(*m);
}

}  // namespace

std::expected<PolyMatrix, PolyMatrixError> PolyMatrix::from_rows(PolyRows rows) {
  PolyMatrix out;
  if (rows.empty()) return out;
  out.rows = rows.size();
  out.cols = rows[0].size();
  for (std::uint64_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() != out.cols)
      return std::unexpected(PolyMatrixError::DimensionMismatch{i, out.cols, rows[i].size()});
  out.entries.reserve(out.rows * out.cols);
  for (PolyRow& r : rows)
    for (RatUniPoly& e : r) out.entries.push_back(std::move(e));
  return out;
}

PolyMatrix PolyMatrix::identity(std::uint64_t n) {
  if (n == 0) return {};
  return build(identity_rows(n));
}

const RatUniPoly& PolyMatrix::at(std::uint64_t i, std::uint64_t j) const {
  // Both indices are checked because i·cols + j alone would accept j = cols and return the first
  // entry of the next row.
  check_index(rows, i);
  check_index(cols, j);
  return entries.at(i * cols + j);
}
RatUniPoly& PolyMatrix::at(std::uint64_t i, std::uint64_t j) {
  check_index(rows, i);
  check_index(cols, j);
  return entries.at(i * cols + j);
}

PolyRows PolyMatrix::to_rows() const {
  // A 0×n matrix gives no rows at all, so its column count is lost here.
  PolyRows out(rows);
  for (std::uint64_t i = 0; i < rows; ++i)
    for (std::uint64_t j = 0; j < cols; ++j) out[i].push_back(at(i, j));
  return out;
}

std::expected<PolyMatrix, PolyMatrixError> PolyMatrix::mul(const PolyMatrix& other) const {
  if (cols != other.rows) return std::unexpected(PolyMatrixError::IncompatibleMultiply{cols, other.rows});
  PolyMatrix out;
  out.rows = rows;
  out.cols = other.cols;
  out.entries.assign(rows * other.cols, RatUniPoly{});
  for (std::uint64_t i = 0; i < rows; ++i)
    for (std::uint64_t k = 0; k < cols; ++k) {
      const RatUniPoly& x = at(i, k);
      if (x.is_zero()) continue;
      for (std::uint64_t j = 0; j < other.cols; ++j) out.at(i, j) = P::add(out.at(i, j), P::mul(x, other.at(k, j)));
    }
  return out;
}

namespace smith_poly {

SmithCore smith_form(PolyRows w, std::uint64_t m, std::uint64_t n) {
  // With M the input, u·M·v = w holds throughout the elimination: each row step on w is repeated
  // on u, each column step on v.
  PolyRows u = identity_rows(m);
  PolyRows v = identity_rows(n);

  // Pivot: the first non-zero entry of column 0, else of row 0.
  bool placed = false;
  for (std::uint64_t i = 0; i < m && !placed; ++i)
    if (!cell(w, i, 0).is_zero()) {
      placed = true;
      if (i != 0) {
        swap_rows(w, 0, i);
        swap_rows(u, 0, i);
      }
    }
  // Runs only when column 0 is all zero. If row 0 is zero too, the pivot stays zero and the loop
  // below has nothing to do.
  for (std::uint64_t j = 0; j < n && !placed; ++j)
    if (!cell(w, 0, j).is_zero()) {
      placed = true;
      if (j != 0) {
        swap_cols(w, 0, j);
        swap_cols(v, 0, j);
      }
    }

  // A Bézout column step mixes column j into column 0 and can refill entries below the pivot, so
  // the passes repeat. They end because each Bézout step replaces the pivot by a proper divisor,
  // of lower degree, and that can happen only finitely often.
  while (!cleared(w, m, n)) {
    if (cell(w, 0, 0).is_zero()) break;
    for (std::uint64_t i = 1; i < m; ++i) clear_against(w, u, i, true);
    for (std::uint64_t j = 1; j < n; ++j) clear_against(w, v, j, false);
  }

  P& pivot = cell(w, 0, 0);
  // Makes the pivot monic: 2x + 4 becomes x + 2. The rest of row 0 is already zero, so w needs no
  // other change, but the whole of row 0 of u takes the factor to keep u·M·v = w.
  if (!pivot.is_zero() && pivot.back() != one()) {
    BigRat c;
    mpq_inv(c.get(), pivot.back().get());
    const P inv = P::constant(c);
    pivot = P::mul(pivot, inv);
    for (P& e : row_of(u, 0)) e = P::mul(e, inv);
  }

  PolyRow tail;
  if (m > 1 && n > 1) {
    PolyRows block(m - 1);
    for (std::uint64_t i = 1; i < m; ++i)
      for (std::uint64_t j = 1; j < n; ++j) block[i - 1].push_back(cell(w, i, j));
    SmithCore inner = smith_form(std::move(block), m - 1, n - 1);
    // The inner transforms leave row 0 and column 0 alone. Later row operations multiply u from
    // the left and later column operations multiply v from the right; swapping the factors would
    // break S = U·M·V.
    u = square_product(embed(inner.u), u);
    v = square_product(v, embed(inner.v));
    tail = std::move(inner.diagonal);
  }

  SmithCore out;
  if (!cell(w, 0, 0).is_zero()) {
    out.diagonal.push_back(cell(w, 0, 0));
    for (P& d : tail) out.diagonal.push_back(std::move(d));
    repair_chain(out.diagonal, u, v);
  } else if (tail.empty() || tail[0].is_zero()) {
    // Everything is zero: nothing to move, the transforms stay as they are.
    out.diagonal = std::move(tail);
    out.diagonal.emplace_back();
  } else {
    // Row 0 and column 0 move to the end so that the zero comes last.
    if (m > 1) {
      // Rotating the rows of u and the columns of v moves diagonal entry i to i − 1 and the zero
      // to the end: a zero pivot with tail (1, x) gives (1, x, 0).
      PolyRow first = std::move(u[0]);
      u.erase(u.begin());
      u.push_back(std::move(first));
    }
    if (n > 1)
      for (PolyRow& r : v) {
        P first = std::move(r[0]);
        r.erase(r.begin());
        r.push_back(std::move(first));
      }
    out.diagonal = std::move(tail);
    out.diagonal.emplace_back();
  }
  out.u = std::move(u);
  out.v = std::move(v);
  return out;
}

std::tuple<PolyMatrix, PolyMatrix, PolyMatrix> smith_normal_form(const PolyMatrix& m) {
  // smith_form reads cell (0, 0) and would panic on an empty shape. The sizes are set by hand
  // because from_rows cannot express 0×n.
  if (m.rows == 0 || m.cols == 0) {
    PolyMatrix s;
    s.rows = m.rows;
    s.cols = m.cols;
    return {s, PolyMatrix::identity(m.rows), PolyMatrix::identity(m.cols)};
  }
  SmithCore core = smith_form(m.to_rows(), m.rows, m.cols);
  PolyRows s(m.rows, PolyRow(m.cols));
  for (std::uint64_t i = 0; i < core.diagonal.size(); ++i) cell(s, i, i) = core.diagonal[i];
  return {build(std::move(s)), build(std::move(core.u)), build(std::move(core.v))};
}

}  // namespace smith_poly
}  // namespace vantorel
