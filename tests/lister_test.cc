// tamsel-list's parts in-process: the empty directory of each system, the
// code page 437 reading, the system's SHA-256, the JSON line, and the
// prediction over an archive in memory, which must leave the data unread
// unless digests are asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/image.h"
#include "common/reasons.h"
#include "common/sink.h"
#include "cutter/extract.h"
#include "lister/cp437.h"
#include "lister/emptydir.h"
#include "lister/predict.h"
#include "lister/program.h"
#include "lister/report.h"
#include "lister/walk.h"
#include "platform/sha256.h"
#include "testkit/archive_writer.h"
#include "testkit/fakes.h"
#include "testkit/listing.h"
#include "testkit/memorydisk.h"

namespace tamsel {
namespace {

using platform::naming;

// --- The empty working directory -----------------------------------------

// The file a name would make in an empty directory ("" when refused), after
// the cutter's own split.
std::string made(std::string_view name, naming rules) {
  const auto parts = split_name(name);
  if (!parts) return "refused by the split";
  lister::emptydir dir(rules);
  return dir.create(*parts);
}

TEST(EmptyDir, EachSystemsRulesDecideWhatIsCreated) {
  const naming posix{naming::rules::posix, 255, 4096};
  const naming windows{naming::rules::windows, 255, 32767};
  const std::string long_name(255, 'n');
  // 255 letters of two bytes: 255 UTF-16 units for Windows, but 510 bytes,
  // too long for POSIX.
  std::string accents, accents_upper;
  for (int i = 0; i < 255; ++i) accents += "\xC3\xA9", accents_upper += "\xC3\x89";
  struct row {
    std::string name;
    std::string on_posix;    // the file made there, "" when refused
    std::string on_windows;  // the same on Windows
  } rows[] = {
      {"A.TXT", "A.TXT", "A.TXT"},
      {"readme.txt", "readme.txt", "README.TXT"},  // Windows: the same file whatever the case
      {"SUB/A", "", ""},                           // no directory exists yet
      {"SUB\\A", "", ""},
      {"./A", "A", "A"},  // back into the directory itself
      {".\\.\\A", "A", "A"},
      {"A//B", "", ""},
      {".//A", "A", "A"},
      {"A/", "", ""},  // names a directory
      {".", "", ""},
      {"./", "", ""},
      {"CON", "CON", ""},  // a device on Windows only
      {"nul.txt", "nul.txt", ""},
      {"SUB/CON", "", ""},
      {"AB:C", "AB:C", ""},  // a stream on Windows
      {"A.", "A.", "A"},     // Windows drops trailing dots and blanks
      {"A. .", "A. .", "A"},
      {"B ", "B ", "B"},
      {". ", ". ", ""},
      {"a<b", "a<b", ""},  // characters Windows refuses in names
      {"a>b", "a>b", ""},
      {"a|b", "a|b", ""},
      {"a\"b", "a\"b", ""},
      {"a?b", "a?b", ""},
      {"a*b", "a*b", ""},
      {"a\x01z", "a\x01z", ""},
      {"a\x1Fz", "a\x1Fz", ""},  // the last control byte
      {"az.z", "az.z", "AZ.Z"},  // every letter from a to z folds
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9",
       "\xC3\x89T\xC3\x89"},                 // case folds beyond ASCII as the system folds it
      {"\xCF\x83", "\xCF\x83", "\xCE\xA3"},  // σ and Σ: one file
      {"\xCF\x82", "\xCF\x82", "\xCF\x82"},  // final sigma stays itself
      // A last "." component names the file before it, without that
      // one's trailing dots and blanks.
      {"A/.", "", "A"},
      {"A\\.", "", "A"},
      {"A//.", "", "A"},
      {"./A/.", "", "A"},
      {"A./.", "", "A"},
      {"A /.", "", "A"},
      {"./.", "", ""},
      {" /.", "", ""},
      {"A/ .", "", ""},  // the directory A
      {"A./", "", ""},
      {". /A", "", ""},  // in the directory ". ", which does not exist
      {long_name, long_name, std::string(255, 'N')},
      {long_name + "n", "", ""},  // one unit too long for a component
      {accents, "", accents_upper},
      {accents + "e", "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(made(r.name, posix), r.on_posix);
    EXPECT_EQ(made(r.name, windows), r.on_windows);
  }
}

TEST(EmptyDir, WindowsPathLimitCountsTheWorkingDirectory) {
  // A working directory of 250 units with its separator: 9 more fit in
  // MAX_PATH with the terminator, 10 do not, and "./" parts do not count.
  const naming windows{naming::rules::windows, 255, 260, 250};
  EXPECT_EQ(made("ABCDEFGHI", windows), "ABCDEFGHI");
  EXPECT_EQ(made("./ABCDEFGHI", windows), "ABCDEFGHI");
  EXPECT_EQ(made("ABCDEFGHI.", windows), "ABCDEFGHI");
  EXPECT_EQ(made("ABCDEFGHIJ", windows), "");
  // Long paths enabled: the limit of the system's counted strings.
  EXPECT_EQ(made("ABCDEFGHIJ", naming{naming::rules::windows, 255, 32767, 250}), "ABCDEFGHIJ");
}

// An entry named like a short name may land in an earlier entry's file,
// which only the file system knows; an earlier file with a long name is
// needed for it.
TEST(EmptyDir, ShortNameFormMayAliasAnEarlierLongName) {
  const naming windows{naming::rules::windows, 255, 32767, 3};
  const naming posix{naming::rules::posix, 255, 4096};
  struct row {
    std::vector<std::string> names;
    std::vector<bool> may_alias;  // on Windows; never on POSIX
  } rows[] = {
      {{"longfilename.txt", "LONG~LMQ.TXT"}, {false, true}},
      {{"longfilename.txt", "LONGFI~1.TXT"}, {false, true}},
      {{"LONGFI~1.TXT", "longfilename.txt"}, {false, false}},  // nothing came before it
      {{"README.TXT", "READ~1.TXT"}, {false, false}},          // no long name before it
      {{"a b", "./AB~1/."}, {false, true}},
      {{"longfilename.txt", "SUB/LONGFI~1.TXT"}, {false, false}},  // not created at all
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.names));
    lister::emptydir on_windows(windows);
    lister::emptydir on_posix(posix);
    for (std::size_t i = 0; i < r.names.size(); ++i) {
      const auto parts = split_name(r.names[i]);
      ASSERT_TRUE(parts);
      EXPECT_EQ(on_windows.may_alias(*parts), r.may_alias[i]) << r.names[i];
      EXPECT_FALSE(on_posix.may_alias(*parts));
      on_windows.create(*parts);
      on_posix.create(*parts);
    }
  }
}

