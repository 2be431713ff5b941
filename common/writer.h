// The printf-style writer. Characters go out one at a time, as they are
// produced, through the strict UTF-8 decoder: a failure in the middle of a
// line leaves the text before it written. Every newline goes out as CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace tamsel {

// Where written bytes go.
class sink {
 public:
  virtual ~sink() = default;
  // Takes `n` bytes. May raise what its back end raises.
  virtual void write(const char* data, std::size_t n) = 0;
};

// A sink that keeps everything in a string (tests, the fuzz target).
class stringsink : public sink {
 public:
  void write(const char* data, std::size_t n) override { text.append(data, n); }
  std::string text;
};

// A buffered sink over a function that writes bytes out. Flushes when the
// buffer is full, and also at each newline when `line_mode` is set.
class blocksink : public sink {
 public:
  using writefn = void (*)(const char* data, std::size_t n);
  static constexpr std::size_t kBlock = 16384;

  blocksink(writefn out, bool line_mode) : out_(out), line_mode_(line_mode) {}
  blocksink(const blocksink&) = delete;
  blocksink& operator=(const blocksink&) = delete;
  ~blocksink() override { flush(); }

  void write(const char* data, std::size_t n) override;
  // Writes out whatever is buffered.
  void flush();

 private:
  writefn out_;
  bool line_mode_;
  std::size_t used_ = 0;
  char buffer_[kBlock] = {};
};

// A sink that passes every write straight through (standard error).
class directsink : public sink {
 public:
  explicit directsink(blocksink::writefn out) : out_(out) {}
  void write(const char* data, std::size_t n) override { out_(data, n); }

 private:
  blocksink::writefn out_;
};

// One argument of a format: a text or an integer.
class arg {
 public:
  arg(std::string_view text) : text_(text), is_text_(true) {}
  arg(const char* text) : text_(text), is_text_(true) {}
  arg(const std::string& text) : text_(text), is_text_(true) {}
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  arg(T value)
      : negative_(std::is_signed_v<T> && value < 0),
        magnitude_(magnitude_of(value)) {}

  bool is_text() const { return is_text_; }
  std::string_view text() const { return text_; }
  bool negative() const { return negative_; }
  std::uint64_t magnitude() const { return magnitude_; }

 private:
  template <typename T>
  static std::uint64_t magnitude_of(T value) {
    if constexpr (std::is_signed_v<T>) {
      if (value < 0) return 0 - static_cast<std::uint64_t>(value);
    }
    return static_cast<std::uint64_t>(value);
  }

  std::string_view text_;
  bool is_text_ = false;
  bool negative_ = false;
  std::uint64_t magnitude_ = 0;
};

// Writes `format` with `args` to `out`. Conversions: %s %d %i %u %x %X %c
// %%, with the flags '-' and '0', a width and a precision (digits or '*').
// A string's width and precision count bytes. Raises UtfException at the
// first ill-formed character, after writing everything before it.
// Requires: the arguments match the conversions.
void print(sink& out, std::string_view format, std::initializer_list<arg> args);

// As print(), then a newline.
void println(sink& out, std::string_view format,
             std::initializer_list<arg> args);

}  // namespace tamsel
