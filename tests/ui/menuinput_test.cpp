/*
 * Feeds canned text to the bounded-value prompt and checks the returned kind, the number stored
 * through the pointer and the exact printed output. A table covers answered prompts, and a
 * separate test covers a stream with nothing to read, where the run must end with status 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "support.hpp"
#include "ui/menuparts.hpp"

namespace {

using kw::menu::Typed;

// The bounded-value prompt: what it prints, which answers it takes, which
// it leaves to the caller's fallback and which it refuses.
TEST(BoundedValue, PrintsTheRangeAndTakesOnlyNumbersInFullWithinIt) {
  struct Case {
    const char* answer;
    int decimals;
    Typed kind;
    double value;
    const char* refusal;  // printed after the prompt
  };
  const char* const junk = "\n\n\n\"12abc\" is not a number; the setting stays as it was\n";
  // Text with no leading number, or a number outside the range, gives none silently; a number with
  // letters attached is refused aloud. With zero decimals, 0.5 is refused although it also lies
  // below 4, so the whole-number check outranks the range.
  const Case cases[] = {
      {"2.5\n", 2, Typed::number, 2.5, ""},
      {"0.2\n", 2, Typed::number, 0.2, ""},
      {"30\n", 2, Typed::number, 30.0, ""},
      {"3e1\n", 2, Typed::number, 30.0, ""},
      {"  \n\n7 rest\n", 2, Typed::number, 7.0, ""},  // the rest of the line is discarded
      {"0.19\n", 2, Typed::none, 0, ""},
      {"30.01\n", 2, Typed::none, 0, ""},
      {"1e308\n", 2, Typed::none, 0, ""},
      {"1e999\n", 2, Typed::none, 0, ""},
      {"abc\n", 2, Typed::none, 0, ""},
      {"inf\n", 2, Typed::none, 0, ""},
      {"nan\n", 2, Typed::none, 0, ""},
      {"12abc\n", 2, Typed::refused, 0, junk},
      {"12\n", 0, Typed::number, 12.0, ""},
      {"0.5\n", 0, Typed::refused, 0,
       "\n\n\n\"0.5\" is not a whole number; the setting stays as it was\n"},
      {"12.7\n", 0, Typed::refused, 0,
       "\n\n\n\"12.7\" is not a whole number; the setting stays as it was\n"},
      {"99999999999999999999\n", 0, Typed::none, 0, ""},
      {"x\n", 0, Typed::none, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::FILE* in = kwtest::textstream(c.answer);
    // Lies outside both ranges, so a write on a none or refused answer would show up below.
    double v = -1.0;
    Typed kind = Typed::none;
    kwtest::Outcome o = kwtest::capture([&] {
      // The decimals pick the range too: 0 gives 4 to 16, otherwise 0.2 to 30.
      const double lo = c.decimals == 0 ? 4.0 : 0.2, hi = c.decimals == 0 ? 16.0 : 30.0;
      kind = kw::menu::boundedvalue(in, "note\n", "\nLabel", lo, hi, c.decimals, &v);
    });
    std::fclose(in);
    EXPECT_FALSE(o.exited);
    // The limits print with the case's decimals, so 0.2 appears as 0.20.
    EXPECT_EQ(o.out, std::string(c.decimals == 0 ? "note\n\nLabel (4-16): "
                                                 : "note\n\nLabel (0.20-30.00): ") +
                         c.refusal);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(v, c.kind == Typed::number ? c.value : -1.0);
  }
}

TEST(BoundedValue, InputThatEndsEndsTheRun) {
  std::FILE* in = kwtest::textstream("");
  double v = 0;
  kwtest::Outcome o = kwtest::capture([&] { kw::menu::boundedvalue(in, "", "L", 0, 1, 2, &v); });
  std::fclose(in);
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
}

}  // namespace
