// Writes the seed corpus of the fuzz target into a directory, and that of
// the round trip into a second one when it is given.
//
//   make_seeds DIR [ROUND_TRIP_DIR]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "fuzz/round_trip.h"
#include "fuzz/seeds.h"

namespace {

bool write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out.flush()) return true;
  std::cerr << "make_seeds: cannot write " << path.string() << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: make_seeds DIR [ROUND_TRIP_DIR]\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const auto& s : tamsel::fuzz::seeds()) {
    if (!write(dir / s.name, s.input)) return 1;
  }
  if (argc == 3) {
    const std::filesystem::path round_trip = argv[2];
    std::filesystem::create_directories(round_trip);
    int n = 0;
    for (const std::string& s : tamsel::fuzz::round_trip_seeds()) {
      if (!write(round_trip / ("seed" + std::to_string(n++)), s)) return 1;
    }
  }
  return 0;
}
