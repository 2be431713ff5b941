// Reading an archive's head in as its decoding reaches further.
#include "common/image.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace tamsel {
namespace {

// The first read takes this much: the whole head of most archives.
constexpr std::uint64_t kFirstRead = std::uint64_t{64} << 10;

// The most the held bytes grow by at a time beyond what is needed: a long
// name list costs few reads, and its head no more than its own length plus
// this.
constexpr std::uint64_t kMostAhead = std::uint64_t{4} << 20;

}  // namespace

void image::release::operator()(std::uint8_t* p) const { std::free(p); }

image image::copy_of(const void* data, std::size_t length) {
  image result;
  result.bytes_.reset(static_cast<std::uint8_t*>(std::malloc(length > 0 ? length : 1)));
  if (!result.bytes_) throw std::bad_alloc();
  if (length > 0) std::memcpy(result.bytes_.get(), data, length);
  result.held_ = length;
  result.size_ = length;
  return result;
}

void image::hold(std::uint64_t end) const {
  if (end > size_) end = size_;
  const std::uint64_t have = held_;
  if (end <= have) return;
  // Doubles, up to kMostAhead more at a time.
  std::uint64_t ahead = have < kFirstRead ? kFirstRead : have;
  if (ahead > kMostAhead) ahead = kMostAhead;
  std::uint64_t want = have + ahead;
  if (want < end) want = end;
  if (want > size_) want = size_;
  // A head that does not fit the address space cannot be held at all.
  if (want > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  // realloc, not a copy into a new block: a large block keeps its pages
  // (glibc moves them with mremap), so the head never stands in memory
  // twice while it grows.
  void* grown = std::realloc(bytes_.get(), static_cast<std::size_t>(want));
  if (grown == nullptr) throw std::bad_alloc();
  static_cast<void>(bytes_.release());
  bytes_.reset(static_cast<std::uint8_t*>(grown));
  // Only the bytes up to `end` must be there: a file that shrank since its
  // length was taken fails when a byte it lost is needed, not before.
  const std::size_t got =
      read_least(*from_, have, bytes_.get() + have, static_cast<std::size_t>(end - have),
                 static_cast<std::size_t>(want - have));
  held_ = static_cast<std::size_t>(have + got);
}

std::uint64_t image::find_zero(std::uint64_t from) const {
  assert(from < size_);
  for (;;) {
    if (from >= held_) hold(from + 1);
    const std::uint8_t* start = bytes_.get() + from;
    const std::size_t room = static_cast<std::size_t>(held_ - from);
    const void* zero = std::memchr(start, 0, room);
    if (zero != nullptr) {
      return from + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - start);
    }
    from = held_;
    if (from == size_) return size_;
  }
}

}  // namespace tamsel
