// The libFuzzer target of the round trip: any difference between what was
// put into the archive and what the tool unpacked aborts, so that the
// fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz/round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = tamsel::fuzz::round_trip(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "round trip broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
