// The error kinds of the tool. All derive from one base, so that the driver
// catches every failure of one archive in one handler.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace tamsel {

// Base of all the tool's errors: a message text, printed on the "catch" line.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  // Returns the message text, for code that knows only std::exception.
  const char* what() const noexcept override { return message_.c_str(); }

  // Returns the text that a "catch" line prints.
  const std::string& message() const { return message_; }

  // Returns the text that the top-level handler prints; the same as
  // message() except where a kind says otherwise.
  virtual std::string_view printable() const { return message_; }

 private:
  std::string message_;
};

// An archive path cannot be looked up or read: the path, ": " and the
// system's text for the error code.
class FileException : public Exception {
 public:
  FileException(std::string_view path, std::string_view reason)
      : Exception(std::string(path) + ": " + std::string(reason)) {}
};

// An output file cannot be created.
class OpenException : public Exception {
 public:
  explicit OpenException(std::string_view name)
      : Exception("Cannot open or create file '" + std::string(name) + "'") {}
};

// An output file takes no more bytes.
class WriteException : public Exception {
 public:
  WriteException() : Exception("unable to write to stream") {}
};

// Text that is not well-formed UTF-8 was decoded.
class UtfException : public Exception {
 public:
  UtfException() : Exception("4invalid UTF-8 sequence") {}
};

// An index-range check failed at the given check site.
class ArrayBoundsError : public Exception {
 public:
  explicit ArrayBoundsError(unsigned site)
      : Exception("ArrayBoundsError tamsel(" + std::to_string(site) + ")") {}
};

// Memory is exhausted. Its message is empty; only the top level names it.
// Raised only by as_tool_error(): below it, memory that cannot be had is
// std::bad_alloc.
class OutOfMemoryException : public Exception {
 public:
  OutOfMemoryException() : Exception("") {}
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
