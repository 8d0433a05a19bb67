/*
 * Random expression trees are built, printed, read back and evaluated numerically here, so two
 * terms can be compared by value rather than by shape. TermGen builds a tree, print turns it into
 * s-expression text, TermReader parses such text into a tree again, and evaluate computes a tree
 * at a sample vector such as TermGen::point returns. The head string selects the case in printing,
 * reading and evaluation. A new head therefore needs an arity in the reader and a branch in the
 * evaluator, which would otherwise treat it as Fn.
 */
#pragma once
// Test helpers: random terms of the Expr datatype of the e-graph route's
// program, a numeric evaluator and a reader of printed terms.
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace egraph_test {

// ---- terms ---------------------------------------------------------------------

struct Term {
  std::string head;   // Num, Var, Add, ..., Fn
  std::int64_t num = 0;
  std::string name;   // Var and Fn
  // Subterms may be shared: TermGen puts one x under two parents, so a change made through one
  // pointer shows at each use.
  std::vector<std::shared_ptr<Term>> args;
};
using TermPtr = std::shared_ptr<Term>;

// Counts the written tree, not distinct nodes: a shared subterm counts at each use, so x + (-1)*x
// with a leaf x has size 5.
inline std::size_t tree_size(const Term& t) {
  std::size_t n = 1;
  for (auto& a : t.args) n += tree_size(*a);
  return n;
}

inline std::string print(const Term& t) {
  if (t.head == "Num") return "(Num " + std::to_string(t.num) + ")";
  if (t.head == "Var") return "(Var \"" + t.name + "\")";
  std::string s = "(" + t.head;
  if (t.head == "Fn") s += " \"" + t.name + "\"";
  for (auto& a : t.args) s += " " + print(*a);
  return s + ")";
}

// Reads a printed term; nullptr when the text is not one.
class TermReader {
 public:
  // Keeps a reference to the text, so the string must outlive the reader. The position is not
  // rewound, so one reader serves one read().
  explicit TermReader(const std::string& s) : s_(s) {}
  TermPtr read() {
    TermPtr t = term();
    skip();
    // Trailing spaces are accepted, but other text left after the closing parenthesis makes the
    // whole read fail.
    return (t && i_ == s_.size()) ? t : nullptr;
  }

 private:
  void skip() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  bool eat(char c) {
    skip();
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  std::string word() {
    skip();
    std::size_t b = i_;
    while (i_ < s_.size() && s_[i_] != ' ' && s_[i_] != ')' && s_[i_] != '(') ++i_;
    return s_.substr(b, i_ - b);
  }
  std::optional<std::string> quoted() {
    if (!eat('"')) return std::nullopt;
    std::string out;
    while (i_ < s_.size() && s_[i_] != '"') out += s_[i_++];
    if (!eat('"')) return std::nullopt;
    return out;
  }
  TermPtr term() {
    if (!eat('(')) return nullptr;
    auto t = std::make_shared<Term>();
    t->head = word();
    // The head fixes how many subterms follow. Too few make term() fail on the missing "(", and
    // too many fail at the final eat(')').
    int arity = -1;
    if (t->head == "Num") {
      // std::stoll throws on a word that is no number or does not fit 64 bits; both become nullptr
      // like other malformed input.
      try {
        t->num = std::stoll(word());
      } catch (...) {
        return nullptr;
      }
      arity = 0;
    } else if (t->head == "Var") {
      auto q = quoted();
      if (!q) return nullptr;
      t->name = *q;
      arity = 0;
    } else if (t->head == "Fn") {
      auto q = quoted();
      if (!q) return nullptr;
      t->name = *q;
      arity = 1;
    } else if (t->head == "Add" || t->head == "Mul" || t->head == "Pow") {
      arity = 2;
    } else if (t->head == "Sin" || t->head == "Cos" || t->head == "Exp" || t->head == "Log" || t->head == "Sqrt") {
      arity = 1;
    } else {
      return nullptr;
    }
    for (int k = 0; k < arity; ++k) {
      auto a = term();
      if (!a) return nullptr;
      t->args.push_back(a);
    }
    return eat(')') ? t : nullptr;
  }
  const std::string& s_;
  std::size_t i_ = 0;
};

// Numeric value of a term with complex arithmetic (principal branches).
// Reports whether every intermediate value was finite and the largest
// magnitude met, so callers can scale their tolerance.
struct Evaluation {
  std::complex<double> value;
  bool finite = true;
  double max_magnitude = 0;
};

// Works bottom-up and updates ev at each node, so an infinity inside a subterm is still reported
// when the final value is finite, as in 1/∞ = 0.
inline std::complex<double> eval_into(const Term& t, const std::vector<double>& vars, Evaluation& ev) {
  using C = std::complex<double>;
  C r;
  auto arg = [&](int i) { return eval_into(*t.args[i], vars, ev); };
  if (t.head == "Num") {
    r = C(static_cast<double>(t.num));
  } else if (t.head == "Var") {
    // The digits after the first character are the index, wrapped by the vector's size: "a4" with
    // three values reads vars[1]. vars must not be empty.
    r = C(vars[std::stoul(t.name.substr(1)) % vars.size()]);
  } else if (t.head == "Add") {
    r = arg(0) + arg(1);
  } else if (t.head == "Mul") {
    r = arg(0) * arg(1);
  } else if (t.head == "Pow") {
    C b = arg(0), e = arg(1);
    // Small integer exponents use repeated multiplication, which avoids the rounding of the
    // logarithm in std::pow. For b = 2 and e = -2, p becomes 4 and r is 1/4; exponent 0 gives 1
    // for a zero base too.
    if (e.imag() == 0 && e.real() == std::round(e.real()) && std::abs(e.real()) <= 16) {
      int k = static_cast<int>(e.real());
      C p = 1;
      for (int i = 0; i < std::abs(k); ++i) p *= b;
      r = k >= 0 ? p : C(1) / p;
    } else {
      r = std::pow(b, e);
    }
  } else if (t.head == "Sin") {
    r = std::sin(arg(0));
  } else if (t.head == "Cos") {
    r = std::cos(arg(0));
  } else if (t.head == "Exp") {
    r = std::exp(arg(0));
  } else if (t.head == "Log") {
    r = std::log(arg(0));
  } else if (t.head == "Sqrt") {
    r = std::sqrt(arg(0));
  } else {  // Fn: some fixed smooth function of the argument
    C z = arg(0);
    // Only the length of the name enters, so "tan" at z = 0 gives 1/2 + 3 = 3.5, not tan(0).
    r = C(1) / (C(2) + z * z) + C(static_cast<double>(t.name.size()));
  }
  if (!std::isfinite(r.real()) || !std::isfinite(r.imag())) ev.finite = false;
  // A NaN magnitude compares false in std::max and leaves the maximum as it was; the finite flag
  // is what reports it.
  ev.max_magnitude = std::max(ev.max_magnitude, std::abs(r));
  return r;
}

inline Evaluation evaluate(const Term& t, const std::vector<double>& vars) {
  Evaluation ev;
  ev.value = eval_into(t, vars, ev);
  return ev;
}

// Random terms that often contain what the simplification rules look for:
// zeros and ones, x + (-1)*x, x * x^-1, sin^2 + cos^2, double negation and
// foldable integer arithmetic.
class TermGen {
 public:
  // Terms and points draw from one generator, so an added or removed draw changes everything
  // generated after it for the same seed.
  explicit TermGen(std::uint64_t seed, int vars = 3) : rng_(seed), vars_(vars) {}

  TermPtr gen(int depth) {
    // Some cases below recurse with depth - 2 or depth - 3, so depth can fall below zero and the
    // test must be <= 0. One draw in five ends a branch early.
    if (depth <= 0 || pick(5) == 0) return leaf();
    switch (pick(12)) {
      case 0: return node("Add", {gen(depth - 1), gen(depth - 1)});
      case 1: return node("Mul", {gen(depth - 1), gen(depth - 1)});
      // The cast to a signed type comes before the subtraction; in unsigned arithmetic a draw of 0
      // would wrap instead of giving -3. The exponents run from -3 to 3.
      case 2: return node("Pow", {gen(depth - 1), num(static_cast<std::int64_t>(pick(7)) - 3)});
      case 3: {
        const char* f[] = {"Sin", "Cos", "Exp", "Log", "Sqrt"};
        return node(f[pick(5)], {gen(depth - 1)});
      }
      case 4: {
        auto fn = node("Fn", {gen(depth - 1)});
        fn->name = pick(2) ? "tan" : "f_1";
        return fn;
      }
      case 5: {  // x + (-1)*x, either order
        auto x = gen(depth - 2);
        auto neg = node("Mul", {num(-1), x});
        return pick(2) ? node("Add", {x, neg}) : node("Add", {neg, x});
      }
      case 6: {  // x * x^-1
        auto x = gen(depth - 2);
        return node("Mul", {x, node("Pow", {x, num(-1)})});
      }
      case 7: {  // sin^2 + cos^2 in one of its four forms
        auto x = gen(depth - 3);
        auto s = node("Sin", {x}), c = node("Cos", {x});
        bool pow = pick(2), swap = pick(2);
        // Squares are spelled a^2 or a*a with the same choice for both terms, and swap sets the
        // order.
        auto sq = [&](TermPtr a) { return pow ? node("Pow", {a, num(2)}) : node("Mul", {a, a}); };
        return swap ? node("Add", {sq(c), sq(s)}) : node("Add", {sq(s), sq(c)});
      }
      case 8: return node("Mul", {num(-1), node("Mul", {num(-1), gen(depth - 2)})});
      case 9: return node(pick(2) ? "Add" : "Mul", {gen(depth - 1), num(static_cast<std::int64_t>(pick(3)))});
      case 10: return node(pick(2) ? "Add" : "Mul", {num(static_cast<std::int64_t>(pick(21)) - 10), num(static_cast<std::int64_t>(pick(21)) - 10)});
      default: return node("Pow", {gen(depth - 1), num(static_cast<std::int64_t>(pick(2)))});
    }
  }

  std::vector<double> point() {
    std::uniform_real_distribution<double> d(-2.0, 2.0);
    // Entry k is the value of the variable that leaf() names "a" followed by k, which is how the
    // evaluator looks it up.
    std::vector<double> v(vars_);
    for (auto& x : v) x = d(rng_);
    return v;
  }

  // Uniform in 0 to n - 1. n must be at least 1, since n - 1 wraps for 0.
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  TermPtr num(std::int64_t v) {
    auto t = std::make_shared<Term>();
    t->head = "Num";
    t->num = v;
    return t;
  }

 private:
  TermPtr node(const std::string& head, std::vector<TermPtr> args) {
    auto t = std::make_shared<Term>();
    t->head = head;
    t->args = std::move(args);
    return t;
  }
  TermPtr leaf() {
    if (pick(2)) return num(static_cast<std::int64_t>(pick(7)) - 3);
    auto t = std::make_shared<Term>();
    t->head = "Var";
    t->name = "a" + std::to_string(pick(static_cast<unsigned>(vars_)));
    return t;
  }

  std::mt19937_64 rng_;
  int vars_;
};

}  // namespace egraph_test
