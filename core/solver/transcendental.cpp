// One-unknown transcendental equations by substituting their single kernel.
#include "core/solver/transcendental.hpp"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/kernel/visit.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/simplify/rules.hpp"
#include "core/solver/errors.hpp"
#include "core/solver/gbpoly_convert.hpp"
#include "core/solver/verify.hpp"

namespace vantorel::solver::transcendental {
namespace {

constexpr unsigned kMaxDepth = 256;
constexpr std::uint32_t kMaxExpansionDegree = 64;
// A constant power in an expansion may hold at most this many bits.
constexpr std::uint64_t kMaxConstantPowerBits = 1u << 20;
// A double slightly below −1/e: Lambert arguments under it have no real root.
constexpr double kLambertFloor = -0.36787944117144333;
constexpr std::string_view kLn = "ln";

enum class Kind { Sin, Cos, Tan, Exp, Log };

struct Kernel {
  ExprId call;
  Kind kind;
  ExprId arg;
};

using Affine = std::pair<ExprId, ExprId>;  // (coefficient, rest)

BigRat rat(long n) { return BigRat(BigInt(n), BigInt(1)); }

bool is_name(const node::Func& f, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (f.name == n) return true;
  return false;
}

bool elementary(const node::Func& f) {
  return is_name(f, {kLn, fn::exp, fn::log, fn::sin, fn::cos, fn::tan, fn::asin, fn::acos, fn::atan, fn::sinh,
                     fn::cosh, fn::tanh, fn::asinh, fn::acosh, fn::atanh, fn::lambert_w});
}

class Solver {
 public:
  Solver(ExprId x, ExprPool& pool) : x_(x), pool_(pool) {}

  std::optional<IdList> run(ExprId eq) {
    // The verdicts below reason about real x: "no root" for sin(x) = 2 or
    // exp(x) = −1, one value for exp(x) = 2, the principal branch of W.
    // Over the complex numbers these are false or incomplete, so a complex
    // unknown gets only the families that stay whole there.
    if (const auto* s = pool_.node(x_).get_if<node::Symbol>(); s && s->domain == Domain::Complex) complex_ = true;
    divisors_.clear();
    std::optional<IdList> r = trig(eq);
    if (!r && !complex_) {
      divisors_.clear();
      r = lambert(eq);
    }
    if (!r && !complex_) {
      divisors_.clear();
      r = exp_log(eq);
    }
    if (!r) return r;
    // The values divide by these; they hold for the parameters that keep
    // them nonzero.
    for (ExprId d : divisors_) record_side_condition(rules::simplify(d, pool_).value);
    return r;
  }

 private:
  // Whether the values may divide by d: a number must be nonzero, anything
  // else must be proved not to be the zero function (an unexpanded zero
  // such as (a + 1)² − a² − 2·a − 1 would give values for an equation that
  // has none); one that holds parameters is recorded as a hypothesis.
  bool divisor_ok(ExprId d) {
    if (auto v = number(d)) return v->sign() != 0;
    if (zero_test::is_zero(pool_, d) != ZeroDecision::NonZero) return false;
    if (has_symbol(d)) divisors_.push_back(d);
    return true;
  }
  // The integer parameter of the families, named so that it is none of the
  // equation's own symbols: tan(x) = _k is solved by atan(_k) + m·π for
  // every integer m, not by atan(_k) + _k·π.
  ExprId fresh_parameter(ExprId eq) {
    std::set<std::string> names;
    kernel::walk_dag(pool_, eq, [&](ExprId, const ExprData& n, auto enter) {
      if (const auto* s = n.get_if<node::Symbol>()) names.insert(std::string(s->name));
      kernel::for_each_arith_child(n, enter);
      return false;
    });
    std::string name = "_k";
    for (int i = 1; names.contains(name); ++i) name = "_k" + std::to_string(i);
    return name == "_k" ? family_parameter(pool_) : pool_.symbol(name, Domain::Integer);
  }
  bool has_symbol(ExprId e) {
    return kernel::walk_dag(pool_, e, [&](ExprId, const ExprData& n, auto enter) {
      if (n.get_if<node::Symbol>()) return true;
      kernel::for_each_arith_child(n, enter);
      return false;
    });
  }
  // ---- queries -------------------------------------------------------------
  // Whether `e` is or holds `target` through sums, products, powers and calls.
  bool contains(ExprId e, ExprId target) { return occurs_in(pool_, e, target); }

