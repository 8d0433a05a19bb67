#pragma once
// The antiderivative check: is F an antiderivative of f in x, and how
// strongly is that known. Exact when d/dx F − f simplifies to the Integer 0;
// numeric when d/dx F and f agree in balls at fixed exact probe points (at
// least two of them valued, see core/eval/ball_compare.hpp); failed when a
// probe point proves them different or too few points agree.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/common/bignum.hpp"

namespace vantorel::engine {

enum class Verdict : std::uint8_t { Exact = 0, Numeric = 1, Failed = 2 };

// The probe points of x, in order.
inline constexpr double kProbePoints[12] = {0.3719, 0.9137, 1.4231, 2.1719, 2.8123, 3.6411,
                                            -0.3719, -0.9137, -1.4231, -2.1719, -2.8123, -3.6411};
using Environment = std::unordered_map<ExprId, double>;

// Every symbol other than x as it comes (an unbound one makes every probe
// point unevaluable).
Verdict verify_antiderivative(ExprId F, ExprId f, ExprId x, ExprPool& pool);
// Up to two other free symbols are sampled by domain (3 or 9 combinations);
// more than two fail without probing.
Verdict check_antiderivative(ExprId F, ExprId f, ExprId x, ExprPool& pool);
bool check_antiderivative_exact(ExprId F, ExprId f, ExprId x, ExprPool& pool);
// (all evaluable points agree, number of agreeing points) for the already
// simplified derivative D.
std::pair<bool, unsigned> numeric_agreement(ExprId D, ExprId f, ExprId x, const Environment& env,
                                            const ExprPool& pool);
// Appends the free symbols of e other than x, "∞", "pi" and the imaginary
// unit that are not in the list yet, in first-occurrence order.
void collect_check_parameters(ExprId e, ExprId x, const ExprPool& pool, IdList& list);
// Three sample values per parameter, by its domain.
std::vector<std::vector<double>> parameter_sample_values(const IdList& params, const ExprPool& pool);

// What is known of F as an antiderivative of f, for a result about to be
// returned. `conditions` are the expressions a result's steps require to be
// positive (the window of a formula, a parameter's sign): F is checked only
// where they hold. Sampled: d/dx F and f agree at two or more points of
// every parameter assignment and are proved different nowhere (compared in
// balls; points where f is not a finite real are skipped), or, for root sums, agree exactly at six
// rational points; Exact: the residual simplifies to 0;
// Contradicted: they disagree at a point and the residual is not proved 0;
// Unchecked: too few points could be evaluated and no proof was found.
enum class Evidence : std::uint8_t { Exact, Sampled, Contradicted, Unchecked };
struct Assessment {
  Evidence evidence = Evidence::Unchecked;
  double where = 0;  // a point of disagreement, for Contradicted
};
// `nonzero`: expressions the steps require to be ≠ 0; a parameter assignment
// that makes one of them vanish is not sampled.
Assessment assess_antiderivative(ExprId F, ExprId f, ExprId x, ExprPool& pool, const IdList& conditions = {},
                                 const IdList& nonzero = {});
// Whether e and f agree at x = t modulo the prime p (< 2^63), every RootSum
// in e summed over its roots (its polynomial over Q, its body rational in x
// and the root), f valued exactly; none for any other shape, or where a
// denominator vanishes modulo p.
std::optional<bool> agrees_modulo(ExprId e, ExprId f, ExprId x, const BigRat& t, std::uint64_t prime,
                                  const ExprPool& pool);
// The conditions e needs of its parameter expressions (free of x, of no
// known sign) to be a real value: ≠ 0 for a denominator (a in −cos(a·x)/a),
// > 0 for the argument of a logarithm or an even root.
std::vector<SideCondition> parameter_nonzero_conditions(ExprId e, ExprId x, const ExprPool& pool);
// Those of them that no step states yet, added to the last step.
void add_parameter_conditions(std::vector<RewriteStep>& steps, ExprId e, ExprId x, const ExprPool& pool);
// The expressions that the steps' Positive side conditions require to be > 0.
IdList positive_conditions(const std::vector<RewriteStep>& steps);
// The expressions free of x that the steps' NonZero side conditions require to be ≠ 0.
IdList nonzero_parameter_conditions(const std::vector<RewriteStep>& steps, ExprId x, const ExprPool& pool);

}  // namespace vantorel::engine
