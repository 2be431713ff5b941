// The prediction for scripts: one JSON object on a line of its own, written
// member by member as the entries are decoded.
#pragma once

#include <string>

#include "common/sink.h"
#include "lister/render.h"

namespace tamsel::lister {

class jsonrenderer final : public renderer {
 public:
  // Writes to `out`; with `digests`, each entry holds its digest.
  jsonrenderer(sink& out, bool digests) : out_(out), digests_(digests) {}

  void start(const prediction& p) override;
  void header() override {}
  void entry(const predicted& e) override;
  void finish() override;
  ending ran_out(const std::string& path) override;

 private:
  void put(std::string_view s) { out_.write(s.data(), s.size()); }

  sink& out_;
  bool digests_;
  const prediction* p_ = nullptr;
  bool started_ = false;     // the object's first members are out
  bool in_entries_ = false;  // the list of entries is open
  bool closed_ = false;      // the object is written whole
  bool stopped_ = false;     // the verdict written says that tamsel stops
};

}  // namespace tamsel::lister
