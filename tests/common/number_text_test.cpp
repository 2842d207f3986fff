/*
 * Checks the conversion between number text and double in both directions. The parse tests give
 * ParseNumberText a text and compare the outcome, the stored value and, where the text is refused,
 * that the caller's variable is left alone. The write tests fix the form NumberText gives: a space
 * or minus sign, the number, then one space. The tests in between run a parse and then a write,
 * because a text kept from the read must not leak into the write. The last test sends values
 * through both functions and compares them bit by bit.
 */
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace scoreconv {
namespace {

struct Accepted {
  const char* text;
  double value;
};

// Values are compared exactly, so each text must give the very double the compiler makes of the
// literal. D and d mark an exponent just as E and e do: 2.5D-3 is 0.0025.
TEST(ParseNumberText, AcceptsTheGrammar) {
  const Accepted kCases[] = {
      {"5", 5},
      {"+5", 5},
      {"-5", -5},
      {"5.", 5},
      {".5", 0.5},
      {"-.5", -0.5},
      {"5.25", 5.25},
      {"007", 7},
      {"0", 0},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D3", 1000},
      {"1d3", 1000},
      {"1e+3", 1000},
      {"2.5D-3", 0.0025},
      {"5.e2", 500},
      {"0e999", 0},
      {"1000000000000000", 1e15},
      {"0.1", 0.1},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"4.9e-324", std::numeric_limits<double>::denorm_min()},
  };
  for (const Accepted& c : kCases) {
    // No case expects -1, so a parse that reports kOk without storing a value fails the comparison
    // below.
    double value = -1;
    EXPECT_EQ(ParseNumberText(c.text, &value), NumberParse::kOk) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(ParseNumberText, MinusZeroKeepsItsSign) {
  double value = 1;
  ASSERT_EQ(ParseNumberText("-0", &value), NumberParse::kOk);
  // -0.0 == 0 holds, so the comparison alone would also accept a plain zero; signbit tells the two
  // apart.
  EXPECT_TRUE(value == 0 && std::signbit(value));
}

TEST(ParseNumberText, RefusesEverythingElse) {
  const char* const kNotNumbers[] = {
      "",         "abc", "12abc",    "--5",  "+-5",   "-+5",  "inf", "-inf",
      "nan",      "NaN", "infinity", "0x10", "0x1p3", "1e",   "1e+", "1e-",
      ".",        "+",   "-",        "+.",   "1.2.3", " 5",   "5 ",  "1,5",
      "e5",       "E",   "1_000",    "5f",   "1e5.0", "1ee5", "1d+",
      "\xd9\xa3",  // a digit of another script
  };
  for (const char* text : kNotNumbers) {
    // 42 is a marker: a refused text must leave it in place, even one such as "12abc" whose first
    // characters are a valid number.
    double value = 42;
    EXPECT_EQ(ParseNumberText(text, &value), NumberParse::kNotANumber)
        << '"' << text << '"';
    EXPECT_EQ(value, 42) << "changed by \"" << text << '"';
  }
  // Beyond the largest double; a fraction before the exponent, or many
  // digits in it, do not hide how large the text is.
  for (const char* text : {"1e999", "-1e999", "1D400", "0.01e311", "100e307",
                           "1e99999999999999999999"}) {
    // Both 0.01e311 and 100e307 are 1e309, above the largest double of about 1.8e308, though the
    // exponent of the second alone would fit.
    double value = 42;
    EXPECT_EQ(ParseNumberText(text, &value), NumberParse::kOutOfRange) << text;
    EXPECT_EQ(value, 42) << text;
  }
}

// A text below the smallest subnormal double reads, as every other text
// does, as the double nearest to it: zero, with the sign of the text, below
// half the smallest subnormal, the smallest subnormal above. A zero read so
// is written as zero.
TEST(ParseNumberText, ATextTooSmallForAnyDoubleReadsAsTheNearest) {
  // The smallest subnormal is about 4.94e-324 and half of it about 2.47e-324, so 2e-324 reads as
  // zero and 3e-324 as the smallest subnormal. 1000e-330 is 1e-327, which is zero too despite its
  // four digits.
  constexpr double kSmallest = std::numeric_limits<double>::denorm_min();
  const struct {
    const char* text;
    double value;
  } kCases[] = {
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"+1e-400", 0.0},
      {"1D-400", 0.0},
      {"2e-324", 0.0},
      {"-2e-324", -0.0},
      {"2.4703282292062327e-324", 0.0},  // just below half the smallest
      {"2.4703282292062328e-324", kSmallest},
      {"3e-324", kSmallest},
      {"-3e-324", -kSmallest},
      {"1000e-330", 0.0},
      {"0.00001e-320", 0.0},
      {"1e-99999999999999999999", 0.0},
      {"-0.5e-99999", -0.0},
  };
  for (const auto& c : kCases) {
    double value = 42;
    ASSERT_EQ(ParseNumberText(c.text, &value), NumberParse::kOk) << c.text;
    // Bits are compared because == would take -0.0 for 0.0 and miss a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value),
              std::bit_cast<std::uint64_t>(c.value))
        << c.text << " read as " << value;
    if (c.value == 0) {
      EXPECT_EQ(NumberText(value), " 0 ") << c.text;
    }
  }
}

TEST(ParseNumberText, ReadsPlainDigitsOfEveryLengthExactly) {
  // Plain digits are read several at a time; every length and every
  // position of a byte just beside the digits ('/' and ':') must tell.
  const std::string digits = "123456789012345";
  // Whole numbers of up to 15 digits lie below 2^53, so each has an exact double and std::stod can
  // serve as the reference.
  for (size_t length = 1; length <= digits.size(); ++length) {
    const std::string text = digits.substr(0, length);
    double value = -1;
    ASSERT_EQ(ParseNumberText(text, &value), NumberParse::kOk) << text;
    EXPECT_EQ(value, std::stod(text)) << text;
    // The minus sign moves the digits one byte along, so they are also read from another offset.
    ASSERT_EQ(ParseNumberText("-" + text, &value), NumberParse::kOk) << text;
    EXPECT_EQ(value, -std::stod(text)) << text;
    for (size_t at = 0; at < length; ++at) {
      for (const char beside : {'/', ':'}) {
        // '/' comes just before '0' and ':' just after '9' in ASCII. For "123" the texts tried are
        // "/23", ":23", "1/3", "1:3", "12/" and "12:".
        std::string bad = text;
        bad[at] = beside;
        value = 42;
        EXPECT_EQ(ParseNumberText(bad, &value), NumberParse::kNotANumber)
            << bad;
        EXPECT_EQ(value, 42) << bad;
      }
    }
  }
}

TEST(NumberText, AfterAParseIsStillTheTextOfTheValueWritten) {
  // The text just read is kept for the write that follows; what is written
  // must not depend on what was read before.
  const struct {
    const char* read;
    // The value handed to NumberText, which need not be the one read: after "12" the number 13 is
    // written, and after "5" it is -5.
    double written;
    const char* text;
  } kCases[] = {
      {"42", 42, " 42 "},
      {"-42", -42, "-42 "},
      {"007", 7, " 7 "},
      {"-007", -7, "-7 "},
      {"12", 13, " 13 "},
      {"-0", -0.0, " 0 "},
      {"5", -5, "-5 "},
      {"1.5", 1.5, " 1.5 "},
      {"+9", 9, " 9 "},
      {"123456789012345", 123456789012345, " 123456789012345 "},
  };
  for (const auto& c : kCases) {
    double value = 0;
    ASSERT_EQ(ParseNumberText(c.read, &value), NumberParse::kOk) << c.read;
    // Even when the values agree the text read may not be reusable: "007" must come out as " 7 "
    // and "+9" as " 9 ".
    EXPECT_EQ(NumberText(c.written), c.text) << "after reading " << c.read;
  }
}

// In the reader's buffer, bytes follow the score that are not the score's.
TEST(ParseNumberText, InABufferReadsTheScoreAlone) {
  const struct {
    const char* text;
    double value;
    const char* written;
  } kCases[] = {
      {"5", 5, " 5 "},
      {"-5", -5, "-5 "},
      {"12345678", 12345678, " 12345678 "},
      {"-12345678", -12345678, "-12345678 "},
      {"123456789", 123456789, " 123456789 "},
      {"123456789012345", 123456789012345, " 123456789012345 "},
      {"-123456789012345", -123456789012345, "-123456789012345 "},
      {"1234567890123456", 1234567890123456, " 1234567890123456 "},
      {"2.5", 2.5, " 2.5 "},
  };
  for (const auto& c : kCases) {
    for (const std::string after :
         {"9999999999999999999999999", "\r\n\r\n\r\n\r\n\r\n\r\n"}) {
      // The view passed below ends where the score does, with no null after it. Reading "5" one
      // byte too far would give 59 with the first tail, or meet a carriage return with the second.
      const std::string buffer = c.text + after;
      double value = 0;
      ASSERT_EQ(
          ParseNumberText(
              std::string_view(buffer).substr(0, std::strlen(c.text)), &value),
          NumberParse::kOk)
          << c.text;
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(NumberText(value), c.written) << c.text;
    }
  }
}

struct Written {
  double value;
  const char* text;
};

// 9999999999999998 is the largest double below 1e16, where neighbouring doubles are 2 apart.
TEST(NumberText, WholeValuesArePlainDigitsBetweenSignAndSpace) {
  const Written kCases[] = {
      {250, " 250 "},
      {0, " 0 "},
      {-0.0, " 0 "},
      {-5, "-5 "},
      {1, " 1 "},
      {1e15, " 1000000000000000 "},
      {9999999999999998, " 9999999999999998 "},
      {-9999999999999998, "-9999999999999998 "},
  };
  for (const Written& c : kCases) EXPECT_EQ(NumberText(c.value), c.text);
}

// The shorter of plain and exponent form is expected: 1e+16 beats 17 digits, while
// 123456789012345680 takes fewer characters than its exponent form would.
TEST(NumberText, OtherValuesAreTheShortestExactText) {
  const Written kCases[] = {
      {0.5, " 0.5 "},
      {-0.1, "-0.1 "},
      {2.25, " 2.25 "},
      {1e-7, " 1e-07 "},
      {1e16, " 1e+16 "},
      {-1e16, "-1e+16 "},
      {123456789012345678.0, " 123456789012345680 "},
      {std::numeric_limits<double>::max(), " 1.7976931348623157e+308 "},
      {std::numeric_limits<double>::denorm_min(), " 5e-324 "},
  };
  for (const Written& c : kCases) EXPECT_EQ(NumberText(c.value), c.text);
}

// The number text without its sign position and trailing space, as a reader
// meets it in a file.
double ReadBack(double value) {
  std::string text = NumberText(value);
  EXPECT_EQ(text.back(), ' ');
  text.pop_back();
  // The parser refuses blanks on either side, so both must go. A minus sign in the same position
  // stays, as it belongs to the number.
  if (text.front() == ' ') text.erase(0, 1);
  // If the parse fails, NaN stays in place, and the caller's comparison fails as well.
  double back = std::nan("");
  EXPECT_EQ(ParseNumberText(text, &back), NumberParse::kOk) << text;
  return back;
}

void ExpectRoundTrip(double value) {
  const double back = ReadBack(value);
  if (value == 0) {
    EXPECT_EQ(back, 0);  // -0 is written as 0 by design
  } else {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back),
              std::bit_cast<std::uint64_t>(value))
        << "value " << value << " written as \"" << NumberText(value) << '"';
  }
}

