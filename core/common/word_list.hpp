#pragma once
// Tables of words written as one text each, the words separated by single
// blanks ("sin cos tan"): a long list of names stays one readable row.
#include <string_view>

namespace vantorel {

// Calls `f(word)` for every word of `words` until it returns true; true then.
template <class F>
constexpr bool any_word(std::string_view words, F&& f) {
  while (!words.empty()) {
    const std::size_t blank = words.find(' ');
    if (f(words.substr(0, blank))) return true;
    words = blank == std::string_view::npos ? std::string_view{} : words.substr(blank + 1);
  }
  return false;
}

}  // namespace vantorel
