// The libFuzzer target of the pack round trip: any difference aborts, so
// that the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz/pack_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = tamsel::fuzz::pack_round_trip(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "pack round trip broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
