// The writer's engine.
#include "common/writer.h"

#include <cstring>

#include "common/utf8.h"

namespace tamsel {

namespace detail {

void format_does_not_match_its_arguments() {}

namespace {

// A C0 control other than NUL, or DEL.
bool is_control(unsigned char c) { return (c >= 0x01 && c <= 0x1F) || c == 0x7F; }

// Emits text one character at a time, each after it has been decoded.
class emitter {
 public:
  explicit emitter(sink& out) : out_(out) {}

  // The format's own text: goes out as it is, but for the sink's line end
  // at a newline.
  void literal(std::string_view s) { put(s, false); }

  // An argument's text: as literal(), but on a terminal every byte of a
  // control character (C0, DEL, C1) goes out as '?', a newline included.
  void argument(std::string_view s) { put(s, out_.terminal()); }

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
  void put(std::string_view s, bool mask) {
    std::size_t pos = 0;
    while (pos < s.size()) {
      // A run of ASCII that goes out unchanged needs no decoding and goes
      // out in one piece, which is the same as one character at a time.
      std::size_t run = pos;
      while (run < s.size()) {
        const auto c = static_cast<unsigned char>(s[run]);
        if (c >= 0x80 || c == '\n' || (mask && is_control(c))) break;
        ++run;
      }
      if (run > pos) {
        out_.write(s.data() + pos, run - pos);
        pos = run;
        continue;
      }
      // Decoded before anything of it is written: a bad sequence raises
      // with everything before it out.
      const std::size_t length = utf8::sequence_length(s, pos);
      const auto c = static_cast<unsigned char>(s[pos]);
      const bool c1 = c == 0xC2 && static_cast<unsigned char>(s[pos + 1]) <= 0x9F;
      if (mask && (is_control(c) || c1)) {
        repeat('?', length);
      } else if (c == '\n') {
        out_.write(out_.line_end().data(), out_.line_end().size());
      } else {
        out_.write(s.data() + pos, length);
      }
      pos += length;
    }
  }

  sink& out_;
};

// Writes `v` in base 10 or 16 in a field of `width`, filled with `fill`.
void number(emitter& emit, std::uint64_t v, unsigned base, std::size_t width, char fill) {
  char buffer[24];
  char* const end = buffer + sizeof buffer;
  char* p = end;
  do {
    *--p = "0123456789abcdef"[v % base];
    v /= base;
  } while (v != 0);
  const auto ndigits = static_cast<std::size_t>(end - p);
  if (width > ndigits) emit.repeat(fill, width - ndigits);
  emit.literal(std::string_view(p, ndigits));
}

}  // namespace

// The format was checked when it was compiled (accepts()), so every
// conversion here is one that it lets through, with its argument.
void vprint(sink& out, std::string_view format, const arg* args, bool newline) {
  emitter emit(out);
  std::size_t pos = 0;
  while (pos < format.size()) {
    const std::size_t percent = format.find('%', pos);
    const std::size_t stop = percent == std::string_view::npos ? format.size() : percent;
    emit.literal(format.substr(pos, stop - pos));
    if (stop == format.size()) break;
    pos = stop + 1;
    if (format[pos] == '.') {  // ".*s"
      const arg& length = *args++;
      std::string_view text = (args++)->text;
      // A negative length stands for none, as in printf.
      if (!length.negative && length.magnitude < text.size()) {
        text = text.substr(0, static_cast<std::size_t>(length.magnitude));
      }
      emit.argument(text);
      pos += 3;
      continue;
    }
    std::size_t width = 0;
    while (format[pos] >= '0' && format[pos] <= '9') {
      width = width * 10 + static_cast<std::size_t>(format[pos] - '0');
      ++pos;
    }
    const arg& a = *args++;
    switch (format[pos++]) {
      case 's':
        // Padding first, so that a bad character leaves it written.
        if (width > a.text.size()) emit.repeat(' ', width - a.text.size());
        emit.argument(a.text);
        break;
      case 'x':  // always "%0Nx"
        number(emit, a.magnitude, 16, width, '0');
        break;
      default:  // 'd', always "%Nd"
        number(emit, a.magnitude, 10, width, ' ');
        break;
    }
  }
  if (newline) out.write(out.line_end().data(), out.line_end().size());
}

}  // namespace detail
}  // namespace tamsel
