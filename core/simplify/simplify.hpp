#pragma once
// The simplifier: what the module offers the engines above it.
//
// - rules.hpp: the rule engine (rules::simplify, simplify_with_rules) with its
//   default rule list, and make_rule for rule tables of other modules;
//   rule.hpp is the rewrite-rule interface it drives.
// - variants.hpp: the special-purpose entry points built on the engine
//   (expansion, trigonometric and hyperbolic identities, the trigonometric
//   normal form, logarithms of exponentials, user pattern rules, the Pauli
//   and Clifford algebras).
// - parallel.hpp: the parallel and level-scheduled runs on the engines' task
//   pool (core/runtime), and simplify_auto's choice between them.
// - assumptions.hpp: the ambient assumption stack, sign queries and explicit
//   assumption contexts; satisfiability is asked of the logic module through
//   assumptions::satisfiable_hook.
// - depth_guard.hpp: the depth check the entry points run first.
//
// Everything else in this folder is internal to the simplifier.
#include "core/simplify/assumptions.hpp"
#include "core/simplify/depth_guard.hpp"
#include "core/simplify/parallel.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/variants.hpp"
