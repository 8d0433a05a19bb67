#pragma once
// DOT output: the expression DAG below one id as a Graphviz digraph, one box
// per distinct node and one edge per parent–child occurrence, so a shared
// subexpression is drawn once with several incoming edges. Reads the pool
// only; callers that draw arbitrary input run the pool's depth guard first.
#include <string>
#include <unordered_set>

#include "core/kernel/pool.hpp"

namespace vantorel::display {

std::string to_dot(const ExprPool& pool, ExprId id);

// Appends the box of `id` and, on its first visit only, its subtree and edges.
void dot_rec(const ExprPool& pool, ExprId id, std::string& out,
             std::unordered_set<ExprId>& visited);

}  // namespace vantorel::display
