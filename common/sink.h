// Where the written bytes go: a sink, with the bytes its newlines go out
// as, and the sinks of the programs and their tests (a string, a buffer
// over standard output, standard error straight through). The checked
// format that writes to them is common/writer.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamsel {

// Where written bytes go.
class sink {
 public:
  explicit sink(bool terminal) : terminal_(terminal) {}
  virtual ~sink() = default;
  // Takes `n` bytes. May raise what its back end raises.
  virtual void write(const char* data, std::size_t n) = 0;
  // True when the bytes end up on a terminal (a console), where control
  // characters from the arguments are not passed on.
  bool terminal() const { return terminal_; }

  // The bytes each newline goes out as: CR LF, the tool's, unless set.
  std::string_view line_end() const { return line_end_; }
  // Requires: `end` lives as long as the sink (a literal).
  void set_line_end(std::string_view end) { line_end_ = end; }

 private:
  bool terminal_;
  std::string_view line_end_ = "\r\n";
};

// A sink that keeps everything in a string (tests, the fuzz target). It
// stands for a file unless it is made as a terminal.
class stringsink : public sink {
 public:
  stringsink() : sink(false) {}
  explicit stringsink(bool terminal) : sink(terminal) {}
  void write(const char* data, std::size_t n) override { text.append(data, n); }
  std::string text;
};

// A buffered sink over a function that writes bytes out. Flushes when the
// buffer is full, and on a terminal also at each newline.
class blocksink : public sink {
 public:
  using writefn = void (*)(const char* data, std::size_t n);
  static constexpr std::size_t kBlock = 16384;

  blocksink(writefn out, bool terminal) : sink(terminal), out_(out) {}
  blocksink(const blocksink&) = delete;
  blocksink& operator=(const blocksink&) = delete;
  ~blocksink() override { flush(); }

  void write(const char* data, std::size_t n) override;
  // Writes out whatever is buffered.
  void flush();

 private:
  writefn out_;
  std::size_t used_ = 0;
  char buffer_[kBlock] = {};
};

// A sink that passes every write straight through (standard error).
class directsink : public sink {
 public:
  directsink(blocksink::writefn out, bool terminal) : sink(terminal), out_(out) {}
  void write(const char* data, std::size_t n) override { out_(data, n); }

 private:
  blocksink::writefn out_;
};

}  // namespace tamsel
