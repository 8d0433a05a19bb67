// Reduced bases over a prime field by elimination on Macaulay matrices.
//
// Why the result is a Gröbner basis: the S-polynomial of a selected pair is
// the difference of its two rows, so it lies in the row space of the
// matrix. After the elimination the reducer rows and the new rows have
// pairwise distinct leading columns, so the S-polynomial is a combination
// of them in which no row leads above the S-polynomial's own leading
// monomial: a standard representation by the basis the new rows join. The
// pair criteria of the update hold for any such procedure. A new row leads
// in a column no reducer row has, i.e. at a monomial no leading monomial of
// the basis divides, because preprocessing gave a reducer to every column
// that one divides.
#include "core/poly/groebner/modp_matrix.hpp"

#include <algorithm>
#include <deque>
#include <numeric>
#include <unordered_map>

#include "core/poly/groebner/engine.hpp"
#include "core/poly/groebner/pairs.hpp"
#include "core/poly/groebner/run_terms.hpp"

namespace vantorel::groebner::modp {

namespace {

// Rows reduced between two budget checks.
constexpr std::size_t kRowsPerCheck = 16;

// The monomials of one matrix, numbered in the order they are met.
class Monomials {
 public:
  explicit Monomials(std::size_t width) : w_(width), table_(1024, kEmpty) {}

  std::uint32_t number(const std::uint32_t* m) {
    const std::uint64_t h = monomial_hash(m, w_);
    std::size_t mask = table_.size() - 1, s = h & mask;
    for (; table_[s] != kEmpty; s = (s + 1) & mask) {
      const std::uint32_t id = table_[s];
      if (hashes_[id] == h && std::equal(m, m + w_, mono(id))) return id;
    }
    const auto id = static_cast<std::uint32_t>(hashes_.size());
    monos_.insert(monos_.end(), m, m + w_);
    hashes_.push_back(h);
    table_[s] = id;
    if (2 * hashes_.size() > table_.size()) grow();
    return id;
  }
  std::size_t size() const { return hashes_.size(); }
  // Invalidated by the next number().
  const std::uint32_t* mono(std::uint32_t id) const { return monos_.data() + std::size_t{id} * w_; }

 private:
  static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
  void grow() {
    std::vector<std::uint32_t> bigger(2 * table_.size(), kEmpty);
    const std::size_t mask = bigger.size() - 1;
    for (std::uint32_t id = 0; id < hashes_.size(); ++id) {
      std::size_t s = hashes_[id] & mask;
      while (bigger[s] != kEmpty) s = (s + 1) & mask;
      bigger[s] = id;
    }
    table_ = std::move(bigger);
  }

  std::size_t w_;
  std::vector<std::uint32_t> table_;
  std::vector<std::uint32_t> monos_;
  std::vector<std::uint64_t> hashes_;
};

// A row: a basis element times a monomial, by its columns (one per term of
// the element, in term order); the coefficients are the element's.
struct Row {
  std::uint32_t elem;
  std::vector<std::uint32_t> cols;
};

// A row the elimination produced: columns by rank, monic.
struct NewRow {
  std::vector<std::uint32_t> ranks;
  std::vector<ulong> coeff;
};

// A row that eliminates its leading column.
struct Pivot {
  const std::uint32_t* ranks = nullptr;
  const ulong* coeff = nullptr;
  std::size_t size = 0;
};

class Run {
 public:
  Run(const Ring& ring, const Field& f, const std::atomic<bool>* abandon)
      : ring_(ring), f_(f), w_(ring.width()), reducers_(ring), abandon_(abandon) {}

  bool abandoned() const { return abandon_ && abandon_->load(std::memory_order_relaxed); }

  void append(ModPoly p, std::uint32_t sugar) {
    make_monic(p, f_);
    leading_.push_back(ring_.decode(p.term(0, w_)));
    sugars_.push_back(std::max(sugar, max_degree(p, w_)));
    basis_.push_back(std::move(p));
    pairs::update_pairs(leading_, sugars_, queue_, basis_.size() - 1);
    reducers_.add(basis_, basis_.size() - 1);
  }

  std::expected<void, BudgetExceeded> run() {
    while (!queue_.empty() && !abandoned()) {
      if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
      std::uint32_t sugar = queue_.front().sugar;
      for (const auto& q : queue_) sugar = std::min(sugar, q.sugar);
      std::vector<pairs::CriticalPair> selected;
      std::erase_if(queue_, [&](pairs::CriticalPair& q) {
        if (q.sugar != sugar) return false;
        selected.push_back(std::move(q));
        return true;
      });
      auto rows = eliminate(selected);
      if (!rows) return std::unexpected(rows.error());
      for (ModPoly& r : *rows) append(std::move(r), sugar);
    }
    return {};
  }

