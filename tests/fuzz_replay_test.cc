// Every fuzz seed, and every input that once broke an invariant under the
// fuzzer, replayed through the fuzz harnesses in the ordinary test suite.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/harness.h"
#include "fuzz/round_trip.h"
#include "fuzz/seeds.h"

namespace tamsel {
namespace {

std::string replay(const std::string& input) {
  return fuzz::handle(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(FuzzReplay, EverySeedKeepsEveryInvariant) {
  for (const fuzz::seed& s : fuzz::seeds()) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(replay(s.input), "");
  }
}

TEST(FuzzReplay, EveryRoundTripSeedComesBackExactly) {
  for (const std::string& s : fuzz::round_trip_seeds()) {
    SCOPED_TRACE(testing::PrintToString(s.substr(0, 24)));
    EXPECT_EQ(fuzz::round_trip(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), "");
  }
}

TEST(FuzzReplay, LookedUpSizeFollowsTheControlByte) {
  EXPECT_EQ(fuzz::looked_up_size(0, 100), 100u);
  EXPECT_EQ(fuzz::looked_up_size(5, 100), 105u);
  EXPECT_EQ(fuzz::looked_up_size(130, 100), 97u);
  EXPECT_EQ(fuzz::looked_up_size(254, 100), 0u);
  EXPECT_EQ(fuzz::looked_up_size(255, 100), 100u + (1ull << 32));
}

}  // namespace
}  // namespace tamsel
