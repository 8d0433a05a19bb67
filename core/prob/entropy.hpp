#pragma once
// Entropy and the information measures between two laws.
//
// The differential (continuous) or Shannon (discrete) entropy comes from a
// table by family, in nats or scaled to a logarithm base, and is checked
// against −∫ p log p. The KL divergence of two laws of one family comes from
// a table derived under the hypothesis that P's support lies inside Q's:
// decidably not nested, the divergence is +∞ and refused as non-existent;
// undecided, the containment is a published hypothesis. The cross entropy is
// assembled as H(P) + D(P‖Q) and checked against −∫ p log q, which is
// neither table. Mutual information of independent laws is 0 by assumption.
#include <optional>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/prob/dists.hpp"
#include "core/prob/mod.hpp"

namespace vantorel::entropy {

inline constexpr std::uint32_t MAX_BINOMIAL_ENTROPY_N = 64;

struct LogBase {
  std::optional<ExprId> factor;  // 1 / log(base), when a base is given
  std::vector<SideCondition> conditions;
};

struct ContainmentRequirement {
  const char* text;
  ExprId expr;
  bool strict;  // expr > 0 (else expr ≥ 0)
};

ProbResult<Derivation> entropy(const Distribution& d, std::optional<ExprId> base, ExprPool& pool);
ProbResult<Derivation> kl_divergence(const Distribution& p, const Distribution& q, std::optional<ExprId> base,
                                     ExprPool& pool);
ProbResult<Derivation> cross_entropy(const Distribution& p, const Distribution& q, std::optional<ExprId> base,
                                     ExprPool& pool);
ProbResult<Derivation> mutual_information_independent(const Distribution& x, const Distribution& y,
                                                      std::optional<ExprId> base, ExprPool& pool);

// The entropy in nats, unsimplified.
std::expected<ExprId, ProbError> entropy_table(const Distribution& d, ExprPool& pool);
// D(P‖Q) in nats, unsimplified; Q has P's kind.
std::expected<ExprId, ProbError> kl_table(const Distribution& p, const IdList& q_params, ExprPool& pool);
std::expected<LogBase, ProbError> log_base(std::optional<ExprId> base, ExprPool& pool);
std::expected<std::vector<ContainmentRequirement>, ProbError> support_containment(const Distribution& p,
                                                                                   const Distribution& q,
                                                                                   ExprPool& pool);
bool is_point_mass(const Distribution& d, ExprPool& pool);
std::vector<SideCondition> entropy_hypotheses(const Distribution& d, ExprPool& pool);
ExprId bernoulli_entropy(ExprId p, ExprPool& pool);
ExprId kl_bernoulli(ExprId p1, ExprId p2, ExprPool& pool);
std::vector<ContainmentRequirement> bernoulli_requirements(ExprId p1, ExprId p2, ExprPool& pool);
// The sign of the simplified expression is decided zero.
bool is_zero(ExprId e, ExprPool& pool);

}  // namespace vantorel::entropy
