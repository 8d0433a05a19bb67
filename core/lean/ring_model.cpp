// When `ring` proves "before = after": both sides as polynomials over ℚ in
// the atoms `ring` sees (symbols, calls, real powers, floats and inverses
// of non-numbers), compared exactly. A call at a catalogued point (exp 0,
// log 1, sin 0, …) is a number once its lemma has rewritten it, so such a
// step is closed by `simp only` with those lemmas and then `ring`.
#include <map>
#include <vector>

#include "core/kernel/visit.hpp"
#include "core/lean/lean.hpp"
#include "core/lean/shapes.hpp"

namespace vantorel::lean {
namespace {

// f(c) = v, proved by the lemma.
struct SpecialValue {
  FnId fn;
  long at;
  long value;
  std::string_view lemma;
};
constexpr SpecialValue kSpecialValues[] = {
    {FnId::exp, 0, 1, "Real.exp_zero"},     {FnId::log, 1, 0, "Real.log_one"},
    {FnId::log, 0, 0, "Real.log_zero"},     {FnId::sin, 0, 0, "Real.sin_zero"},
    {FnId::cos, 0, 1, "Real.cos_zero"},     {FnId::tan, 0, 0, "Real.tan_zero"},
    {FnId::sinh, 0, 0, "Real.sinh_zero"},   {FnId::cosh, 0, 1, "Real.cosh_zero"},
    {FnId::tanh, 0, 0, "Real.tanh_zero"},   {FnId::atan, 0, 0, "Real.arctan_zero"},
    {FnId::asin, 0, 0, "Real.arcsin_zero"}, {FnId::sqrt, 0, 0, "Real.sqrt_zero"},
    {FnId::sqrt, 1, 1, "Real.sqrt_one"},    {FnId::gamma, 1, 1, "Real.Gamma_one"},
};

// Past these sizes the comparison is not attempted (no proof is claimed):
// terms of one polynomial, and term products of one multiplication.
constexpr std::size_t kMaxTerms = 4096;
constexpr std::size_t kMaxProductWork = std::size_t{1} << 16;
constexpr std::int64_t kMaxExpandedPower = 32;
constexpr std::int64_t kMaxMonomialPower = std::int64_t{1} << 20;

const SpecialValue* special_value(const ExprPool& pool, ExprId id) {
  const node::Func* f = detail::unary(pool, id);
  if (!f) return nullptr;
  const auto at = detail::small_integer(pool, f->args[0]);
  if (!at) return nullptr;
  for (const SpecialValue& s : kSpecialValues)
    if (s.fn == f->id && s.at == *at) return &s;
  return nullptr;
}

// An atom: a node, or the inverse of a node.
using Atom = std::pair<ExprId, bool>;
using Monomial = std::vector<std::pair<Atom, std::int64_t>>;  // sorted by atom
using Poly = std::map<Monomial, BigRat>;

Poly constant(BigRat c) {
  Poly p;
  if (c.sign() != 0) p.emplace(Monomial{}, std::move(c));
  return p;
}

std::optional<BigRat> as_constant(const Poly& p) {
  if (p.empty()) return BigRat();
  if (p.size() == 1 && p.begin()->first.empty()) return p.begin()->second;
  return std::nullopt;
}

Monomial times(const Monomial& a, const Monomial& b) {
  Monomial out;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
      out.push_back(a[i++]);
    } else if (i == a.size() || b[j].first < a[i].first) {
      out.push_back(b[j++]);
    } else {
      out.emplace_back(a[i].first, a[i].second + b[j].second);
      ++i, ++j;
    }
  }
  return out;
}

class Model {
 public:
  explicit Model(Printer& p) : printer_(p), pool_(p.pool()) {}

