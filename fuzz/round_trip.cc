// The scratch directory holds the folder DATA, so that names in it can be
// written; the archive itself stays in memory.
#include "fuzz/round_trip.h"

#include <filesystem>
#include <map>
#include <string_view>

#include "common/sink.h"
#include "driver/driver.h"
#include "testkit/archive_writer.h"
#include "testkit/judge.h"
#include "testkit/listing.h"
#include "testkit/memorydisk.h"
#include "testkit/tempdir.h"

namespace tamsel::fuzz {
namespace {

namespace fs = std::filesystem;

// More entries than this take long to write and find nothing new.
constexpr std::size_t kMostEntries = 64;

// Reads the input front to back; past its end every byte is 0.
class reader {
 public:
  reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string bytes(std::size_t n) {
    const std::size_t take = n < size_ - pos_ ? n : size_ - pos_;
    std::string s(reinterpret_cast<const char*>(data_) + pos_, take);
    pos_ += take;
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The names Windows keeps for devices, which the tool refuses there.
bool device_name(const std::string& name) {
  const std::string stem = name.substr(0, name.find('.'));
  for (const char* d : {"CON", "PRN", "AUX", "NUL"}) {
    if (stem == d) return true;
  }
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

testkit::recipe chosen(const std::uint8_t* data, std::size_t size) {
  static constexpr char kFirst[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  static constexpr char kLater[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.";
  reader in(data, size);
  testkit::recipe a;
  a.last_page = static_cast<std::uint16_t>(6 + in.byte());  // one page: the image ends there
  while (!in.done() && a.entries.size() < kMostEntries) {
    const std::uint8_t shape = in.byte();
    std::string name;
    const std::size_t length = 1 + shape % 12;
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint8_t b = in.byte();
      // No dot first or last: Windows drops a trailing one.
      const bool inside = i != 0 && i + 1 != length;
      name.push_back(inside ? kLater[b % (sizeof kLater - 1)] : kFirst[b % (sizeof kFirst - 1)]);
    }
    // DATA is the scratch folder itself: an entry of that name is refused.
    if (device_name(name) || name == "DATA") name.insert(0, "X");
    if ((shape & 0x40) != 0) name.insert(0, (shape & 0x80) != 0 ? "DATA\\" : "DATA/");
    const unsigned low = in.byte();
    const unsigned high = in.byte();
    a.entries.push_back({name, in.bytes(high * 256 + low)});
  }
  return a;
}

fs::path scratch() {
  static testkit::tempdir dir("tamsel-round-trip-");
  return dir.path();
}

}  // namespace

std::string round_trip(const std::uint8_t* data, std::size_t size) {
  const testkit::recipe a = chosen(data, size);
  const testkit::archiveimage img(a);
  const fs::path dir = scratch();
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  fs::create_directory(dir / "DATA");

  testkit::dirstate expected = {{"DATA/", ""}};
  for (const testkit::entry& e : a.entries) {
    std::string path = e.name;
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
    disk.add("GAME.EXE", img.bytes());
    status = tamsel::main({"tamsel", "GAME.EXE"}, disk, out);
  }
  const std::string listing = testkit::listing_header("GAME.EXE") + testkit::lines(img);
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
    for (const auto& [path, bytes] : got) {
      if (expected.count(path) == 0) return path + " was written but is no entry";
    }
  }
  return "";
}

std::vector<std::string> round_trip_seeds() {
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
