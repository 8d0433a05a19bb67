// The fixed tables of the export: error texts, accepted logics, reserved
// words and the quoting of symbol names.
#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "core/kernel/display.hpp"
#include "core/logic/smtlib/names.hpp"
#include "core/logic/smtlib/smtlib.hpp"

namespace vantorel::logic::smtlib {

namespace {

// Indexed by the numeric value of SmtErrorKind, so the rows must keep the enum's order. A swapped
// pair would still compile and give errors the wrong heading.
constexpr std::array<std::string_view, 7> kErrorHeads = {
    "unsupported expression", "unsupported domain", "unsupported function", "unsupported power",
    "unusable logic",         "symbol conflict",    "not a formula",
};

struct LogicRow {
  std::string_view name;
  // The rows below fill this by position: quantifiers, nonlinear, ints, reals. QF_NIA is therefore
  // {false, true, true, false}, quantifier-free and nonlinear over integers.
  LogicFeatures features;
};

// In the order the refusal of an unknown name lists them.
constexpr LogicRow kLogics[] = {
    {"QF_LIA", {false, false, true, false}},  {"QF_NIA", {false, true, true, false}},
    {"QF_LRA", {false, false, false, true}},  {"QF_NRA", {false, true, false, true}},
    {"QF_LIRA", {false, false, true, true}},  {"QF_NIRA", {false, true, true, true}},
    {"LIA", {true, false, true, false}},      {"NIA", {true, true, true, false}},
    {"LRA", {true, false, false, true}},      {"NRA", {true, true, false, true}},
    {"LIRA", {true, false, true, true}},      {"NIRA", {true, true, true, true}},
    {"AUFLIRA", {true, false, true, true}},   {"AUFNIRA", {true, true, true, true}},
    {"ALL", {true, true, true, true}},
};

// Compared byte for byte, so Int is reserved while int passes as a plain name.
constexpr std::string_view kReserved[] = {
    "!",          "_",           "as",          "let",          "exists",     "forall",
    "match",      "par",         "assert",      "check-sat",    "declare-const",
    "declare-fun", "declare-sort", "define-fun", "define-sort",  "exit",       "get-model",
    "get-value",  "push",        "pop",         "set-info",     "set-logic",  "set-option",
    "Bool",       "Int",         "Real",        "true",         "false",      "not",
    "and",        "or",          "xor",         "ite",          "distinct",   "abs",
    "div",        "mod",         "to_real",     "to_int",       "is_int",     "divisible",
};

// Bytes of 128 and above match neither test, so a name with a letter outside ASCII is written
// between bars.
bool simple_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("~!@$%^&*_-+=<>.?/").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string SmtError::message() const {
  return fmt::format("to_smtlib: {}: {}", kErrorHeads[static_cast<std::size_t>(kind_)], text_);
}

std::optional<LogicFeatures> logic_features(std::string_view name) {
  // The match is exact. For an unknown name the empty result lets to_smtlib refuse it and list the
  // accepted names.
  for (const LogicRow& row : kLogics)
    if (row.name == name) return row.features;
  return std::nullopt;
}

std::string accepted_logics_text() {
  std::string out = "[";
  for (const LogicRow& row : kLogics) {
    // The text starts as the opening bracket, so a size of 1 marks the first entry, which takes no
    // comma.
    if (out.size() > 1) out += ", ";
    out += quoted(row.name);
  }
  return out + "]";
}

std::expected<std::string, SmtError> quote_symbol(std::string_view name) {
  // Tested first because bars cannot help here: SMT-LIB has no escape inside a quoted symbol.
  // Whatever passes this test can be put between bars as it stands.
  if (name.find_first_of("|\\") != std::string_view::npos)
    return std::unexpected(SmtError(
        SmtError::Kind::SymbolConflict,
        fmt::format("symbol name {} contains '|' or '\\', which SMT-LIB 2 cannot quote", quoted(name))));
  // All conditions must hold for the bare form. So x_1 stays as it is, 2x becomes |2x| because of
  // its leading digit, and let becomes |let| because it is reserved.
  const bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
                     std::all_of(name.begin(), name.end(), [](char c) { return simple_char(static_cast<unsigned char>(c)); }) &&
                     std::find(std::begin(kReserved), std::end(kReserved), name) == std::end(kReserved);
  if (plain) return std::string(name);
  return fmt::format("|{}|", name);
}

}  // namespace vantorel::logic::smtlib
