// The integer recurrences of hurwitz.cpp in machine words, for small orders.
//
// Up to kMaxWordOrder coefficients the integers H_k = k!·c_k of the usual
// inputs (tan, exp∘sin, products of a few heads) fit in 64 bits, and FLINT's
// integers would spend most of their time on the calls and the vectors
// around each product of two small numbers. Here every series is a row of
// one flat array and every product and sum is checked for overflow; the
// first overflow abandons the word arithmetic and the caller runs the FLINT
// recurrences, which give the same coefficients (both are exact). Nothing
// is declined here that the FLINT map would take, nor taken that it would
// decline, so the choice of route never changes an answer.
#include <array>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "core/calculus/series/hurwitz.hpp"
#include "core/calculus/series/series.hpp"

namespace vantorel::series {
namespace {

using Word = std::int64_t;
constexpr std::size_t kRows = kMaxWordOrder;

// Pascal's triangle and the factorials up to kRows − 1 (20! < 2^63).
struct Tables {
  std::array<std::array<Word, kRows>, kRows> binomial{};
  std::array<Word, kRows> factorial{};
};

constexpr Tables make_tables() {
  Tables t;
  for (std::size_t n = 0; n < kRows; ++n) {
    t.binomial[n][0] = 1;
    for (std::size_t k = 1; k <= n; ++k) t.binomial[n][k] = t.binomial[n - 1][k - 1] + (k < n ? t.binomial[n - 1][k] : 0);
    t.factorial[n] = n == 0 ? 1 : t.factorial[n - 1] * static_cast<Word>(n);
  }
  return t;
}

constexpr Tables kTables = make_tables();

class WordMap {
 public:
  // Whether a ceiling is set is read once: no scope opens or closes while
  // the map runs, and every read is a lookup of thread-local storage.
  WordMap(ExprId s, std::size_t n, const ExprPool& pool)
      : s_(s), n_(n), pool_(pool), bounded_(WORK_CEILING().has_value()) {
    rows_.reserve(8 * n);  // the usual input is a handful of nodes
  }

  // What ended the map early, when of() gave no row.
  bool stopped() const { return stopped_; }

  // The row of id, or kNone when the map cannot take it in words.
  static constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t of(ExprId id) {
    if (stopped_ || overflow_) return kNone;
    if (const std::size_t* hit = memo_.find(id)) return *hit;
    // Looked at once per node, as the FLINT map does: a row at these orders
    // is a few hundred word operations.
    if (bounded_ && !budget_allows()) {
      stopped_ = true;
      return kNone;
    }
    const std::size_t r = compute(id);
    if (stopped_ || overflow_) return kNone;
    memo_.add(id, r);
    return r;
  }

  const Word* result(std::size_t r) const { return rows_.data() + r * n_; }

 private:
  Word* row(std::size_t r) { return rows_.data() + r * n_; }

  // A new row of zeros. Rows live in one array that may move when it
  // grows: pointers into it are taken after the last new_row of a step.
  std::size_t new_row() {
    rows_.resize(rows_.size() + n_, 0);
    return rows_.size() / n_ - 1;
  }

  std::size_t copy_row(std::size_t from) {
    const std::size_t r = new_row();
    std::copy_n(row(from), n_, row(r));
    return r;
  }

  // acc + c·a·b, or the overflow flag.
  void addmul(Word& acc, Word c, Word a, Word b, bool minus = false) {
    Word t = 0;
    if (__builtin_mul_overflow(a, b, &t) || __builtin_mul_overflow(t, c, &t) ||
        (minus ? __builtin_sub_overflow(acc, t, &acc) : __builtin_add_overflow(acc, t, &acc)))
      overflow_ = true;
  }

  std::size_t compute(ExprId id) {
    const ExprData& node = pool_.node(id);
    switch (node.kind()) {
      case ExprKind::Symbol: {
        if (id != s_) return kNone;
        const std::size_t r = new_row();
        if (n_ > 1) row(r)[1] = 1;
        return r;
      }
      case ExprKind::Integer: {
        mpz_srcptr v = node.as<node::Integer>().value.get();
        if (!mpz_fits_slong_p(v)) return overflow();
        const std::size_t r = new_row();
        row(r)[0] = mpz_get_si(v);
        return r;
      }
      case ExprKind::Add: {
        std::size_t sum = kNone;
        for (ExprId t : node.as<node::Add>().terms) {
          const std::size_t term = of(t);
          if (term == kNone) return kNone;
          if (sum == kNone) sum = new_row();
          Word* out = row(sum);
          const Word* in = row(term);
          for (std::size_t k = 0; k < n_; ++k)
            if (__builtin_add_overflow(out[k], in[k], &out[k])) return overflow();
        }
        return sum == kNone ? new_row() : sum;
      }
      case ExprKind::Mul: {
        std::size_t prod = kNone;
        for (ExprId f : node.as<node::Mul>().factors) {
          const std::size_t factor = of(f);
          if (factor == kNone) return kNone;
          prod = prod == kNone ? copy_row(factor) : product(prod, factor);
          if (overflow_) return kNone;
        }
        if (prod != kNone) return prod;
        const std::size_t one = new_row();
        row(one)[0] = 1;
        return one;
      }
      case ExprKind::Pow: {
        const auto& p = node.as<node::Pow>();
        const auto e = pool_.as_integer(p.exp);
        if (!e || e->sign() < 0 || mpz_cmp_ui(e->get(), 1U << 16) > 0) return kNone;
        const std::size_t base = of(p.base);
        if (base == kNone) return kNone;
        return power(base, mpz_get_ui(e->get()));
      }
      case ExprKind::Func: {
        const auto& f = node.as<node::Func>();
        if (f.args.size() != 1) return kNone;
        const std::size_t arg = of(f.args[0]);
        if (arg == kNone || row(arg)[0] != 0) return kNone;
        return head(f.id, arg);
      }
      default:
        return kNone;
    }
  }

