// The buffered sink behind standard output.
#include "common/sink.h"

#include <cstring>

namespace tamsel {

void blocksink::write(const char* data, std::size_t n) {
  bool newline = false;
  while (n > 0) {
    if (used_ == kBlock) flush();
    std::size_t take = kBlock - used_;
    if (take > n) take = n;
    if (terminal() && std::memchr(data, '\n', take) != nullptr) newline = true;
    std::memcpy(buffer_ + used_, data, take);
    used_ += take;
    data += take;
    n -= take;
  }
  // On a terminal the whole buffer goes out, text after the last newline included.
  if (used_ == kBlock || newline) flush();
}

void blocksink::flush() {
  if (used_ == 0) return;
  const std::size_t n = used_;
  // Emptied before the call: if out_ throws, a later flush, such as the destructor's, does not
  // send these bytes again.
  used_ = 0;
  out_(buffer_, n);
}

}  // namespace tamsel
