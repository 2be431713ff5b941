// A file system mounted for a test, for the cases that need root (a small
// disk that fills up, one file seen under two devices). POSIX only.
#pragma once

#include <filesystem>
#include <string>

namespace tamsel::testkit {

// A mount of `source` (of file system `type`, with `options`) at `where`,
// which is made when it is missing, detached when the object goes. A mount
// that the system refuses leaves mounted() false and says why in failure().
class mount {
 public:
  mount(const std::string& source, const std::filesystem::path& where, const std::string& type,
        const std::string& options);
  mount(const mount&) = delete;
  mount& operator=(const mount&) = delete;
  ~mount();

  bool mounted() const { return mounted_; }
  const std::string& failure() const { return failure_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string failure_;
};

}  // namespace tamsel::testkit
