#pragma once
// The base of the error values that carry a kind and one text whose meaning
// the kind gives (a function name, a shape, a detail). The derived type adds
// its factories, the accessor that names the text for its callers and its
// own message(); equality compares kind and text.
#include <string>
#include <utility>

namespace vantorel::errors {

template <class K>
class KindAndText {
 public:
  using Kind = K;
  Kind kind() const { return kind_; }
  bool operator==(const KindAndText&) const = default;

 protected:
  KindAndText(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace vantorel::errors
