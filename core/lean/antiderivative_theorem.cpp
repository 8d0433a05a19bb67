// The theorem an indefinite-integral certificate ends in: F has derivative
// f at every point (under x ≠ 0 or 0 < x where F or a step needs it).
//
// Differentiability comes from a HasDerivAt term composed along F's own
// structure; the value of the derivative from the certificate's steps: the
// step that differentiates F, then its rewrite steps replayed by `rw`. The
// replay is simulated on the printed terms first, exactly as `rw` rewrites
// (every occurrence, both sides), and the theorem is written only when the
// simulation ends in one text on both sides.
#include "core/lean/records.hpp"
#include "core/lean/shapes.hpp"

namespace vantorel::lean {
namespace {


namespace theorem_text {
// {0} x, {1} binders, {2} F, {3} f, {4} the tactic from the steps, {5} the value
// the steps reach, {6} the HasDerivAt term, {7} the theorem's name, {8} the
// link from f to that value, {9} the derivative's equation.
constexpr std::string_view theorem =
    "-- The result: F has derivative f at every point, from the steps above.\n"
    "theorem {7} ({0} : ℝ){1} : HasDerivAt (fun ({0} : ℝ) => {2}) ({3}) {0} := by\n"
    "  have hd : deriv (fun ({0} : ℝ) => {2}) {0} = {5} := by\n"
    "    {4}\n"
    "{8}"
    "  exact ({6}).differentiableAt.hasDerivAt.congr_deriv {9}\n";
constexpr std::string_view replay = "rw [{}]";
// The rewrite steps reorder terms as they go: the step that differentiates
// F, then ring (after the catalogue's values) for the algebra of the rest.
constexpr std::string_view top_then_ring = "rw [{}] <;> {}";
constexpr std::string_view same_integrand = "hd";
constexpr std::string_view integrand_step = "  have hf : {0} = {1} := {2}\n";
constexpr std::string_view through_integrand = "(hd.trans hf.symm)";
constexpr std::string_view nonzero = " (hx : {} ≠ 0)";
constexpr std::string_view positive = " (hx : 0 < {})";
constexpr std::string_view nonzero_of_positive = "hx.ne'";
constexpr std::string_view hypothesis = "hx";
// The binders a step's proof may carry, and how the theorem supplies them.
constexpr std::string_view nonzero_binders = "({0} : ℝ) (hx : {0} ≠ 0)";
constexpr std::string_view cancel_binders = "({0} : ℝ) (hne : {0} ≠ 0)";
constexpr std::string_view positive_binders = "({0} : ℝ) (hx : 0 < {0})";
constexpr std::string_view applied = "{} {} {}";

constexpr std::string_view id = "(hasDerivAt_id' {})";
constexpr std::string_view constant = "(hasDerivAt_const {} {})";
constexpr std::string_view power = "(hasDerivAt_pow {} {})";
constexpr std::string_view inverse = "(hasDerivAt_inv {})";
constexpr std::string_view inverse_power = "((hasDerivAt_inv {}).pow {})";
constexpr std::string_view arctan = "(Real.hasDerivAt_arctan {})";
constexpr std::string_view log = "(Real.hasDerivAt_log {})";
constexpr std::string_view combined = "({}.{} {})";
constexpr std::string_view composed = "({}.{})";
}  // namespace theorem_text

// What the theorem needs of x: nothing, x ≠ 0, or 0 < x.
enum class Need : std::uint8_t { None, NonZero, Positive };

class Composer {
 public:
  Composer(ExprId x, Printer& p) : x_(x), p_(p), name_(p.var_name(x)) {}

