// The printf-style writer and the buffered sink behind standard output.
#include "common/writer.h"

#include <cassert>
#include <cstring>
#include <stdexcept>

#include "common/utf8.h"

namespace tamsel {

void blocksink::write(const char* data, std::size_t n) {
  bool newline = false;
  while (n > 0) {
    if (used_ == kBlock) flush();
    std::size_t take = kBlock - used_;
    if (take > n) take = n;
    if (line_mode_ && std::memchr(data, '\n', take) != nullptr) newline = true;
    std::memcpy(buffer_ + used_, data, take);
    used_ += take;
    data += take;
    n -= take;
  }
  if (used_ == kBlock || newline) flush();
}

void blocksink::flush() {
  if (used_ == 0) return;
  const std::size_t n = used_;
  used_ = 0;
  out_(buffer_, n);
}

namespace {

// Emits text one character at a time, each after it has been decoded.
class emitter {
 public:
  explicit emitter(sink& out) : out_(out) {}

  void text(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
      // A run of ASCII other than newline needs no decoding and goes out in
      // one piece, which is the same as going out one character at a time.
      std::size_t run = pos;
      while (run < s.size() && static_cast<unsigned char>(s[run]) < 0x80 &&
             s[run] != '\n') {
        ++run;
      }
      if (run > pos) {
        out_.write(s.data() + pos, run - pos);
        pos = run;
        continue;
      }
      const std::size_t length = utf8::sequence_length(s, pos);
      if (s[pos] == '\n') {
        out_.write("\r\n", 2);
      } else {
        out_.write(s.data() + pos, length);
      }
      pos += length;
    }
  }

  void repeat(char c, std::size_t count) {
    char block[32];
    std::memset(block, c, sizeof block);
    while (count > 0) {
      const std::size_t take = count < sizeof block ? count : sizeof block;
      out_.write(block, take);
      count -= take;
    }
  }

 private:
  sink& out_;
};

struct spec {
  bool left = false;
  bool zero = false;
  std::size_t width = 0;
  bool has_precision = false;
  std::size_t precision = 0;
  char conversion = 0;
};

class formatter {
 public:
  formatter(sink& out, std::initializer_list<arg> args)
      : emit_(out), next_(args.begin()), end_(args.end()) {}

  void run(std::string_view format) {
    std::size_t pos = 0;
    while (pos < format.size()) {
      const std::size_t percent = format.find('%', pos);
      const std::size_t stop =
          percent == std::string_view::npos ? format.size() : percent;
      emit_.text(format.substr(pos, stop - pos));
      if (stop == format.size()) break;
      pos = conversion(format, stop + 1);
    }
    assert(next_ == end_ && "more arguments than conversions");
  }

 private:
  const arg& take() {
    if (next_ == end_) throw std::logic_error("format needs more arguments");
    return *next_++;
  }

  std::size_t count(std::string_view format, std::size_t& pos) {
    if (pos < format.size() && format[pos] == '*') {
      ++pos;
      const arg& a = take();
      return a.negative() ? 0 : static_cast<std::size_t>(a.magnitude());
    }
    std::size_t value = 0;
    while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
      value = value * 10 + static_cast<std::size_t>(format[pos] - '0');
      ++pos;
    }
    return value;
  }

  // Handles one conversion whose text starts at `pos`, just after the '%'.
  // Returns the position after it.
  std::size_t conversion(std::string_view format, std::size_t pos) {
    spec s;
    for (; pos < format.size(); ++pos) {
      const char c = format[pos];
      if (c == '-') {
        s.left = true;
      } else if (c == '0') {
        s.zero = true;
      } else {
        break;
      }
    }
    s.width = count(format, pos);
    if (pos < format.size() && format[pos] == '.') {
      ++pos;
      s.has_precision = true;
      s.precision = count(format, pos);
    }
    while (pos < format.size() &&
           (format[pos] == 'l' || format[pos] == 'h' || format[pos] == 'z')) {
      ++pos;
    }
    if (pos == format.size()) throw std::logic_error("format ends in '%'");
    s.conversion = format[pos];
    switch (s.conversion) {
      case '%':
        emit_.text("%");
        break;
      case 's':
        string(s, take());
        break;
      case 'c':
        character(s, take());
        break;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
        number(s, take());
        break;
      default:
        throw std::logic_error("unknown conversion in format");
    }
    return pos + 1;
  }

  void string(const spec& s, const arg& a) {
    if (!a.is_text()) throw std::logic_error("%s needs a text argument");
    std::string_view text = a.text();
    if (s.has_precision && s.precision < text.size()) {
      text = text.substr(0, s.precision);
    }
    padded(s, text);
  }

  void character(const spec& s, const arg& a) {
    if (a.is_text()) throw std::logic_error("%c needs an integer argument");
    const char c = static_cast<char>(a.magnitude());
    padded(s, std::string_view(&c, 1));
  }

  void number(const spec& s, const arg& a) {
    if (a.is_text()) throw std::logic_error("integer conversion needs a number");
    const bool hex = s.conversion == 'x' || s.conversion == 'X';
    const char* digits = s.conversion == 'X' ? "0123456789ABCDEF"
                                             : "0123456789abcdef";
    const unsigned base = hex ? 16 : 10;
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* p = end;
    std::uint64_t v = a.magnitude();
    const bool negative = a.negative() && !hex && s.conversion != 'u';
    // A precision of 0 with the value 0 prints no digit, as printf does.
    if (v != 0 || !s.has_precision || s.precision != 0) {
      do {
        *--p = digits[v % base];
        v /= base;
      } while (v != 0);
    }
    std::size_t ndigits = static_cast<std::size_t>(end - p);
    std::size_t precision_zeros =
        s.has_precision && s.precision > ndigits ? s.precision - ndigits : 0;
    const std::size_t body = ndigits + precision_zeros + (negative ? 1 : 0);
    const std::size_t fill = s.width > body ? s.width - body : 0;
    const bool zero_fill = s.zero && !s.left && !s.has_precision;
    if (!s.left && !zero_fill) emit_.repeat(' ', fill);
    if (negative) emit_.text("-");
    if (zero_fill) emit_.repeat('0', fill);
    emit_.repeat('0', precision_zeros);
    emit_.text(std::string_view(p, ndigits));
    if (s.left) emit_.repeat(' ', fill);
  }

  // Writes `text` in its field: padding first, then the text character by
  // character, so that a bad character leaves the padding written.
  void padded(const spec& s, std::string_view text) {
    const std::size_t fill = s.width > text.size() ? s.width - text.size() : 0;
    if (!s.left) emit_.repeat(' ', fill);
    emit_.text(text);
    if (s.left) emit_.repeat(' ', fill);
  }

  emitter emit_;
  const arg* next_;
  const arg* end_;
};

}  // namespace

void print(sink& out, std::string_view format,
           std::initializer_list<arg> args) {
  formatter(out, args).run(format);
}

void println(sink& out, std::string_view format,
             std::initializer_list<arg> args) {
  formatter(out, args).run(format);
  out.write("\r\n", 2);
}

}  // namespace tamsel