  // Whether `e` holds a call accepted by `pred` whose arguments hold x.
  template <class Pred>
  bool has_call_with_x(ExprId e, Pred pred) {
    return kernel::walk_dag(pool_, e, [&](ExprId, const ExprData& n, auto enter) {
      if (const auto* f = n.get_if<node::Func>(); f && pred(*f))
        for (ExprId a : f->args)
          if (contains(a, x_)) return true;
      kernel::for_each_arith_child(n, enter);
      return false;
    });
  }

  std::optional<BigRat> number(ExprId e) {
    const ExprData& n = pool_.node(e);
    switch (n.kind()) {
      case ExprKind::Integer: {
        BigRat q;
        mpq_set_z(q.get(), n.as<node::Integer>().value.get());
        return q;
      }
      case ExprKind::Rational: return n.as<node::Rational>().value;
      case ExprKind::Float: {
        const double d = n.as<node::Float>().value.to_double();
        if (!std::isfinite(d)) return std::nullopt;
        BigRat q;
        mpq_set_d(q.get(), d);
        return q;
      }
      case ExprKind::Add:
      case ExprKind::Mul: {
        const bool sum = n.kind() == ExprKind::Add;
        BigRat acc = rat(sum ? 0 : 1);
        for (ExprId c : sum ? n.as<node::Add>().terms : n.as<node::Mul>().factors) {
          auto v = number(c);
          if (!v) return std::nullopt;
          if (sum) mpq_add(acc.get(), acc.get(), v->get());
          else mpq_mul(acc.get(), acc.get(), v->get());
        }
        return acc;
      }
      default: return std::nullopt;
    }
  }

  bool is_zero_number(ExprId e) {
    auto v = number(e);
    return v && v->sign() == 0 && pool_.node(e).get_if<node::Add>() == nullptr &&
           pool_.node(e).get_if<node::Mul>() == nullptr;
  }

  // ---- builders --------------------------------------------------------------
  ExprId sum_ids(IdList terms) {
    std::erase_if(terms, [&](ExprId t) {
      const auto* i = pool_.node(t).get_if<node::Integer>();
      return i && i->value.is_zero();
    });
    if (terms.empty()) return pool_.integer(0);
    if (terms.size() == 1) return terms[0];
    return pool_.add(std::move(terms));
  }
  ExprId times(ExprId p, ExprId c, bool skip_units) {
    if (skip_units) {
      if (auto v = number(c)) {
        if (v->sign() == 0) return pool_.integer(0);
        if (mpq_cmp_si(v->get(), 1, 1) == 0) return p;
      }
    }
    if (auto v = number(p); v && mpq_cmp_si(v->get(), 1, 1) == 0 && pool_.node(p).get_if<node::Integer>()) return c;
    return pool_.mul({p, c});
  }
  // −β/α: a number when both are numbers, else Mul(−1, β, α^−1).
  ExprId quotient_value(ExprId alpha, ExprId beta) {
    auto a = number(alpha), b = number(beta);
    if (a && b && a->sign() != 0) {
      BigRat h;
      mpq_div(h.get(), b->get(), a->get());
      mpq_neg(h.get(), h.get());
      return solver::rational_to_expr(h, pool_);
    }
    return pool_.mul({pool_.integer(-1), beta, pool_.pow(alpha, pool_.integer(-1))});
  }
  // (v − b)/a.
  ExprId solve_affine(ExprId v, ExprId a, ExprId b) {
    return pool_.mul({pool_.add({v, pool_.mul({pool_.integer(-1), b})}), pool_.pow(a, pool_.integer(-1))});
  }
  ExprId substitute(ExprId e, ExprId from, ExprId to) {
    std::unordered_map<ExprId, ExprId> memo;
    return substitute(e, from, to, memo);
  }
  ExprId substitute(ExprId e, ExprId from, ExprId to, std::unordered_map<ExprId, ExprId>& memo) {
    if (e == from) return to;
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    ExprId out = e;
    if (kernel::is_arith_kind(pool_.kind(e)))
      out = kernel::map_children(pool_, e, [&](ExprId c) { return substitute(c, from, to, memo); });
    memo.emplace(e, out);
    return out;
  }