// In a directory as it stands, files are made in its subdirectories too:
// a short name stands only for a file of its own directory.
TEST(EmptyDir, ShortNameFormMayAliasAFileMadeInItsOwnDirectory) {
  const naming windows{naming::rules::windows, 255, 32767, 3};
  const naming posix{naming::rules::posix, 255, 4096};
  const struct {
    const char* made;
    const char* asked;
    bool may_alias;  // on Windows; never on POSIX
  } rows[] = {
      {"SUB/longfilename.txt", "SUB/LONGFI~1.TXT", true},
      {"SUB/longfilename.txt", "sub/./LONG~LMQ.TXT", true},
      {"SUB./longfilename.txt", "SUB\\LONG~LMQ.TXT", true},
      {"SUB/longfilename.txt", "LONGFI~1.TXT", false},
      {"longfilename.txt", "SUB/LONGFI~1.TXT", false},
      {"SUB/README.TXT", "SUB/READ~1.TXT", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.made) + " then " + r.asked);
    lister::emptydir on_windows(windows);
    lister::emptydir on_posix(posix);
    const auto made = split_name(r.made);
    const auto asked = split_name(r.asked);
    ASSERT_TRUE(made && asked);
    on_windows.note_made(*made);
    on_posix.note_made(*made);
    EXPECT_EQ(on_windows.may_alias(*asked), r.may_alias);
    EXPECT_FALSE(on_posix.may_alias(*asked));
  }
}

