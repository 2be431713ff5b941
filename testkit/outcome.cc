// The outside judge of one archive's handling.
//
// An entry line is "%13s : 0x%05x : %5d" and names are arbitrary bytes, so
// two things cannot be told from the text alone: where a name that holds
// " : 0x" ends, and how many of a short name's leading blanks are padding.
// The first matters only for images that hold " : 0x" somewhere: there a
// line ends at the first separator that makes it well formed, and when the
// listing then does not hold, only the files are checked (each must be
// bytes of the image). The second is handled by giving such a line every
// name it could stand for that the image holds.
#include "testkit/outcome.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "testkit/listing.h"

namespace tamsel::testkit {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSeparator = " : 0x";

struct line {
  std::string field;  // the name with its padding, line ends as in the name
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::vector<std::string> names;  // every name the field can stand for
  std::set<std::string> keys;      // where those names land
};

// The file a name lands in, relative to the working directory: '\' is a
// separator too, and "a//b" or "./a" are the same file as "a/b" and "a".
std::string key_of(const std::string& name) {
  std::string mapped = name;
  for (char& c : mapped) {
    if (c == '\\') c = '/';
  }
  return fs::path(mapped).lexically_normal().generic_string();
}

// A plain search, on purpose: a fuzzer learns the texts that library
// searches compare against, and would steer names into holding this one.
std::size_t find_separator(std::string_view s, std::size_t from = 0) {
  for (std::size_t i = from; i + kSeparator.size() <= s.size(); ++i) {
    std::size_t k = 0;
    while (k < kSeparator.size() && s[i + k] == kSeparator[k]) ++k;
    if (k == kSeparator.size()) return i;
  }
  return std::string_view::npos;
}

bool escapes(const std::string& key) {
  return key.starts_with("/") || key == ".." || key.starts_with("../");
}

// For every short text that ends a name in the image right after a blank:
// how many blanks stand before it there. A field's leading blanks can be
// part of the name only where the image has them.
using blankruns = std::map<std::string, std::size_t, std::less<>>;

blankruns blank_led_names(std::string_view image) {
  blankruns runs;
  std::size_t start = 0;
  while (start <= image.size()) {
    std::size_t stop = start;
    while (stop < image.size() && image[stop] != '\0') ++stop;
    const std::string_view name = image.substr(start, stop - start);
    for (std::size_t i = name.size() > 12 ? name.size() - 12 : 1; i < name.size(); ++i) {
      if (name[i - 1] != ' ' || name[i] == ' ') continue;
      std::size_t blanks = 0;
      while (blanks < i && name[i - 1 - blanks] == ' ') ++blanks;
      std::size_t& most = runs[std::string(name.substr(i))];
      most = std::max(most, blanks);
    }
    start = stop + 1;
  }
  return runs;
}

// The names a 13-byte or longer field can stand for: a field of exactly 13
// bytes may hold a short name whose own first bytes are blanks.
std::vector<std::string> names_of(const std::string& field, const blankruns& runs) {
  if (field.size() > 13) return {field};
  const std::size_t lead = field.find_first_not_of(' ');
  if (lead == std::string::npos) {
    std::vector<std::string> all;
    for (std::size_t k = 1; k <= 13; ++k) all.push_back(std::string(k, ' '));
    return all;
  }
  const std::string bare = field.substr(lead);
  std::vector<std::string> names = {bare};
  const auto run = runs.find(bare);
  const std::size_t most = run == runs.end() ? 0 : std::min(run->second, lead);
  for (std::size_t k = 1; k <= most; ++k) names.push_back(std::string(k, ' ') + bare);
  return names;
}

// Parses "0x%05x : %5d\r\n" from `at` (just past " : 0x"); returns the
// position after it, or npos when the text does not have that form.
std::size_t parse_numbers(std::string_view out, std::size_t at, line& l) {
  std::size_t q = at;
  while (q < out.size() && ((out[q] >= '0' && out[q] <= '9') || (out[q] >= 'a' && out[q] <= 'f'))) {
    l.offset =
        l.offset * 16 + static_cast<unsigned>(out[q] <= '9' ? out[q] - '0' : out[q] - 'a' + 10);
    ++q;
  }
  const std::size_t hex = q - at;
  if (hex < 5 || hex > 16 || (hex > 5 && out[at] == '0')) return std::string_view::npos;
  if (out.substr(q, 3) != " : ") return std::string_view::npos;
  q += 3;
  std::size_t blanks = 0;
  while (q < out.size() && out[q] == ' ') ++blanks, ++q;
  const std::size_t first = q;
  while (q < out.size() && out[q] >= '0' && out[q] <= '9') {
    l.size = l.size * 10 + static_cast<unsigned>(out[q] - '0');
    ++q;
  }
  const std::size_t digits = q - first;
  if (digits == 0 || digits > 5 || blanks + digits != (digits < 5 ? 5 : digits)) {
    return std::string_view::npos;
  }
  if ((digits > 1 && out[first] == '0') || l.size > 0xFFFF) return std::string_view::npos;
  if (out.substr(q, 2) != "\r\n") return std::string_view::npos;
  return q + 2;
}

class judging {
 public:
  judging(std::string_view image, const dirstate& before, const dirstate& after)
      : image_(image), before_(before), after_(after), runs_(blank_led_names(image)) {}

