// tamsel-list: tells what `tamsel FILE` would do in an empty working
// directory, or in a given one as it stands, lists every entry and checks
// it, and writes no file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/writer.h"
#include "driver/run.h"
#include "lister/predict.h"
#include "lister/report.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/look.h"

namespace {

using namespace tamsel;

constexpr int kWhole = 0;
constexpr int kStopped = 1;
constexpr int kUsage = 2;

void usage(sink& to) { tell(to, "usage: tamsel-list [--json] [--sha256] [-C DIR] FILE..."); }

}  // namespace

int main(int argc, char** argv) {
  platform::start();
  directsink err(platform::write_err, platform::is_terminal(platform::stream::err));
  blocksink out(platform::write_out, platform::is_terminal(platform::stream::out));

  const std::vector<std::string> args = platform::arguments(argc, argv);
  bool json = false;
  bool hashes = false;
  bool options = true;
  std::optional<std::string> directory;
  std::vector<std::string> files;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "-C" || a == "--directory")) {
      if (i + 1 == args.size()) {
        tell(err, "tamsel-list: option '%s' needs a directory", a);
        usage(err);
        return kUsage;
      }
      directory = args[++i];
    } else if (options && a.starts_with("--directory=")) {
      directory = a.substr(std::string_view("--directory=").size());
    } else if (options && a == "--json") {
      json = true;
    } else if (options && a == "--sha256") {
      hashes = true;
    } else if (options && a == "--help") {
      usage(out);
      return kWhole;
    } else if (options && a.size() > 1 && a[0] == '-') {
      // The option's own bytes may be anything: only its reading is shown.
      tell(err, "tamsel-list: unknown option '%s' (a file whose name starts with '-' follows '--')",
           a);
      usage(err);
      return kUsage;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    usage(err);
    return kUsage;
  }

  if (directory) {
    // Every path from here on is taken as tamsel started there takes it.
    try {
      platform::enter(*directory);
    } catch (const Exception& e) {
      tell(err, "tamsel-list: %s", e.printable());
      return kUsage;
    }
  }

  int status = kWhole;
  for (const std::string& path : files) {
    try {
      as_tool_error([&] {
        const lister::prediction p =
            lister::predict(path, platform::system_disk(), hashes, directory.has_value());
        if (!p.whole()) status = kStopped;
        if (json) {
          println(out, "%s", lister::json_line(p, hashes));
        } else {
          lister::print_listing(p, hashes, out);
        }
      });
    } catch (const Exception& e) {
      tell(err, "tamsel-list: %s", e.printable());
      status = kStopped;
    }
  }
  return end_of_run(out, err, "tamsel-list", status);
}
