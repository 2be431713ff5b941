// The prediction for people: the tool's own listing lines, each with notes
// on what would become of the entry, and a verdict line in plain words.
#pragma once

#include <string>

#include "common/writer.h"
#include "lister/render.h"

namespace tamsel::lister {

class textrenderer final : public renderer {
 public:
  // Writes to `out`; with `digests`, each line ends in the entry's digest.
  textrenderer(sink& out, bool digests) : out_(out), digests_(digests) {}

  void start(const prediction& p) override;
  void header() override;
  void entry(const predicted& e) override;
  void finish() override;
  ending ran_out(const std::string& path) override;

 private:
  // One line; a line that failed half-way is ended by ran_out().
  template <typename... Args>
  void line(format<std::type_identity_t<Args>...> fmt, const Args&... args) {
    in_line_ = true;
    println(out_, fmt, args...);
    in_line_ = false;
  }

  sink& out_;
  bool digests_;
  const prediction* p_ = nullptr;
  std::string path_;      // the file's path as a person can read it
  bool in_line_ = false;  // a line is being written
};

}  // namespace tamsel::lister