  verdict run(std::string_view out, const std::string& path) {
    const std::string notice = path + " : not kelbo's archive!\r\n";
    const std::string header = listing_header(path);
    if (out == notice) {
      v_.outcome = "notice";
      files({});
    } else if (!out.starts_with(header)) {
      early(out);
      files({});
    } else {
      listing(out.substr(header.size()));
      if (!v_.problem.empty() && find_separator(image_) != std::string_view::npos) unsplit();
    }
    return v_;
  }

 private:
  void fail(const std::string& what) {
    if (v_.problem.empty()) v_.problem = what;
  }

  // The listing could not be split into lines that hold: a name that holds
  // the separator may have misled the split, so only what needs no split is
  // checked.
  void unsplit() {
    v_ = verdict{};
    v_.outcome = "listing (unsplit)";
    for (const auto& [p, bytes] : after_) {
      const auto was = before_.find(p);
      if (was != before_.end() && was->second == bytes) continue;
      if (p.back() == '/' || image_.find(bytes) == std::string_view::npos) {
        fail("file appeared that holds no bytes of the image: " + p);
      }
    }
  }

  // No header: the run failed before the listing, in recognition, the
  // header fields or the name scan.
  void early(std::string_view out) {
    static const std::set<std::string, std::less<>> allowed = {"ArrayBoundsError tamsel(40)",
                                                               "ArrayBoundsError tamsel(47)",
                                                               "ArrayBoundsError tamsel(53)", ""};
    if (!out.starts_with("catch ") || !out.ends_with("\r\n") ||
        allowed.count(out.substr(6, out.size() - 8)) == 0) {
      fail("output is neither a notice, nor a listing, nor one early catch line");
      return;
    }
    v_.outcome = std::string(out.substr(0, out.size() - 2));
  }

