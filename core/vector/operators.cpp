// The 3-vector algebra and the differential operators in a chart.
#include "core/kernel/pool.hpp"
#include "core/simplify/rules.hpp"
#include "core/vector/vector.hpp"

namespace vantorel::vector {
namespace {

ExprId simplified(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

// ∂X/∂u_i, or the differentiation failure as E-VEC-001.
VectorResult<ExprId> partial(ExprId x, const Coordinates& chart, std::size_t i, ExprPool& pool) {
  // The derivative is handed back without a simplify step here; the operators simplify after they
  // have combined and divided the terms.
  auto d = diff::diff_value_or_message(x, chart.vars[i], pool);
  if (!d) return std::unexpected(VectorError::diff_failed(std::move(d.error())));
  return *d;
}

}  // namespace

// Returns the other operand untouched when one is the Integer 1, which keeps needless products out
// of the expressions that are differentiated next. The comparison is by id, so other forms of 1
// are multiplied as usual.
ExprId mul_skipping_ones(ExprId a, ExprId b, ExprPool& pool) {
  const ExprId one = pool.integer(1);
  if (a == one) return b;
  if (b == one) return a;
  return pool.mul({a, b});
}

// The quotient is written as b^(−1)·a and b is not tested for zero. Callers pass scale factors or
// products of them, whose validity is settled when the chart is built.
ExprId div_unless_one(ExprId a, ExprId b, ExprPool& pool) {
  if (b == pool.integer(1)) return a;
  return pool.mul({pool.pow(b, pool.integer(-1)), a});
}

// With divisor 1 the dividend comes back as it was, without simplification, so a caller that needs
// simplified output must pass a simplified dividend.
ExprId div_simplified(ExprId a, ExprId b, ExprPool& pool) {
  if (b == pool.integer(1)) return a;
  return simplified(div_unless_one(a, b, pool), pool);
}

// No chart is needed because components refer to an orthonormal frame. The products are plain,
// with no complex conjugate.
ExprId dot(const Vec3& a, const Vec3& b, ExprPool& pool) {
  return simplified(pool.add({pool.mul({a[0], b[0]}), pool.mul({a[1], b[1]}), pool.mul({a[2], b[2]})}), pool);
}

ExprId norm_squared(const Vec3& v, ExprPool& pool) { return dot(v, v, pool); }

ExprId norm(const Vec3& v, ExprPool& pool) { return simplified(pool.func(fn::sqrt, {dot(v, v, pool)}), pool); }

Vec3 cross(const Vec3& a, const Vec3& b, ExprPool& pool) {
  const ExprId minus = pool.integer(-1);
  // Gives a_j·b_k − a_k·b_j. The middle component is called with (2, 0), not (0, 2), which would
  // flip its sign. For (1, 0, 0) × (0, 1, 0) the last call yields 1·1 − 0·0 = 1.
  auto component = [&](std::size_t j, std::size_t k) {
    return simplified(pool.add({pool.mul({a[j], b[k]}), pool.mul({minus, a[k], b[j]})}), pool);
  };
  return {component(1, 2), component(2, 0), component(0, 1)};
}

Vec3 scale(ExprId s, const Vec3& v, ExprPool& pool) {
  return {simplified(pool.mul({s, v[0]}), pool), simplified(pool.mul({s, v[1]}), pool),
          simplified(pool.mul({s, v[2]}), pool)};
}

// Component i is ∂f/∂u_i divided by h_i, which turns a rate per coordinate into a rate per unit
// length. In the cylindrical chart f = φ gives (0, 1/ρ, 0).
VectorResult<Vec3> gradient(ExprId f, const Coordinates& chart, ExprPool& pool) {
  Vec3 out{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto d = partial(f, chart, i, pool);
    if (!d) return std::unexpected(d.error());
    out[i] = simplified(div_unless_one(*d, chart.scale_factors[i], pool), pool);
  }
  return out;
}

// Computes (1/h)·Σ ∂_i((h/h_i)·F_i) with h = h1·h2·h3. For the cylindrical field (ρ, 0, 0), h is
// ρ, the first term is ∂(ρ·ρ)/∂ρ = 2ρ, and dividing by ρ gives 2.
VectorResult<ExprId> divergence(const Vec3& field, const Coordinates& chart, ExprPool& pool) {
  const ExprId h = chart.scale_product(pool);
  IdList terms;
  for (std::size_t i = 0; i < 3; ++i) {
    // The weight belongs inside the derivative because it may depend on u_i itself. Moving it
    // outside would lose a term in curved charts.
    const ExprId weighted = mul_skipping_ones(div_simplified(h, chart.scale_factors[i], pool), field[i], pool);
    auto d = partial(weighted, chart, i, pool);
    if (!d) return std::unexpected(d.error());
    terms.push_back(*d);
  }
  return simplified(div_unless_one(pool.add(std::move(terms)), h, pool), pool);
}

VectorResult<Vec3> curl(const Vec3& field, const Coordinates& chart, ExprPool& pool) {
  const ExprId minus = pool.integer(-1);
  const Vec3& h = chart.scale_factors;
  Vec3 out{};
  // Component i: (∂_j (h_k F_k) − ∂_k (h_j F_j)) / (h_j h_k), (i, j, k) cyclic.
  for (std::size_t i = 0; i < 3; ++i) {
    // The wrap keeps the order cyclic: i = 1 gives j = 2 and k = 0. Swapping j and k would change
    // the sign of the component.
    const std::size_t j = (i + 1) % 3, k = (i + 2) % 3;
    auto first = partial(mul_skipping_ones(h[k], field[k], pool), chart, j, pool);
    if (!first) return std::unexpected(first.error());
    auto second = partial(mul_skipping_ones(h[j], field[j], pool), chart, k, pool);
    if (!second) return std::unexpected(second.error());
    const ExprId numerator = pool.add({*first, pool.mul({minus, *second})});
    // Simplified first so that a product that reduces to the Integer 1 is recognised by
    // div_unless_one. For the cylindrical field (0, ρ, 0) and i = 2 the numerator is 2ρ and this
    // is ρ, giving 2.
    const ExprId denominator = simplified(mul_skipping_ones(h[j], h[k], pool), pool);
    out[i] = simplified(div_unless_one(numerator, denominator, pool), pool);
  }
  return out;
}

// Divergence of the gradient, with both divisions by h_i merged into one weight h/h_i². For f = ρ²
// in the cylindrical chart the first term is ∂(ρ·2ρ)/∂ρ = 4ρ, and dividing by h = ρ gives 4.
VectorResult<ExprId> laplacian(ExprId f, const Coordinates& chart, ExprPool& pool) {
  const ExprId h = chart.scale_product(pool);
  IdList terms;
  for (std::size_t i = 0; i < 3; ++i) {
    auto g = partial(f, chart, i, pool);
    if (!g) return std::unexpected(g.error());
    const ExprId hi = chart.scale_factors[i];
    // In the cylindrical chart the φ term has h_i = ρ, so its weight is ρ/ρ² = 1/ρ.
    const ExprId weight = div_simplified(h, mul_skipping_ones(hi, hi, pool), pool);
    auto e = partial(mul_skipping_ones(weight, *g, pool), chart, i, pool);
    if (!e) return std::unexpected(e.error());
    terms.push_back(*e);
  }
  return simplified(div_unless_one(pool.add(std::move(terms)), h, pool), pool);
}

VectorResult<Vec3> vector_laplacian(const Vec3& field, const Coordinates& chart, ExprPool& pool) {
  Vec3 out{};
  if (chart.is_unit_scaled(pool)) {
    for (std::size_t i = 0; i < 3; ++i) {
      auto l = laplacian(field[i], chart, pool);
      if (!l) return std::unexpected(l.error());
      out[i] = *l;
    }
    return out;
  }
  // The Laplacian of each physical component is not the vector Laplacian
  // outside unit-scaled charts: the frame itself turns from point to point.
  auto d = divergence(field, chart, pool);
  if (!d) return std::unexpected(d.error());
  auto g = gradient(*d, chart, pool);
  if (!g) return std::unexpected(g.error());
  auto c1 = curl(field, chart, pool);
  if (!c1) return std::unexpected(c1.error());
  // The first curl is already in physical components of the same chart, so it can be fed back
  // without conversion.
  auto c2 = curl(*c1, chart, pool);
  if (!c2) return std::unexpected(c2.error());
  const ExprId minus = pool.integer(-1);
  for (std::size_t i = 0; i < 3; ++i) out[i] = simplified(pool.add({(*g)[i], pool.mul({minus, (*c2)[i]})}), pool);
  return out;
}

// Works on plain variables without a chart, and for any number of functions and variables. The
// first failed derivative ends the call with its message.
std::expected<Matrix, std::string> jacobian(const IdList& functions, const IdList& variables, ExprPool& pool) {
  IdList entries;
  entries.reserve(functions.size() * variables.size());
  for (ExprId f : functions) {
    for (ExprId x : variables) {
      auto d = diff::diff_value_or_message(f, x, pool);
      if (!d) return std::unexpected(std::move(d.error()));
      // Entries are stored row by row, functions in the outer loop. With 2 functions and 3
      // variables, the derivative of the second function by the first variable is entry 3;
      // swapping the loops would transpose the data.
      entries.push_back(*d);
    }
  }
  return Matrix(functions.size(), variables.size(), std::move(entries));
}

}  // namespace vantorel::vector