TEST(EmptyDir, PosixPathLimitCountsTheWholeName) {
  const naming posix{naming::rules::posix, 255, 16};
  // The limit holds the terminator too: 15 bytes fit, 16 do not.
  EXPECT_EQ(made("./././././././A", posix), "A");
  EXPECT_EQ(made("./././././././AB", posix), "");
}

// Each refusal names the rule that refused, the first that applies.
TEST(EmptyDir, EachRefusalNamesItsRule) {
  const naming posix{naming::rules::posix, 255, 32};
  const naming windows{naming::rules::windows, 255, 32767};
  struct row {
    std::string name;
    reason on_posix;
    reason on_windows;
  } rows[] = {
      {"A.TXT", reason::none, reason::none},
      {"SUB/A", reason::no_directory, reason::no_directory},
      // POSIX: A would be a directory; Windows: the name ends in a separator.
      {"A/", reason::no_directory, reason::names_directory},
      {"./", reason::names_directory, reason::names_directory},
      {".", reason::names_directory, reason::names_directory},
      {". ", reason::none, reason::empty_name},
      {std::string(256, 'n'), reason::name_too_long, reason::name_too_long},
      {"././././././././././././././././A", reason::path_too_long, reason::none},
      {"CON", reason::none, reason::reserved_name},
      {"AB:C", reason::none, reason::reserved_name},
      {"...", reason::none, reason::reserved_name},
      {"a?b", reason::none, reason::bad_character},
      {"SUB/a?b", reason::no_directory, reason::bad_character},  // the name first
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto parts = split_name(r.name);
    ASSERT_TRUE(parts);
    reason why = reason::bad_character;
    EXPECT_EQ(lister::emptydir(posix).create(*parts, &why).empty(), r.on_posix != reason::none);
    EXPECT_EQ(why, r.on_posix);
    why = reason::bad_character;
    EXPECT_EQ(lister::emptydir(windows).create(*parts, &why).empty(), r.on_windows != reason::none);
    EXPECT_EQ(why, r.on_windows);
  }
}

// --- Code page 437 ---------------------------------------------------------

TEST(Cp437, BytesReadAsTheCodePage) {
  struct row {
    std::string bytes;
    std::string reading;  // UTF-8
  } rows[] = {
      {"README.TXT", "README.TXT"},
      {"\x9A"
       "BER.TXT",
       "\xC3\x9C"
       "BER.TXT"},                                               // Ü
      {"CAF\x90", "CAF\xC3\x89"},                                // É
      {"\x82t\x82", "\xC3\xA9t\xC3\xA9"},                        // é
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // ╔═╗
      {"\x9E", "\xE2\x82\xA7"},                                  // ₧
      {"\xE1", "\xC3\x9F"},                                      // ß
      {"\xE6", "\xC2\xB5"},                                      // the micro sign, not Greek mu
      {"\xFF", "\xC2\xA0"},                                      // no-break space
      {"\x80\xFE", "\xC3\x87\xE2\x96\xA0"},                      // Ç ■
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.bytes);
    EXPECT_EQ(lister::cp437(r.bytes), r.reading);
  }
}

// --- SHA-256 ---------------------------------------------------------------

std::string digest_of(const std::string& bytes, std::size_t piece) {
  platform::sha256 hash;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
    hash.add(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, n);
  }
  const platform::sha256::digest d = hash.finish();
  return lister::hex(d.data(), d.size());
}

TEST(Sha256, KnownBytesGiveTheKnownDigests) {
  struct row {
    std::string bytes;
    const char* digest;
  } rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.bytes.substr(0, 20));
    EXPECT_EQ(digest_of(r.bytes, 1 << 20), r.digest);
    EXPECT_EQ(digest_of(r.bytes, 7), r.digest);  // added in pieces: the same
  }
}

// --- The prediction over an archive in memory --------------------------------

testkit::recipe big_entries() {
  testkit::recipe a;
  for (int i = 0; i < 8; ++i) {
    a.entries.push_back({"E" + std::to_string(i), std::string(60000, static_cast<char>('a' + i))});
  }
  return a;
}