  // The HasDerivAt term of e at x, written as F is printed (sums and
  // products left to right), so that its function is F up to beta.
  std::optional<std::string> term(ExprId e) {
    const ExprPool& pool = p_.pool();
    if (e == x_) return detail::fill(theorem_text::id, name_);
    if (!detail::occurs(pool, e, x_)) return detail::fill(theorem_text::constant, name_, p_.term(e));
    const ExprData& n = pool.node(e);
    if (const auto* a = n.get_if<node::Add>()) return fold(a->terms, "add");
    if (const auto* m = n.get_if<node::Mul>()) return fold(m->factors, "mul");
    if (const auto* pw = n.get_if<node::Pow>()) {
      const auto k = detail::small_integer(pool, pw->exp);
      if (pw->base != x_ || !k) return std::nullopt;
      if (*k >= 0) return detail::fill(theorem_text::power, *k, name_);
      need_nonzero_ = true;
      if (*k == -1) return detail::fill(theorem_text::inverse, kNonZeroMark);
      return detail::fill(theorem_text::inverse_power, kNonZeroMark, -*k);
    }
    if (const node::Func* f = detail::unary(pool, e)) {
      if (f->id == FnId::atan && f->args[0] == x_) return detail::fill(theorem_text::arctan, name_);
      if (f->id == FnId::log && f->args[0] == x_) {
        need_nonzero_ = true;
        return detail::fill(theorem_text::log, kNonZeroMark);
      }
      if (!detail::sin_cos_exp(f->id)) return std::nullopt;
      auto inner = term(f->args[0]);
      if (!inner) return std::nullopt;
      return detail::fill(theorem_text::composed, *inner, function_name(f->id));
    }
    return std::nullopt;
  }
  bool needs_nonzero() const { return need_nonzero_; }

  // Stands for the proof of x ≠ 0 until the theorem's hypothesis is known.
  static constexpr std::string_view kNonZeroMark = "\x01";

 private:
  std::optional<std::string> fold(const IdList& ids, std::string_view op) {
    std::optional<std::string> acc;
    for (ExprId c : ids) {
      auto t = term(c);
      if (!t) return std::nullopt;
      acc = acc ? detail::fill(theorem_text::combined, *acc, op, *t) : *t;
    }
    return acc;
  }

  ExprId x_;
  Printer& p_;
  std::string name_;
  bool need_nonzero_ = false;
};

std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t hit = text.find(from, at);
    if (hit == std::string_view::npos) {
      out += text.substr(at);
      return out;
    }
    out += text.substr(at, hit - at);
    out += to;
    at = hit + from.size();
  }
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '\'' || static_cast<unsigned char>(c) >= 0x80;
}

// Where `rw` would find the printed term `b` in `text` and the text search
// would not, or the reverse: a match glued to a longer name, or a sum or
// product that heads a longer chain of the same operator ("(a + b" inside
// "(a + b + c)", which Lean reads as (a + b) + c).
bool ambiguous(std::string_view text, std::string_view b) {
  for (std::size_t at = text.find(b); at != std::string_view::npos; at = text.find(b, at + 1))
    if (at > 0 && name_char(text[at - 1]) && name_char(b.front())) return true;
  if (b.size() < 2 || b.front() != '(' || b.back() != ')') return false;
  const std::string_view open = b.substr(0, b.size() - 1);
  for (std::string_view op : {" + ", " * "})
    if (text.find(std::string(open) + std::string(op)) != std::string_view::npos) return true;
  return false;
}

