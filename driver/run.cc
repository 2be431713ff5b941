// The end of a run, the same for both programs.
#include "driver/run.h"

#include "platform/console.h"

namespace tamsel {

int end_of_run(blocksink& out, sink& err, std::string_view prefix, int status) {
  // The listing is the lesser product: a standard output that failed never
  // stopped the work, and is told about once, after the last path.
  out.flush();
  const platform::delivery d = platform::out_delivery();
  if (d.what == platform::delivery::state::lost) {
    tell(err, "%s: standard output: %s", prefix, d.reason);
  }
  return d.what == platform::delivery::state::complete ? status : 1;
}

}  // namespace tamsel
