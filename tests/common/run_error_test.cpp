#include "common/run_error.h"

#include <gtest/gtest.h>

namespace scoreconv {
namespace {

// Shows text as `encoding` for as long as it lives.
class ShownAs {
 public:
  explicit ShownAs(NameEncoding encoding) { ShowTextAs(encoding); }
  ~ShownAs() { ShowTextAs(NameEncoding::kBytes); }
};

TEST(Printable, KeepsWhatIsTextAndEscapesWhatWouldMoveTheTerminal) {
  const struct {
    NameEncoding encoding;
    std::string bytes;
    std::string shown;
  } kCases[] = {
      {NameEncoding::kBytes, "GALAXY.SCO", "GALAXY.SCO"},
      {NameEncoding::kBytes, "CAF\xC3\x89.SCO", "CAF\\xC3\\x89.SCO"},
      {NameEncoding::kBytes, "A\x1B[2J", "A\\x1B[2J"},
      {NameEncoding::kUtf8, "CAF\xC3\x89.SCO", "CAF\xC3\x89.SCO"},  // CAFÉ
      {NameEncoding::kUtf8, "\xCE\xA9MEGA", "\xCE\xA9MEGA"},        // ΩMEGA
      {NameEncoding::kUtf8, "A\x1B[2J", "A\\x1B[2J"},
      {NameEncoding::kUtf8, "CAF\xC9.SCO", "CAF\\xC9.SCO"},  // not UTF-8
      {NameEncoding::kUtf8,
       "A\xC2\x9B"
       "2J",
       "A\\xC2\\x9B2J"},  // C1 CSI
      // A direction override would show the name turned around.
      {NameEncoding::kUtf8, "EVIL\xE2\x80\xAEOCS.EXE",
       "EVIL\\xE2\\x80\\xAEOCS.EXE"},
      {NameEncoding::kUtf8, "A\xEF\xBF\xBD", "A\xEF\xBF\xBD"},  // U+FFFD itself
  };
  for (const auto& c : kCases) {
    ShownAs shown(c.encoding);
    EXPECT_EQ(Printable(c.bytes), c.shown) << c.bytes;
  }
}

TEST(Quoted, CutsAFieldAtACharacterAndNeverANameAtAll) {
  const std::string long_name(60, 'G');
  EXPECT_EQ(QuotedName(long_name), "\"" + long_name + "\"");
  EXPECT_EQ(Quoted(long_name), "\"" + std::string(40, 'G') + "...\"");
  ShownAs shown(NameEncoding::kUtf8);
  // 39 bytes, then a character of two: cut before it, not through it.
  const std::string field = std::string(39, 'x') +
                            "\xC3\xA9"
                            "tail";
  EXPECT_EQ(Quoted(field), "\"" + std::string(39, 'x') + "\xC3\xA9...\"");
}

}  // namespace
}  // namespace scoreconv