  std::optional<Poly> of(ExprId id) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    // Each distinct node is one step of the caller's budget.
    std::optional<Poly> p = printer_.charge() ? compute(id) : std::nullopt;
    if (p && p->size() > kMaxTerms) p.reset();
    memo_.emplace(id, p);
    return p;
  }
  const std::vector<std::string_view>& lemmas() const { return lemmas_; }

 private:
  std::optional<Poly> compute(ExprId id) {
    const ExprData& n = pool_.node(id);
    if (const auto* i = n.get_if<node::Integer>()) return constant(BigRat(i->value, BigInt(1)));
    if (const auto* q = n.get_if<node::Rational>()) return constant(q->value);
    if (const SpecialValue* s = special_value(pool_, id)) {
      if (std::find(lemmas_.begin(), lemmas_.end(), s->lemma) == lemmas_.end()) lemmas_.push_back(s->lemma);
      return constant(BigRat(BigInt(s->value), BigInt(1)));
    }
    if (const auto* a = n.get_if<node::Add>()) {
      Poly sum;
      for (ExprId t : a->terms) {
        auto pt = of(t);
        if (!pt) return std::nullopt;
        add_to(sum, *pt);
      }
      return sum;
    }
    if (const auto* m = n.get_if<node::Mul>()) {
      Poly product = constant(BigRat(BigInt(1), BigInt(1)));
      for (ExprId f : m->factors) {
        auto pf = of(f);
        if (!pf) return std::nullopt;
        auto next = multiply(product, *pf);
        if (!next) return std::nullopt;
        product = std::move(*next);
      }
      return product;
    }
    if (const auto* pw = n.get_if<node::Pow>()) {
      if (const auto k = detail::small_integer(pool_, pw->exp)) return power(pw->base, *k);
    }
    return atom({id, false});
  }

  // An atom holds its node's text unchanged only when no catalogued call
  // sits inside it: `simp only` would rewrite there too.
  std::optional<Poly> atom(Atom a) {
    const bool rewritten_inside = kernel::walk_dag(pool_, a.first, [&](ExprId id, const ExprData& n, auto enter) {
      if (special_value(pool_, id)) return true;
      n.for_each_child(enter);
      return false;
    });
    if (rewritten_inside) return std::nullopt;
    Poly p;
    p.emplace(Monomial{{a, 1}}, BigRat(BigInt(1), BigInt(1)));
    return p;
  }

  std::optional<Poly> power(ExprId base, std::int64_t k) {
    auto b = of(base);
    if (!b) return std::nullopt;
    if (auto c = as_constant(*b)) {
      // Numerals: ring evaluates them, 0⁻¹ = 0 included.
      if (k < 0 && c->sign() == 0) return Poly{};
      if (k < -kMaxExpandedPower || k > kMaxExpandedPower) return std::nullopt;
      BigRat r(BigInt(1), BigInt(1));
      const BigRat f = k < 0 ? BigRat(BigInt(1), BigInt(1)) / *c : *c;
      for (std::int64_t i = 0; i < (k < 0 ? -k : k); ++i) r = r * f;
      return constant(std::move(r));
    }
    if (k < 0) {
      // The inverse of a non-number is an atom of its own, raised to -k.
      auto inv = atom({base, true});
      if (!inv || k < -kMaxMonomialPower) return std::nullopt;
      Poly p;
      p.emplace(Monomial{{Atom{base, true}, -k}}, BigRat(BigInt(1), BigInt(1)));
      return p;
    }
    if (b->size() == 1 && k <= kMaxMonomialPower) {  // a monomial: multiply its exponents
      const BigRat& c = b->begin()->second;
      const bool unit = c == BigRat(BigInt(1), BigInt(1));
      if (!unit && k > kMaxExpandedPower) return std::nullopt;
      Monomial m = b->begin()->first;
      for (auto& [atom, e] : m)
        if (__builtin_mul_overflow(e, k, &e) || e > kMaxMonomialPower) return std::nullopt;
      BigRat ck(BigInt(1), BigInt(1));
      for (std::int64_t i = 0; !unit && i < k; ++i) ck = ck * c;
      Poly p;
      p.emplace(std::move(m), std::move(ck));
      return p;
    }
    if (k > kMaxExpandedPower) return std::nullopt;
    Poly r = constant(BigRat(BigInt(1), BigInt(1)));
    for (std::int64_t i = 0; i < k; ++i) {
      auto next = multiply(r, *b);
      if (!next) return std::nullopt;
      r = std::move(*next);
    }
    return r;
  }

  static void add_to(Poly& sum, const Poly& p) {
    for (const auto& [m, c] : p) {
      auto [it, fresh] = sum.try_emplace(m, c);
      if (!fresh) {
        it->second = it->second + c;
        if (it->second.sign() == 0) sum.erase(it);
      }
    }
  }

  // None when the product would take too much work or too many terms.
  static std::optional<Poly> multiply(const Poly& a, const Poly& b) {
    if (a.size() * b.size() > kMaxProductWork) return std::nullopt;
    Poly out;
    for (const auto& [ma, ca] : a)
      for (const auto& [mb, cb] : b) add_to(out, Poly{{times(ma, mb), ca * cb}});
    if (out.size() > kMaxTerms) return std::nullopt;
    return out;
  }

  Printer& printer_;
  const ExprPool& pool_;
  std::map<ExprId, std::optional<Poly>> memo_;
  std::vector<std::string_view> lemmas_;
};

}  // namespace

MaybeProof ring_proof(const RewriteStep& step, Printer& p) {
  Model model(p);
  const auto before = model.of(step.before);
  if (!before) return std::nullopt;
  const auto after = model.of(step.after);
  if (!after || *before != *after) return std::nullopt;
  if (model.lemmas().empty()) return detail::plain("by ring");
  // simp only may close the goal itself; `<;>` runs ring on what is left.
  std::string tactic = "by simp only [";
  for (std::size_t i = 0; i < model.lemmas().size(); ++i) {
    if (i) tactic += ", ";
    tactic += model.lemmas()[i];
  }
  tactic += "] <;> ring";
  return detail::plain(std::move(tactic));
}

}  // namespace vantorel::lean