  void listing(std::string_view rest) {
    // Where the image holds the separator, a name may hold it too: each
    // line then ends at the first separator that gives a well-formed line.
    const bool may_hold = find_separator(image_) != std::string_view::npos;
    std::vector<line> lines;
    std::size_t pos = 0;
    for (;;) {
      std::size_t sep = find_separator(rest, pos);
      if (sep == std::string_view::npos) break;
      line l;
      std::size_t next = std::string_view::npos;
      std::string wrong;
      for (; sep != std::string_view::npos;
           sep = may_hold ? find_separator(rest, sep + 1) : std::string_view::npos) {
        l = line{};
        l.field = crlf_undone(rest.substr(pos, sep - pos));
        next = parse_numbers(rest, sep + kSeparator.size(), l);
        const char* why = next == std::string_view::npos ? "malformed entry line"
                          : l.field.size() < 13          ? "name field narrower than 13 bytes"
                          : (lines.empty() ? l.offset > 0xFFFF
                                           : l.offset != lines.back().offset + lines.back().size)
                              ? "entry offset does not follow from the one before"
                              : nullptr;
        if (why == nullptr) break;
        if (wrong.empty()) wrong = why;
        next = std::string_view::npos;
      }
      if (next == std::string_view::npos) {
        if (may_hold) break;  // what is left may be a catch line naming it
        return fail(wrong);
      }
      l.names = names_of(l.field, runs_);
      for (const std::string& n : l.names) {
        const std::string k = key_of(n);
        l.keys.insert(k);
        if (escapes(k)) v_.outside.push_back(k);
      }
      lines.push_back(std::move(l));
      pos = next;
    }
    v_.entries = lines.size();
    const std::string_view tail = rest.substr(pos);
    std::size_t written = lines.size();  // lines whose file must be whole
    bool partial_last = false;
    const std::string_view bad_utf8 = "catch 4invalid UTF-8 sequence\r\n";
    if (tail.empty()) {
      v_.outcome = "listing";
    } else if (!tail.ends_with("\r\n")) {
      return fail("output ends inside a line");
    } else if (tail.ends_with(bad_utf8)) {
      // The line of the entry with the bad name stops before its bad byte.
      v_.outcome = "catch 4invalid UTF-8 sequence";
    } else if (!tail.starts_with("catch ")) {
      return fail("text after the entry lines that is not a catch line");
    } else {
      const std::string_view message = tail.substr(6, tail.size() - 8);
      const std::string_view open = "Cannot open or create file '";
      if (message == "ArrayBoundsError tamsel(68)") {
        v_.outcome = "catch " + std::string(message);
      } else if (lines.empty()) {
        return fail("catch line that needs an entry line before it");
      } else if (message == "ArrayBoundsError tamsel(73)") {
        v_.outcome = "catch " + std::string(message);
        const line& l = lines.back();
        if (l.offset <= image_.size() && l.size <= image_.size() - l.offset) {
          return fail("bounds error for an entry that lies inside the image");
        }
        written -= 1;
      } else if (message == "unable to write to stream") {
        v_.outcome = "catch " + std::string(message);
        written -= 1;
        partial_last = true;
      } else if (message.starts_with(open) && message.ends_with("'")) {
        v_.outcome = "catch Cannot open or create file";
        const std::string name =
            crlf_undone(message.substr(open.size(), message.size() - open.size() - 1));
        const auto& names = lines.back().names;
        if (std::find(names.begin(), names.end(), name) == names.end()) {
          return fail("open failure names another entry than the last line");
        }
        written -= 1;
      } else {
        return fail("unknown catch line after the entry lines");
      }
    }
    for (std::size_t i = 0; i < written; ++i) {
      const line& l = lines[i];
      if (l.offset > image_.size() || l.size > image_.size() - l.offset) {
        return fail("entry written whose bytes lie past the image's end");
      }
    }
    if (partial_last) ++written;
    lines.resize(written);
    files(lines, partial_last);
  }

  // Every file that changed must be the bytes of a listed entry that could
  // have made it, the last one that surely did or a later one that might
  // have; every entry that surely made a file must have it; directories and
  // unnamed files stay as they were.
  void files(const std::vector<line>& lines, bool partial_last = false) {
    std::set<std::string> paths;
    for (const auto& [p, bytes] : before_) paths.insert(p);
    for (const auto& [p, bytes] : after_) paths.insert(p);
    for (const std::string& p : paths) {
      const auto was = before_.find(p);
      const auto is = after_.find(p);
      if (p.empty() || p.back() == '/') {
        if (was == before_.end() || is == after_.end())
          fail("directory appeared or vanished: " + p);
        continue;
      }
      std::vector<std::size_t> makers;
      std::size_t sure = 0;  // one past the last line that can only be p
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].keys.count(p) == 0) continue;
        makers.push_back(i);
        if (lines[i].keys.size() == 1) sure = i + 1;
      }
      if (is == after_.end()) {
        if (was != before_.end()) fail("file vanished: " + p);
        if (sure != 0) fail("listed entry left no file: " + p);
        continue;
      }
      bool explained = sure == 0 && was != before_.end() && was->second == is->second;
      for (std::size_t i : makers) {
        if (i + 1 < sure) continue;
        const line& l = lines[i];
        const std::string_view bytes =
            image_.substr(static_cast<std::size_t>(l.offset), static_cast<std::size_t>(l.size));
        const bool partial = partial_last && i + 1 == lines.size();
        if (partial ? bytes.starts_with(is->second) : bytes == is->second) explained = true;
      }
      if (!explained) {
        fail(makers.empty() ? "file created or changed that no entry line names: " + p
                            : "file differs from its entry's bytes: " + p);
      }
    }
    for (const line& l : lines) {
      bool found = false;
      for (const std::string& k : l.keys) found = found || after_.count(k) != 0;
      if (!found) fail("listed entry left no file: " + l.field);
    }
  }

  std::string_view image_;
  const dirstate& before_;
  const dirstate& after_;
  const blankruns runs_;
  verdict v_;
};

}  // namespace

dirstate snapshot(const fs::path& dir) {
  dirstate state;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).generic_string();
    if (e.is_directory()) {
      state[rel + "/"] = "";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      state[rel] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return state;
}

verdict judge(std::string_view out, const std::string& path, std::string_view image,
              const dirstate& before, const dirstate& after) {
  return judging(image, before, after).run(out, path);
}

}  // namespace tamsel::testkit