  // ---- affine decompositions ---------------------------------------------------
  std::optional<Affine> affine(ExprId e, ExprId k, bool symbol, unsigned depth = 0) {
    if (depth > kMaxDepth) return std::nullopt;
    if (e == k) return Affine{pool_.integer(1), pool_.integer(0)};
    if (!contains(e, k)) return Affine{pool_.integer(0), e};
    const ExprData& n = pool_.node(e);
    if (const auto* a = n.get_if<node::Add>()) {
      IdList cs, rs;
      for (ExprId t : a->terms) {
        auto d = affine(t, k, symbol, depth + 1);
        if (!d) return std::nullopt;
        cs.push_back(d->first);
        rs.push_back(d->second);
      }
      return Affine{sum_ids(std::move(cs)), sum_ids(std::move(rs))};
    }
    if (const auto* m = n.get_if<node::Mul>()) {
      std::optional<ExprId> with;
      IdList others;
      for (ExprId f : m->factors) {
        if (!contains(f, k)) {
          others.push_back(f);
        } else if (with) {
          return std::nullopt;
        } else {
          with = f;
        }
      }
      auto d = affine(*with, k, symbol, depth + 1);
      if (!d) return std::nullopt;
      if (others.empty()) return d;
      const ExprId p = others.size() == 1 ? others[0] : pool_.mul(others);
      return Affine{times(p, d->first, symbol), times(p, d->second, symbol)};
    }
    if (const auto* p = n.get_if<node::Pow>(); p && symbol) {
      const auto ex = pool_.as_integer(p->exp);
      if (!ex || !ex->fits_i64()) return std::nullopt;
      const std::int64_t v = ex->to_i64();
      if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
      if (v == 0) return Affine{pool_.integer(0), pool_.integer(1)};
      if (v == 1) return affine(p->base, k, symbol, depth + 1);
      return std::nullopt;  // the base holds k (else e would not)
    }
    return std::nullopt;
  }
  bool free_of_x(ExprId e) {
    if (!contains(e, x_)) return true;
    auto d = affine(e, x_, false);
    return d && is_zero_number(d->first);
  }

  // ---- kernels -------------------------------------------------------------------
  // Every call of `e` holding x must be accepted by `record`, which answers
  // its kind or nothing (then the shape does not apply). Calls without x
  // are walked into when `into_free_calls`.
  template <class Classify>
  bool collect(ExprId e, Classify classify, std::vector<Kernel>& out) {
    // Each distinct node once; a call that makes the shape not apply ends
    // the walk.
    return !kernel::walk_dag(pool_, e, [&](ExprId id, const ExprData& n, auto enter) {
      if (const auto* f = n.get_if<node::Func>()) {
        bool with_x = false;
        for (ExprId a : f->args) with_x = with_x || contains(a, x_);
        if (with_x) {
          std::optional<std::optional<Kind>> k = classify(*f);
          if (!k) return true;
          if (*k) {
            if (f->args.size() != 1) return true;
            out.push_back({id, **k, f->args[0]});
            return false;
          }
          // walked into
        }
      }
      kernel::for_each_arith_child(n, enter);
      return false;
    });
  }

  // The single distinct kernel, or nothing.
  static std::optional<Kernel> single(const std::vector<Kernel>& ks) {
    if (ks.empty()) return std::nullopt;
    for (const Kernel& k : ks)
      if (k.call != ks[0].call) return std::nullopt;
    return ks[0];
  }

  // The one distinct kernel `classify` accepts, with its argument's affine
  // decomposition in x; nothing when the shape does not apply.
  template <class Classify>
  std::optional<std::pair<Kernel, Affine>> kernel_of(ExprId eq, Classify classify) {
    std::vector<Kernel> ks;
    if (!collect(eq, classify, ks)) return std::nullopt;
    auto k = single(ks);
    if (!k) return std::nullopt;
    auto arg = affine(k->arg, x_, false);
    if (!arg) return std::nullopt;
    return std::pair{*k, *arg};
  }

