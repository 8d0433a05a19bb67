// The residue criterion for f = Σ c_j·y^j, y^n = A, over one level θ: the
// logarithmic part of an elementary antiderivative needs constant residues
// at the poles of f in θ; they are the roots of
//   R(z) = res_t(res_y(num(B − z·D(L)), num(y^n − A)), num(L)),
// L the common θ-denominator and B the numerator of L·f, and they are all
// constant exactly when R divides κ(R). Two coefficients r_i, r_k of R whose
// ratio is not constant (their Wronskian is not zero) prove that it does not.
//
// The Wronskian is decided by 128-bit balls, never by doubles: cancellation
// in a W that is identically zero but not simplified to 0 can leave a
// double far from zero, and a false verdict here would be a wrong
// "no elementary antiderivative". A point whose ball is not finite or
// contains zero says nothing.
#include "core/ball/arb_ball.hpp"
#include "core/diff/diff.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/integrate/risch/cases/cases.hpp"
#include "core/poly/resultant.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::tower_integrate {
namespace {

constexpr std::uint32_t kWronskianPrecision = 128;
constexpr double kWronskianPoints[] = {0.37, 0.91, 1.73, 2.59, 3.42};

std::optional<ExprId> simplified_diff(ExprId e, ExprId v, ExprPool& pool) {
  auto d = diff::diff(e, v, pool);
  if (!d) return std::nullopt;
  return rules::simplify(d->value, pool).value;
}

ExprId simplified(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

// ∂L/∂θ of a polynomial in θ.
RatFnPoly theta_derivative(const RatFnPoly& L) {
  RatFnPoly out;
  for (std::size_t k = 1; k < L.size(); ++k) out.push_back(RatFn::mul(RatFn::from_i64(std::int64_t(k)), L[k]));
  return field_poly::trim(std::move(out));
}

}  // namespace

bool wronskian_nonzero(ExprId W, ExprId x, const ExprPool& pool) {
  for (double at : kWronskianPoints) {
    BallEnv env(kWronskianPrecision);
    env.bind(x, ArbBall::from_f64(at, kWronskianPrecision));
    auto b = ball::eval_node(env, W, pool);
    if (b && !b->is_whole_line() && !b->contains_zero()) return true;
  }
  return false;
}

std::pair<ExprId, ExprId> numer_denom(ExprId e, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    const IdList kids = pool.arith_children(e);
    std::vector<std::pair<ExprId, ExprId>> parts;
    for (ExprId c : kids) parts.push_back(numer_denom(c, pool));
    IdList dens;
    for (const auto& p : parts) dens.push_back(p.second);
    if (n.is<node::Mul>()) {
      IdList nums;
      for (const auto& p : parts) nums.push_back(p.first);
      return {pool.mul(std::move(nums)), pool.mul(std::move(dens))};
    }
    IdList terms;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      IdList f{parts[i].first};
      for (std::size_t j = 0; j < parts.size(); ++j)
        if (j != i) f.push_back(parts[j].second);
      terms.push_back(pool.mul(std::move(f)));
    }
    return {pool.add(std::move(terms)), pool.mul(std::move(dens))};
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    if (const auto* k = pool.node(pw.exp).get_if<node::Integer>()) {
      const BigInt kv = k->value;
      auto [nb, db] = numer_denom(pw.base, pool);
      if (kv.sign() < 0 && kv.fits_i64()) {
        const ExprId m = pool.integer_i64(-kv.to_i64());
        return {pool.pow(db, m), pool.pow(nb, m)};
      }
      return {pool.pow(nb, pw.exp), pool.pow(db, pw.exp)};
    }
  }
  return {e, pool.integer(1)};
}