TEST(NumberText, EveryWrittenScoreReadsBackBitForBit) {
  // The edges surround the places where the form or precision changes: 1e16 and its neighbours,
  // the smallest normal double and the largest subnormal. 9007199254740993 is 2^53 + 1, which no
  // double holds, so the literal is already rounded to 2^53.
  for (double edge :
       {0.0, 1.0, -1.0, 0.1, 1.0 / 3, 1e16 - 2, 1e16, 1e16 + 2,
        9007199254740993.0, std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(), std::nextafter(1e16, 0.0),
        std::nextafter(1e16, 2e16), 5e-324, 2.2250738585072009e-308}) {
    ExpectRoundTrip(edge);
    ExpectRoundTrip(-edge);
  }
  // 1e308 is the last power of ten a double can hold. From 1e-324 down the power underflows to
  // zero and takes the zero branch of ExpectRoundTrip.
  for (int exponent = -330; exponent <= 308; ++exponent) {
    ExpectRoundTrip(std::pow(10.0, exponent));
  }
  // The fixed seed makes a failure repeatable: the same build draws the same values on each run.
  std::mt19937_64 random(20261220);
  std::uniform_int_distribution<std::int64_t> scores(-10'000'000, 10'000'000);
  for (int i = 0; i < 100'000; ++i) {
    double value;
    do {
      // Random bits reach every magnitude, subnormals included, which a uniform range of values
      // would hardly do. Patterns that are infinity or NaN are drawn again, since ParseNumberText
      // refuses their text.
      value = std::bit_cast<double>(random());
    } while (!std::isfinite(value));
    ExpectRoundTrip(value);
    ExpectRoundTrip(static_cast<double>(scores(random)));
    // Gives scores with up to two decimals, such as 1234567 / 100 = 12345.67, most of which have
    // no exact binary form.
    ExpectRoundTrip(static_cast<double>(scores(random)) / 100);
    // The checks in the helpers do not stop the test, so without this one fault could be reported
    // many thousands of times.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace scoreconv