  std::vector<ModPoly> take() { return std::move(basis_); }

 private:
  // The new rows of the matrix of the selected pairs, as polynomials.
  std::expected<std::vector<ModPoly>, BudgetExceeded> eliminate(const std::vector<pairs::CriticalPair>& selected) {
    Monomials cols(w_), shifts(w_);
    std::vector<Row> rows;
    std::unordered_map<std::uint64_t, std::uint32_t> row_of;
    std::vector<std::uint32_t> buf(w_);
    auto add_row = [&](std::uint32_t e, const std::uint32_t* shift) {
      const std::uint64_t key = (std::uint64_t{e} << 32) | shifts.number(shift);
      auto [it, fresh] = row_of.try_emplace(key, static_cast<std::uint32_t>(rows.size()));
      if (!fresh) return it->second;
      Row r{e, {}};
      const ModPoly& g = basis_[e];
      r.cols.reserve(g.size());
      for (std::size_t t = 0; t < g.size(); ++t) {
        const std::uint32_t* m = g.term(t, w_);
        for (std::size_t k = 0; k < w_; ++k) buf[k] = shift[k] + m[k];
        r.cols.push_back(cols.number(buf.data()));
      }
      rows.push_back(std::move(r));
      return it->second;
    };
    std::vector<std::uint32_t> lcm(w_), shift(w_);
    for (const pairs::CriticalPair& q : selected) {
      const std::uint32_t* li = basis_[q.i].term(0, w_);
      const std::uint32_t* lj = basis_[q.j].term(0, w_);
      ring_.lcm(li, lj, lcm.data());
      ring_.quotient(lcm.data(), li, shift.data());
      add_row(static_cast<std::uint32_t>(q.i), shift.data());
      ring_.quotient(lcm.data(), lj, shift.data());
      add_row(static_cast<std::uint32_t>(q.j), shift.data());
    }
    // Symbolic preprocessing: a reducer row for every column some leading
    // monomial divides, columns met on the way included.
    const auto& divisors = reducers_.list(basis_);
    divisor_masks(divisors, w_, masks_);
    std::vector<std::int64_t> pivot_row;
    std::vector<std::uint32_t> m(w_);
    for (std::uint32_t c = 0; c < cols.size(); ++c) {
      std::copy(cols.mono(c), cols.mono(c) + w_, m.begin());
      const std::uint64_t mask = divisor_mask(m.data(), w_);
      const ModPoly* g = nullptr;
      for (std::size_t k = 0; k < divisors.size() && !g; ++k)
        if ((masks_[k] & ~mask) == 0 && ring_.divides(divisors[k]->term(0, w_), m.data())) g = divisors[k];
      if (pivot_row.size() <= c) pivot_row.resize(std::max<std::size_t>(2 * pivot_row.size(), c + 1), -1);
      if (!g) continue;
      ring_.quotient(m.data(), g->term(0, w_), shift.data());
      pivot_row[c] = add_row(static_cast<std::uint32_t>(g - basis_.data()), shift.data());
    }
    const std::size_t n = cols.size();
    pivot_row.resize(n, -1);
    // Columns by rank: rank 0 is the largest monomial.
    std::vector<std::uint32_t> by_rank(n), rank(n);
    std::iota(by_rank.begin(), by_rank.end(), 0u);
    std::sort(by_rank.begin(), by_rank.end(),
              [&](std::uint32_t a, std::uint32_t b) { return ring_.cmp(cols.mono(a), cols.mono(b)) > 0; });
    for (std::uint32_t r = 0; r < n; ++r) rank[by_rank[r]] = r;
    std::vector<Pivot> pivots(n);
    std::vector<std::uint32_t> todo;
    for (std::uint32_t k = 0; k < rows.size(); ++k) {
      Row& row = rows[k];
      const std::uint32_t lead = row.cols[0];
      for (std::uint32_t& c : row.cols) c = rank[c];
      if (pivot_row[lead] == static_cast<std::int64_t>(k))
        pivots[row.cols[0]] = Pivot{row.cols.data(), basis_[row.elem].coeff.data(), row.cols.size()};
      else
        todo.push_back(k);
    }
    std::sort(todo.begin(), todo.end(), [&](std::uint32_t a, std::uint32_t b) {
      return rows[a].cols[0] != rows[b].cols[0] ? rows[a].cols[0] < rows[b].cols[0] : a < b;
    });
    // Each row in turn, reduced by the reducer rows and the new rows before
    // it: the new rows get distinct leading columns.
    std::deque<NewRow> fresh;
    acc_.assign(n, 0);
    const ulong p = f_.p;
    for (std::size_t k = 0; k < todo.size(); ++k) {
      if (k % kRowsPerCheck == kRowsPerCheck - 1) {
        if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
        if (abandoned()) return std::vector<ModPoly>{};
      }
      const Row& row = rows[todo[k]];
      const ModPoly& g = basis_[row.elem];
      for (std::size_t t = 0; t < row.cols.size(); ++t) acc_[row.cols[t]] = g.coeff[t];
      NewRow out;
      for (std::uint32_t r = row.cols[0]; r < n; ++r) {
        const ulong a = acc_[r];
        if (a == 0) continue;
        acc_[r] = 0;
        const Pivot& pv = pivots[r];
        if (!pv.size) {
          out.ranks.push_back(r);
          out.coeff.push_back(a);
          continue;
        }
        const ulong c = p - a, cpre = n_mulmod_precomp_shoup(c, p);
        for (std::size_t t = 1; t < pv.size; ++t) {
          ulong& x = acc_[pv.ranks[t]];
          x = n_addmod(x, n_mulmod_shoup(c, pv.coeff[t], cpre, p), p);
        }
      }
      if (out.coeff.empty()) continue;
      if (out.coeff[0] != 1) {
        const ulong inv = f_.inv(out.coeff[0]);
        for (ulong& c : out.coeff) c = f_.mul(c, inv);
      }
      fresh.push_back(std::move(out));
      const NewRow& nr = fresh.back();
      pivots[nr.ranks[0]] = Pivot{nr.ranks.data(), nr.coeff.data(), nr.ranks.size()};
    }
    std::vector<ModPoly> out;
    for (const NewRow& nr : fresh) {
      ModPoly q;
      q.mono.reserve(nr.ranks.size() * w_);
      for (std::uint32_t r : nr.ranks) q.mono.insert(q.mono.end(), cols.mono(by_rank[r]), cols.mono(by_rank[r]) + w_);
      q.coeff = nr.coeff;
      out.push_back(std::move(q));
    }
    return out;
  }

