// The bytes of a file that can be read only once, from its start to its end
// (a pipe), held in memory for the archive's reads. Both back ends read
// their pipes into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace tamsel::platform {

class heldbytes {
 public:
  // Held in pieces of one size, so that holding more never moves or copies
  // what is held: the peak is the bytes themselves and one piece.
  static constexpr std::size_t kPiece = std::size_t{1} << 20;

  // Appends what `next(data, room)` reads, call after call, until it
  // returns 0 (the end of the file); `next` raises when a read fails.
  // Raises std::bad_alloc when the bytes cannot be held.
  template <typename Next>
  void take_all(Next next) {
    for (;;) {
      if (size_ == std::uint64_t{pieces_.size()} * kPiece) add_piece();
      const auto used = static_cast<std::size_t>(size_ % kPiece);
      const std::size_t n = next(pieces_.back().get() + used, kPiece - used);
      if (n == 0) return;
      size_ += n;
    }
  }

  // Returns how many bytes are held.
  std::uint64_t size() const { return size_; }

  // Copies up to `n` held bytes from `offset` into `data` and returns how
  // many: fewer only where the held bytes end.
  std::size_t copy(std::uint64_t offset, std::uint8_t* data, std::size_t n) const {
    if (offset >= size_) return 0;
    if (n > size_ - offset) n = static_cast<std::size_t>(size_ - offset);
    for (std::size_t done = 0; done < n;) {
      const std::uint64_t at = offset + done;
      const auto within = static_cast<std::size_t>(at % kPiece);
      const std::size_t take = n - done < kPiece - within ? n - done : kPiece - within;
      std::memcpy(data + done, pieces_[static_cast<std::size_t>(at / kPiece)].get() + within, take);
      done += take;
    }
    return n;
  }

 private:
  void add_piece() {
    auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(kPiece);
    pieces_.push_back(std::move(piece));
  }

  std::vector<std::unique_ptr<std::uint8_t[]>> pieces_;
  std::uint64_t size_ = 0;
};

}  // namespace tamsel::platform
