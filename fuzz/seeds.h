// The seed corpus of the fuzz target, made by the test-side archive writer:
// valid archives and near misses of each kind the tool must survive.
#pragma once

#include <string>
#include <vector>

namespace tamsel::fuzz {

struct seed {
  std::string name;   // a plain file name for the corpus directory
  std::string input;  // the control byte, then the file's bytes
};

// Returns every seed.
std::vector<seed> seeds();

}  // namespace tamsel::fuzz
