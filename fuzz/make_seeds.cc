// Writes the seed corpus of the fuzz target into a directory.
//
//   make_seeds DIR
#include <filesystem>
#include <fstream>
#include <iostream>

#include "fuzz/seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const auto& s : tamsel::fuzz::seeds()) {
    std::ofstream out(dir / s.name, std::ios::binary | std::ios::trunc);
    out.write(s.input.data(), static_cast<std::streamsize>(s.input.size()));
    if (!out.flush()) {
      std::cerr << "make_seeds: cannot write " << (dir / s.name).string() << "\n";
      return 1;
    }
  }
  return 0;
}
