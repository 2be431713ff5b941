// The strict UTF-8 decoder: which byte strings pass, and where each fails.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/errors.h"

namespace tamsel {
namespace {

struct utf8case {
  const char* what;
  std::string bytes;
  bool valid;
  // The length of the view into `bytes` that is checked: a name is a view
  // into the archive, with no zero byte after it when the file's end ends it.
  std::size_t length = std::string::npos;
};

const utf8case kCases[] = {
    {"empty", "", true},
    {"ASCII", "GAME.EXE", true},
    {"two bytes, lowest", "\xC2\x80", true},
    {"two bytes, highest", "\xDF\xBF", true},
    {"three bytes, lowest", "\xE0\xA0\x80", true},
    {"just below the surrogates", "\xED\x9F\xBF", true},
    {"just above the surrogates", "\xEE\x80\x80", true},
    {"U+FFFF", "\xEF\xBF\xBF", true},
    {"four bytes, lowest", "\xF0\x90\x80\x80", true},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
    {"mixed", "a\xC3\xA9z\xE2\x82\xAC!", true},
    {"lone continuation", "\x80", false},
    {"C0 overlong", "\xC0\xAF", false},
    {"C1 overlong", "\xC1\xBF", false},
    {"three-byte overlong", "\xE0\x9F\xBF", false},
    {"four-byte overlong", "\xF0\x8F\xBF\xBF", false},
    {"high surrogate", "\xED\xA0\x80", false},
    {"low surrogate", "\xED\xBF\xBF", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"F5 lead", "\xF5\x80\x80\x80", false},
    {"FF byte", "\xFF", false},
    {"two bytes cut short", "\xC3", false},
    {"three bytes cut short", "\xE2\x82", false},
    {"four bytes cut short", "\xF0\x9F\x98", false},
    {"ASCII in place of continuation", "\xE2\x41\x41", false},
    {"bad third byte of three", "\xE2\x82\x41", false},
    {"bad third byte of four", "\xF0\x9F\x41\x80", false},
    {"bad fourth byte of four", "\xF0\x9F\x98\x41", false},
    {"two bytes cut by the view's end", "\xC3\xA9", false, 1},
    {"three bytes cut by the view's end", "\xE2\x82\xAC", false, 2},
    {"four bytes cut by the view's end", "\xF0\x9F\x98\x80", false, 3},
    {"a whole sequence before the view's end", "\xE2\x82\xAC\x80", true, 3},
    {"bad byte after good text", "ok\xC3", false},
};

TEST(Utf8, AcceptsExactlyTheWellFormedSequences) {
  for (const utf8case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string_view view = std::string_view(c.bytes).substr(0, c.length);
    EXPECT_EQ(utf8::well_formed(view), c.valid);
    if (c.valid) {
      EXPECT_NO_THROW(utf8::validate(view));
    } else {
      EXPECT_THROW(utf8::validate(view), UtfException);
    }
  }
}

TEST(Utf8, DecodesCodePointsAndStopsAtTheFirstBadSequence) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC0\xAF";
  std::size_t pos = 0;
  EXPECT_EQ(utf8::decode(text, pos), U'A');
  EXPECT_EQ(utf8::decode(text, pos), U'\u00E9');
  EXPECT_EQ(utf8::decode(text, pos), U'\u20AC');
  EXPECT_EQ(utf8::decode(text, pos), U'\U0001F600');
  EXPECT_EQ(pos, 10u);
  EXPECT_THROW(utf8::decode(text, pos), UtfException);
  EXPECT_EQ(pos, 10u) << "a failed decode must not move the position";
}

// A name is a view into the archive's head, and the bytes behind the view
// may finish the sequence that it cuts: the decoder looks at the view alone.
// Each cut is tried twice: with the rest of the sequence behind the view,
// and with the view ending at the end of its buffer (where a sanitizer
// build sees any byte read past it).
TEST(Utf8, DecoderStopsAtTheEndOfTheViewThatCutsASequence) {
  const std::string whole[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\x9F\xBF"};
  for (const std::string& sequence : whole) {
    for (std::size_t cut = 1; cut < sequence.size(); ++cut) {
      for (const std::string& before : {std::string(), std::string("ok")}) {
        SCOPED_TRACE(testing::PrintToString(before + sequence.substr(0, cut)));
        const std::string full = before + sequence;
        const std::size_t length = before.size() + cut;
        const auto exact = std::make_unique<char[]>(length);
        std::memcpy(exact.get(), full.data(), length);
        for (const std::string_view view :
             {std::string_view(full).substr(0, length), std::string_view(exact.get(), length)}) {
          std::size_t pos = before.size();
          EXPECT_THROW(utf8::sequence_length(view, pos), UtfException);
          EXPECT_THROW(utf8::decode(view, pos), UtfException);
          EXPECT_EQ(pos, before.size());
          EXPECT_THROW(utf8::validate(view), UtfException);
        }
      }
    }
    // The whole sequence, as long as its view, decodes.
    const auto exact = std::make_unique<char[]>(sequence.size());
    std::memcpy(exact.get(), sequence.data(), sequence.size());
    std::size_t pos = 0;
    EXPECT_NO_THROW(utf8::decode(std::string_view(exact.get(), sequence.size()), pos));
    EXPECT_EQ(pos, sequence.size());
  }
}

TEST(Utf8, MessageTextIsTheToolsOwn) {
  EXPECT_EQ(UtfException().message(), "4invalid UTF-8 sequence");
}

TEST(Utf8, RoundTripsThroughUtf16) {
  const std::string text = "DATA\\\xC3\xA9t\xC3\xA9\xF0\x9F\x98\x80.bin";
  const std::u16string wide = utf8::to_utf16(text);
  EXPECT_EQ(wide, u"DATA\\\u00E9t\u00E9\U0001F600.bin");
  EXPECT_EQ(utf8::from_utf16(wide), text);
  EXPECT_THROW(utf8::to_utf16("bad\xED\xA0\x80"), UtfException);
}

TEST(Utf8, LoneSurrogatesStayIllFormedSoTheToolRefusesThem) {
  const std::u16string lone_high =
      u"a\xD800"
      u"b";
  const std::u16string lone_low = u"\xDC00";
  const std::u16string reversed = u"\xDC00\xD800";
  EXPECT_EQ(utf8::from_utf16(lone_high),
            "a\xED\xA0\x80"
            "b");
  EXPECT_EQ(utf8::from_utf16(lone_low), "\xED\xB0\x80");
  for (const std::u16string& s : {lone_high, lone_low, reversed}) {
    EXPECT_THROW(utf8::validate(utf8::from_utf16(s)), UtfException);
  }
}

TEST(Utf8, WellFormedTextRoundTripsThroughUtf16) {
  const std::string samples[] = {"",
                                 "plain",
                                 "\x7F",
                                 "\xC2\x80",
                                 "\xDF\xBF",
                                 "\xE0\xA0\x80",
                                 "\xED\x9F\xBF",
                                 "\xEE\x80\x80",
                                 "\xEF\xBF\xBF",
                                 "\xF0\x90\x80\x80",
                                 "\xF4\x8F\xBF\xBF"};
  for (const std::string& s : samples) {
    SCOPED_TRACE(s);
    EXPECT_EQ(utf8::from_utf16(utf8::to_utf16(s)), s);
  }
}

}  // namespace
}  // namespace tamsel