// The JSON line of the prediction of `path` on `disk`, which must be asked
// for no entry file, parsed.
nlohmann::json predicted(const std::string& path, testkit::memorydisk& disk, bool hashes) {
  stringsink out;
  lister::show(path, disk, {.digests = hashes}, lister::form::json, out);
  EXPECT_EQ(disk.creates, std::vector<std::string>{}) << "the prediction created a file";
  EXPECT_EQ(out.text.find('\n'), out.text.size() - 1) << "not one line";
  return nlohmann::json::parse(out.text);
}

std::string sha256_hex(const std::string& bytes) {
  platform::sha256 h;
  h.add(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const platform::sha256::digest d = h.finish();
  return lister::hex(d.data(), d.size());
}

TEST(Predict, DataIsReadOnlyForDigests) {
  const testkit::archiveimage img(big_entries());
  const std::uint64_t head = img.data_start();
  {
    testkit::memorydisk disk;
    disk.add("GAME.EXE", img.bytes());
    const nlohmann::json j = predicted("GAME.EXE", disk, false);
    ASSERT_TRUE(j.contains("entries") && j["entries"].size() == 8u) << j.dump();
    EXPECT_EQ(j["whole"], true);
    EXPECT_FALSE(j["entries"][0].contains("sha256"));
    // The head is read twice (the tool's pass and the listing's decoding),
    // in a first read that may take more than the head.
    EXPECT_LE(disk.bytes_read(), 2 * std::max<std::uint64_t>(head, 64 << 10));
    EXPECT_LT(disk.bytes_read(), img.size());
  }
  {
    testkit::memorydisk disk;
    disk.add("GAME.EXE", img.bytes());
    const nlohmann::json j = predicted("GAME.EXE", disk, true);
    ASSERT_TRUE(j.contains("entries") && j["entries"].size() == 8u) << j.dump();
    EXPECT_EQ(j["whole"], true);
    EXPECT_EQ(j["entries"][3]["sha256"], sha256_hex(std::string(60000, 'd')));
    EXPECT_GE(disk.bytes_read(), img.size());
  }
}

// A file that reports more bytes than it holds: without digests its data is
// never wanted, so the listing is whole; with them the pass reads the data as
// the tool does and stops where the tool would.
TEST(Predict, MissingDataShowsOnlyWhenItIsRead) {
  testkit::recipe a;
  a.entries = {{"A", "abc"}, {"B", std::string(1000, 'b')}};
  const testkit::archiveimage img(a);
  // The head and entry A's data are there; B's data is not.
  const std::string held = img.bytes().substr(0, static_cast<std::size_t>(img.entry_offset(1)));
  {
    testkit::memorydisk disk;
    disk.add("GAME.EXE", held, img.size(), img.size());
    EXPECT_EQ(predicted("GAME.EXE", disk, false)["whole"], true);
  }
  testkit::memorydisk disk;
  disk.add("GAME.EXE", held, img.size(), img.size());
  const nlohmann::json j = predicted("GAME.EXE", disk, true);
  ASSERT_TRUE(j.contains("stop") && j["stop"].is_object()) << j.dump();
  EXPECT_EQ(j["stop"]["text"], "catch GAME.EXE: unexpected end of file");
  EXPECT_EQ(j["stop"]["reason"], "ended-early");
  EXPECT_EQ(j["stop"]["entry"], 1u);
  ASSERT_TRUE(j.contains("entries") && j["entries"].size() == 2u) << j.dump();
  EXPECT_EQ(j["entries"][0]["written"], true);
  EXPECT_EQ(j["entries"][1]["written"], false);
  EXPECT_EQ(j["entries"][1]["sha256"], nullptr);  // its bytes are not there
}

// A sink whose write number `at` fails as memory running out would, once.
class shortofmemory : public sink {
 public:
  explicit shortofmemory(std::size_t at) : sink(false), at_(at) {}
  void write(const char* data, std::size_t n) override {
    if (calls_++ == at_) throw std::bad_alloc();
    text.append(data, n);
  }
  std::string text;

 private:
  std::size_t at_;
  std::size_t calls_ = 0;
};

// Wherever memory runs out while a prediction is shown, the JSON is still
// one well-formed line that says so in place of a verdict, and the listing
// ends in the line that says so; past the last write, the whole verdict.
TEST(Show, MemoryRunningOutAnywhereEndsInTheLineThatSaysSo) {
  testkit::recipe a;
  a.entries = {{"A", "1"}, {"B", "22"}, {"/C", "333"}, {"D", "4444"}};
  const std::string bytes = testkit::build(a);
  for (const bool json : {false, true}) {
    bool whole_seen = false;
    for (std::size_t at = 0; !whole_seen; ++at) {
      SCOPED_TRACE((json ? "json, write " : "listing, write ") + std::to_string(at));
      ASSERT_LT(at, 1000u);
      testkit::memorydisk disk;
      disk.add("G.EXE", bytes);
      shortofmemory out(at);
      const lister::ending got =
          lister::show("G.EXE", disk, {}, json ? lister::form::json : lister::form::text, out);
      whole_seen = got != lister::ending::out_of_memory;
      ASSERT_GE(out.text.size(), 2u);
      EXPECT_EQ(out.text.substr(out.text.size() - 2), "\r\n");
      const std::string last = out.text.substr(out.text.rfind('\n', out.text.size() - 3) + 1);
      if (json) {
        EXPECT_EQ(out.text.find('\n'), out.text.size() - 1) << "one line";
        const nlohmann::json j = nlohmann::json::parse(out.text);
        ASSERT_TRUE(j.contains("file_hex")) << out.text;
        EXPECT_EQ(testkit::unhex(j.at("file_hex")), "G.EXE");
        if (whole_seen) {
          ASSERT_TRUE(j.contains("stop") && j.at("stop").is_object() && j.contains("entries"))
              << out.text;
          EXPECT_EQ(j.at("stop").at("reason"), "outside-directory");
          EXPECT_EQ(j.at("entries").size(), 4u);
        } else {
          EXPECT_EQ(j.at("error"), "out of memory");
          EXPECT_FALSE(j.contains("whole"));
          EXPECT_FALSE(j.contains("stop"));
        }
      } else if (whole_seen) {
        EXPECT_EQ(last,
                  "G.EXE: would stop at entry 2: catch Cannot open or create file '/C' (it is "
                  "absolute: it would land outside the directory)\r\n");
      } else {
        EXPECT_EQ(last, "G.EXE: out of memory: the prediction ends here\r\n");
      }
    }
  }
}

// The verdict for people ends in the plain words of what stopped the run:
// for a name that leads out of the directory, the rule of the split that
// refused it, whatever else the name looks like.
TEST(Show, VerdictSaysInPlainWordsWhatStopsTheRun) {
  const std::string refused = "G.EXE: would stop at entry 0: catch Cannot open or create file '";
  const std::string outside = ": it would land outside the directory)";
  const auto alone = [](const std::string& name) {
    testkit::recipe a;
    a.entries = {{name, "1"}};
    return testkit::build(a);
  };
  testkit::recipe two;
  two.entries = {{"A", "abc"}, {"B", "defg"}};
  testkit::archiveimage cut(two);
  cut.cut_tail(1);
  struct row {
    std::string what;
    std::string bytes;
    std::string verdict;  // the last line, without its line end
  } rows[] = {
      {"absolute", alone("/x"), refused + "/x' (it is absolute" + outside},
      {"absolute by a backslash", alone("\\x"), refused + "\\x' (it is absolute" + outside},
      {"a drive", alone("C:x"), refused + "C:x' (it starts with a drive" + outside},
      {"a parent part", alone("a/../b"), refused + "a/../b' (it has a \"..\" part" + outside},
      // A digit is no drive letter: it is refused for its ".." part alone.
      {"a parent part after a digit and a colon", alone("1:/../x"),
       refused + "1:/../x' (it has a \"..\" part" + outside},
      {"a name that is not UTF-8", alone("\x9A"),
       "G.EXE: would stop at entry 0: catch 4invalid UTF-8 sequence (the name is not UTF-8)"},
      {"a directory that does not exist", alone("SUB/A"),
       refused + "SUB/A' (its directory does not exist, and tamsel creates none)"},
      {"data cut short", cut.bytes(),
       "G.EXE: would stop at entry 1: catch ArrayBoundsError tamsel(73) (the entry's data runs "
       "past the end of the file)"},
      {"too short", "M",
       "G.EXE: would stop: catch ArrayBoundsError tamsel(40) (the file is too short to tell what "
       "it is)"},
      {"cut inside its DOS header", "MZ",
       "G.EXE: would stop: catch ArrayBoundsError tamsel(47) (the file ends inside its DOS "
       "header)"},
      {"another kind of file", "XYZ",
       "G.EXE : not kelbo's archive! (it does not start with \"MZ\")"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testkit::memorydisk disk;
    disk.add("G.EXE", r.bytes);
    stringsink out;
    EXPECT_EQ(lister::show("G.EXE", disk, {}, lister::form::text, out), lister::ending::stopped);
    ASSERT_GE(out.text.size(), 2u);
    const std::size_t last = out.text.rfind('\n', out.text.size() - 3) + 1;
    EXPECT_EQ(out.text.substr(last), r.verdict + "\r\n");
  }
}

// --- The reasons -------------------------------------------------------------

// The words that the manual page sets in bold (".B word" or ".BR word ,"),
// with its escaped hyphens read as hyphens.
std::set<std::string> bold_words_of_page() {
  std::ifstream page(TAMSEL_LIST_PAGE);
  EXPECT_TRUE(page) << "cannot read " << TAMSEL_LIST_PAGE;
  std::set<std::string> words;
  std::string line;
  while (std::getline(page, line)) {
    if (!line.starts_with(".B ") && !line.starts_with(".BR ")) continue;
    std::string word = line.substr(line.find(' ') + 1);
    word = word.substr(0, word.find(' '));
    for (std::size_t at = word.find("\\-"); at != std::string::npos; at = word.find("\\-", at)) {
      word.erase(at, 1);
    }
    words.insert(word);
  }
  return words;
}

// Every code that a script can meet is on the manual page, and every cause
// has plain words of its own.
TEST(Reasons, EveryCodeIsOnTheManualPage) {
  const std::set<std::string> page = bold_words_of_page();
  std::set<std::string> seen;
  for (const reasonrow& r : reasons()) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(page.count(std::string(r.code)), 1u) << "not on the page";
    EXPECT_FALSE(r.words.empty());
    EXPECT_TRUE(seen.insert(std::string(r.words)).second) << "words of another cause";
    EXPECT_EQ(code(r.why), r.code);
    EXPECT_EQ(words(r.why), r.words);
  }
  EXPECT_EQ(code(reason::none), "");
}

// --- The walk past the stop ---------------------------------------------------
//
// walk::recognised() passes an out-of-memory failure on, as its other calls
// do, but no case reaches it: it reads the file's first two bytes, in a
// first read of at most 64 KiB, and no memory limit that a case sets makes
// that one read fail while the program still runs. Catching that failure
// with the others goes unseen.

// The entries of `bytes` decoded by hand from the format: the names up to
// the empty one (or the end of the file), with the size of each record
// whose size field lies inside the file, in order; nothing where the file
// is too short for its header or its name list.
std::vector<std::pair<std::string, std::uint16_t>> decoded_by_hand(const std::string& bytes) {
  std::vector<std::pair<std::string, std::uint16_t>> out;
  const auto b = [&](std::uint64_t at) {
    return static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(at)]);
  };
  const std::uint64_t length = bytes.size();
  if (length < 6 || bytes[0] != 'M' || bytes[1] != 'Z') return out;
  const std::uint64_t start =
      ((b(4) + 256u * b(5)) * 512u + b(2) + 256u * b(3) - 512u) % 65536u + 4;
  std::vector<std::string> names;
  std::uint64_t p = start;
  while (p < length && b(p) != 0) {
    std::uint64_t stop = p;
    while (stop < length && b(stop) != 0) ++stop;
    names.push_back(bytes.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(stop - p)));
    p = stop + 1;
  }
  const std::uint64_t records = p + 1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint64_t r = records + 6 * i;
    if (r + 3 >= length) break;
    out.emplace_back(names[i], static_cast<std::uint16_t>(b(r + 2) + 256u * b(r + 3)));
  }
  return out;
}