  // The classifier kernel_of takes: a call to one of `heads` is a kernel of
  // the kind named with it, unless its argument holds a call `nested` accepts
  // (then the shape does not apply).
  template <class Nested>
  auto calls_of(std::vector<std::pair<std::string_view, Kind>> heads, Nested nested) {
    return [this, heads = std::move(heads), nested](const node::Func& f) -> std::optional<std::optional<Kind>> {
      for (const auto& [name, kind] : heads) {
        if (f.name != name) continue;
        if (f.args.size() == 1 && has_call_with_x(f.args[0], nested)) return std::nullopt;
        return std::optional<Kind>(kind);
      }
      return std::nullopt;
    };
  }

  // ---- shape 1: one sine, cosine or tangent ----------------------------------------
  // Where h lies against [−1, 1]: strictly inside, at ±1 exactly, outside
  // (or not real), or undecided.
  enum class Range { Inside, Boundary, Outside, Unknown };
  Range unit_range(ExprId h) {
    if (auto hv = number(h)) {
      const int c = mpz_cmpabs(mpq_numref(hv->get()), mpq_denref(hv->get()));
      return c < 0 ? Range::Inside : c == 0 ? Range::Boundary : Range::Outside;
    }
    BallCache cache;
    const BallValue v = ball_eval(cache, h, pool_);
    const auto* z = std::get_if<ComplexBall>(&v);
    if (!z) return Range::Unknown;
    if (!z->im.contains_zero()) return Range::Outside;
    if (!z->im.is_exact() || z->re.is_whole_line()) return Range::Unknown;
    if (mpfr_cmp_ui(z->re.mag_upper().get(), 1) < 0) return Range::Inside;
    if (mpfr_cmp_ui(z->re.mag_lower().get(), 1) > 0) return Range::Outside;
    return Range::Unknown;
  }

  // Whether h is real: exactly for a number, by a ball for a constant, and
  // for an expression in parameters when it is built from real symbols and
  // numbers by sums, products and integer powers. Every real x gives a real
  // tan(x), so a value proved not real has no root.
  enum class Realness { Real, NotReal, Unknown };
  Realness realness(ExprId h) {
    if (number(h)) return Realness::Real;
    BallCache cache;
    const BallValue v = ball_eval(cache, h, pool_);
    if (const auto* z = std::get_if<ComplexBall>(&v)) {
      if (!z->im.contains_zero()) return Realness::NotReal;
      return z->im.is_exact() ? Realness::Real : Realness::Unknown;
    }
    return real_by_structure(h, 0) ? Realness::Real : Realness::Unknown;
  }
  bool real_by_structure(ExprId e, unsigned depth) {
    if (depth > kMaxDepth) return false;
    const auto& n = pool_.node(e);
    if (const auto* s = n.get_if<node::Symbol>()) return s->domain != Domain::Complex;
    if (n.get_if<node::Integer>() || n.get_if<node::Rational>()) return true;
    if (const auto* a = n.get_if<node::Add>()) {
      for (ExprId t : a->terms)
        if (!real_by_structure(t, depth + 1)) return false;
      return true;
    }
    if (const auto* m = n.get_if<node::Mul>()) {
      for (ExprId f : m->factors)
        if (!real_by_structure(f, depth + 1)) return false;
      return true;
    }
    if (const auto* p = n.get_if<node::Pow>())
      return pool_.as_integer(p->exp) && real_by_structure(p->base, depth + 1);
    return false;
  }

