// Writes archives of the tool's kind from files, for the sample, the fuzz
// seeds and the benchmark.
//
//   mkarchive --sample OUT          the sample archive
//   mkarchive --examples DIR        every archive of examples/ into DIR
//   mkarchive OUT MANIFEST          one entry per line: name, a tab, a path
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "testkit/archive_writer.h"

namespace {

bool slurp(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool spill(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  using tamsel::testkit::recipe;
  if (argc == 3 && std::string(argv[1]) == "--sample") {
    return spill(argv[2], build(tamsel::testkit::sample())) ? 0 : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--examples") {
    for (const auto& e : tamsel::testkit::examples()) {
      if (!spill(std::string(argv[2]) + "/" + e.file, build(e.archive))) {
        std::cerr << "mkarchive: cannot write " << argv[2] << "/" << e.file << "\n";
        return 1;
      }
    }
    return 0;
  }
  if (argc != 3) {
    std::cerr
        << "usage: mkarchive --sample OUT | mkarchive --examples DIR | mkarchive OUT MANIFEST\n";
    return 2;
  }
  std::ifstream manifest(argv[2]);
  if (!manifest) {
    std::cerr << "mkarchive: cannot read " << argv[2] << "\n";
    return 1;
  }
  recipe a;
  std::string line;
  while (std::getline(manifest, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    tamsel::testkit::entry e{line.substr(0, tab), {}};
    if (!slurp(line.substr(tab + 1), e.data)) {
      std::cerr << "mkarchive: cannot read " << line.substr(tab + 1) << "\n";
      return 1;
    }
    a.entries.push_back(std::move(e));
  }
  try {
    if (!spill(argv[1], build(a))) {
      std::cerr << "mkarchive: cannot write " << argv[1] << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "mkarchive: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
