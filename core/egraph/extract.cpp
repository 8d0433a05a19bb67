// Extraction of the cheapest term of an e-class.
//
// The cost of a term is its tree size: one per constructor node, literals
// free. Because a node always costs more than each of its arguments, classes
// can be settled in increasing order of cost, as in Dijkstra's algorithm: a
// node becomes a candidate once every argument class is settled, and the
// cheapest candidate settles its class. Cycles need no special care: a node
// on a cycle only ever becomes a candidate through a cheaper way into the
// cycle. Candidates of equal cost are taken oldest node first, so equal
// programs extract equal terms and an input term survives ties.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>

#include "core/egraph/program.hpp"

namespace vantorel::egraph::detail {
namespace {

constexpr std::uint64_t kInfinite = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? kInfinite : r;
}

void append_quoted(std::string& out, const std::string& s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
}

void append_value(std::string& out, const Program& prog, Sort s, std::uint64_t bits) {
  if (s == kString) {
    append_quoted(out, prog.strings[bits]);
  } else {
    fmt::format_to(std::back_inserter(out), "{}", static_cast<std::int64_t>(bits));
  }
}

}  // namespace

std::string print_value(const Program& prog, Value v) {
  std::string out;
  append_value(out, prog, v.sort, v.bits);
  return out;
}

namespace {

// Reverse edges, class -> nodes that use it, in compressed rows; and for
// each node the number of distinct argument classes not yet settled.
struct Users {
  std::vector<std::uint32_t> waiting, row, users;
};

Users reverse_edges(EGraph& g, std::size_t n_ids) {
  Users u{std::vector<std::uint32_t>(n_ids, 0), std::vector<std::uint32_t>(n_ids + 1, 0), {}};
  std::vector<std::uint32_t> distinct;
  auto distinct_args = [&](std::uint32_t n) {
    distinct.clear();
    const NodeShape& s = g.shape(g.ctor(n));
    auto args = g.args(n);
    for (std::uint32_t i = 0; i < s.arity; ++i)
      if (s.class_arg[i]) distinct.push_back(static_cast<std::uint32_t>(args[i]));
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  };
  for (std::uint32_t n = 0; n < n_ids; ++n) {
    if (g.is_dead(n)) continue;
    distinct_args(n);
    u.waiting[n] = static_cast<std::uint32_t>(distinct.size());
    for (std::uint32_t c : distinct) ++u.row[c + 1];
  }
  for (std::size_t c = 0; c < n_ids; ++c) u.row[c + 1] += u.row[c];
  u.users.resize(u.row[n_ids]);
  std::vector<std::uint32_t> fill(u.row.begin(), u.row.end() - 1);
  for (std::uint32_t n = 0; n < n_ids; ++n) {
    if (g.is_dead(n)) continue;
    distinct_args(n);
    for (std::uint32_t c : distinct) u.users[fill[c]++] = n;
  }
  return u;
}

// The cheapest node of every class reachable bottom-up, smallest cost first,
// until the target's class is settled (Knuth's generalisation of Dijkstra:
// a node's cost is 1 plus its arguments', known once they are all settled).
struct Cheapest {
  std::vector<std::uint64_t> cost;
  std::vector<std::uint32_t> best;
  std::vector<bool> settled;
};

Cheapest cheapest_nodes(EGraph& g, std::size_t n_ids, std::uint32_t target) {
  Users u = reverse_edges(g, n_ids);
  Cheapest r{std::vector<std::uint64_t>(n_ids, kInfinite), std::vector<std::uint32_t>(n_ids, 0),
             std::vector<bool>(n_ids, false)};
  using Entry = std::pair<std::uint64_t, std::uint32_t>;  // (cost, node)
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
  auto node_cost = [&](std::uint32_t n) {
    const NodeShape& s = g.shape(g.ctor(n));
    auto args = g.args(n);
    std::uint64_t c = 1;
    for (std::uint32_t i = 0; i < s.arity; ++i)
      if (s.class_arg[i]) c = add_sat(c, r.cost[args[i]]);
    return c;
  };
  for (std::uint32_t n = 0; n < n_ids; ++n)
    if (!g.is_dead(n) && u.waiting[n] == 0) heap.push({1, n});
  while (!heap.empty() && !r.settled[target]) {
    auto [c, n] = heap.top();
    heap.pop();
    std::uint32_t cls = g.find(n);
    if (r.settled[cls]) continue;
    r.settled[cls] = true;
    r.cost[cls] = c;
    r.best[cls] = n;
    for (std::uint32_t i = u.row[cls]; i < u.row[cls + 1]; ++i) {
      std::uint32_t user = u.users[i];
      if (--u.waiting[user] == 0) heap.push({node_cost(user), user});
    }
  }
  return r;
}

// The term of the best nodes from the target down, printed without
// recursion: the stack holds classes still to print, or payloads and
// closing parentheses still to write.
std::string print_best(EGraph& g, const Program& prog, const std::vector<std::uint32_t>& best, std::uint32_t target) {
  struct Item {
    enum Kind : std::uint8_t { Class, Payload, Close, Space } kind;
    Sort sort = 0;
    std::uint64_t bits = 0;
  };
  std::string out;
  std::vector<Item> stack{{Item::Class, 0, target}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    switch (it.kind) {
      case Item::Space: out += ' '; break;
      case Item::Close: out += ')'; break;
      case Item::Payload: append_value(out, prog, it.sort, it.bits); break;
      case Item::Class: {
        std::uint32_t n = best[g.find(static_cast<std::uint32_t>(it.bits))];
        const Ctor& ctor = prog.ctors[g.ctor(n)];
        out += '(';
        out += ctor.name;
        stack.push_back({Item::Close});
        auto args = g.args(n);
        for (std::size_t i = args.size(); i-- > 0;) {
          Sort s = ctor.args[i];
          stack.push_back({is_datatype(s) ? Item::Class : Item::Payload, s, args[i]});
          stack.push_back({Item::Space});
        }
        break;
      }
    }
  }
  return out;
}

}  // namespace

std::expected<std::string, Error> extract_term(EGraph& g, const Program& prog, std::uint32_t target,
                                               std::size_t max_size) {
  target = g.find(target);
  const Cheapest c = cheapest_nodes(g, g.ids_issued(), target);
  if (!c.settled[target] || c.cost[target] == kInfinite)
    return std::unexpected(Error{ErrorKind::Limit, "the class has no finite term to extract"});
  if (c.cost[target] > max_size)
    return std::unexpected(Error{ErrorKind::Limit, fmt::format("the cheapest term has {} nodes, above the limit of {}",
                                                               c.cost[target], max_size)});
  return print_best(g, prog, c.best, target);
}

}  // namespace vantorel::egraph::detail
