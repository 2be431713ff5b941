// The scratch directory holds the folder DATA, so that names in it can be
// written; the archive itself stays in memory. The archives chosen are in
// choose.cc.
#include "fuzz/round_trip.h"

#include <filesystem>
#include <map>
#include <string_view>

#include "common/sink.h"
#include "driver/driver.h"
#include "fuzz/choose.h"
#include "testkit/archive_writer.h"
#include "testkit/judge.h"
#include "testkit/listing.h"
#include "testkit/memorydisk.h"
#include "testkit/tempdir.h"

namespace tamsel::fuzz {
namespace {

namespace fs = std::filesystem;

fs::path scratch() {
  // Made on the first call and kept until the process ends, so every input works in the same
  // folder and unpacked_as() must empty it before each run.
  static testkit::tempdir dir("tamsel-round-trip-");
  return dir.path();
}

}  // namespace

std::string round_trip(const std::uint8_t* data, std::size_t size) {
  const testkit::recipe a = chosen(data, size);
  return unpacked_as(testkit::build(a), a);
}

std::string unpacked_as(const std::string& archive, const testkit::recipe& a) {
  const testkit::archiveimage img(a);
  const fs::path dir = scratch();
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  fs::create_directory(dir / "DATA");

  testkit::dirstate expected = {{"DATA/", ""}};
  for (const testkit::entry& e : a.entries) {
    std::string path = e.name;
    // DATA\X and DATA/X name one entry here; a single spelling gives them one key, so a repeat in
    // the other spelling replaces the earlier data.
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    expected[path] = e.data;  // a later entry of the same name wins
  }

  stringsink out;
  int status;
  {
    testkit::inside here(dir);
    testkit::memorydisk disk;
    disk.add("GAME.EXE", archive);
    status = tamsel::main({"tamsel", "GAME.EXE"}, disk, out);
  }
  const std::string listing = testkit::listing_header("GAME.EXE") + testkit::lines(img);
  // Compared before the status: a failed run prints its "catch" line into the same output, so the
  // returned text shows why it stopped.
  if (out.text != listing) {
    return "the listing differs:\n" + out.text + "\ninstead of:\n" + listing;
  }
  if (status != 0) return "exit status " + std::to_string(status) + " after a whole listing";
  const testkit::dirstate got = testkit::snapshot(dir);
  if (got != expected) {
    for (const auto& [path, bytes] : expected) {
      const auto it = got.find(path);
      if (it == got.end()) return path + " was not written";
      if (it->second != bytes) {
        return path + " holds " + std::to_string(it->second.size()) + " bytes, not the " +
               std::to_string(bytes.size()) + " of its entry";
      }
    }
    // Reached only when each expected path is there with the right bytes; the two states still
    // differ, so what is left is an extra path.
    for (const auto& [path, bytes] : got) {
      if (expected.count(path) == 0) return path + " was written but is no entry";
    }
  }
  return "";
}

std::vector<std::string> round_trip_seeds() {
  // chosen() takes 1 + shape % 12 name bytes, so `name_bytes` must have that length or the rest is
  // read out of step: 0x4A is 74, 74 % 12 = 2, hence three. `n` goes low byte first and must fit
  // in 16 bits: 40 becomes 40, 0.
  const auto entry = [](std::uint8_t shape, const std::string& name_bytes, std::size_t n,
                        char fill) {
    std::string e(1, static_cast<char>(shape));
    e += name_bytes;
    e.push_back(static_cast<char>(n & 0xFF));
    e.push_back(static_cast<char>(n >> 8));
    e += std::string(n, fill);
    return e;
  };
  // Name bytes 0 to 25 map onto A to Z; 6, 0, 12, 4, 38, 4, 23, 4 spell GAME.EXE.
  const std::string game("\x06\x00\x0c\x04\x26\x04\x17\x04", 8);
  // Each seed starts with the byte for the image's size; alone, it chooses no entries. The third
  // seed chooses DATA/DEF, DATA\DEG and DATA/DEF again, so that file must end with the 7 bytes of
  // 'e', not the 40 of 'c'.
  return {
      std::string(1, '\0'),
      std::string(1, '\x20') + entry(0, std::string("\x00", 1), 3, 'a') +
          entry(1, std::string("\x01\x02", 2), 0, 'b'),
      std::string(1, '\0') + entry(0x4A, "\x03\x04\x05", 40, 'c') +
          entry(0xC2, "\x03\x04\x06", 41, 'd') + entry(0x4A, "\x03\x04\x05", 7, 'e'),
      std::string(1, '\0') + entry(0, std::string("\x00", 1), 10, 'f') + entry(7, game, 20, 'g') +
          entry(1, std::string("\x01\x01", 2), 30, 'h'),
      std::string(1, '\xFF') + entry(11, std::string(12, '\x10'), 65535, 'i') +
          entry(11, std::string(12, '\x11'), 65535, 'j'),
      // An entry named DATA, the scratch folder's own name, once found by the fuzzer.
      std::string(1, '\0') + entry(3, std::string("\x03\x00\x13\x00", 4), 0, 'k'),
  };
}

}  // namespace tamsel::fuzz
