#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scoreconv {
namespace {

std::vector<char32_t> Decoded(std::string_view text) {
  std::vector<char32_t> codes;
  for (size_t at = 0; at < text.size();) codes.push_back(DecodeUtf8(text, &at));
  return codes;
}

TEST(DecodeUtf8, ReadsEveryLengthAndReplacesWhatIsBroken) {
  const char32_t kBad = kReplacementCharacter;
  const struct {
    std::string text;
    std::vector<char32_t> codes;
  } kCases[] = {
      {"A", {U'A'}},
      {"\xC3\xA9", {U'\u00E9'}},
      {"\xE2\x95\x94", {U'\u2554'}},
      {"\xF0\x9F\x8E\xAE", {U'\U0001F3AE'}},
      {"\xFF"
       "A",
       {kBad, U'A'}},                                  // a stray byte
      {"\xC3", {kBad}},                                // cut short
      {"\xC0\xAF", {kBad, kBad}},                      // an overlong '/'
      {"\xED\xA0\x80", {kBad, kBad, kBad}},            // a surrogate
      {"\xF4\x90\x80\x80", {kBad, kBad, kBad, kBad}},  // past U+10FFFF
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Decoded(c.text), c.codes) << c.text;
  }
}

}  // namespace
}  // namespace scoreconv