// Every prefix of an archive, and a few with a byte changed: the walk, which
// keeps no record per entry, decodes what the format says, and the offsets
// are the running sums from the data start.
TEST(Walk, DecodesWhatTheFormatSaysForEveryPrefix) {
  testkit::recipe a;
  a.entries = {{"A", "abc"}, {"LONGER.NAME", std::string(300, 'l')}, {"\x9A", "e"}, {"Z", ""}};
  const testkit::archiveimage whole(a);
  std::vector<std::string> inputs;
  for (std::size_t n = 0; n <= whole.size(); ++n) inputs.push_back(whole.bytes().substr(0, n));
  for (std::uint64_t at = 0; at < whole.data_start(); ++at) {
    inputs.push_back(testkit::archiveimage(a).bump_byte(at).bytes());
  }
  for (const std::string& bytes : inputs) {
    SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 80)));
    const auto expected = decoded_by_hand(bytes);
    testkit::memoryarchive file(bytes);
    const image head(file);
    lister::walk w(head, bytes.size());
    std::vector<std::pair<std::string, std::uint16_t>> got;
    std::uint64_t offset = 0;
    if (w.recognised() && w.listed()) {
      while (const std::optional<lister::decoded> e = w.next()) {
        EXPECT_EQ(e->index, got.size());
        if (got.empty()) offset = e->offset;
        EXPECT_EQ(e->offset, offset);
        offset += e->size;
        got.emplace_back(std::string(e->name), e->size);
      }
    }
    EXPECT_EQ(got, expected);
  }
}

