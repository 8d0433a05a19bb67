// The command interpreter: one table maps each command to its handler.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <unordered_set>

#include "core/budget/budget.hpp"
#include "core/egraph/egraph.hpp"
#include "core/egraph/graph.hpp"
#include "core/egraph/program.hpp"
#include "core/egraph/sexpr.hpp"

namespace vantorel::egraph {

using namespace detail;

namespace {

// Hash keys only spread the hash-cons table; nothing the engine outputs
// depends on them, so a fresh key per instance costs no determinism.
std::uint64_t fresh_seed() {
  // The clock reading is the base, and two 32-bit draws are XORed over it, one into the upper half
  // and one into the lower. `seed` is assigned only after both draws succeed, so a throwing
  // random_device leaves the clock value intact.
  std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device rd;
    seed ^= (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  } catch (const std::exception&) {
    // The clock alone is a good enough key.
  }
  return seed;
}

// Ids are 32-bit with two values reserved by the hash-cons table.
constexpr std::size_t kMaxNodes = 0xFFFFFFF0u;

}  // namespace

std::string Error::to_string() const {
  if (line == 0) return message;
  return fmt::format("line {}, column {}: {}", line, column, message);
}

// Holds what persists between commands and calls. `prog` knows names, sorts and compiled rules,
// while `graph` knows only numeric constructor ids and argument bits, so the two must stay in
// step: constructor k in prog.ctors is shape k in the graph.
struct Engine::State {
  explicit State(Limits l) : limits(l), graph(fresh_seed()) {}

  Limits limits;
  Program prog;
  EGraph graph;
  // Empty means no cap. Otherwise it is a balance shared by later runs: a limit of 10 followed by
  // a run that performs 4 iterations leaves 6.
  std::optional<std::size_t> iterations_left;  // set by iteration_limit
  std::size_t iterations = 0;
  std::vector<RunReport> runs;
  // Never reset, so every later run_program call on this engine fails at once.
  bool broken = false;  // an allocation failed half-way; the graph is unusable

  using Result = std::expected<void, Error>;
  Result command(const SxTree& t, std::uint32_t form, Output& out);

 private:
  Result set_option(const SxTree& t, std::uint32_t form, Output& out);
  Result datatype(const SxTree& t, std::uint32_t form, Output& out);
  Result ruleset(const SxTree& t, std::uint32_t form, Output& out);
  Result rewrite(const SxTree& t, std::uint32_t form, Output& out);
  Result rule(const SxTree& t, std::uint32_t form, Output& out);
  Result let(const SxTree& t, std::uint32_t form, Output& out);
  Result run(const SxTree& t, std::uint32_t form, Output& out);
  Result extract(const SxTree& t, std::uint32_t form, Output& out);

  using Handler = Result (State::*)(const SxTree&, std::uint32_t, Output&);
  struct CommandEntry {
    std::string_view name;
    Handler handler;
  };
  // The array size has to match the rows. A spare row would be value-initialised to an empty name
  // and a null handler.
  static constexpr std::array<CommandEntry, 8> kCommands{{
      {"set-option", &State::set_option},
      {"datatype", &State::datatype},
      {"ruleset", &State::ruleset},
      {"rewrite", &State::rewrite},
      {"rule", &State::rule},
      {"let", &State::let},
      {"run", &State::run},
      {"extract", &State::extract},
  }};