  std::optional<IdList> trig(ExprId eq) {
    auto found = kernel_of(eq, calls_of({{fn::sin, Kind::Sin}, {fn::cos, Kind::Cos}, {fn::tan, Kind::Tan}},
                                        [](const node::Func& g) { return elementary(g); }));
    if (!found) return std::nullopt;
    const Kernel* k = &found->first;
    const Affine* arg = &found->second;
    const ExprId u = pool_.symbol("__u_trig__", Domain::Real);
    // The stand-in must be new to the equation, or it would merge with a
    // symbol of the same name there.
    if (contains(eq, u)) return std::nullopt;
    auto lin = affine(substitute(eq, k->call, u), u, true);
    if (!lin) return std::nullopt;
    const auto [alpha, beta] = *lin;
    if (!free_of_x(alpha) || !free_of_x(beta) || !divisor_ok(alpha) || !divisor_ok(arg->first)) return std::nullopt;
    const ExprId h = quotient_value(alpha, beta);
    bool unit = false;
    if (k->kind == Kind::Tan) {
      switch (realness(h)) {
        case Realness::Real: break;
        case Realness::NotReal:
          if (complex_) return std::nullopt;
          return IdList{};
        case Realness::Unknown: return std::nullopt;
      }
    } else {
      // A real x needs −1 ≤ h ≤ 1, decided exactly or in balls: a double
      // rounds 1 + 10⁻³⁰ to 1, and asin(√2) is not real. A value not
      // decided (a parameter among them) makes the shape not apply.
      switch (unit_range(h)) {
        case Range::Inside: break;
        case Range::Boundary: unit = true; break;
        case Range::Outside:
          if (complex_) return std::nullopt;
          return IdList{};
        case Range::Unknown: return std::nullopt;
      }
    }
    // Every solution: the principal value plus the period, and for sine and
    // cosine the second value in each period (the same one when |h| = 1).
    const ExprId kpar = fresh_parameter(eq);
    const ExprId pi = pool_.pi();
    const ExprId two_pi_k = pool_.mul({pool_.integer(2), pi, kpar});
    IdList values;
    auto push = [&](ExprId v) { values.push_back(solve_affine(v, arg->first, arg->second)); };
    switch (k->kind) {
      case Kind::Sin: {
        const ExprId s = pool_.func(fn::asin, {h});
        push(pool_.add({s, two_pi_k}));
        if (!unit) push(pool_.add({pi, pool_.mul({pool_.integer(-1), s}), two_pi_k}));
        break;
      }
      case Kind::Cos: {
        const ExprId c = pool_.func(fn::acos, {h});
        push(pool_.add({c, two_pi_k}));
        if (!unit) push(pool_.add({pool_.mul({pool_.integer(-1), c}), two_pi_k}));
        break;
      }
      default: push(pool_.add({pool_.func(fn::atan, {h}), pool_.mul({pi, kpar})}));
    }
    return values;
  }

  // ---- shape 2: Lambert --------------------------------------------------------------
  // s with alpha = s·argument, s free of x.
  std::optional<ExprId> constant_multiple_of(ExprId alpha, ExprId argument) {
    if (alpha == argument) return pool_.integer(1);
    if (const auto* m = pool_.node(alpha).get_if<node::Mul>()) {
      IdList with, others;
      for (ExprId f : m->factors) (contains(f, x_) ? with : others).push_back(f);
      if (with.empty()) return std::nullopt;
      const bool match = (with.size() == 1 && with[0] == argument) ||
                         (with.size() > 1 && pool_.mul(with) == argument);
      if (match) return others.empty() ? pool_.integer(1) : others.size() == 1 ? others[0] : pool_.mul(others);
    }
    auto a = affine(alpha, x_, false), b = affine(argument, x_, false);
    if (!a || !b) return std::nullopt;
    auto a1 = number(a->first), a2 = number(b->first);
    if (!a1 || !a2 || a2->sign() == 0) return std::nullopt;
    BigRat kq;
    mpq_div(kq.get(), a1->get(), a2->get());
    const ExprId kn = solver::rational_to_expr(kq, pool_);
    auto b1 = number(a->second), b2 = number(b->second);
    if (b1 && b2) {
      BigRat t;
      mpq_mul(t.get(), kq.get(), b2->get());
      if (!mpq_equal(t.get(), b1->get())) return std::nullopt;
    } else if (!is_zero_number(b->second)) {
      if (a->second != pool_.mul({kn, b->second})) return std::nullopt;
    } else if (!is_zero_number(a->second)) {
      return std::nullopt;
    }
    return kn;
  }