// --- A newer program's header ---------------------------------------------

// The signature counts only where the DOS header points, all of its bytes
// inside the file, by the whole 32-bit offset.
TEST(NewerHeader, SignatureWhereTheDosHeaderPoints) {
  using lister::newheader;
  using namespace std::string_literals;
  std::string cut_pointer = testkit::dos_program(0x40, "PE\0\0"s);
  cut_pointer.resize(0x3F);
  std::string not_mz = testkit::dos_program(0x40, "PE\0\0"s);
  not_mz[0] = 'Z';
  not_mz[1] = 'M';
  struct headerrow {
    const char* what;
    std::string bytes;
    newheader expected;
  } cases[] = {
      {"PE", testkit::dos_program(0x40, "PE\0\0rest"s), newheader::pe},
      {"PE at the very end", testkit::dos_program(0x40, "PE\0\0"s), newheader::pe},
      {"NE", testkit::dos_program(0x40, "NE\x05\x0A"), newheader::ne},
      {"NE at the very end", testkit::dos_program(0x40, "NE"), newheader::ne},
      {"LE", testkit::dos_program(0x40, "LE\0\0"s), newheader::le},
      {"a later offset", testkit::dos_program(0x44, "xxxxPE\0\0"s), newheader::pe},
      {"the windows program", testkit::windows_program(), newheader::pe},
      {"PE cut short", testkit::dos_program(0x40, "PE\0"s), newheader::none},
      {"PE with a byte changed", testkit::dos_program(0x40, "PE\0\x01"s), newheader::none},
      {"another signature", testkit::dos_program(0x40, "LX\0\0"s), newheader::none},
      {"N alone at the end", testkit::dos_program(0x40, "N"), newheader::none},
      {"pointing past the end", testkit::dos_program(0x80, "PE\0\0"s), newheader::none},
      {"the top byte counts", testkit::dos_program(0x01000040, "PE\0\0"s), newheader::none},
      {"the largest offset", testkit::dos_program(0xFFFFFFFF, "PE\0\0"s), newheader::none},
      {"pointing at its own MZ", testkit::dos_program(0, "PE\0\0"s), newheader::none},
      {"no room for the offset", cut_pointer, newheader::none},
      {"not a DOS program", not_mz, newheader::none},
      {"empty", "", newheader::none},
      {"an archive", testkit::build(testkit::sample()), newheader::none},
  };
  for (const headerrow& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::memoryarchive file(c.bytes);
    EXPECT_EQ(lister::newer_header(file), c.expected);
  }
}