  std::size_t overflow() {
    overflow_ = true;
    return kNone;
  }

  // P_k = Σ_i C(k,i)·A_i·B_(k−i).
  std::size_t product(std::size_t a_row, std::size_t b_row) {
    const std::size_t r = new_row();
    Word* out = row(r);
    const Word *a = row(a_row), *b = row(b_row);
    for (std::size_t k = 0; k < n_; ++k)
      for (std::size_t i = 0; i <= k; ++i)
        if (a[i] != 0 && b[k - i] != 0) addmul(out[k], kTables.binomial[k][i], a[i], b[k - i]);
    return overflow_ ? kNone : r;
  }

  std::size_t power(std::size_t base, unsigned long m) {
    if (m == 0 || (row(base)[0] == 0 && m >= n_)) {  // 1, or a valuation past the order
      const std::size_t r = new_row();
      if (m == 0) row(r)[0] = 1;
      return r;
    }
    std::size_t out = kNone, sq = base;
    for (; m > 0; m >>= 1) {
      if (m & 1) out = out == kNone ? copy_row(sq) : product(out, sq);
      if (m > 1) sq = product(sq, sq);
      if (overflow_) return kNone;
    }
    return out;
  }

  // out_(k+1) = Σ_j C(k,j)·F_(j+1)·G_(k−j), the coefficient k+1 of ∫F'·G.
  void step(Word* out, const Word* f, const Word* g, std::size_t k, bool minus) {
    for (std::size_t j = 0; j <= k; ++j)
      if (f[j + 1] != 0 && g[k - j] != 0) addmul(out[k + 1], kTables.binomial[k][j], f[j + 1], g[k - j], minus);
  }

  std::size_t head(FnId name, std::size_t arg) {
    if (name == FnId::exp) {
      const std::size_t r = new_row();
      Word* e = row(r);
      const Word* f = row(arg);
      e[0] = 1;
      for (std::size_t k = 0; k + 1 < n_; ++k) step(e, f, e, k, false);
      return overflow_ ? kNone : r;
    }
    const bool hyperbolic = name == FnId::sinh || name == FnId::cosh;
    if (name != FnId::sin && name != FnId::cos && name != FnId::tan && !hyperbolic) return kNone;
    const std::size_t sr = new_row(), cr = new_row();
    Word *s = row(sr), *c = row(cr);
    const Word* f = row(arg);
    c[0] = 1;
    for (std::size_t k = 0; k + 1 < n_; ++k) {
      step(s, f, c, k, false);
      step(c, f, s, k, !hyperbolic);
    }
    if (overflow_) return kNone;
    if (name != FnId::tan) return name == FnId::sin || name == FnId::sinh ? sr : cr;
    // tan = s/c with c_0 = 1: Q_k = S_k − Σ_(i<k) C(k,i)·Q_i·C_(k−i).
    const std::size_t qr = copy_row(sr);
    Word* q = row(qr);
    c = row(cr);
    for (std::size_t k = 1; k < n_; ++k)
      for (std::size_t i = 0; i < k; ++i)
        if (q[i] != 0 && c[k - i] != 0) addmul(q[k], kTables.binomial[k][i], q[i], c[k - i], true);
    return overflow_ ? kNone : qr;
  }

  ExprId s_;
  std::size_t n_;
  const ExprPool& pool_;
  bool bounded_;
  bool stopped_ = false;
  bool overflow_ = false;
  std::vector<Word> rows_;
  // Row by node id: a short list searched in place while the expression
  // is small (as it is at these orders), a hash map past that.
  class Memo {
   public:
    Memo() { few_.reserve(kFew); }  // one request, not one per doubling
    const std::size_t* find(ExprId id) const {
      if (!map_.empty()) {
        auto it = map_.find(id);
        return it == map_.end() ? nullptr : &it->second;
      }
      for (const auto& [k, r] : few_)
        if (k == id) return &r;
      return nullptr;
    }
    void add(ExprId id, std::size_t r) {
      if (map_.empty() && few_.size() < kFew) {
        few_.emplace_back(id, r);
        return;
      }
      if (map_.empty()) map_.insert(few_.begin(), few_.end());
      map_.emplace(id, r);
    }

   private:
    static constexpr std::size_t kFew = 16;
    std::vector<std::pair<ExprId, std::size_t>> few_;
    std::unordered_map<ExprId, std::size_t> map_;
  };

  Memo memo_;
};

}  // namespace

std::optional<std::vector<WordFraction>> hurwitz_taylor_words(ExprId f, ExprId s, std::uint32_t count,
                                                               const ExprPool& pool, bool* stopped) {
  if (stopped) *stopped = false;
  if (count == 0 || count > kMaxWordOrder || !hurwitz_admissible(f, s, pool)) return std::nullopt;
  WordMap map(s, count, pool);
  const std::size_t r = map.of(f);
  if (stopped) *stopped = map.stopped();
  if (r == WordMap::kNone) return std::nullopt;
  const Word* h = map.result(r);
  std::vector<WordFraction> out(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    if (h[k] == 0) continue;
    if (h[k] == std::numeric_limits<Word>::min()) return std::nullopt;  // no |H_k| in a word
    // |H_k| ≤ 2^63 − 1 and k! ≤ 20!: the gcd and the quotients stay words.
    const Word g = std::gcd(h[k], kTables.factorial[k]);
    out[k] = {h[k] / g, kTables.factorial[k] / g};
  }
  return out;
}

}  // namespace vantorel::series
