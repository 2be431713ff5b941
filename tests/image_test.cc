// The byte image's ownership: adopted buffers go back through their own
// release function, with their length, exactly once.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "common/image.h"

namespace tamsel {
namespace {

int releases = 0;
std::uint8_t* released_data = nullptr;
std::uint64_t released_length = 0;

void note_release(std::uint8_t* data, std::uint64_t length) {
  ++releases;
  released_data = data;
  released_length = length;
  delete[] data;
}

TEST(Image, AdoptedBufferGoesBackThroughItsReleaseOnce) {
  releases = 0;
  auto* buffer = new std::uint8_t[5]{1, 2, 3, 4, 5};
  {
    image first = image::adopt(buffer, 5, note_release);
    EXPECT_EQ(first.size(), 5u);
    EXPECT_EQ(first.data(), buffer);
    EXPECT_EQ(first.at(4, 40), 5);
    image second = std::move(first);
    EXPECT_EQ(second.data(), buffer);
    EXPECT_EQ(releases, 0);
  }
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(released_data, buffer);
  EXPECT_EQ(released_length, 5u);
}

TEST(Image, AllocatedBufferNeedsNoReleaseFunction) {
  releases = 0;
  { image img = image::allocate(3); }
  EXPECT_EQ(releases, 0);
}

}  // namespace
}  // namespace tamsel