// How the theorem cites a step: its name, applied to x and the hypothesis
// when its proof binds them; none for binders the theorem cannot supply.
std::optional<std::string> citation(std::size_t index, const Proof& proof, std::string_view x, Need& need,
                                    std::vector<std::pair<std::string, Need>>& uses) {
  const std::string name = step_name(index);
  if (!proof.binders) {
    uses.emplace_back(name, Need::None);
    return name;
  }
  const std::string& b = *proof.binders;
  if (b == detail::fill(theorem_text::positive_binders, x)) {
    need = Need::Positive;
    uses.emplace_back(name, Need::Positive);
    return name;
  }
  if (b == detail::fill(theorem_text::nonzero_binders, x) || b == detail::fill(theorem_text::cancel_binders, x)) {
    if (need == Need::None) need = Need::NonZero;
    uses.emplace_back(name, Need::NonZero);
    return name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> detail::antiderivative_theorem(const Derivation& log, ExprId F, ExprId f, ExprId x,
                                                          Printer& p) {
  const ExprPool& pool = p.pool();
  const std::vector<RewriteStep>& steps = log.steps;
  std::optional<std::size_t> top;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (is_deriv_rule(steps[i].rule) && steps[i].before == F) top = i;
  if (!top || !detail::occurs(pool, F, x)) return std::nullopt;
  const std::string name = p.var_name(x);

  Need need = Need::None;
  std::vector<std::pair<std::string, Need>> uses;
  auto cite = [&](std::size_t i) -> bool {
    MaybeProof proof = step_certificate_proof(steps[i], x, p);
    return proof && citation(i, *proof, name, need, uses).has_value();
  };
  if (!cite(*top)) return std::nullopt;
  // Replay the rewrites as `rw` does: every occurrence, on both sides.
  std::string lhs = p.term(steps[*top].after);
  std::string rhs = p.term(log.value);
  bool replayed = true;
  for (std::size_t i = *top + 1; i < steps.size() && lhs != rhs && replayed; ++i) {
    if (is_deriv_rule(steps[i].rule)) continue;
    const std::string &b = p.term(steps[i].before), &a = p.term(steps[i].after);
    if (b == a || (lhs.find(b) == std::string::npos && rhs.find(b) == std::string::npos)) continue;
    replayed = !ambiguous(lhs, b) && !ambiguous(rhs, b) && cite(i);
    lhs = replaced(lhs, b, a);
    rhs = replaced(rhs, b, a);
  }
  std::optional<std::string> algebra;
  if (!replayed || lhs != rhs) {
    uses.resize(1);
    const RewriteStep rest{"derivative", steps[*top].after, log.value, {}};
    MaybeProof ring = ring_proof(rest, p);
    if (!ring) return std::nullopt;
    algebra = ring->tactic.substr(3);  // without its "by "
  }

  Composer composer(x, p);
  std::optional<std::string> has_deriv = composer.term(F);
  if (!has_deriv) return std::nullopt;
  if (composer.needs_nonzero() && need == Need::None) need = Need::NonZero;
  const std::string_view nonzero_proof =
      need == Need::Positive ? theorem_text::nonzero_of_positive : theorem_text::hypothesis;
  *has_deriv = replaced(*has_deriv, Composer::kNonZeroMark, nonzero_proof);

  std::string rewrites;
  for (const auto& [step, needs] : uses) {
    if (!rewrites.empty()) rewrites += ", ";
    if (needs == Need::None) rewrites += step;
    else rewrites += detail::fill(theorem_text::applied, step, name, needs == Need::Positive ? theorem_text::hypothesis : nonzero_proof);
  }
  const std::string tactic = algebra ? detail::fill(theorem_text::top_then_ring, rewrites, *algebra)
                                     : detail::fill(theorem_text::replay, rewrites);
  const std::string binders = need == Need::None       ? std::string()
                              : need == Need::Positive ? detail::fill(theorem_text::positive, name)
                                                       : detail::fill(theorem_text::nonzero, name);
  // The statement names the integrand as given when ring shows it is the
  // value the steps reach; otherwise that value.
  std::string integrand = p.term(log.value), integrand_link, conclusion(theorem_text::same_integrand);
  if (f != log.value) {
    const RewriteStep link{"integrand", f, log.value, {}};
    if (MaybeProof ring = ring_proof(link, p)) {
      integrand = p.term(f);
      integrand_link = detail::fill(theorem_text::integrand_step, integrand, p.term(log.value), ring->tactic);
      conclusion = theorem_text::through_integrand;
    }
  }
  return detail::fill(theorem_text::theorem, name, binders, p.term(F), integrand, tactic, p.term(log.value), *has_deriv,
              kResultName, integrand_link, conclusion);
}

}  // namespace vantorel::lean
