// The archives that a round trip's input chooses.
#include "fuzz/choose.h"

#include <string>

namespace tamsel::fuzz {
namespace {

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

}  // namespace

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

}  // namespace tamsel::fuzz
