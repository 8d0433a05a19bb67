// Where the expansion rules join the default list.
//
// TEMPORARY: `expand_pow` and `expand_mul` live in the expansion module,
// which has not landed yet. Until it does, a configuration with `expand` set
// gets the default list alone: the result is simplified but not expanded.
// The expansion module replaces this body with the two appends.
#include "core/simplify/rules.hpp"

namespace vantorel::rules {

void append_expansion_rules(RuleList&) {}

}  // namespace vantorel::rules
