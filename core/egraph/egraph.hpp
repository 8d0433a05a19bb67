#pragma once
// An equality-saturation engine driven by s-expression program text.
//
// A program declares a datatype, named rule sets and rules, binds terms with
// `let`, runs rule sets for a number of iterations and extracts the cheapest
// term equal to a given one. Commands:
//
//   (set-option iteration_limit N)   cap on the total iterations of later runs
//   (set-option node_limit N)        cap on the e-nodes of this instance
//   (datatype Name (Ctor Sort ...) ...)   sorts: i64, String or a datatype
//   (ruleset Name)
//   (rewrite LHS RHS [:ruleset Name])     pattern variables are ?-prefixed
//   (rule (FACT ...) (ACTION ...) [:ruleset Name])
//        FACT: (= var PATTERN), (= PATTERN var) or PATTERN
//        ACTION: (union TERM TERM) or TERM
//   (let name TERM)
//   (run [Name] N)                    N iterations, fewer at saturation
//   (extract TERM)                    outputs the cheapest equal term
//
// Terms use the constructors of the datatypes, decimal i64 literals, string
// literals in double quotes and the checked i64 primitives + - *. A match
// whose arithmetic overflows is skipped, never wrapped. `;` starts a comment.
//
// Extraction minimises tree size (one per constructor node); among equally
// small terms the one built earliest wins, so results depend only on the
// program text. Every failure is returned as an `egraph::Error`; nothing is
// thrown out of the engine.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::egraph {

enum class ErrorKind : std::uint8_t {
  Parse,           // bad characters, unbalanced parentheses, unterminated string
  Syntax,          // a command or term of the wrong shape
  UnknownCommand,  // a command the engine does not have
  UnknownOption,   // set-option with an unknown name
  UnknownName,     // undeclared constructor, sort, ruleset, variable or global
  Redefinition,    // a name declared twice
  Arity,           // wrong number of arguments to a constructor or primitive
  Sort,            // an argument of the wrong sort
  Literal,         // an integer literal outside the signed 64-bit range
  Limit,           // a node, match, extraction or memory cap was reached
};

struct Error {
  ErrorKind kind;
  std::string message;
  std::uint32_t line = 0;    // 1-based position of the offending form; 0 if none
  std::uint32_t column = 0;
  // "line L, column C: message" (or the bare message without a position).
  std::string to_string() const;
};

// Caps that keep a runaway rule set bounded. Exceeding any of them makes the
// current command fail with ErrorKind::Limit.
struct Limits {
  std::size_t node_limit = 200'000;        // e-nodes ever created
  std::size_t match_limit = 1'000'000;     // matches found in one iteration
  std::size_t extract_limit = 10'000'000;  // constructor nodes in one extracted term
};

// What one `run` command did.
struct RunReport {
  std::string ruleset;
  std::size_t requested = 0;  // N of the command
  std::size_t performed = 0;  // iterations actually done
  bool saturated = false;     // stopped because an iteration changed nothing
};

struct Stats {
  std::size_t nodes = 0;       // live (canonical, distinct) e-nodes
  std::size_t classes = 0;     // e-classes
  std::size_t iterations = 0;  // iterations over all runs
  std::vector<RunReport> runs;
};

using Output = std::vector<std::string>;

class Engine {
 public:
  Engine();
  explicit Engine(Limits limits);
  ~Engine();
  Engine(Engine&&) noexcept;
  Engine& operator=(Engine&&) noexcept;

  // Runs every command of `program` in order and returns the strings output
  // by this call, or the first error. Declarations and the e-graph persist
  // across calls on one instance; commands before an error keep their effect.
  std::expected<Output, Error> run_program(std::string_view program);

  Stats stats() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs `program` on a fresh engine.
std::expected<Output, Error> run_program(std::string_view program, Limits limits = {});

}  // namespace vantorel::egraph
