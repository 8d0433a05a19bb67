#pragma once
// Builds expressions for the simplifier's tests from a small s-expression
// text, so that tables of cases stay readable:
//   42  -7  3/4 (a Rational node, even 4/2)  2.5 (a 53-bit Float)
//   x (Real)  x:P x:N x:Z x:C x:NZ (Positive, NonNegative, Integer, Complex,
//   NonZero)  A:nc (a non-commutative Real symbol)  I  pi
//   (+ a b …) (* a b …): the pool's add / mul (flattened, sorted)
//   (+! a b …) (*! a b …): the node exactly as written
//   (^ b e)  (O e)  (name a b …): a function call
#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::testing {

class Sexpr {
 public:
  explicit Sexpr(ExprPool& pool) : pool_(pool) {}

  ExprId operator()(std::string_view text) {
    text_ = text;
    pos_ = 0;
    ExprId id = parse();
    skip_space();
    if (pos_ != text_.size()) throw std::runtime_error("trailing text in " + std::string(text));
    return id;
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  std::string_view token() {
    skip_space();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) &&
           text_[pos_] != '(' && text_[pos_] != ')') {
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }
  ExprId parse() {
    skip_space();
    if (pos_ >= text_.size()) throw std::runtime_error("unexpected end");
    if (text_[pos_] != '(') return atom(token());
    ++pos_;
    const std::string op(token());
    IdList args;
    for (;;) {
      skip_space();
      if (pos_ >= text_.size()) throw std::runtime_error("missing )");
      if (text_[pos_] == ')') break;
      args.push_back(parse());
    }
    ++pos_;
    if (op == "+") return pool_.add(args);
    if (op == "*") return pool_.mul(args);
    if (op == "+!") return pool_.intern(node::Add{args});
    if (op == "*!") return pool_.intern(node::Mul{args});
    if (op == "^") return pool_.pow(args.at(0), args.at(1));
    if (op == "O") return pool_.big_o(args.at(0));
    return pool_.func(op, args);
  }
  ExprId atom(std::string_view t) {
    if (t.empty()) throw std::runtime_error("empty atom");
    const bool numeric = std::isdigit(static_cast<unsigned char>(t[0])) ||
                         (t.size() > 1 && t[0] == '-' && std::isdigit(static_cast<unsigned char>(t[1])));
    if (numeric) {
      if (t.find('.') != std::string_view::npos) return pool_.float_(std::stod(std::string(t)), 53);
      if (auto slash = t.find('/'); slash != std::string_view::npos) {
        return pool_.rational_big(*BigInt::parse(t.substr(0, slash)), *BigInt::parse(t.substr(slash + 1)));
      }
      return pool_.integer_big(*BigInt::parse(t));
    }
    if (t == "I") return pool_.imaginary_unit();
    if (t == "pi") return pool_.pi();
    const auto colon = t.find(':');
    const std::string name(t.substr(0, colon));
    if (colon == std::string_view::npos) return pool_.symbol(name, Domain::Real);
    const std::string_view d = t.substr(colon + 1);
    if (d == "nc") return pool_.intern(node::Symbol{name, Domain::Real, false});
    const Domain dom = d == "P"    ? Domain::Positive
                       : d == "N"  ? Domain::NonNegative
                       : d == "Z"  ? Domain::Integer
                       : d == "C"  ? Domain::Complex
                       : d == "NZ" ? Domain::NonZero
                                   : Domain::Real;
    return pool_.symbol(name, dom);
  }

  ExprPool& pool_;
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace vantorel::testing