  const Ring& ring_;
  const Field& f_;
  std::size_t w_;
  std::vector<ModPoly> basis_;
  std::vector<pairs::Exponents> leading_;
  std::vector<std::uint32_t> sugars_;
  std::vector<pairs::CriticalPair> queue_;
  Reducers<ModPoly> reducers_;
  std::vector<std::uint64_t> masks_;
  std::vector<ulong> acc_;
  const std::atomic<bool>* abandon_;
};

}  // namespace

std::expected<std::vector<ModPoly>, BudgetExceeded> matrix_basis(const Ring& ring, const Field& f,
                                                                 std::vector<ModPoly> gens,
                                                                 const std::atomic<bool>* abandon) {
  Run run(ring, f, abandon);
  const std::size_t w = ring.width();
  for (ModPoly& g : gens)
    if (!g.empty()) {
      const std::uint32_t d = max_degree(g, w);
      run.append(std::move(g), d);
    }
  if (auto ok = run.run(); !ok) return std::unexpected(ok.error());
  if (run.abandoned()) return std::vector<ModPoly>{};
  // A minimal basis (of equal leading monomials one stays), then reduced.
  std::vector<ModPoly> all = run.take(), minimal;
  std::vector<bool> redundant(all.size(), false);
  for (std::size_t a = 0; a < all.size(); ++a)
    for (std::size_t b = 0; b < all.size() && !redundant[a]; ++b)
      if (a != b && ring.divides(all[b].term(0, w), all[a].term(0, w)))
        redundant[a] = ring.cmp(all[b].term(0, w), all[a].term(0, w)) != 0 || b > a;
  for (std::size_t a = 0; a < all.size(); ++a)
    if (!redundant[a]) minimal.push_back(std::move(all[a]));
  auto reduced = inter_reduce(ring, f, std::move(minimal));
  if (!reduced) return std::unexpected(reduced.error());
  std::sort(reduced->begin(), reduced->end(),
            [&](const ModPoly& a, const ModPoly& b) { return ring.cmp(a.term(0, w), b.term(0, w)) > 0; });
  return reduced;
}

}  // namespace vantorel::groebner::modp
