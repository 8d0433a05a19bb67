#include "core/poly/side_conditions.hpp"

#include <algorithm>

#include "core/kernel/pool.hpp"
#include "core/poly/multipoly.hpp"

namespace vantorel::poly {

namespace {

class Undecided final : public SignProver {
 public:
  bool proves(const SideCondition&, ExprPool&) const override { return false; }
};

}  // namespace

const SignProver& undecided_prover() {
  static const Undecided prover;
  return prover;
}

Hook<const SignProver*> sign_prover_hook{nullptr};

const SignProver& installed_prover() {
  const SignProver* p = sign_prover_hook.get();
  return p ? *p : undecided_prover();
}

void append_condition(std::vector<SideCondition>& conditions, const SideCondition& c) {
  if (std::find(conditions.begin(), conditions.end(), c) == conditions.end()) conditions.push_back(c);
}

void require_nonzero_factors(std::vector<SideCondition>& conditions, const SignProver& prover, ExprId e,
                             ExprPool& pool) {
  IdList candidates;
  IdList vars = free_symbols_sorted(e, pool);
  if (!vars.empty()) {
    if (auto p = MultiPoly::from_symbolic(pool, e, vars)) {
      if (auto f = p->factor_over_z()) {
        for (const auto& [factor, mult] : f->factors) {
          if (factor.total_degree() == 0) continue;
          const ExprId id = factor.to_expr(pool);
          if (std::find(candidates.begin(), candidates.end(), id) == candidates.end()) candidates.push_back(id);
        }
      }
    }
  }
  if (candidates.empty()) candidates.push_back(e);
  for (ExprId f : candidates) {
    const SideCondition c = SideCondition::non_zero(f);
    if (!prover.proves(c, pool)) append_condition(conditions, c);
  }
}

void require_side_condition(std::vector<SideCondition>& conditions, const SignProver& prover,
                            const SideCondition& condition, ExprPool& pool,
                            const std::function<void(ExprId)>& positive) {
  switch (condition.kind) {
    case SideCondition::NonZero: require_nonzero_factors(conditions, prover, condition.expr, pool); break;
    case SideCondition::Positive: positive(condition.expr); break;
    case SideCondition::InDomain:
      if (!prover.proves(condition, pool)) append_condition(conditions, condition);
      break;
  }
}

}  // namespace vantorel::poly