  std::optional<IdList> lambert(ExprId eq) {
    auto classify = [&](const node::Func& f) -> std::optional<std::optional<Kind>> {
      if (f.name == fn::exp) {
        if (f.args.size() == 1 && has_call_with_x(f.args[0], [](const node::Func& g) { return elementary(g); }))
          return std::nullopt;
        return std::optional<Kind>{Kind::Exp};
      }
      if (elementary(f)) return std::nullopt;
      return std::optional<Kind>{};  // walked into
    };
    auto found = kernel_of(eq, classify);
    if (!found || is_zero_number(found->second.first)) return std::nullopt;
    const Kernel* k = &found->first;
    const Affine* arg = &found->second;
    const ExprId E = pool_.symbol("__e_lambert__", Domain::Real);
    if (contains(eq, E)) return std::nullopt;
    auto lin = affine(substitute(eq, k->call, E), E, true);
    if (!lin) return std::nullopt;
    const auto [alpha, beta] = *lin;
    if (!free_of_x(beta) || contains(alpha, E)) return std::nullopt;
    auto s = constant_multiple_of(alpha, k->arg);
    if (!s || !free_of_x(*s) || !divisor_ok(*s) || !divisor_ok(arg->first)) return std::nullopt;
    const ExprId h = quotient_value(*s, beta);
    if (auto hv = number(h)) {
      const double d = mpq_get_d(hv->get());
      if (!std::isfinite(d) || d < kLambertFloor) return IdList{};
      // Between −1/e and 0 there is a second real root on the other branch,
      // which the principal branch does not give.
      if (hv->sign() < 0) return std::nullopt;
    } else {
      const assumptions::SignClass sign = assumptions::known_sign(h, pool_);
      if (sign != assumptions::SignClass::Positive && sign != assumptions::SignClass::Zero) return std::nullopt;
    }
    return IdList{solve_affine(pool_.func(fn::lambert_w, {h}), arg->first, arg->second)};
  }

  // ---- shape 3: a quadratic in one exponential or logarithm -------------------------
  using Expansion = std::map<std::uint32_t, BigRat>;

  static std::optional<Expansion> multiply(const Expansion& a, const Expansion& b) {
    Expansion out;
    for (const auto& [da, ca] : a)
      for (const auto& [db, cb] : b) {
        if (da + db > kMaxExpansionDegree) return std::nullopt;
        BigRat t;
        mpq_mul(t.get(), ca.get(), cb.get());
        auto [it, fresh] = out.try_emplace(da + db, t);
        if (!fresh) mpq_add(it->second.get(), it->second.get(), t.get());
      }
    return out;
  }
  static void add_into(Expansion& into, const Expansion& e, const BigRat& mult) {
    for (const auto& [d, c] : e) {
      BigRat t;
      mpq_mul(t.get(), c.get(), mult.get());
      auto [it, fresh] = into.try_emplace(d, t);
      if (!fresh) mpq_add(it->second.get(), it->second.get(), t.get());
    }
  }
  static std::uint64_t bits(const Expansion& e) {
    std::uint64_t b = 1;
    for (const auto& [d, c] : e)
      b = std::max<std::uint64_t>(b, mpz_sizeinbase(mpq_numref(c.get()), 2) + mpz_sizeinbase(mpq_denref(c.get()), 2));
    return b;
  }

  std::optional<Expansion> expand(ExprId e, ExprId u, unsigned depth = 0) {
    if (depth > kMaxDepth) return std::nullopt;
    if (e == u) return Expansion{{1, rat(1)}};
    const ExprData& n = pool_.node(e);
    switch (n.kind()) {
      case ExprKind::Integer:
      case ExprKind::Rational:
      case ExprKind::Float: {
        auto v = number(e);
        if (!v) return std::nullopt;
        return Expansion{{0, *v}};
      }
      case ExprKind::Add: {
        Expansion acc;
        for (ExprId c : n.as<node::Add>().terms) {
          auto x = expand(c, u, depth + 1);
          if (!x) return std::nullopt;
          add_into(acc, *x, rat(1));
        }
        return acc;
      }
      case ExprKind::Mul: {
        Expansion acc{{0, rat(1)}};
        for (ExprId c : n.as<node::Mul>().factors) {
          auto x = expand(c, u, depth + 1);
          if (!x) return std::nullopt;
          auto m = multiply(acc, *x);
          if (!m) return std::nullopt;
          acc = std::move(*m);
        }
        return acc;
      }
      case ExprKind::Pow: {
        const node::Pow& p = n.as<node::Pow>();
        const auto ex = pool_.as_integer(p.exp);
        if (!ex || ex->sign() < 0 || !ex->fits_i64() || ex->to_i64() > 0xFFFFFFFFll) return std::nullopt;
        std::uint64_t k = static_cast<std::uint64_t>(ex->to_i64());
        auto base = expand(p.base, u, depth + 1);
        if (!base) return std::nullopt;
        if (k > kMaxExpansionDegree && !(base->size() == 1 && base->begin()->first == 0)) return std::nullopt;
        if (k > 1 && bits(*base) > kMaxConstantPowerBits / k) return std::nullopt;
        Expansion result{{0, rat(1)}}, sq = *base;
        while (k > 0) {
          if (k & 1) {
            auto m = multiply(result, sq);
            if (!m) return std::nullopt;
            result = std::move(*m);
          }
          k >>= 1;
          if (k > 0) {
            auto m = multiply(sq, sq);
            if (!m) return std::nullopt;
            sq = std::move(*m);
          }
        }
        return result;
      }
      default: return std::nullopt;
    }
  }

