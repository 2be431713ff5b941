// A read lease held on a file by a child process, as a file server holds
// one (POSIX, Linux's leases): a writer's open of the file waits while the
// kernel tells the holder, which lets go `after` milliseconds later.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tamsel::testkit {

class leaseholder {
 public:
  explicit leaseholder(const std::filesystem::path& file, long after = 0);
  leaseholder(const leaseholder&) = delete;
  leaseholder& operator=(const leaseholder&) = delete;
  ~leaseholder();

  // Returns why the lease is not held, or "".
  const std::string& failure() const { return failure_; }

  // Waits for the holder; returns 0 when it was told to let go and did.
  int finish();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string failure_;
};

}  // namespace tamsel::testkit