// A file that ends before the length it reports reads as one without a
// header there, and nothing is raised.
TEST(NewerHeader, FileThatEndsEarlyHasNone) {
  const std::string bytes = testkit::dos_program(0x40, std::string("PE\0\0", 4));
  testkit::memoryarchive file(bytes.substr(0, 0x41));
  file.claim_length(bytes.size());
  EXPECT_EQ(lister::newer_header(file), lister::newheader::none);
}

// --- The JSON line ---------------------------------------------------------

TEST(Json, ParsesAndCarriesEveryNameBackByteForByte) {
  testkit::recipe a;
  a.entries = {{"PLAIN.TXT", "p"},
               {"caf\xC3\xA9", "c"},
               {"\x9A"
                "BER.TXT",
                "u"},                   // code page 437: not UTF-8, so the tool stops here
               {"qu\"o\\te\x01", "q"},  // escaped by the library; past the stop on every system
               {"AFTER", "a"}};
  testkit::memorydisk disk;
  disk.add("G\xC3\x9C.EXE", testkit::build(a));
  stringsink out;
  lister::show("G\xC3\x9C.EXE", disk, {.digests = true}, lister::form::json, out);
  const std::string line = out.text.substr(0, out.text.size() - 2);
  // One line, with the quote, the backslash and the control byte escaped,
  // and the text beyond ASCII as its UTF-8 bytes.
  EXPECT_EQ(out.text.substr(line.size()), "\r\n");
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find(R"("qu\"o\\te\u0001")"), std::string::npos) << line;
  EXPECT_NE(line.find("\"caf\xC3\xA9\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"G\xC3\x9C.EXE\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"\xC3\x9C"
                      "BER.TXT\""),
            std::string::npos)
      << line;
  const auto j = nlohmann::json::parse(line);
  ASSERT_TRUE(j.contains("stop") && j["stop"].is_object()) << line;
  EXPECT_EQ(j["file"], "G\xC3\x9C.EXE");
  EXPECT_EQ(j["archive"], true);
  EXPECT_EQ(j["whole"], false);
  EXPECT_EQ(j["stop"]["entry"], 2);
  EXPECT_EQ(j["stop"]["text"], "catch 4invalid UTF-8 sequence");
  ASSERT_TRUE(j.contains("entries") && j["entries"].size() == a.entries.size()) << line;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& e = j["entries"][i];
    const std::string name = a.entries[i].name;
    // The raw bytes come back from their hex.
    std::string raw;
    const std::string h = e["name_hex"];
    for (std::size_t k = 0; k + 1 < h.size(); k += 2) {
      raw += static_cast<char>(std::stoi(h.substr(k, 2), nullptr, 16));
    }
    EXPECT_EQ(raw, name);
    EXPECT_EQ(e["index"], i);
    EXPECT_EQ(e["size"], a.entries[i].data.size());
  }
  const auto& entries = j["entries"];
  EXPECT_EQ(entries[3]["name"], "qu\"o\\te\x01");
  EXPECT_EQ(entries[2]["name"], nullptr);
  EXPECT_EQ(entries[2]["cp437"],
            "\xC3\x9C"
            "BER.TXT");
  EXPECT_EQ(entries[0]["cp437"], nullptr);
  EXPECT_EQ(entries[1]["written"], true);
  EXPECT_EQ(entries[2]["written"], false);
  EXPECT_EQ(entries[4]["written"], false);
  // Entries past the stop still have their digests: "a" is known.
  EXPECT_EQ(entries[4]["sha256"],
            "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb");
}

// Each entry names the next one that lands in its file, not the last.
TEST(Json, LaterEntryOfTheSameFileIsNamedAsItsReplacement) {
  testkit::recipe a;
  a.entries = {{"A", "1"}, {"B", "2"}, {"./A", "3"}, {".//A", "4"}};
  testkit::memorydisk disk;
  disk.add("G.EXE", testkit::build(a));
  const auto j = predicted("G.EXE", disk, false);
  ASSERT_TRUE(j.contains("entries") && j["entries"].size() == 4u) << j.dump();
  EXPECT_EQ(j["whole"], true);
  EXPECT_EQ(j["entries"][0]["replaced_by"], 2);
  EXPECT_EQ(j["entries"][1]["replaced_by"], nullptr);
  EXPECT_EQ(j["entries"][2]["replaced_by"], 3);
  EXPECT_EQ(j["entries"][3]["replaced_by"], nullptr);
  EXPECT_FALSE(j["entries"][0].contains("sha256"));
}

}  // namespace
}  // namespace tamsel
