// One set of node rules, instantiated for the pool and for a node table.
// The two sources differ only where the table variant is narrower: the "pi"
// test, which kinds have values, and how conditions are decided.
#include "core/jit/interp.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "core/eval/root_sum.hpp"
#include "core/jit/func_f64.hpp"

namespace vantorel::jit {
namespace {

using std::optional;

// |e| at or beyond 2^53: the double exponent may have lost the parity of an
// exact integer exponent.
constexpr double kTwo53 = 9007199254740992.0;

Decision of_bool(bool b) { return b ? Decision::True : Decision::False; }

Decision compare(PredicateKind k, double a, double b) {
  switch (k) {
    case PredicateKind::Lt: return of_bool(a < b);
    case PredicateKind::Le: return of_bool(a <= b);
    case PredicateKind::Gt: return of_bool(a > b);
    case PredicateKind::Ge: return of_bool(a >= b);
    case PredicateKind::Eq: return of_bool(a == b);
    default: return of_bool(a != b);  // Ne
  }
}

// The sign of v − n for an integer or rational literal n, exactly; nothing
// for another node or a NaN v (whose IEEE rule stays). Rounding n first would
// decide x < 1/3 false at the double just below 1/3, and x = 2^53 + 1 true at
// 2^53.
optional<int> literal_order(double v, const ExprData* n) {
  if (!n || std::isnan(v)) return std::nullopt;
  const auto* i = n->get_if<node::Integer>();
  const auto* r = n->get_if<node::Rational>();
  if (!i && !r) return std::nullopt;
  if (std::isinf(v)) return v > 0 ? 1 : -1;
  if (i) {
    const int c = mpz_cmp_d(i->value.get(), v);  // the sign of n − v
    return (c < 0) - (c > 0);
  }
  mpq_t q;
  mpq_init(q);
  mpq_set_d(q, v);  // every finite double is a rational, exactly
  const int c = mpq_cmp(q, r->value.get());
  mpq_clear(q);
  return (c > 0) - (c < 0);
}

struct PoolSource {
  const ExprPool& pool;
  static constexpr bool kTable = false;
  const ExprData* node(ExprId id) const { return &pool.node(id); }  // panics out of range
  bool is_pi(ExprId id, const node::Symbol&) const { return pool.is_pi(id); }
};

struct TableSource {
  const NodeTable& table;
  static constexpr bool kTable = true;
  const ExprData* node(ExprId id) const { return find_node(table, id); }
  bool is_pi(ExprId, const node::Symbol& s) const { return s.name == "pi"; }
};

template <class Source>
class Walker {
 public:
  Walker(const Source& src, const Bindings& bindings, Memo& memo)
      : src_(src), bindings_(bindings), memo_(memo) {}

  // `piecewise` false: the comparison-argument evaluator of the table variant.
  optional<double> value(ExprId id, bool piecewise = true) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    const ExprData* n = src_.node(id);
    if (!n) return std::nullopt;
    bool record = true;
    optional<double> v = std::visit(
        [&](const auto& x) -> optional<double> { return rule(id, x, piecewise, record); },
        static_cast<const ExprVariant&>(*n));
    if (v && record) memo_.emplace(id, *v);
    return v;
  }

  Decision decide(ExprId id) {
    const ExprData* n = src_.node(id);
    const auto* p = n ? n->get_if<node::Predicate>() : nullptr;
    if (!p) return Decision::Unknown;
    const PredicateKind k = p->kind;
    if (is_relation(k)) {
      // A malformed relation (fewer than two arguments) stays unknown.
      if (p->args.size() < 2) return Decision::Unknown;
      if constexpr (!Source::kTable) {
        // Relations between literals are decided exactly, before anything
        // is rounded. (The connectives below reach the same decisions on
        // literals through this step, argument by argument.)
        Decision d = eval_const::decide_predicate(k, p->args, src_.pool);
        if (d != Decision::Unknown) return d;
      }
      optional<double> a = value(p->args[0], !Source::kTable);
      if (!a) return Decision::Unknown;
      optional<double> b = value(p->args[1], !Source::kTable);
      if (!b) return Decision::Unknown;
      // A literal against a computed value is compared at its exact value
      // (two literals keep the double rule here: the pool variant has
      // decided them exactly above). A literal's double is its nearest, so
      // a different double lies on the same side of the literal as of its
      // double: only equal doubles need the exact comparison.
      if (*a == *b) {
        const optional<int> ord_b = literal_order(*a, src_.node(p->args[1]));
        const optional<int> ord_a = literal_order(*b, src_.node(p->args[0]));
        if (ord_b && !ord_a) return compare(k, *ord_b, 0);
        if (ord_a && !ord_b) return compare(k, -*ord_a, 0);
      }
      return compare(k, *a, *b);
    }
    return eval_const::decide_connective(k, p->args, [&](ExprId c) { return decide(c); });
  }

