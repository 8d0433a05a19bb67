#pragma once
// Error types generated from the rows of their family.
//
// A family lists its failures once, in code order, in a row file
// core/common/errors_<family>.def:
//
//   VANTOREL_ERROR(Kind, "E-XXX-001", "message template", "remediation")
//   VANTOREL_ERROR_RULE(Name, "E-XXX-009", "", "remediation")
//   VANTOREL_ERROR_TEXT(Kind, "E-XXX-002", "message: {}", "remediation")
//   VANTOREL_ERROR_PLAIN(Kind, "E-XXX-003", "message", "remediation")
//
// Each VANTOREL_ERROR row is one alternative of the family's error type, in
// the order of the variant; VANTOREL_ERROR_RULE rows follow them and are
// chosen by a rule of the catalogue (a tag, a message prefix) instead. The
// message template is an fmt format string filled with the alternative's
// `fields()` (a tuple), or the text as it stands for an alternative without
// fields. An empty remediation is none. A TEXT row declares its alternative
// itself as errors::Text (one `text`), a PLAIN row as errors::Plain (no
// payload); the alternative of a plain VANTOREL_ERROR row is a struct of the
// family's namespace. A row file expands the macros its
// includer defines (VANTOREL_ERROR_RULE may be left undefined: those rows are
// then skipped) and undefines both at its end.
//
// From the rows come the error type (an ErrorFamily over the alternatives,
// its Kind enum and its message texts) and the family's catalogue rows
// (error_catalogue_*.cpp), which the code() of the type and the Python
// binding both read. The declaration of a family type reads:
//
//   #define VANTOREL_ERROR_TYPE PoolFileError
//   #define VANTOREL_ERROR_ROWS "core/common/errors_pool_file.def"
//   #define VANTOREL_ERROR_NS pool_file_error   // where the alternatives' structs are
//   #define VANTOREL_ERROR_FAMILY PoolFile      // its errors::Family, if it has one
//   #include "core/common/error_family_type.inc"
//     // members of its own, if any
//   };
//
// (with VANTOREL_ERROR_OUT_OF_LINE defined as well, the copy, move and
// destructor are declared there and defined in a source file by
// VANTOREL_ERROR_DEFAULT_MEMBERS(PoolFileError)),
//
// and its catalogue rows, in error_catalogue_*.cpp:
//
//   #define VANTOREL_ERROR_ROWS "core/common/errors_pool_file.def"
//   #define VANTOREL_ERROR_TABLE PoolFile     // makes kPoolFile and kPoolFileVariants
//   #include "core/common/error_catalogue_rows.inc"
#include <fmt/core.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/common/error_catalogue.hpp"

namespace vantorel::errors {

// Closes an alternative list written from a row file (each row adds "T,").
struct End {};
template <class... Ts>
struct Alternatives {};

namespace detail {
template <class Done, class... Rest>
struct VariantOf;
template <class... Done>
struct VariantOf<std::variant<Done...>, End> {
  using type = std::variant<Done...>;
};
template <class... Done, class T, class... Rest>
struct VariantOf<std::variant<Done...>, T, Rest...> : VariantOf<std::variant<Done..., T>, Rest...> {};
}  // namespace detail

// The message of one alternative: the template filled with its fields. The
// fields pass type-erased to fmt's compiled vformat, so this header needs
// only <fmt/core.h> and a unit that makes a message instantiates no
// formatting code of its own.
template <class Alt>
std::string fill_message(std::string_view text, const Alt& alt) {
  if constexpr (requires { alt.fields(); }) {
    return std::apply(
        [&](const auto&... f) { return fmt::vformat(text, fmt::make_format_args(f...)); },
        alt.fields());
  } else {
    return std::string(text);
  }
}

// Alternatives of the three common shapes; a family names them once, the tag
// keeping two alternatives of one shape apart:
//   using NotHypergeometric = errors::Text<struct NotHypergeometricTag>;
//   using Cancelled = errors::Plain<struct CancelledTag>;
//   using Diff = errors::Wraps<DiffError>;
// A text the message template shows as it stands.
template <class Tag>
struct Text {
  std::string text;
  auto fields() const { return std::tie(text); }
  bool operator==(const Text&) const = default;
};
// No payload: the row's message is the whole story.
template <class Tag>
struct Plain {
  bool operator==(const Plain&) const = default;
};
// The error of a lower engine, shown by its message.
template <class Inner>
struct Wraps {
  Inner inner;
  auto fields() const { return std::tuple(inner.message()); }
  bool operator==(const Wraps&) const = default;
};

template <class Self, class Alts>
class ErrorFamily;

// The variant wrapper every family type shares. `Self` declares `Kind` and
// `kMessages` from its rows, and `kFamily` when the family has catalogue rows.
template <class Self, class... Ts>
class ErrorFamily<Self, Alternatives<Ts...>> {
 public:
  using Variant = typename detail::VariantOf<std::variant<>, Ts...>::type;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  ErrorFamily(T&& alt) : v_(std::forward<T>(alt)) {}  // NOLINT(implicit): any alternative converts

  const Variant& variant() const { return v_; }
  std::size_t index() const { return v_.index(); }
  auto kind() const { return static_cast<typename Self::Kind>(v_.index()); }
  template <class T> bool is() const { return std::holds_alternative<T>(v_); }
  template <class T> const T& as() const { return std::get<T>(v_); }

  // The row's message template filled with the alternative's fields.
  std::string message() const {
    return std::visit([&](const auto& alt) { return fill_message(Self::kMessages[v_.index()], alt); },
                      v_);
  }
  // The catalogue code of the alternative's row.
  std::string_view code() const { return entry(Self::kFamily, v_.index()).code; }
  // Its remediation, empty when the row has none.
  std::string_view remediation() const { return entry(Self::kFamily, v_.index()).remediation; }

  bool operator==(const ErrorFamily&) const = default;

 protected:
  Variant v_;
};

}  // namespace vantorel::errors

// Defines the members VANTOREL_ERROR_OUT_OF_LINE declares, as the defaults.
#define VANTOREL_ERROR_DEFAULT_MEMBERS(T)                \
  T::T(const T&) = default;                              \
  T::T(T&&) noexcept = default;                          \
  T& T::operator=(const T&) = default;                   \
  T& T::operator=(T&&) noexcept = default;               \
  T::~T() = default