IdList z_coefficients(ExprId R, ExprId z, std::int64_t n, ExprPool& pool) {
  IdList out;
  ExprId cur = R;
  BigInt factorial(1);
  for (std::int64_t i = 0; i <= n; ++i) {
    ExprId v = simplified(pool.subs(cur, SubstMap{{z, pool.integer(0)}}), pool);
    if (i >= 1) v = pool.mul({v, pool.pow(pool.integer_big(factorial), pool.integer(-1))});
    out.push_back(simplified(v, pool));
    auto d = diff::diff(cur, z, pool);
    if (!d) return out;
    cur = simplified(d->value, pool);
    mpz_mul_ui(factorial.get(), factorial.get(), static_cast<unsigned long>(i + 1));
  }
  return out;
}

bool residue_criterion_fails(const TExprPoly& c, const TExpr& A, ExprId theta, std::int64_t n, ExprId x,
                             ExprPool& pool) {
  const auto* call = pool.node(theta).get_if<node::Func>();
  const bool exponential = call && call->name == fn::exp;
  auto theta_prime = simplified_diff(theta, x, pool);
  if (!theta_prime) return false;
  RatFnPoly L{RatFn::from_i64(1)};
  for (const TExpr& cj : c)
    if (!cj.is_zero()) L = tower_field::lcm(L, cj.den);
  if (L.size() <= 1) return false;  // no pole in θ
  if (std::get<0>(field_poly::xgcd(L, theta_derivative(L))).size() > 1) return false;  // a repeated factor
  if (exponential && L[0].is_zero()) return false;  // θ = 0 is a special pole
  const ExprId t = pool.symbol("$p1_t$", Domain::Complex), y = pool.symbol("$p1_y$", Domain::Complex),
               z = pool.symbol("$p1_z$", Domain::Complex);
  auto in_t = [&](ExprId e) { return pool.subs(e, SubstMap{{theta, t}}); };
  const ExprId Lt = in_t(tower_field::poly_to_expr(L, x, theta, pool));
  const ExprId At = in_t(tower_field::to_expr(A, x, theta, pool));
  const ExprId theta_prime_t = in_t(*theta_prime);
  IdList terms;
  for (std::size_t j = 0; j < c.size(); ++j) {
    if (c[j].is_zero()) continue;
    auto [quo, rem] = field_poly::div_rem(L, c[j].den);
    if (!rem.empty()) return false;
    const ExprId a = in_t(tower_field::poly_to_expr(field_poly::mul(c[j].num, quo), x, theta, pool));
    terms.push_back(j == 0 ? a : pool.mul({a, pool.pow(y, pool.integer_i64(std::int64_t(j)))}));
  }
  if (terms.empty()) return false;
  const ExprId B = terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  auto Lx = diff::diff(Lt, x, pool);
  auto Ltt = diff::diff(Lt, t, pool);
  if (!Lx || !Ltt) return false;
  const ExprId DL = pool.add({Lx->value, pool.mul({Ltt->value, theta_prime_t})});
  const ExprId E1 = pool.add({B, pool.mul({pool.integer(-1), z, DL})});
  const ExprId E2 = pool.add({pool.pow(y, pool.integer_i64(n)), pool.mul({pool.integer(-1), At})});
  auto R1 = resultant::resultant(numer_denom(E1, pool).first, numer_denom(E2, pool).first, y, pool);
  if (!R1) return false;
  auto R = resultant::resultant(R1->value, numer_denom(Lt, pool).first, t, pool);
  if (!R) return false;
  const IdList r = z_coefficients(simplified(R->value, pool), z, n, pool);
  if (r.empty()) return false;
  for (std::size_t i = 0; i < r.size(); ++i)
    for (std::size_t k = i + 1; k < r.size(); ++k) {
      auto ri = simplified_diff(r[i], x, pool), rk = simplified_diff(r[k], x, pool);
      if (!ri || !rk) return false;
      const ExprId W = simplified(pool.add({pool.mul({*ri, r[k]}), pool.mul({pool.integer(-1), r[i], *rk})}), pool);
      if (const auto* zero = pool.node(W).get_if<node::Integer>(); zero && zero->value.sign() == 0) continue;
      if (wronskian_nonzero(W, x, pool)) return true;
    }
  return false;
}

}  // namespace vantorel::tower_integrate
