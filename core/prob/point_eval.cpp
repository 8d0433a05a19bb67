// Plain 192-bit evaluation of a quadrature integrand at one point. The
// quadrature reads only the midpoint of a ball evaluation, and with every
// input exact a correctly rounded MPFR evaluation gives that value at a
// fraction of the cost (a ball function is evaluated at both endpoints, a
// general power at four corners). Expressions with other nodes (relations
// outside a piecewise condition, other functions) keep the ball route; a
// piecewise payoff picks its branch by comparing midpoints.
#include <unordered_map>
#include <vector>

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"
#include "core/prob/verify.hpp"

namespace vantorel::verify {
namespace {


bool supported_function(std::string_view name) {
  return name == fn::exp || name == fn::log || name == fn::sqrt || name == fn::gamma || name == fn::cos ||
         name == fn::sin;
}

struct Evaluator {
  const ExprPool& pool;
  const std::unordered_map<ExprId, BigFloat>& values;
  // One temporary per nesting level, reused; sized to the expression's
  // depth before the walk, so references into it stay valid.
  std::vector<BigFloat>& scratch;

  BigFloat& temp(std::size_t depth) const { return scratch[depth]; }

  bool eval(ExprId e, BigFloat& out, std::size_t depth = 0) const {
    const ExprData& n = pool.node(e);
    switch (n.kind()) {
      case ExprKind::Symbol: {
        auto it = values.find(e);
        if (it == values.end()) return false;
        mpfr_set(out.get(), it->second.get(), MPFR_RNDN);
        return true;
      }
      case ExprKind::Integer: mpfr_set_z(out.get(), n.as<node::Integer>().value.get(), MPFR_RNDN); return true;
      case ExprKind::Rational: mpfr_set_q(out.get(), n.as<node::Rational>().value.get(), MPFR_RNDN); return true;
      case ExprKind::Float: mpfr_set(out.get(), n.as<node::Float>().value.get(), MPFR_RNDN); return true;
      case ExprKind::Add:
      case ExprKind::Mul: {
        bool product = n.kind() == ExprKind::Mul;
        const IdList& kids = product ? n.as<node::Mul>().factors : n.as<node::Add>().terms;
        if (product) mpfr_set_ui(out.get(), 1, MPFR_RNDN);
        else mpfr_set_zero(out.get(), 1);
        BigFloat& t = temp(depth);
        for (ExprId c : kids) {
          if (!eval(c, t, depth + 1)) return false;
          if (product) mpfr_mul(out.get(), out.get(), t.get(), MPFR_RNDN);
          else mpfr_add(out.get(), out.get(), t.get(), MPFR_RNDN);
        }
        return true;
      }
      case ExprKind::Pow: {
        const auto& p = n.as<node::Pow>();
        if (!eval(p.base, out, depth + 1)) return false;
        if (const auto* k = pool.node(p.exp).get_if<node::Integer>()) {
          if (!k->value.fits_i64()) return false;
          mpfr_pow_si(out.get(), out.get(), static_cast<long>(k->value.to_i64()), MPFR_RNDN);
          return true;
        }
        BigFloat& ex = temp(depth);
        if (!eval(p.exp, ex, depth + 1)) return false;
        mpfr_pow(out.get(), out.get(), ex.get(), MPFR_RNDN);
        return true;
      }
      case ExprKind::Func: {
        const auto& f = n.as<node::Func>();
        if (f.args.size() != 1 || !eval(f.args[0], out, depth + 1)) return false;
        if (f.name == fn::exp) mpfr_exp(out.get(), out.get(), MPFR_RNDN);
        else if (f.name == fn::log) mpfr_log(out.get(), out.get(), MPFR_RNDN);
        else if (f.name == fn::sqrt) mpfr_sqrt(out.get(), out.get(), MPFR_RNDN);
        else if (f.name == fn::cos) mpfr_cos(out.get(), out.get(), MPFR_RNDN);
        else if (f.name == fn::sin) mpfr_sin(out.get(), out.get(), MPFR_RNDN);
        else mpfr_gamma(out.get(), out.get(), MPFR_RNDN);
        return true;
      }
      case ExprKind::Piecewise: {
        const auto& pw = n.as<node::Piecewise>();
        for (const auto& [cond, value] : pw.branches) {
          const auto& rel = pool.node(cond).as<node::Predicate>();
          BigFloat& rhs = temp(depth);
          if (!eval(rel.args[0], out, depth + 1) || !eval(rel.args[1], rhs, depth + 1)) return false;
          int c = mpfr_cmp(out.get(), rhs.get());
          bool holds = rel.kind == PredicateKind::Lt   ? c < 0
                       : rel.kind == PredicateKind::Le ? c <= 0
                       : rel.kind == PredicateKind::Gt ? c > 0
                                                       : c >= 0;
          if (holds) return eval(value, out, depth + 1);
        }
        return eval(pw.default_value, out, depth + 1);
      }
      default: return false;
    }
  }
};

// A comparison of two evaluable values: the conditions of the payoffs that
// max and min become.
bool evaluable_relation(ExprId e, const ExprPool& pool) {
  const auto* p = pool.node(e).get_if<node::Predicate>();
  return p && (p->kind == PredicateKind::Lt || p->kind == PredicateKind::Le || p->kind == PredicateKind::Gt ||
               p->kind == PredicateKind::Ge) &&
         p->args.size() == 2 && point_evaluable(p->args[0], pool) && point_evaluable(p->args[1], pool);
}

}  // namespace

bool point_evaluable(ExprId e, const ExprPool& pool) {
  // Each shared node once; the walk ends at the first node the point
  // evaluator cannot read.
  return !kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    switch (n.kind()) {
      case ExprKind::Symbol:
      case ExprKind::Integer:
      case ExprKind::Rational:
      case ExprKind::Float: return false;
      case ExprKind::Add:
      case ExprKind::Mul:
      case ExprKind::Pow: n.for_each_child(enter); return false;
      case ExprKind::Func: {
        const auto& f = n.as<node::Func>();
        if (f.args.size() != 1 || !supported_function(f.name)) return true;
        enter(f.args[0]);
        return false;
      }
      case ExprKind::Piecewise: {
        const auto& pw = n.as<node::Piecewise>();
        for (const auto& [cond, value] : pw.branches) {
          if (!evaluable_relation(cond, pool)) return true;
          enter(value);
        }
        enter(pw.default_value);
        return false;
      }
      default: return true;
    }
  });
}

std::optional<BigFloat> point_value(const PointIntegrand& f, const BigFloat& x) {
  auto& values = const_cast<std::unordered_map<ExprId, BigFloat>&>(f.values);
  mpfr_set(values.at(f.var).get(), x.get(), MPFR_RNDN);
  while (f.scratch.size() <= f.pool->depth(f.expr)) f.scratch.emplace_back(VERIFY_PREC);
  BigFloat out(VERIFY_PREC);
  if (!Evaluator{*f.pool, f.values, f.scratch}.eval(f.expr, out) || !finite(out)) return std::nullopt;
  return out;
}

}  // namespace vantorel::verify