  std::expected<Value, Error> ground_term(const SxTree& t, std::uint32_t sx);
  Result check_node_limit(const SxTree& t, std::uint32_t form, std::size_t ids_before) const;
  std::expected<std::uint32_t, Error> ruleset_keyword(const SxTree& t, std::uint32_t form, std::size_t first);
  Result add_rule(std::expected<Rule, Error> r, std::uint32_t ruleset);
  Result iterate(const SxTree& t, std::uint32_t form, std::uint32_t ruleset, RunReport& report);
};

namespace {

Error err(const SxTree& t, std::uint32_t at, ErrorKind k, std::string msg) { return error_at(t, at, k, std::move(msg)); }

std::expected<std::string, Error> symbol_arg(const SxTree& t, std::uint32_t sx, std::string_view what) {
  if (t[sx].kind != SxKind::Symbol)
    return std::unexpected(err(t, sx, ErrorKind::Syntax, fmt::format("expected {} (a symbol)", what)));
  return std::string(t.text(sx));
}

std::expected<std::size_t, Error> count_arg(const SxTree& t, std::uint32_t sx, std::string_view what) {
  if (t[sx].kind != SxKind::Integer)
    return std::unexpected(err(t, sx, ErrorKind::Syntax, fmt::format("expected {} (an integer)", what)));
  // The sign is tested before the cast because -1 would otherwise become the largest size_t. Zero
  // is accepted, so `(run 0)` succeeds without doing anything.
  if (t[sx].value < 0)
    return std::unexpected(err(t, sx, ErrorKind::Literal, fmt::format("{} must not be negative", what)));
  return static_cast<std::size_t>(t[sx].value);
}

}  // namespace

Engine::State::Result Engine::State::command(const SxTree& t, std::uint32_t form, Output& out) {
  auto kids = t.children(form);
  // The emptiness test comes before kids[0] is read, so `()` ends here as a syntax error rather
  // than an out-of-range access.
  if (t[form].kind != SxKind::List || kids.empty() || t[kids[0]].kind != SxKind::Symbol)
    return std::unexpected(err(t, form, ErrorKind::Syntax, "expected a command such as (run ...)"));
  const std::string name(t.text(kids[0]));
  for (const CommandEntry& c : kCommands)
    if (c.name == name) return (this->*c.handler)(t, form, out);
  return std::unexpected(err(t, kids[0], ErrorKind::UnknownCommand, fmt::format("unknown command '{}'", name)));
}

Engine::State::Result Engine::State::set_option(const SxTree& t, std::uint32_t form, Output&) {
  auto kids = t.children(form);
  if (kids.size() != 3) return std::unexpected(err(t, form, ErrorKind::Arity, "set-option takes a name and a value"));
  auto name = symbol_arg(t, kids[1], "an option name");
  if (!name) return std::unexpected(name.error());
  if (*name != "iteration_limit" && *name != "node_limit")
    return std::unexpected(err(t, kids[1], ErrorKind::UnknownOption, fmt::format("unknown option '{}'", *name)));
  auto value = count_arg(t, kids[2], "the option value");
  if (!value) return std::unexpected(value.error());
  if (*name == "iteration_limit") {
    // Replaces whatever balance was left, so iterations already done do not count against the new
    // limit.
    iterations_left = *value;
  } else {
    // The cap is compared with all ids issued so far, not just later ones. Setting it below the
    // current count raises no error here, but the next term or run that adds a node fails.
    limits.node_limit = *value;
  }
  return {};
}

Engine::State::Result Engine::State::datatype(const SxTree& t, std::uint32_t form, Output&) {
  auto kids = t.children(form);
  if (kids.size() < 2) return std::unexpected(err(t, form, ErrorKind::Arity, "datatype needs a name"));
  auto name = symbol_arg(t, kids[1], "a datatype name");
  if (!name) return std::unexpected(name.error());
  if (prog.sorts.contains(*name))
    return std::unexpected(err(t, kids[1], ErrorKind::Redefinition, fmt::format("sort '{}' already exists", *name)));
  // The id is the index the name will take in sort_names, so nothing else may be appended there
  // before the name itself is pushed.
  const auto sort = static_cast<Sort>(prog.sort_names.size());

  // Check every variant before declaring anything, so a failed declaration
  // leaves no trace.
  std::vector<Ctor> variants;
  // Variants of this form are not in ctor_ids yet, so this set is what catches a constructor
  // repeated within one datatype.
  std::unordered_set<std::string> seen;
  for (std::size_t i = 2; i < kids.size(); ++i) {
    auto vk = t.children(kids[i]);
    if (t[kids[i]].kind != SxKind::List || vk.empty())
      return std::unexpected(err(t, kids[i], ErrorKind::Syntax, "a variant must be (Name Sort ...)"));
    auto cname = symbol_arg(t, vk[0], "a constructor name");
    if (!cname) return std::unexpected(cname.error());
    if (prog.ctor_ids.contains(*cname) || find_primitive(*cname) >= 0 || !seen.insert(*cname).second)
      return std::unexpected(
          err(t, vk[0], ErrorKind::Redefinition, fmt::format("constructor '{}' already exists", *cname)));
    Ctor c{*cname, {}, sort};
    for (std::size_t j = 1; j < vk.size(); ++j) {
      auto sname = symbol_arg(t, vk[j], "a sort name");
      if (!sname) return std::unexpected(sname.error());
      // The datatype's own name is not in prog.sorts yet, so recursion is resolved by comparing
      // names. For `(datatype E (Num i64) (Add E E))`, Num gets one i64 argument and Add gets the
      // new sort twice. A sort declared by a later command is not found.
      if (*sname == *name) {
        c.args.push_back(sort);
      } else if (auto it = prog.sorts.find(*sname); it != prog.sorts.end()) {
        c.args.push_back(it->second);
      } else {
        return std::unexpected(err(t, vk[j], ErrorKind::UnknownName, fmt::format("unknown sort '{}'", *sname)));
      }
    }
    variants.push_back(std::move(c));
  }
  prog.sort_names.push_back(*name);
  prog.sorts.emplace(*name, sort);
  for (Ctor& c : variants) {
    // class_arg tells the graph which arguments are class ids to canonicalise and which are
    // literal bits to leave alone. In the example above, Num yields {false} and Add yields {true,
    // true}.
    NodeShape shape{static_cast<std::uint32_t>(c.args.size()), {}};
    for (Sort s : c.args) shape.class_arg.push_back(is_datatype(s));
    graph.add_shape(std::move(shape));
    // The id is the size before the push, which is also the index add_shape has just given the
    // shape. Extraction looks up prog.ctors with ids taken from the graph, so both lists must grow
    // in the same order. The name is copied here before `c` is moved away.
    prog.ctor_ids.emplace(c.name, static_cast<std::uint32_t>(prog.ctors.size()));
    prog.ctors.push_back(std::move(c));
  }
  return {};
}

Engine::State::Result Engine::State::ruleset(const SxTree& t, std::uint32_t form, Output&) {
  auto kids = t.children(form);
  if (kids.size() != 2) return std::unexpected(err(t, form, ErrorKind::Arity, "ruleset takes one name"));
  auto name = symbol_arg(t, kids[1], "a ruleset name");
  if (!name) return std::unexpected(name.error());
  if (prog.rulesets.contains(*name))
    return std::unexpected(err(t, kids[1], ErrorKind::Redefinition, fmt::format("ruleset '{}' already exists", *name)));
  // The same index addresses ruleset_names and ruleset_rules, so both must grow by one entry
  // together.
  prog.rulesets.emplace(*name, static_cast<std::uint32_t>(prog.ruleset_names.size()));
  prog.ruleset_names.push_back(*name);
  prog.ruleset_rules.emplace_back();
  return {};
}

std::expected<std::uint32_t, Error> Engine::State::ruleset_keyword(const SxTree& t, std::uint32_t form,
                                                                   std::size_t first) {
  auto kids = t.children(form);
  // Set 0 is used when no keyword is given, as in `run` without a name, so it has to exist before
  // any ruleset command.
  std::uint32_t rs = 0;
  // Options come in keyword and name pairs. If :ruleset is repeated, the last one wins, but each
  // name must exist.
  for (std::size_t i = first; i < kids.size(); i += 2) {
    if (!t.is_symbol(kids[i], ":ruleset"))
      return std::unexpected(err(t, kids[i], ErrorKind::Syntax, "expected :ruleset or the end of the command"));
    if (i + 1 == kids.size()) return std::unexpected(err(t, kids[i], ErrorKind::Syntax, ":ruleset needs a name"));
    auto name = symbol_arg(t, kids[i + 1], "a ruleset name");
    if (!name) return std::unexpected(name.error());
    auto it = prog.rulesets.find(*name);
    if (it == prog.rulesets.end())
      return std::unexpected(err(t, kids[i + 1], ErrorKind::UnknownName, fmt::format("unknown ruleset '{}'", *name)));
    rs = it->second;
  }
  return rs;
}

Engine::State::Result Engine::State::add_rule(std::expected<Rule, Error> r, std::uint32_t rs) {
  if (!r) return std::unexpected(r.error());
  // The rule's id is its index in prog.rules, read before the push. A rule that failed to compile
  // has returned already, so a set never lists an id without a rule.
  prog.ruleset_rules[rs].push_back(static_cast<std::uint32_t>(prog.rules.size()));
  prog.rules.push_back(std::move(*r));
  return {};
}

Engine::State::Result Engine::State::rewrite(const SxTree& t, std::uint32_t form, Output&) {
  auto kids = t.children(form);
  if (kids.size() < 3) return std::unexpected(err(t, form, ErrorKind::Arity, "rewrite needs a pattern and a term"));
  // The trailing keyword is resolved before the pattern is compiled, so an unknown ruleset is
  // reported first and no rule is added.
  auto rs = ruleset_keyword(t, form, 3);
  if (!rs) return std::unexpected(rs.error());
  return add_rule(compile_rewrite(prog, t, kids[1], kids[2]), *rs);
}

Engine::State::Result Engine::State::rule(const SxTree& t, std::uint32_t form, Output&) {
  auto kids = t.children(form);
  if (kids.size() < 3) return std::unexpected(err(t, form, ErrorKind::Arity, "rule needs facts and actions"));
  auto rs = ruleset_keyword(t, form, 3);
  if (!rs) return std::unexpected(rs.error());
  return add_rule(compile_rule(prog, t, kids[1], kids[2]), *rs);
}

// Fails when the command grew the graph past the node limit; a graph already
// at its limit still answers commands that add nothing.
Engine::State::Result Engine::State::check_node_limit(const SxTree& t, std::uint32_t form,
                                                      std::size_t ids_before) const {
  const std::size_t ids = graph.ids_issued();
  // Ids count nodes ever created, including merged duplicates. With a limit of 50 and 80 ids
  // issued, a command that adds nothing passes, while one that adds a single node fails at 81.
  if (ids == ids_before || ids <= std::min(limits.node_limit, kMaxNodes)) return {};
  return std::unexpected(err(t, form, ErrorKind::Limit,
                             fmt::format("the e-graph exceeds the node limit of {}", limits.node_limit)));
}

// Evaluates one term without variable bindings and returns its sort with either literal bits or a
// class id, depending on that sort.
std::expected<Value, Error> Engine::State::ground_term(const SxTree& t, std::uint32_t sx) {
  TermList terms;
  const std::size_t ids_before = graph.ids_issued();
  auto root = compile_term(prog, t, sx, kAnySort, nullptr, terms);
  if (!root) return std::unexpected(root.error());
  std::vector<std::uint64_t> vals;
  // Arithmetic is checked in a pass of its own, so an overflow is reported before the second pass
  // adds any node.
  if (terms.has_prims && !eval_terms(graph, terms, nullptr, vals, true))
    return std::unexpected(err(t, sx, ErrorKind::Literal, "i64 arithmetic overflows"));
  eval_terms(graph, terms, nullptr, vals, false);
  // The check follows the insertion, so a term that breaks the limit has already been added and
  // its nodes stay in the graph.
  if (auto ok = check_node_limit(t, sx, ids_before); !ok) return std::unexpected(ok.error());
  return Value{terms.nodes[*root].sort, vals[*root]};
}

Engine::State::Result Engine::State::let(const SxTree& t, std::uint32_t form, Output&) {
  auto kids = t.children(form);
  if (kids.size() != 3) return std::unexpected(err(t, form, ErrorKind::Arity, "let takes a name and a term"));
  auto name = symbol_arg(t, kids[1], "a name");
  if (!name) return std::unexpected(name.error());
  if (prog.globals.contains(*name) || prog.ctor_ids.contains(*name))
    return std::unexpected(err(t, kids[1], ErrorKind::Redefinition, fmt::format("'{}' is already defined", *name)));
  // The name is tested first, so a duplicate `let` adds no nodes. If the term fails, the name
  // stays undefined and can be used again.
  auto v = ground_term(t, kids[2]);
  if (!v) return std::unexpected(v.error());
  // For a datatype the value is a class id. Later unions may absorb that class, so the stored id
  // need not stay a root and has to go through find() before it indexes a class.
  prog.globals.emplace(*name, *v);
  return {};
}

Engine::State::Result Engine::State::run(const SxTree& t, std::uint32_t form, Output&) {
  auto kids = t.children(form);
  if (kids.size() != 2 && kids.size() != 3)
    return std::unexpected(err(t, form, ErrorKind::Arity, "run takes an optional ruleset and a count"));
  std::uint32_t rs = 0;
  if (kids.size() == 3) {
    auto name = symbol_arg(t, kids[1], "a ruleset name");
    if (!name) return std::unexpected(name.error());
    auto it = prog.rulesets.find(*name);
    if (it == prog.rulesets.end())
      return std::unexpected(err(t, kids[1], ErrorKind::UnknownName, fmt::format("unknown ruleset '{}'", *name)));
    rs = it->second;
  }
  auto n = count_arg(t, kids.back(), "the iteration count");
  if (!n) return std::unexpected(n.error());
  RunReport report{prog.ruleset_names[rs], *n, 0, false};
  auto ok = iterate(t, form, rs, report);
  // Recorded before the result is returned, so a failed run also appears in the statistics, with
  // the iterations it completed.
  runs.push_back(report);
  return ok;
}

Engine::State::Result Engine::State::iterate(const SxTree& t, std::uint32_t form, std::uint32_t rs,
                                             RunReport& report) {
  const std::vector<std::uint32_t>& members = prog.ruleset_rules[rs];
  // Bindings are stored flat: match m of rule k starts at m * width in found[k]. The counts are
  // kept apart because a rule without variables has width 0, so the size of its list cannot tell
  // how often it matched.
  std::vector<std::vector<std::uint64_t>> found(members.size());
  std::vector<std::size_t> counts(members.size());
  std::vector<std::uint64_t> vals;
  const std::size_t ids_before = graph.ids_issued();
  // The budget and the cancellation flag, once per iteration and once per
  // applied match; a stop is parked in the trip slot for the caller.
  // The graph's tables are this call's memory too: the memory limit sees
  // them with the exact-arithmetic bytes.
  auto stopped = [&]() -> std::optional<Error> {
    auto s = budget::check();
    // held_bytes() walks every class, so it is computed only when a memory limit applies.
    if (s && budget::memory_limited()) s = budget::check_room(graph.held_bytes());
    if (!s) {
      budget::store_trip(s.error());
      return err(t, form, ErrorKind::Limit, "stopped by the budget or a cancellation");
    }
    return std::nullopt;
  };
  while (report.performed < report.requested) {
    // A used-up balance ends the run without an error, leaving `saturated` false.
    if (iterations_left && *iterations_left == 0) break;
    if (auto stop = stopped()) return std::unexpected(std::move(*stop));
    // The index lists live nodes with their stored arguments, so pending merges must be settled
    // first. Otherwise the search would see stale class ids and duplicates.
    graph.rebuild();
    graph.build_index();
    // Read after the rebuild, so merges left from earlier work do not count as a change made by
    // this iteration.
    const std::uint64_t before = graph.version();

    // Match every rule on the same graph, then apply all the matches.
    std::size_t total = 0;
    for (std::size_t k = 0; k < members.size(); ++k) {
      found[k].clear();
      std::size_t start = total;
      // `total` runs on across the rules, so the limit covers the whole iteration: with a limit of
      // 1000, a rule that finds 600 matches leaves 400 for the rest.
      if (!search_rule(graph, prog.rules[members[k]], found[k], total, limits.match_limit)) {
        // The search fails alike for a stop and for too many matches, so the budget is asked again
        // to tell them apart.
        if (auto stop = stopped()) return std::unexpected(std::move(*stop));
        return std::unexpected(err(t, form, ErrorKind::Limit,
                                   fmt::format("more than {} matches in one iteration", limits.match_limit)));
      }
      counts[k] = total - start;
    }
    for (std::size_t k = 0; k < members.size(); ++k) {
      const Rule& r = prog.rules[members[k]];
      const std::size_t width = r.var_sorts.size();
      for (std::size_t m = 0; m < counts[k]; ++m) {
        if (auto stop = stopped()) {
          // Matches applied so far are kept. Rebuilding restores canonical arguments and unique
          // nodes, so the engine can go on serving later commands.
          graph.rebuild();
          return std::unexpected(std::move(*stop));
        }
        const std::uint64_t* binding = found[k].data() + m * width;
        // A match whose arithmetic overflows is skipped as a whole.
        if (r.terms.has_prims && !eval_terms(graph, r.terms, binding, vals, true)) continue;
        eval_terms(graph, r.terms, binding, vals, false);
        // An action refers to its terms by slot in `vals`. An action that is only a term needs no
        // work here, since evaluating it has already added its nodes.
        for (const Action& a : r.actions)
          if (a.is_union) graph.unite(static_cast<std::uint32_t>(vals[a.a]), static_cast<std::uint32_t>(vals[a.b]));
        if (auto ok = check_node_limit(t, form, ids_before); !ok) {
          graph.rebuild();
          return ok;
        }
      }
    }
    // Merging can make further nodes congruent, and those merges raise the version too, so the
    // rebuild must precede the comparison below.
    graph.rebuild();
    ++report.performed;
    ++iterations;
    if (iterations_left) --*iterations_left;
    // add() and unite() raise the version only on a real change. Equality therefore means that the
    // applied matches created no node and joined no classes.
    if (graph.version() == before) {
      report.saturated = true;
      break;
    }
  }
  return {};
}

Engine::State::Result Engine::State::extract(const SxTree& t, std::uint32_t form, Output& out) {
  auto kids = t.children(form);
  if (kids.size() != 2) return std::unexpected(err(t, form, ErrorKind::Arity, "extract takes one term"));
  auto v = ground_term(t, kids[1]);
  if (!v) return std::unexpected(v.error());
  // Literals have no e-class, so there is nothing to minimise and the value is printed as it is.
  if (!is_datatype(v->sort)) {
    out.push_back(print_value(prog, *v));
    return {};
  }
  // Extraction uses stored argument ids directly as class indices, so they must be roots by now.
  // With nothing pending this costs little.
  graph.rebuild();
  auto term = extract_term(graph, prog, static_cast<std::uint32_t>(v->bits), limits.extract_limit);
  if (!term) {
    Error e = term.error();
    // extract_term knows no source text and reports no position, so the position of the command is
    // filled in here.
    e.line = t[form].line;
    e.column = t[form].column;
    return std::unexpected(e);
  }
  out.push_back(std::move(*term));
  return {};
}

// ---- Engine ----------------------------------------------------------------------

Engine::Engine() : Engine(Limits{}) {}
Engine::Engine(Limits limits) : state_(std::make_unique<State>(limits)) {}
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
Engine::~Engine() = default;
// The state pointer moves along, so a moved-from engine must be assigned a new state before it
// runs a program or reports statistics.
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

std::expected<Output, Error> Engine::run_program(std::string_view program) {
  State& s = *state_;
  if (s.broken) return std::unexpected(Error{ErrorKind::Limit, "the engine ran out of memory earlier"});
  try {
    // The whole text is read before the first command, so a parse error near the end means that no
    // command runs.
    auto tree = read_sexprs(program);
    if (!tree) return std::unexpected(tree.error());
    Output out;
    for (std::uint32_t form : tree->top) {
      // Reading and compiling a large term takes a while too.
      if (budget::parked_stop()) return std::unexpected(Error{ErrorKind::Limit, "stopped by the budget or a cancellation"});
      // On an error the strings collected by this call are dropped, although the graph and
      // declarations keep the changes.
      if (auto ok = s.command(*tree, form, out); !ok) return std::unexpected(ok.error());
    }
    return out;
  } catch (const std::bad_alloc&) {
    // The exception may have struck between two of the graph's parallel arrays, leaving them with
    // different lengths, so the state must not be used again.
    s.broken = true;
  } catch (const std::length_error&) {
    s.broken = true;
  }
  return std::unexpected(Error{ErrorKind::Limit, "out of memory"});
}

Stats Engine::stats() const {
  const State& s = *state_;
  return Stats{s.graph.live_nodes(), s.graph.class_count(), s.iterations, s.runs};
}

std::expected<Output, Error> run_program(std::string_view program, Limits limits) {
  // Covers the construction of the engine, which happens outside the try block of the member
  // function.
  try {
    Engine e(limits);
    return e.run_program(program);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{ErrorKind::Limit, "out of memory"});
  }
}

}  // namespace vantorel::egraph
