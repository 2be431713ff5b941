// The writer behind every line the tool prints. A line is a literal format
// with its arguments; the format is checked when the call is compiled, so a
// conversion the writer does not know, or an argument of the wrong kind or
// number, does not build.
//
// Characters go out one at a time, as they are produced, through the strict
// UTF-8 decoder: a failure in the middle of a line leaves the text before it
// written. Every newline goes out as the sink's line end (common/sink.h),
// CR LF unless the sink is told otherwise. On a terminal, a control
// character inside an argument goes out as '?' instead (one '?' per byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "common/sink.h"

namespace tamsel {

namespace detail {

// What an argument is, as far as a format is concerned.
enum class kind : char {
  text,       // anything that converts to std::string_view
  int_,       // exactly int (the length of "%.*s")
  signed_,    // another signed integer
  unsigned_,  // an unsigned integer
  other,      // nothing a format takes
};

template <typename T>
constexpr kind kind_of() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return kind::text;
  } else if constexpr (std::is_same_v<U, bool> || std::is_same_v<U, char> ||
                       std::is_same_v<U, wchar_t> || std::is_same_v<U, char8_t> ||
                       std::is_same_v<U, char16_t> || std::is_same_v<U, char32_t> ||
                       !std::is_integral_v<U>) {
    return kind::other;
  } else if constexpr (std::is_same_v<U, int>) {
    return kind::int_;
  } else if constexpr (std::is_signed_v<U>) {
    return kind::signed_;
  } else {
    return kind::unsigned_;
  }
}

// Returns true when `format` is made only of what the tool prints, with one
// argument of the right kind for each conversion and no argument left:
//   %s  %Ns     a text, padded on the left to N bytes (a name, a path, a
//               message)
//   %.*s        an int, then a text cut to that many bytes (a message that
//               holds a zero byte)
//   %0Nx        an unsigned integer in lower-case hex, padded with zeros to
//               N digits (an offset)
//   %Nd         an unsigned integer in decimal, padded with blanks to N
//               digits (a size)
// N is one to three digits and does not start with 0. Nothing else is taken,
// not even "%%": the tool prints no other kind of field.
constexpr bool accepts_kinds(std::string_view format, const kind* kinds, std::size_t count) {
  std::size_t next = 0;
  // The kind of the next argument; `other` when none is left.
  auto take = [&] { return next < count ? kinds[next++] : kind::other; };
  std::size_t pos = 0;
  while (pos < format.size()) {
    if (format[pos++] != '%') continue;
    if (pos == format.size()) return false;
    if (format.substr(pos, 3) == ".*s") {
      if (take() != kind::int_ || take() != kind::text) return false;
      pos += 3;
      continue;
    }
    const bool zero = format[pos] == '0';
    if (zero) ++pos;
    std::size_t digits = 0;
    while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
      if (digits == 0 && format[pos] == '0') return false;
      ++digits;
      ++pos;
    }
    if (digits > 3 || pos == format.size() || (zero && digits == 0)) return false;
    const char conversion = format[pos++];
    const kind k = take();
    if (conversion == 's') {
      if (zero || k != kind::text) return false;
    } else if (conversion == 'x') {
      if (!zero || k != kind::unsigned_) return false;
    } else if (conversion == 'd') {
      if (zero || digits == 0 || k != kind::unsigned_) return false;
    } else {
      return false;
    }
  }
  return next == count;
}

template <typename... Args>
constexpr bool accepts(std::string_view format) {
  const kind kinds[] = {kind_of<Args>()..., kind::other};
  return accepts_kinds(format, kinds, sizeof...(Args));
}

// Called only from a constant evaluation whose format is wrong: being no
// constexpr function, it stops the compile there, and its name is what
// the compiler reports.
void format_does_not_match_its_arguments();

// One argument, as the engine sees it at run time.
struct arg {
  std::string_view text;
  std::uint64_t magnitude = 0;
  bool negative = false;  // only the length of "%.*s" can be
};

template <typename T>
arg arg_of(const T& value) {
  if constexpr (kind_of<T>() == kind::text) {
    return {std::string_view(value), 0, false};
  } else if constexpr (std::is_signed_v<T>) {
    const bool negative = value < 0;
    const auto wide = static_cast<std::uint64_t>(value);
    return {{}, negative ? 0 - wide : wide, negative};
  } else {
    return {{}, static_cast<std::uint64_t>(value), false};
  }
}

// The engine: writes `format` (already checked) with `args`, then the
// sink's line end when `newline` is set.
void vprint(sink& out, std::string_view format, const arg* args, bool newline);

}  // namespace detail

// A literal format checked, when compiled, against the arguments `Args`.
template <typename... Args>
class format {
 public:
  template <std::size_t N>
  consteval format(const char (&text)[N]) : text_(text, N - 1) {
    if (!detail::accepts<Args...>(text_)) detail::format_does_not_match_its_arguments();
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// Writes `fmt` with `args` to `out`. A string's width and length count
// bytes. Raises UtfException at the first ill-formed character, after
// writing everything before it.
template <typename... Args>
void print(sink& out, format<std::type_identity_t<Args>...> fmt, const Args&... args) {
  const detail::arg list[] = {detail::arg_of(args)..., detail::arg{}};
  detail::vprint(out, fmt.text(), list, false);
}

// As print(), then a newline.
template <typename... Args>
void println(sink& out, format<std::type_identity_t<Args>...> fmt, const Args&... args) {
  const detail::arg list[] = {detail::arg_of(args)..., detail::arg{}};
  detail::vprint(out, fmt.text(), list, true);
}

}  // namespace tamsel
