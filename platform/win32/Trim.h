// Cutting a set of characters off the ends of a text, for UTF-16 and narrow
// text alike. The result views the given text: keep that text alive, or copy.
#pragma once

#include <string_view>

namespace plat {

// The sets the tree trims by. Which one a reader uses is part of its format:
// a name may hold a line end that a number may not, so none is a default for
// all.
inline constexpr std::u16string_view kBlanks = u" \t";
inline constexpr std::u16string_view kBlanksAndLineEnds = u" \t\r\n";
// What the C runtime's isspace takes in the "C" locale.
inline constexpr std::u16string_view kCSpaces = u" \t\n\v\f\r";

inline constexpr std::string_view kNarrowBlanks = " \t";

namespace detail {

template <typename Char>
std::basic_string_view<Char> TrimLeft(std::basic_string_view<Char> text, std::basic_string_view<Char> set) {
    const size_t first = text.find_first_not_of(set);
    return first == text.npos ? std::basic_string_view<Char>() : text.substr(first);
}

template <typename Char>
std::basic_string_view<Char> TrimRight(std::basic_string_view<Char> text, std::basic_string_view<Char> set) {
    const size_t last = text.find_last_not_of(set);
    return last == text.npos ? std::basic_string_view<Char>() : text.substr(0, last + 1);
}

}  // namespace detail

inline std::u16string_view TrimLeft(std::u16string_view text, std::u16string_view set = kBlanks) {
    return detail::TrimLeft(text, set);
}
inline std::u16string_view TrimRight(std::u16string_view text, std::u16string_view set = kBlanks) {
    return detail::TrimRight(text, set);
}
inline std::u16string_view Trim(std::u16string_view text, std::u16string_view set = kBlanks) {
    return detail::TrimRight(detail::TrimLeft(text, set), set);
}
inline std::string_view TrimLeft(std::string_view text, std::string_view set = kNarrowBlanks) {
    return detail::TrimLeft(text, set);
}
inline std::string_view TrimRight(std::string_view text, std::string_view set = kNarrowBlanks) {
    return detail::TrimRight(text, set);
}
inline std::string_view Trim(std::string_view text, std::string_view set = kNarrowBlanks) {
    return detail::TrimRight(detail::TrimLeft(text, set), set);
}

}  // namespace plat