 private:
  optional<double> rule(ExprId id, const node::Symbol& s, bool, bool&) {
    if (auto it = bindings_.find(id); it != bindings_.end()) return it->second;
    if (src_.is_pi(id, s)) return 3.141592653589793;
    return std::nullopt;
  }
  optional<double> rule(ExprId, const node::Integer& n, bool, bool&) {
    return integer_to_f64(n.value);
  }
  optional<double> rule(ExprId, const node::Rational& n, bool, bool&) {
    return rational_to_f64(n.value);
  }
  optional<double> rule(ExprId, const node::Float& n, bool, bool&) { return n.value.to_double(); }
  optional<double> rule(ExprId, const node::Add& n, bool pw, bool&) {
    double acc = 0.0;
    for (ExprId c : n.terms) {
      optional<double> v = value(c, pw);
      if (!v) return std::nullopt;
      acc = acc + *v;
    }
    return acc;
  }
  optional<double> rule(ExprId, const node::Mul& n, bool pw, bool&) {
    double acc = 1.0;
    for (ExprId c : n.factors) {
      optional<double> v = value(c, pw);
      if (!v) return std::nullopt;
      acc = acc * *v;
    }
    return acc;
  }
  optional<double> rule(ExprId, const node::Pow& n, bool pw, bool&) {
    optional<double> b = value(n.base, pw);
    if (!b) return std::nullopt;
    optional<double> e = value(n.exp, pw);
    if (!e) return std::nullopt;
    if (std::fabs(*e) < kTwo53) return std::pow(*b, *e);
    return pow_f64_exact_exponent(src_.node(n.exp), *b, *e);
  }
  optional<double> rule(ExprId, const node::Func& n, bool pw, bool&) {
    std::array<double, 4> small;
    std::vector<double> large;
    double* vals = small.data();
    if (n.args.size() > small.size()) {
      large.resize(n.args.size());
      vals = large.data();
    }
    for (std::size_t i = 0; i < n.args.size(); ++i) {
      optional<double> v = value(n.args[i], pw);
      if (!v) return std::nullopt;
      vals[i] = *v;
    }
    return func_f64(n.name, std::span<const double>(vals, n.args.size()));
  }
  optional<double> rule(ExprId, const node::Piecewise& n, bool pw, bool& record) {
    if (!pw) return std::nullopt;
    for (auto [cond, val] : n.branches) {
      Decision d = decide(cond);
      if (d == Decision::Unknown) return std::nullopt;
      if (d == Decision::True) {
        // The chosen branch's value stands for this node only under this
        // decision; it is not recorded under the Piecewise id.
        record = false;
        return value(val, pw);
      }
    }
    return value(n.default_value, pw);
  }
  optional<double> rule(ExprId id, const node::Predicate&, bool, bool&) {
    if constexpr (Source::kTable) {
      return std::nullopt;
    } else {
      Decision d = decide(id);
      if (d == Decision::Unknown) return std::nullopt;
      return d == Decision::True ? 1.0 : 0.0;
    }
  }
  optional<double> rule(ExprId, const node::RootSum& n, bool, bool&) {
    if constexpr (Source::kTable) {
      return std::nullopt;
    } else {
      // A sum over the numeric roots of the polynomial; it keeps no memo.
      return root_sum::evaluate_numeric(n.poly, n.var, n.body, bindings_, src_.pool);
    }
  }
  template <class T>
  optional<double> rule(ExprId, const T&, bool, bool&) {  // Forall, Exists, BigO
    return std::nullopt;
  }

  const Source& src_;
  const Bindings& bindings_;
  Memo& memo_;
};

}  // namespace

std::optional<double> eval_f64(ExprId id, const Bindings& bindings, const ExprPool& pool) {
  Memo memo;
  return eval_f64_node(id, bindings, pool, memo);
}

std::optional<double> eval_f64_node(ExprId id, const Bindings& bindings, const ExprPool& pool,
                                    Memo& memo) {
  PoolSource src{pool};
  return Walker<PoolSource>(src, bindings, memo).value(id);
}

Decision eval_predicate_f64(ExprId id, const Bindings& bindings, const ExprPool& pool, Memo& memo) {
  PoolSource src{pool};
  return Walker<PoolSource>(src, bindings, memo).decide(id);
}

std::optional<double> eval_f64_plain(ExprId id, const Bindings& bindings, const NodeTable& table,
                                     Memo& memo) {
  TableSource src{table};
  return Walker<TableSource>(src, bindings, memo).value(id);
}

Decision eval_predicate_plain(ExprId id, const NodeTable& table, const Bindings& bindings,
                              Memo& memo) {
  TableSource src{table};
  return Walker<TableSource>(src, bindings, memo).decide(id);
}

std::optional<double> eval_f64_plain_arg(ExprId id, const NodeTable& table,
                                         const Bindings& bindings, Memo& memo) {
  TableSource src{table};
  return Walker<TableSource>(src, bindings, memo).value(id, false);
}

const ExprData* find_node(const NodeTable& table, ExprId id) {
  auto it = table.find(id);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace vantorel::jit
