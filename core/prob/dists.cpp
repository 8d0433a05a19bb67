// Construction, constraints and supports of the nine laws.
#include "core/prob/dists.hpp"

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_set>

#include "core/eval/ball_eval.hpp"
#include "core/eval/complex_ball.hpp"
#include "core/kernel/pool.hpp"
#include "core/prob/verify.hpp"

namespace vantorel::dists {
namespace {

// Builds laws from parameter expressions and answers structural questions about them. A
// constructor runs its checks in parameter order and returns either a Distribution or the first
// refusal; make first turns whole rationals into Integer nodes, then dispatches to the constructor
// of the kind. Undecided parameters are let through, except Binomial's n, which must be a literal.
// The finished law is then read by position in constraints, support and binomial_trials. The
// search behind occurs serves both the finiteness checks and the choice of a fresh variable.
struct KindRow {
  std::string_view name;
  std::size_t params;
};
// Rows are indexed by the numeric value of DistKind, so their order must follow the enum: Gamma
// has value 4 and reads row 4. A new kind needs its row at the matching place.
constexpr std::array<KindRow, 9> kKinds{{{"Normal", 2},
                                         {"LogNormal", 2},
                                         {"Uniform", 2},
                                         {"Exponential", 1},
                                         {"Gamma", 2},
                                         {"Beta", 2},
                                         {"Bernoulli", 1},
                                         {"Binomial", 2},
                                         {"Poisson", 1}}};

// A parameter that must be > 0: refused only when decided ≤ 0, by its value
// or its structure (−s² for a real s, −s for a positive s).
std::expected<void, ProbError> check_positive(ExprId e, const char* name, ExprPool& pool) {
  // Finiteness comes first, so an infinite parameter is reported as not finite and the sign test
  // sees only what passed. An undecided sign is accepted, while a decided 0 is refused.
  if (auto ok = check_finite_real(e, name, pool); !ok) return ok;
  if (prob::place(e, pool).non_positive()) return std::unexpected(ProbError::parameter(name, "> 0"));
  return {};
}

Distribution law(DistKind kind, IdList params) { return Distribution{std::move(params), kind}; }

using Check = std::function<std::expected<void, ProbError>()>;
// The law once every check passes, checks run in order; the first refusal.
std::expected<Distribution, ProbError> built(std::initializer_list<Check> checks, DistKind kind, IdList params) {
  // The checks are callables, so a later one does not run once an earlier one has refused: for
  // Normal(∞, −1) the error names mu and sigma is never examined.
  for (const Check& c : checks)
    if (auto ok = c(); !ok) return std::unexpected(ok.error());
  return law(kind, std::move(params));
}
std::expected<Distribution, ProbError> built(std::initializer_list<std::expected<void, ProbError>> checks,
                                             DistKind kind, IdList params) {
  // Here the results were computed before the call, so this overload only picks the first refusal.
  // It suits laws with a single check, where there is nothing to skip.
  for (const auto& ok : checks)
    if (!ok) return std::unexpected(ok.error());
  return law(kind, std::move(params));
}

}  // namespace

std::string_view kind_name(DistKind kind) { return kKinds[static_cast<std::size_t>(kind)].name; }
std::size_t param_count(DistKind kind) { return kKinds[static_cast<std::size_t>(kind)].params; }

std::expected<Distribution, ProbError> normal(ExprId mu, ExprId sigma, ExprPool& pool) {
  return built({[&] { return check_finite_real(mu, "mu", pool); }, [&] { return check_positive(sigma, "sigma", pool); }},
               DistKind::Normal, {mu, sigma});
}
std::expected<Distribution, ProbError> log_normal(ExprId mu, ExprId sigma, ExprPool& pool) {
  return built({[&] { return check_finite_real(mu, "mu", pool); }, [&] { return check_positive(sigma, "sigma", pool); }},
               DistKind::LogNormal, {mu, sigma});
}
std::expected<Distribution, ProbError> uniform(ExprId a, ExprId b, ExprPool& pool) {
  // Both ends are checked before their difference is formed, so ∞ − ∞ is never built and the error
  // names the end at fault.
  for (auto [e, name] : {std::pair{a, "a"}, std::pair{b, "b"}})
    if (auto ok = check_finite_real(e, name, pool); !ok) return std::unexpected(ok.error());
  // Uniform(s, s) and Uniform(s, s − 1) are no laws for any s.
  if (prob::place(prob::sub(b, a, pool), pool).non_positive())
    return std::unexpected(ProbError::parameter("b", "a < b"));
  return law(DistKind::Uniform, {a, b});
}
std::expected<Distribution, ProbError> exponential(ExprId lam, ExprPool& pool) {
  return built({check_positive(lam, "lambda", pool)}, DistKind::Exponential, {lam});
}
std::expected<Distribution, ProbError> gamma(ExprId k, ExprId theta, ExprPool& pool) {
  return built({[&] { return check_positive(k, "k", pool); }, [&] { return check_positive(theta, "theta", pool); }},
               DistKind::Gamma, {k, theta});
}
std::expected<Distribution, ProbError> beta(ExprId alpha, ExprId beta, ExprPool& pool) {
  return built({[&] { return check_positive(alpha, "alpha", pool); },
                [&] { return check_positive(beta, "beta", pool); }},
               DistKind::Beta, {alpha, beta});
}
std::expected<Distribution, ProbError> bernoulli(ExprId p, ExprPool& pool) {
  return built({check_probability(p, "p", pool)}, DistKind::Bernoulli, {p});
}
std::expected<Distribution, ProbError> binomial(ExprId n, ExprId p, ExprPool& pool) {
  return built({[&] { return check_literal_nonneg_int(n, "n", pool); },
                [&] { return check_probability(p, "p", pool); }},
               DistKind::Binomial, {n, p});
}
std::expected<Distribution, ProbError> poisson(ExprId lam, ExprPool& pool) {
  return built({check_positive(lam, "lambda", pool)}, DistKind::Poisson, {lam});
}

namespace {
// A rational literal with denominator 1 (pool.rational(6, 2) is the node 3/1)
// as its Integer node: the integer readers of every query (Binomial's n, the
// Gamma and Beta CDF tables, the Erlang sums) see Integer nodes only, and
// would refuse Beta(3/1, 4)'s CDF for a "non-integer parameter".
IdList integral_params(const IdList& params, ExprPool& pool) {
  IdList out;
  out.reserve(params.size());
  for (ExprId e : params) {
    const auto* r = pool.node(e).get_if<node::Rational>();
    // Other entries keep their id and their position, since the constructors read parameters by
    // index.
    out.push_back(r && r->value.den_is_one() ? pool.integer_big(r->value.num()) : e);
  }
  return out;
}
}  // namespace

// The rewrite has to precede the dispatch: Binomial's n given as the rational node 3/1 passes here
// as Integer 3, while a direct call to binomial with that node is refused. The list must hold the
// count of the kind, because p[1] is read without a size test.
std::expected<Distribution, ProbError> make(DistKind kind, const IdList& given, ExprPool& pool) {
  const IdList p = integral_params(given, pool);
  switch (kind) {
    case DistKind::Normal: return normal(p[0], p[1], pool);
    case DistKind::LogNormal: return log_normal(p[0], p[1], pool);
    case DistKind::Uniform: return uniform(p[0], p[1], pool);
    case DistKind::Exponential: return exponential(p[0], pool);
    case DistKind::Gamma: return gamma(p[0], p[1], pool);
    case DistKind::Beta: return beta(p[0], p[1], pool);
    case DistKind::Bernoulli: return bernoulli(p[0], pool);
    case DistKind::Binomial: return binomial(p[0], p[1], pool);
    case DistKind::Poisson: break;
  }
  return poisson(p[0], pool);
}

std::expected<void, ProbError> check_probability(ExprId p, const char* name, ExprPool& pool) {
  if (auto ok = check_finite_real(p, name, pool); !ok) return ok;
  // Both tests are strict and need a decided sign, so 0, 1 and a free symbol pass. For 3/2 the
  // difference p − 1 is 1/2, decided positive, and the parameter is refused.
  if (prob::place(p, pool).sign == BallSign::Negative ||
      prob::place(prob::sub(p, pool.integer(1), pool), pool).sign == BallSign::Positive)
    return std::unexpected(ProbError::parameter(name, "0 ≤ p ≤ 1"));
  return {};
}

std::expected<void, ProbError> check_finite(ExprId e, const char* name, ExprPool& pool) {
  if (occurs(e, pool.pos_infinity(), pool)) return std::unexpected(ProbError::parameter(name, "a finite number"));
  return {};
}

std::expected<void, ProbError> check_finite_real(ExprId e, const char* name, ExprPool& pool) {
  // The search finds ∞ nested in sums, products, powers and function arguments too, so −∞ and 1 +
  // ∞ are caught without evaluation.
  bool bad = occurs(e, pool.pos_infinity(), pool);
  if (!bad) {
    BallEnv env(verify::VERIFY_PREC);
    env.bind(pool.pi(), verify::pi_ball(verify::VERIFY_PREC));
    auto z = ball::eval_complex_ball_principal(env, e, pool);
    // No value from the evaluation means no refusal. An imaginary ball that contains 0 may belong
    // to a real number and also passes; sqrt(−1) has imaginary part 1, whose ball excludes 0.
    bad = z && !z->im.contains_zero();
  }
  if (bad) return std::unexpected(ProbError::parameter(name, "a finite real number"));
  return {};
}

std::expected<void, ProbError> check_literal_nonneg_int(ExprId n, const char* name, ExprPool& pool) {
  const auto* i = pool.node(n).get_if<node::Integer>();
  // Zero is allowed. The 32-bit limit is the one binomial_trials applies, so an n accepted here is
  // returned there unchanged.
  if (!i || i->value.sign() < 0 || mpz_sizeinbase(i->value.get(), 2) > 32)
    return std::unexpected(ProbError::parameter(name, "a literal non-negative integer"));
  return {};
}

IdList constraints(const Distribution& d, ExprPool& pool) {
  ExprId zero = pool.integer(0), one = pool.integer(1);
  const IdList& p = d.params;
  switch (d.kind) {
    case DistKind::Normal:
    // Only sigma is constrained, as mu may be any real number.
    case DistKind::LogNormal: return {pool.gt(p[1], zero)};
    case DistKind::Uniform: return {pool.lt(p[0], p[1])};
    case DistKind::Exponential:
    case DistKind::Poisson: return {pool.gt(p[0], zero)};
    case DistKind::Gamma:
    case DistKind::Beta: return {pool.gt(p[0], zero), pool.gt(p[1], zero)};
    case DistKind::Bernoulli: return {pool.ge(p[0], zero), pool.le(p[0], one)};
    case DistKind::Binomial: break;
  }
  // Binomial arrives here: its n contributes a predicate although the constructor has already
  // checked it.
  return {pool.ge(p[0], zero), pool.ge(p[1], zero), pool.le(p[1], one)};
}

std::uint32_t binomial_trials(const Distribution& d, const ExprPool& pool) {
  const auto* i = pool.node(d.params[0]).get_if<node::Integer>();
  if (!i || i->value.sign() < 0 || mpz_sizeinbase(i->value.get(), 2) > 32) return 0;
  return static_cast<std::uint32_t>(mpz_get_ui(i->value.get()));
}

Support support(const Distribution& d, ExprPool& pool) {
  switch (d.kind) {
    case DistKind::Normal: return {Support::Real};
    case DistKind::LogNormal:
    case DistKind::Exponential:
    case DistKind::Gamma: return {Support::Positive};
    case DistKind::Uniform: return {Support::Interval, d.params[0], d.params[1]};
    case DistKind::Beta: return {Support::Interval, pool.integer(0), pool.integer(1)};
    // An upper bound of 1 gives the support {0, 1}; lo and hi stay unset because they belong to
    // Interval.
    case DistKind::Bernoulli: return {Support::IntegersUpTo, {}, {}, 1};
    case DistKind::Binomial: return {Support::IntegersUpTo, {}, {}, binomial_trials(d, pool)};
    case DistKind::Poisson: break;
  }
  return {Support::NonNegativeIntegers};
}

namespace {

// occurs with the nodes already searched skipped (each was searched in full,
// or the search would have ended): a shared DAG costs its node count.
bool occurs_in(ExprId expr, ExprId target, const ExprPool& pool, std::unordered_set<ExprId>& searched) {
  if (expr == target) return true;
  if (!searched.insert(expr).second) return false;
  const ExprData& n = pool.node(expr);
  const IdList* kids = nullptr;
  if (const auto* a = n.get_if<node::Add>()) kids = &a->terms;
  else if (const auto* m = n.get_if<node::Mul>()) kids = &m->factors;
  else if (const auto* f = n.get_if<node::Func>()) kids = &f->args;
  else if (const auto* p = n.get_if<node::Pow>())
    return occurs_in(p->base, target, pool, searched) || occurs_in(p->exp, target, pool, searched);
  // Leaves and node kinds not listed above end the search here, so a target inside such a node is
  // not found.
  if (!kids) return false;
  for (ExprId c : *kids)
    if (occurs_in(c, target, pool, searched)) return true;
  return false;
}

}  // namespace

bool occurs(ExprId expr, ExprId target, const ExprPool& pool) {
  std::unordered_set<ExprId> searched;
  return occurs_in(expr, target, pool, searched);
}

// Names are tried in a fixed order, so two calls with the same avoid list give the same symbol. A
// caller that needs two distinct variables must put the first into avoid for the second call.
ExprId fresh_var(const IdList& avoid, ExprPool& pool) {
  for (int i = 0; i < 64; ++i) {
    std::string name = i == 0 ? std::string("_prob_z") : "_prob_z" + std::to_string(i);
    ExprId s = pool.symbol(name, Domain::Real);
    bool used = false;
    for (ExprId e : avoid) used = used || occurs(e, s, pool);
    if (!used) return s;
  }
  return pool.symbol("_prob_z63", Domain::Real);
}

}  // namespace vantorel::dists