  static bool perfect_square(const BigRat& q) {
    return mpz_perfect_square_p(mpq_numref(q.get())) && mpz_perfect_square_p(mpq_denref(q.get()));
  }

  std::optional<IdList> exp_log(ExprId eq) {
    auto found = kernel_of(eq, calls_of({{fn::exp, Kind::Exp}, {fn::log, Kind::Log}, {kLn, Kind::Log}},
                                        [](const node::Func& g) { return is_name(g, {fn::exp, fn::log, kLn}); }));
    if (!found) return std::nullopt;
    const Kernel* k = &found->first;
    const Affine* arg = &found->second;
    if (!divisor_ok(arg->first)) return std::nullopt;
    const ExprId u = pool_.symbol("__u_kernel__", Domain::Real);
    if (contains(eq, u)) return std::nullopt;
    const ExprId in_u = substitute(eq, k->call, u);
    if (contains(in_u, x_) || contains(in_u, k->call)) return std::nullopt;
    auto ex = expand(in_u, u);
    if (!ex || ex->empty() || ex->rbegin()->first > 2) return std::nullopt;
    BigRat c[3];
    for (const auto& [d, v] : *ex) c[d] = v;
    int degree = -1;
    for (int d = 0; d < 3; ++d)
      if (c[d].sign() != 0) degree = d;
    // Coefficients that all cancel: every x solves it, so "no solution"
    // would be wrong; the later routes decide.
    if (degree < 0) return std::nullopt;
    std::vector<BigRat> roots;
    if (degree == 1) {
      BigRat r;
      mpq_div(r.get(), c[0].get(), c[1].get());
      mpq_neg(r.get(), r.get());
      roots.push_back(r);
    } else if (degree == 2) {
      BigRat D, t;
      mpq_mul(D.get(), c[1].get(), c[1].get());
      mpq_mul(t.get(), c[2].get(), c[0].get());
      mpq_mul(t.get(), t.get(), rat(4).get());
      mpq_sub(D.get(), D.get(), t.get());
      if (D.sign() >= 0) {
        if (!perfect_square(D)) return std::nullopt;
        BigRat s;
        mpz_sqrt(mpq_numref(s.get()), mpq_numref(D.get()));
        mpz_sqrt(mpq_denref(s.get()), mpq_denref(D.get()));
        mpq_canonicalize(s.get());
        for (int sign : {1, -1}) {
          BigRat r;
          if (sign > 0) mpq_sub(r.get(), s.get(), c[1].get());
          else {
            mpq_add(r.get(), s.get(), c[1].get());
            mpq_neg(r.get(), r.get());
          }
          BigRat two_a;
          mpq_mul(two_a.get(), c[2].get(), rat(2).get());
          mpq_div(r.get(), r.get(), two_a.get());
          roots.push_back(r);
          if (D.sign() == 0) break;
        }
      }
    }
    IdList values;
    for (const BigRat& r : roots) {
      if (k->kind == Kind::Exp) {
        if (r.sign() <= 0) continue;
        values.push_back(solve_affine(pool_.func(fn::log, {solver::rational_to_expr(r, pool_)}), arg->first, arg->second));
      } else {
        values.push_back(solve_affine(pool_.func(fn::exp, {solver::rational_to_expr(r, pool_)}), arg->first, arg->second));
      }
    }
    return values;
  }

  ExprId x_;
  ExprPool& pool_;
  bool complex_ = false;
  IdList divisors_;
};

}  // namespace

ExprId family_parameter(ExprPool& pool) { return pool.symbol("_k", Domain::Integer); }

std::optional<IdList> solve_transcendental(ExprId equation, ExprId unknown, ExprPool& pool) {
  return Solver(unknown, pool).run(equation);
}

}  // namespace vantorel::solver::transcendental
