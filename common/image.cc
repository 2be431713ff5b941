// Reading an archive's head in as its decoding reaches further.
#include "common/image.h"

#include <cassert>
#include <cstring>
#include <limits>
#include <new>

namespace tamsel {
namespace {

// The first read takes this much: the whole head of most archives.
constexpr std::uint64_t kFirstRead = std::uint64_t{64} << 10;

}  // namespace

image image::copy_of(const void* data, std::size_t length) {
  image result;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  result.bytes_.assign(bytes, bytes + length);
  result.size_ = length;
  return result;
}

void image::hold(std::uint64_t end) const {
  if (end > size_) end = size_;
  const std::uint64_t have = bytes_.size();
  if (end <= have) return;
  // Grows by doubling, so that a long name list costs few reads.
  std::uint64_t want = have * 2;
  if (want < kFirstRead) want = kFirstRead;
  if (want < end) want = end;
  if (want > size_) want = size_;
  // A head that does not fit the address space cannot be held at all.
  if (want > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  bytes_.resize(static_cast<std::size_t>(want));
  // Only the bytes up to `end` must be there: a file that shrank since its
  // length was taken fails when a byte it lost is needed, not before.
  const std::size_t got =
      read_least(*from_, have, bytes_.data() + have, static_cast<std::size_t>(end - have),
                 static_cast<std::size_t>(want - have));
  bytes_.resize(static_cast<std::size_t>(have + got));
}

std::uint64_t image::find_zero(std::uint64_t from) const {
  assert(from < size_);
  for (;;) {
    if (from >= bytes_.size()) hold(from + 1);
    const std::uint8_t* start = bytes_.data() + from;
    const std::size_t room = static_cast<std::size_t>(bytes_.size() - from);
    const void* zero = std::memchr(start, 0, room);
    if (zero != nullptr) {
      return from + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - start);
    }
    from = bytes_.size();
    if (from == size_) return size_;
  }
}

}  // namespace tamsel
