// What the platform tells of the running program, on the system at hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/console.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

// The usage line's promise: the full path of the executable that runs,
// however it was started, never the name it was started as.
TEST(Platform, ProgramPathIsTheRunningExecutablesFullPath) {
  const std::string path = platform::program_path("started-as");
  ASSERT_NE(path, "started-as");
  const fs::path p(path);
  EXPECT_TRUE(p.is_absolute()) << path;
  EXPECT_TRUE(fs::is_regular_file(p)) << path;
  EXPECT_EQ(p.stem().string(), "unit_tests") << path;
}

}  // namespace
}  // namespace tamsel
