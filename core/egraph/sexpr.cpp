/*
 * Turns program text into the flat arena of an SxTree in one left-to-right pass, without
 * recursion. Each token becomes a node as it is met. A finished node inside brackets waits in a
 * shared pending list until its list closes, and the children then move to the child array as one
 * contiguous run; a node outside brackets goes straight to the top-level list. The first error
 * ends the read and carries a line and column. Once a tree exists, error_at builds further errors
 * from the position stored in a node.
 */
#include "core/egraph/sexpr.hpp"

#include <fmt/format.h>

#include <charconv>
#include <utility>

namespace vantorel::egraph::detail {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool ends_atom(char c) { return is_space(c) || c == '(' || c == ')' || c == ';' || c == '"'; }

// An optional sign and one or more decimal digits.
bool looks_integer(std::string_view s) {
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  // A sign with no digits is not an integer, so the operators in (+ ?a ?b) and a lone "-" are read
  // as symbols.
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

class Reader {
 public:
  explicit Reader(std::string_view src) : src_(src) {}

  std::expected<SxTree, Error> read() {
    // Lazily mapped memory costs nothing until touched, so reserving for
    // the densest text (about one node per two characters) is cheap and
    // spares the big copies of repeated growth.
    tree_.nodes.reserve(src_.size() / 2 + 8);
    tree_.kids.reserve(src_.size() / 2 + 8);
    while (true) {
      skip_blank();
      if (pos_ == src_.size()) break;
      char c = src_[pos_];
      if (c == '(') {
        // The node is made before advancing, so it records the position of the bracket itself. The
        // pending size marks where this list's children will begin.
        open_.push_back({new_node(SxKind::List), static_cast<std::uint32_t>(pending_.size())});
        advance();
      } else if (c == ')') {
        // Must come before close_list, which takes the last open list without checking that there
        // is one.
        if (open_.empty()) return std::unexpected(here(ErrorKind::Parse, "unexpected ')'"));
        advance();
        close_list();
      } else if (c == '"') {
        auto s = read_string();
        if (!s) return std::unexpected(s.error());
        attach(*s);
      } else {
        auto a = read_atom();
        if (!a) return std::unexpected(a.error());
        attach(*a);
      }
    }
    if (!open_.empty()) {
      // Names the innermost open list: for "((a" the error points at column 2.
      const Sx& n = tree_.nodes[open_.back().node];
      return std::unexpected(Error{ErrorKind::Parse, "unclosed '('", n.line, n.column});
    }
    // The tree is moved out, so a Reader serves a single read.
    return std::move(tree_);
  }

 private:
  struct Open {
    std::uint32_t node;
    std::uint32_t pending_start;  // where its children start in pending_
  };

  // Every step through the source goes through here, which keeps line and column in step with
  // pos_. Columns count bytes, and the caller makes sure that pos_ is not at the end.
  void advance() {
    if (src_[pos_] == '\n') {
      ++line_;
      col_ = 1;
    } else {
      ++col_;
    }
    ++pos_;
  }

  void skip_blank() {
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      if (is_space(c)) {
        advance();
      } else if (c == ';') {
        while (pos_ < src_.size() && src_[pos_] != '\n') advance();
      } else {
        break;
      }
    }
  }

  Error here(ErrorKind kind, std::string msg) const { return Error{kind, std::move(msg), line_, col_}; }

  std::uint32_t new_node(SxKind kind) {
    tree_.nodes.push_back(Sx{kind, line_, col_, 0, 0, 0, 0, 0});
    return static_cast<std::uint32_t>(tree_.nodes.size() - 1);
  }

  void attach(std::uint32_t node) {
    if (open_.empty()) {
      tree_.top.push_back(node);
    } else {
      pending_.push_back(node);
    }
  }

  // Inner lists close first, so their children come first in kids. For "(a (b c))" the nodes are 0
  // outer list, 1 a, 2 inner list, 3 b, 4 c; kids ends as 3 4 1 2, with first 0 for node 2 and
  // first 2 for node 0. The list attaches itself only after its own children have left pending_,
  // so that it lands among its parent's children.
  void close_list() {
    Open o = open_.back();
    open_.pop_back();
    Sx& n = tree_.nodes[o.node];
    n.first = static_cast<std::uint32_t>(tree_.kids.size());
    n.count = static_cast<std::uint32_t>(pending_.size() - o.pending_start);
    tree_.kids.insert(tree_.kids.end(), pending_.begin() + o.pending_start, pending_.end());
    pending_.resize(o.pending_start);
    attach(o.node);
  }

  void set_text(std::uint32_t node, std::string_view text) {
    // Stored as an offset, because chars may move in memory while it grows.
    tree_.nodes[node].text_at = static_cast<std::uint32_t>(tree_.chars.size());
    tree_.nodes[node].text_len = static_cast<std::uint32_t>(text.size());
    tree_.chars += text;
  }

  std::expected<std::uint32_t, Error> read_string() {
    std::uint32_t node = new_node(SxKind::String);
    // Built before advancing, so the error points at the opening quote rather than at the end of
    // the text.
    Error unterminated = here(ErrorKind::Parse, "unterminated string literal");
    advance();  // opening quote
    std::string text;
    while (true) {
      if (pos_ == src_.size()) return std::unexpected(unterminated);
      char c = src_[pos_];
      if (c == '"') {
        advance();
        break;
      }
      if (c == '\\') {
        Error bad = here(ErrorKind::Parse, "unknown escape in string literal");
        advance();
        if (pos_ == src_.size()) return std::unexpected(unterminated);
        char e = src_[pos_];
        switch (e) {
          case '"': text += '"'; break;
          case '\\': text += '\\'; break;
          case 'n': text += '\n'; break;
          case 't': text += '\t'; break;
          default: return std::unexpected(bad);
        }
        advance();
        continue;
      }
      text += c;
      advance();
    }
    set_text(node, text);
    return node;
  }

  std::expected<std::uint32_t, Error> read_atom() {
    std::uint32_t line = line_, col = col_;
    std::size_t start = pos_;
    while (pos_ < src_.size() && !ends_atom(src_[pos_])) advance();
    // Not empty: read() comes here only on a character that ends no atom, so the main loop makes
    // progress.
    std::string_view atom = src_.substr(start, pos_ - start);
    if (looks_integer(atom)) {
      // from_chars accepts a minus sign but no plus sign.
      std::string_view digits = atom[0] == '+' ? atom.substr(1) : atom;
      std::int64_t v = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      // A number too large for i64 is an error and does not become a symbol: 9223372036854775807
      // is read, 9223372036854775808 is refused.
      if (ec != std::errc() || end != digits.data() + digits.size())
        return std::unexpected(
            Error{ErrorKind::Literal, fmt::format("integer literal {} is outside the i64 range", atom), line, col});
      tree_.nodes.push_back(Sx{SxKind::Integer, line, col, 0, 0, v, 0, 0});
    } else {
      tree_.nodes.push_back(Sx{SxKind::Symbol, line, col, 0, 0, 0, 0, 0});
      set_text(static_cast<std::uint32_t>(tree_.nodes.size() - 1), atom);
    }
    return static_cast<std::uint32_t>(tree_.nodes.size() - 1);
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t col_ = 1;
  SxTree tree_;
  std::vector<Open> open_;
  std::vector<std::uint32_t> pending_;
};

}  // namespace

std::expected<SxTree, Error> read_sexprs(std::string_view text) { return Reader(text).read(); }

Error error_at(const SxTree& tree, std::uint32_t at, ErrorKind kind, std::string message) {
  const Sx& n = tree.nodes[at];
  return Error{kind, std::move(message), n.line, n.column};
}

}  // namespace vantorel::egraph::detail
