// The libFuzzer target: one input is one file handled from its bytes through
// recognition, listing and extraction. Any broken invariant aborts, so the
// fuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = tamsel::fuzz::handle(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "broken invariant: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
