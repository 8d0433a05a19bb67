#pragma once
// What the polynomial-system solver hands back: a finite list of solution
// tuples, the lex Gröbner basis when no finite list could be formed, or the
// news that the system is inconsistent.
#include <variant>
#include <vector>

#include "core/kernel/expr.hpp"
#include "core/poly/groebner/basis.hpp"

namespace vantorel::solver {

struct SolveOutcome {
  // One tuple per solution: one value id per unknown, in the unknowns' order
  // (a double root is one tuple). Values are not simplified.
  struct Solutions {
    std::vector<IdList> tuples;
  };
  // The reduced lex Gröbner basis of the cleared system; its slots are the
  // unknowns followed by the parameters.
  struct Basis {
    GroebnerBasis basis;
  };
  // The basis is {1}.
  struct NoSolutions {};

  std::variant<Solutions, Basis, NoSolutions> value;
};

}  // namespace vantorel::solver
