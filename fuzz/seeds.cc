// Seeds: each starts from a valid archive and breaks one thing, so that the
// fuzzer starts next to every check instead of having to find the format.
#include "fuzz/seeds.h"

#include <cstdint>

#include "testkit/archive_writer.h"

namespace tamsel::fuzz {
namespace {

using testkit::recipe;

recipe with(std::vector<testkit::entry> entries) {
  recipe a;
  a.entries = std::move(entries);
  return a;
}

std::string input(const std::string& bytes, std::uint8_t control = 0) {
  return std::string(1, static_cast<char>(control)) + bytes;
}

// More names than fit below 64 KiB with their records, so that the first
// data start wraps round into the name list.
recipe wrapping() {
  recipe a;
  for (int i = 0; i < 330; ++i) {
    a.entries.push_back(
        {"W" + std::string(190, static_cast<char>('a' + i % 26)) + std::to_string(i % 10),
         std::string(1, static_cast<char>(i))});
  }
  return a;
}

}  // namespace

std::vector<seed> seeds() {
  const recipe two = with({{"A", "abc"}, {"BC", std::string(300, 'q')}});
  const testkit::archiveimage two_image(two);
  const std::string& two_bytes = two_image.bytes();
  const auto names = static_cast<std::size_t>(two_image.names_start());
  std::vector<seed> s = {
      {"empty", ""},
      {"control-only", input("")},
      {"one-m", input("M")},
      // Literals with zero bytes keep their length only as strings of it.
      {"not-mz", input(std::string("ZM\x20\x00\x01\x00", 6))},
      {"m-not-z", input(std::string("MX\x20\x00\x01\x00", 6))},
      {"short-header", input(std::string("MZ\x20\x00\x01", 5))},
      {"sample", input(testkit::build(testkit::sample()))},
      {"two", input(two_bytes)},
      {"no-names", input(testkit::build(recipe{}))},
      {"unterminated", input(two_bytes.substr(0, names) + "A")},
      {"folder", input(testkit::build(with({{"DATA\\IN.BIN", "inner"}, {"DATA/B", "b"}})))},
      {"unsafe", input(testkit::build(with({{"../UP", "u"}})))},
      {"unsafe-back", input(testkit::build(with({{"..\\UP", "u"}})))},
      {"unsafe-mid", input(testkit::build(with({{"a/../../UP", "u"}})))},
      {"absolute", input(testkit::build(with({{"/tmp/tamsel-fuzz-absolute", "x"}})))},
      {"absolute-back", input(testkit::build(with({{"\\ROOT", "x"}})))},
      {"drive", input(testkit::build(with({{"C:DRIVE", "x"}})))},
      {"bad-utf8", input(testkit::build(with({{"OK", "o"}, {"B\xC0\xAF", "b"}})))},
      {"surrogate", input(testkit::build(with({{"\xED\xA0\x80", "s"}})))},
      {"cut-utf8", input(testkit::build(with({{"EURO\xE2\x82", "e"}})))},
      {"line-break", input(testkit::build(with({{"LINE\nBREAK", "l"}, {"CR\r\n", "c"}})))},
      {"blanks", input(testkit::build(with({{"  PAD", "1"}, {"PAD", "22"}, {" PAD", "333"}})))},
      {"twice", input(testkit::build(with({{"SAME", "first"}, {"SAME", "second"}})))},
      {"wide-names",
       input(testkit::build(with({{"THIRTEEN.CHRS", "x"}, {"FOURTEEN.CHARS", "y"}})))},
      {"empty-last", input(testkit::build(with({{"DATA.BIN", "12345"}, {"LAST.BIN", ""}})))},
      {"largest-entry", input(testkit::build(with({{"BIG", std::string(65535, 'b')}})))},
      {"wrapping-start", input(testkit::build(wrapping()))},
      {"shrunk", input(two_bytes, 5)},
      {"grown", input(two_bytes, 130)},
      {"four-gib", input(two_bytes, 255)},
  };

  recipe wrapped_pages = two;
  wrapped_pages.pages = 0x81;
  s.push_back({"pages-0x81", input(testkit::build(wrapped_pages))});

  std::string huge = testkit::build(recipe{});
  testkit::put16(huge, 2, 0xFFFF);
  testkit::put16(huge, 4, 0xFFFF);
  s.push_back({"huge-pages", input(huge)});

  recipe stub_names = two;
  stub_names.stub_fill = 'N';
  stub_names.record_fill = 0;
  s.push_back({"filled", input(testkit::build(stub_names))});

  // Cut inside the header, the name list, record 0's size and the data.
  const auto size0 = static_cast<std::size_t>(two_image.size_field(0));
  for (std::size_t cut : {std::size_t{2}, names + 1, size0 + 1, size0 + 2, two_bytes.size() - 1}) {
    s.push_back({"two-cut-" + std::to_string(cut), input(two_bytes.substr(0, cut))});
  }
  // A size that runs past the end.
  const std::uint64_t high_of_size1 = two_image.size_field(1) + 1;
  s.push_back(
      {"two-bumped-size", input(testkit::archiveimage(two).bump_byte(high_of_size1).bytes())});
  return s;
}

}  // namespace tamsel::fuzz
