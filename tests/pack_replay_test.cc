// The round trip's seeds replayed through the pack round trip in the
// ordinary test suite.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/pack_round_trip.h"
#include "fuzz/round_trip.h"

namespace tamsel {
namespace {

TEST(PackReplay, EveryRoundTripSeedPacksBackExactly) {
  for (const std::string& s : fuzz::round_trip_seeds()) {
    SCOPED_TRACE(testing::PrintToString(s.substr(0, 24)));
    EXPECT_EQ(fuzz::pack_round_trip(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), "");
  }
}

}  // namespace
}  // namespace tamsel
