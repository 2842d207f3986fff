#ifndef SCORECONV_COMMON_LETTER_CASE_H_
#define SCORECONV_COMMON_LETTER_CASE_H_

#include <string>
#include <string_view>

namespace scoreconv {

// How the bytes of file names, and so of game names, are to be read: as
// bytes of no known code page (a POSIX system in a locale that is not
// UTF-8), or as UTF-8 text (a UTF-8 locale; Windows, whose UTF-16 names the
// program keeps as UTF-8). A name that is not valid UTF-8 is bytes either
// way.
enum class NameEncoding { kBytes, kUtf8 };

// a-z and A-Z alone, in bytes or wide characters: what Windows folds in
// device names and drive letters, and the case of the extensions made.
template <typename Char>
constexpr bool IsAsciiLower(Char c) {
  return c >= 'a' && c <= 'z';
}
template <typename Char>
constexpr Char AsciiUpper(Char c) {
  return IsAsciiLower(c) ? static_cast<Char>(c - 'a' + 'A') : c;
}
template <typename Char>
constexpr Char AsciiLower(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

// The simple uppercase mapping of the Unicode Character Database: the
// capital of `c`, or `c` itself when it has none. Simple: one character
// for one, as file systems fold names (the sharp s stays itself).
char32_t UpperCase(char32_t c);

// `name` in capitals: a-z always; every letter that has a capital when the
// name is UTF-8 text (`encoding`, and the name valid UTF-8). Every other
// byte stays as it is.
std::string Capitals(std::string_view name, NameEncoding encoding);

// Whether `a` and `b` are the same in capitals (Capitals), each read as
// `encoding` says.
bool SameButForCase(std::string_view a, std::string_view b,
                    NameEncoding encoding);

}  // namespace scoreconv

#endif  // SCORECONV_COMMON_LETTER_CASE_H_
