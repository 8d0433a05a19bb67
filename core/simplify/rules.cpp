/*
 * Hands the input id back unchanged with an empty step log.
 */
#include "core/simplify/rules.hpp"

namespace vantorel::rules {

SimplifyResult simplify(ExprId id, ExprPool&) { return SimplifyResult{{}, id}; }

}  // namespace vantorel::rules
