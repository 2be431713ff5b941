// The error kinds of the tool. All derive from one base, so that the driver
// catches every failure of one archive in one handler.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "common/reasons.h"

namespace tamsel {

// What kind of error stopped the work: one per error kind below, so that a
// caller learns the cause from the error itself, never from its message.
enum class errorkind {
  other,   // an Exception of no kind of its own
  file,    // FileException: an archive path cannot be looked up or read
  ended,   // FileException: the archive ended before bytes inside its length
  open,    // OpenException
  write,   // WriteException
  utf,     // UtfException
  bounds,  // ArrayBoundsError
  memory,  // OutOfMemoryException
};

// Base of all the tool's errors: a message text, printed on the "catch" line.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Exception(errorkind::other, std::move(message)) {}

  // Returns the message text, for code that knows only std::exception.
  const char* what() const noexcept override { return message_.c_str(); }

  // Returns the text that a "catch" line prints.
  const std::string& message() const { return message_; }

  // Returns the text that the top-level handler prints; the same as
  // message() except where a kind says otherwise.
  virtual std::string_view printable() const { return message_; }

  // Returns the kind of the error.
  errorkind kind() const { return kind_; }

  // Returns the check site of an ArrayBoundsError; 0 for the other kinds.
  unsigned site() const { return site_; }

  // Returns the rule that refused the name of an OpenException, where a
  // rule of the name refused it; reason::none where the disk did.
  reason refused() const { return refused_; }

 protected:
  Exception(errorkind kind, std::string message, unsigned site = 0, reason refused = reason::none)
      : message_(std::move(message)), kind_(kind), site_(site), refused_(refused) {}

 private:
  std::string message_;
  errorkind kind_;
  unsigned site_;
  reason refused_;
};

// An archive path cannot be looked up or read: the path, ": " and the
// system's text for the error code.
class FileException : public Exception {
 public:
  FileException(std::string_view path, std::string_view text)
      : Exception(errorkind::file, std::string(path) + ": " + std::string(text)) {}

  // Returns the error of an archive at `path` that ended before a byte
  // inside its length, `text` being the system's words for that.
  static FileException ended(std::string_view path, std::string_view text) {
    return FileException(errorkind::ended, path, text);
  }

 private:
  FileException(errorkind kind, std::string_view path, std::string_view text)
      : Exception(kind, std::string(path) + ": " + std::string(text)) {}
};

// An output file cannot be created: `refused` names the rule of the name
// that refused it, reason::none when the disk refused it.
class OpenException : public Exception {
 public:
  explicit OpenException(std::string_view name, reason refused = reason::none)
      : Exception(errorkind::open, "Cannot open or create file '" + std::string(name) + "'", 0,
                  refused) {}
};

// An output file takes no more bytes.
class WriteException : public Exception {
 public:
  WriteException() : Exception(errorkind::write, "unable to write to stream") {}
};

// Text that is not well-formed UTF-8 was decoded.
class UtfException : public Exception {
 public:
  UtfException() : Exception(errorkind::utf, "4invalid UTF-8 sequence") {}
};

// An index-range check failed at the given check site.
class ArrayBoundsError : public Exception {
 public:
  explicit ArrayBoundsError(unsigned site)
      : Exception(errorkind::bounds, "ArrayBoundsError tamsel(" + std::to_string(site) + ")",
                  site) {}
};

// Memory is exhausted. Its message is empty; only the top level names it.
// Raised only by as_tool_error(): below it, memory that cannot be had is
// std::bad_alloc.
class OutOfMemoryException : public Exception {
 public:
  OutOfMemoryException() : Exception(errorkind::memory, "") {}
  std::string_view printable() const override { return "Out of memory"; }
};

// Returns what `work()` returns, raising OutOfMemoryException where it ran
// out of memory (std::bad_alloc): the one place where that becomes the
// tool's own error, so that each handler catches Exception alone.
template <typename Work>
decltype(auto) as_tool_error(Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryException();
  }
}

}  // namespace tamsel
