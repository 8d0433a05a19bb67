// Reading an extracted term back into the pool.
//
// Sums are printed as left-nested chains, so a sum of n terms is a term n
// levels deep. The reader therefore keeps its own stack, and it keeps a
// chain of Add (or Mul) terms as a plain list until something else needs
// the node: building every intermediate sum would cost quadratic time.
// Since the pool's add and mul flatten and sort by id, the node built from
// the list is the one the nested construction would give.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "core/egraph/route.hpp"

namespace vantorel::egraph {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A signed 64-bit decimal: optional sign, one or more digits, nothing else.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (s[0] == '-' && s.size() == 1) return std::nullopt;
  return v;
}

// The leaves of nested sums (or products) below id, left to right. Like the
// pool's own flattening it gives up, returning [id], beyond kFlattenCap
// leaves: shared subexpressions could otherwise make the list exponential.
IdList flatten(const ExprPool& pool, ExprId id, ExprKind kind) {
  IdList out, stack{id};
  while (!stack.empty()) {
    ExprId x = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(x);
    if (n.kind() != kind) {
      out.push_back(x);
      continue;
    }
    const IdList& kids = kind == ExprKind::Add ? n.as<node::Add>().terms : n.as<node::Mul>().factors;
    if (out.size() + stack.size() + kids.size() > ExprPool::kFlattenCap) return {id};
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return out;
}

// A value under construction: a pool id, or a sum or product still held as
// its list of terms or factors.
struct Value {
  Value() = default;
  explicit Value(ExprId i) : id(i) {}
  static Value list(ExprKind k) {
    Value v;
    v.list_kind = k;
    return v;
  }
  bool is_list(ExprKind k) const { return list_kind == k; }

  ExprId id;
  ExprKind list_kind = ExprKind::Symbol;  // Add or Mul while held as a list
  IdList items;
  bool all_commutative = true;  // Mul lists: whether the pool would sort them
};

enum class Head : std::uint8_t { Fn, Unary, Add, Mul, Pow };

struct Frame {
  Head head;
  std::string name;  // the function name of Fn and Unary
  std::vector<Value> args;
  std::size_t arity;
};

class Reader {
 public:
  Reader(std::string_view text, ExprPool& pool, const std::unordered_map<std::string, ExprId>& ids)
      : s_(text), pool_(pool), ids_(ids) {}

  std::optional<ExprId> read() {
    while (true) {
      skip();
      std::optional<Value> v;
      if (at('(')) {
        ++i_;
        auto head = atom();
        if (i_ >= s_.size() || !is_space(s_[i_])) return std::nullopt;  // a head needs its argument
        if (head == "Num") {
          skip();
          auto n = parse_i64(atom());
          if (!n || !close()) return std::nullopt;
          v = Value{pool_.integer_i64(*n)};
        } else if (head == "Var") {
          skip();
          auto name = quoted();
          if (!name || !close()) return std::nullopt;
          auto it = ids_.find(std::string(*name));
          if (it == ids_.end()) return std::nullopt;
          v = Value{it->second};
        } else if (head == "Fn") {
          skip();
          auto name = quoted();
          if (!name) return std::nullopt;
          stack_.push_back({Head::Fn, std::string(*name), {}, 1});
        } else if (auto f = unary(head)) {
          stack_.push_back({Head::Unary, std::string(*f), {}, 1});
        } else if (head == "Add" || head == "Mul" || head == "Pow") {
          stack_.push_back({head == "Add" ? Head::Add : head == "Mul" ? Head::Mul : Head::Pow, {}, {}, 2});
        } else {
          return std::nullopt;
        }
      } else {
        auto n = parse_i64(atom());
        if (!n) return std::nullopt;
        v = Value{pool_.integer_i64(*n)};
      }
      // Hand finished values up until a frame still needs arguments.
      while (v) {
        if (stack_.empty()) {
          skip();
          if (i_ != s_.size()) return std::nullopt;
          return materialise(std::move(*v));
        }
        Frame& f = stack_.back();
        f.args.push_back(std::move(*v));
        v.reset();
        if (f.args.size() < f.arity) break;
        if (!close()) return std::nullopt;
        Frame done = std::move(f);
        stack_.pop_back();
        v = build(done);
      }
    }
  }

 private:
  static std::optional<std::string_view> unary(std::string_view head) {
    if (head == "Sin") return fn::sin;
    if (head == "Cos") return fn::cos;
    if (head == "Exp") return fn::exp;
    if (head == "Log") return fn::log;
    if (head == "Sqrt") return fn::sqrt;
    return std::nullopt;
  }

  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  void skip() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
  }
  bool close() {
    skip();
    if (!at(')')) return false;
    ++i_;
    return true;
  }
  std::string_view atom() {
    std::size_t b = i_;
    while (i_ < s_.size() && !is_space(s_[i_]) && s_[i_] != '(' && s_[i_] != ')') ++i_;
    return s_.substr(b, i_ - b);
  }
  std::optional<std::string_view> quoted() {
    if (!at('"')) return std::nullopt;
    std::size_t b = ++i_;
    while (i_ < s_.size() && s_[i_] != '"') ++i_;
    if (i_ == s_.size()) return std::nullopt;
    return s_.substr(b, i_++ - b);
  }

  ExprId materialise(Value v) {
    if (v.is_list(ExprKind::Add)) return pool_.add(std::move(v.items));
    if (v.is_list(ExprKind::Mul)) return pool_.mul(std::move(v.items));
    return v.id;
  }

  // The items a list contributes to an enclosing list of the same kind.
  IdList items_of(Value& v, ExprKind kind) {
    if (v.is_list(kind)) return std::move(v.items);
    return flatten(pool_, materialise(std::move(v)), kind);
  }

  bool commutative(const Value& v) {
    if (v.is_list(ExprKind::Mul)) return v.all_commutative;
    IdList f = flatten(pool_, v.id, ExprKind::Mul);
    return std::all_of(f.begin(), f.end(), [&](ExprId x) { return pool_.is_commutative(x); });
  }

  Value build(Frame& f) {
    switch (f.head) {
      case Head::Fn:
      case Head::Unary: return Value{pool_.func(f.name, {materialise(std::move(f.args[0]))})};
      case Head::Pow: {
        ExprId b = materialise(std::move(f.args[0]));
        return Value{pool_.pow(b, materialise(std::move(f.args[1])))};
      }
      case Head::Add: {
        Value out = Value::list(ExprKind::Add);
        out.items = items_of(f.args[0], ExprKind::Add);
        IdList rest = items_of(f.args[1], ExprKind::Add);
        out.items.insert(out.items.end(), rest.begin(), rest.end());
        return out;
      }
      case Head::Mul: {
        Value& a = f.args[0];
        Value& b = f.args[1];
        if (a.list_kind == ExprKind::Add) a = Value{materialise(std::move(a))};
        if (b.list_kind == ExprKind::Add) b = Value{materialise(std::move(b))};
        const bool ca = commutative(a), cb = commutative(b);
        Value out = Value::list(ExprKind::Mul);
        out.all_commutative = ca && cb;
        auto take = [&](Value& v, bool comm) {
          const bool pending_sort = v.is_list(ExprKind::Mul) && comm;
          IdList items = items_of(v, ExprKind::Mul);
          // A product the pool would have sorted, joined with one it would
          // not: the sort happens now, as it would have when it was built.
          if (!out.all_commutative && pending_sort) std::stable_sort(items.begin(), items.end());
          out.items.insert(out.items.end(), items.begin(), items.end());
        };
        take(a, ca);
        take(b, cb);
        return out;
      }
    }
    return Value();
  }

  std::string_view s_;
  std::size_t i_ = 0;
  ExprPool& pool_;
  const std::unordered_map<std::string, ExprId>& ids_;
  std::vector<Frame> stack_;
};

}  // namespace

std::optional<ExprId> parse_term(std::string_view text, ExprPool& pool,
                                 const std::unordered_map<std::string, ExprId>& ids) {
  return Reader(text, pool, ids).read();
}

IdList add_terms(const ExprPool& pool, ExprId id) { return flatten(pool, id, ExprKind::Add); }
IdList mul_factors(const ExprPool& pool, ExprId id) { return flatten(pool, id, ExprKind::Mul); }

}  // namespace vantorel::egraph
