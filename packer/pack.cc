// The packer: the head built in memory, the entries' data streamed one at
// a time from their files or from the archive updated, then the whole read
// back through the layout decoding before it replaces its target.
#include "packer/pack.h"

#include <array>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/image.h"
#include "common/source.h"
#include "cutter/extract.h"
#include "cutter/layout.h"
#include "packer/digest.h"
#include "packer/names.h"
#include "platform/newfile.h"

namespace tamsel::packer {
namespace {

constexpr std::size_t kMostEntry = 0xFFFF;
// A file's data: an entry holds at most 64 KiB, and one byte more is read
// to see a file that grew.
constexpr std::size_t kPiece = kMostEntry + 1;
// The new file is read back from a start on this unit, so that reads past
// the file system's cache go straight into the buffer.
constexpr std::uint64_t kUnit = platform::kTransferUnit;

using record = std::array<std::uint8_t, layout::kRecord>;

// One entry of the result: its name, its record (the uninterpreted pairs
// kept, or zero for a new one), and where its data comes from.
struct planned {
  std::string name;
  record rec = {};
  bool from_file = false;
  std::uint64_t old_offset = 0;  // in the archive updated, when not from a file
  std::uint16_t size = 0;        // known up front for kept data, once read for a file
  std::uint64_t sum = 0;         // the digest of the data written
};

[[noreturn]] void refuse(const std::string& text) { throw RefusedException(text); }

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// Returns "1 entry", "2 entries" and the like.
std::string counted(std::uint64_t n, const char* one, const char* more) {
  return std::to_string(n) + " " + (n == 1 ? one : more);
}

// An input open for reading, with its identity at the open.
struct input {
  std::string path;
  std::unique_ptr<platform::archive> file;
  platform::fileid id;
};

// Reads a stretch of a file forward in large blocks and hands its bytes out
// in runs of any length: into `block`, or, with a `copy`, into the room of
// the new file, to which each block is appended once its bytes were taken.
class forward {
 public:
  forward(platform::archive& from, std::uint64_t offset, std::uint64_t end,
          std::span<std::uint8_t> block)
      : from_(from), offset_(offset), end_(end), block_(block), copy_(nullptr) {}
  forward(platform::archive& from, std::uint64_t offset, std::uint64_t end, platform::newfile& copy)
      : from_(from), offset_(offset), end_(end), copy_(&copy) {}

  // Takes the next `n` bytes into `sum`, or past them without one.
  // Requires: at most the bytes left in the stretch.
  void take(std::uint64_t n, digest* sum) {
    while (n > 0) {
      if (at_ == have_) fill();
      const std::size_t piece = n < have_ - at_ ? static_cast<std::size_t>(n) : have_ - at_;
      if (sum != nullptr) sum->add(block_.data() + at_, piece);
      at_ += piece;
      n -= piece;
    }
  }

  // Appends the last block to the copy.
  void finish() {
    if (copy_ != nullptr && have_ > 0) copy_->commit(have_);
    have_ = at_ = 0;
  }

 private:
  void fill() {
    if (copy_ != nullptr) {
      finish();
      block_ = copy_->room();
    }
    const std::uint64_t left = end_ - offset_;
    const std::size_t want = left < block_.size() ? static_cast<std::size_t>(left) : block_.size();
    read_least(from_, offset_, block_.data(), want, want);
    offset_ += want;
    at_ = 0;
    have_ = want;
  }

  platform::archive& from_;
  std::uint64_t offset_;
  std::uint64_t end_;
  std::span<std::uint8_t> block_;
  platform::newfile* copy_;
  std::size_t at_ = 0;
  std::size_t have_ = 0;
};

bool unchanged(const platform::newfiles& side, const platform::fileid& a,
               const platform::fileid& b) {
  return side.same(a, b) && a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

class packer {
 public:
  packer(const request& r, platform::newfiles& side)
      : r_(r), side_(side), buffer_(std::make_unique<std::uint8_t[]>(kPiece)) {}

  std::vector<listed> run() {
    if (!r_.force) judge_names();
    out_seen_ = side_.look(r_.out);
    if (out_seen_ && !out_seen_->regular) refuse(r_.out + ": it is not a regular file");
    if (r_.stub) {
      take_stub();
    } else {
      take_archive();
    }
    plan_names();
    place();

    made_ = side_.beside(r_.out, r_.in_place);
    write_all();
    made_->flush();
    read_back();
    still(base_);
    made_->replace();
    return listing();
  }

 private:
  // The new names, before anything is read: on an update only those not
  // in the archive, which are judged once it is read (judge_new()).
  void judge_names() {
    if (r_.update) return;
    for (const std::string& name : r_.names) judge(name);
  }

  static void judge(const std::string& name) {
    if (const auto why = refused_name(name)) refuse(quoted(name) + ": " + *why);
  }

  // Opens the input at `path`, a regular file.
  input open_input(const std::string& path) {
    input got{path, side_.open_regular(path), {}};
    const std::optional<platform::fileid> id = got.file ? got.file->identity() : std::nullopt;
    if (!id) refuse(path + ": it is not a regular file");
    got.id = *id;
    if (out_seen_ && !(r_.in_place && r_.update && path == *r_.update) &&
        side_.same(out_seen_->id, got.id)) {
      refuse(r_.out + ": it is the input " + path +
             " (or a link to it); to replace an archive by its update, use --in-place");
    }
    return got;
  }

  // Refuses an input whose file changed since it was opened.
  void still(const input& from) {
    const std::optional<platform::found> now = side_.look(from.path);
    if (!now || !unchanged(side_, now->id, from.id)) {
      refuse(from.path + ": it changed while it was read");
    }
  }

  // The DOS image's end S of `img`, from its header without the
  // reduction, refused where the reader would not find the names behind it.
  std::uint64_t image_end(const image& img, const std::string& path) {
    if (img.size() < 2 || !layout::recognise(img)) {
      refuse(path + ": it does not start with \"MZ\"");
    }
    if (img.size() < 6) refuse(path + ": it ends inside its DOS header");
    const std::int64_t end = layout::header_end(img);
    const std::string at = path + ": its DOS image ends at byte " + std::to_string(end);
    if (end >= 0x10000) refuse(at + ", at or past 64 KiB, where the reader would wrap it");
    if (end < 6) refuse(at + ", inside its own header");
    if (static_cast<std::uint64_t>(end) > img.size()) {
      refuse(at + ", past the file's end at " + std::to_string(img.size()));
    }
    return static_cast<std::uint64_t>(end);
  }

  // The DOS image and the four bytes behind it, as the file at `from` holds
  // them (zeros for those of the four it lacks, or all four).
  void take_prefix(const image& img, std::uint64_t end) {
    const std::uint64_t have = img.size() >= end + 4 ? end + 4 : end;
    prefix_.assign(static_cast<std::size_t>(end + 4), '\0');
    img.hold(have);
    const std::string_view held = img.view(0, static_cast<std::size_t>(have));
    prefix_.replace(0, held.size(), held);
  }

  void take_stub() {
    base_ = open_input(*r_.stub);
    image img(*base_.file);
    dos_end_ = image_end(img, *r_.stub);
    take_prefix(img, dos_end_);
  }

  void take_archive() {
    const std::string& path = *r_.update;
    base_ = open_input(path);
    image img(*base_.file);
    dos_end_ = image_end(img, path);
    const std::uint64_t length = img.size();
    const layout::namelist list = layout::scan_names(img, length, dos_end_ + 4);
    if (list.end >= length) {
      refuse(path + ": its name list runs to the file's end at " + std::to_string(length) +
             " with no empty name after " + counted(list.count, "name", "names"));
    }
    const layout::tablestarts t = layout::table_starts(list.end, list.count);
    const std::uint64_t records_end = t.records + layout::kRecord * list.count;
    if (records_end > 0xFFFF) {
      refuse(path + ": its record table ends at " + std::to_string(records_end) +
             ", past 64 KiB, so its data start is taken modulo 65536");
    }
    if (records_end > length) {
      refuse(path + ": its record table of " + counted(list.count, "record", "records") +
             " ends at " + std::to_string(records_end) + ", past the file's end at " +
             std::to_string(length));
    }
    take_prefix(img, dos_end_);
    layout::names names(img, list);
    std::uint64_t offset = t.data;
    for (std::uint64_t i = 0; i < list.count; ++i) {
      planned e;
      e.name = names.next();
      e.size = layout::read_size(img, t.records, list.count, i);
      const std::string_view rec = img.view(t.records + layout::kRecord * i, layout::kRecord);
      for (std::size_t b = 0; b < layout::kRecord; ++b)
        e.rec[b] = static_cast<std::uint8_t>(rec[b]);
      e.old_offset = offset;
      // An empty last entry at the file's end lies inside: it is read
      // whole once the zero byte follows it that the update adds.
      if (!layout::inside(offset, e.size, length)) {
        refuse(path + ": the data of entry " + std::to_string(i) + " " + quoted(e.name) + " (" +
               std::to_string(e.size) + " bytes at " + std::to_string(offset) +
               ") runs past the file's end at " + std::to_string(length));
      }
      offset += e.size;
      entries_.push_back(std::move(e));
    }
    tail_start_ = offset;
    tail_end_ = length;
  }

  // The names of the command line: on an update each replaces the data of
  // the last entry of its name, or is added at the end, after --remove has
  // dropped every entry of its names.
  void plan_names() {
    if (!r_.removed.empty()) {
      std::vector<planned> kept;
      for (planned& e : entries_) {
        bool drop = false;
        for (const std::string& n : r_.removed) drop = drop || e.name == n;
        if (!drop) kept.push_back(std::move(e));
      }
      entries_ = std::move(kept);
    }
    std::unordered_map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < entries_.size(); ++i) last[entries_[i].name] = i;
    for (const std::string& name : r_.names) {
      // A new archive has every name as an entry of its own, in order.
      const auto it = r_.update ? last.find(name) : last.end();
      if (it != last.end()) {
        entries_[it->second].from_file = true;
        continue;
      }
      // No archive can hold an empty name: it ends the list.
      if (name.empty()) judge(name);
      if (r_.update && !r_.force) judge(name);
      planned e;
      e.name = name;
      e.from_file = true;
      last[name] = entries_.size();
      entries_.push_back(std::move(e));
    }
  }

  // The head: its positions, refused where the data start would wrap.
  void place() {
    std::uint64_t name_bytes = 0;
    for (const planned& e : entries_) name_bytes += e.name.size();
    const std::uint64_t n = entries_.size();
    const auto h = layout::place_head(dos_end_, name_bytes, n);
    if (!h) {
      const std::uint64_t data = dos_end_ + 4 + name_bytes + n + 1 + layout::kRecord * n;
      refuse(r_.out + ": the head does not fit: " + counted(n, "entry", "entries") + " with " +
             counted(name_bytes, "name byte", "name bytes") + " end it at " + std::to_string(data) +
             ", " + std::to_string(data - 0xFFFF) +
             " bytes over 65535 (7 bytes per entry and its name's bytes)");
    }
    head_ = *h;
    bytes_.assign(prefix_.begin(), prefix_.end());
    for (const planned& e : entries_) {
      bytes_.insert(bytes_.end(), e.name.begin(), e.name.end());
      bytes_.push_back(0);
    }
    bytes_.push_back(0);
    for (const planned& e : entries_) bytes_.insert(bytes_.end(), e.rec.begin(), e.rec.end());
  }

  // The path of the file whose bytes an entry named `name` gets.
  std::string file_of(const std::string& name) const {
    const auto parts = split_name(name);
    // Stored only with --force: its file is the name taken as a path.
    if (!parts) return name;
    return platform::entry_path(r_.directory, *parts);
  }

  // Writes the data of `e` from its file, read once and whole.
  void copy_file(planned& e) {
    input in = open_input(file_of(e.name));
    const std::uint64_t length = in.file->length();
    if (length > kMostEntry) {
      refuse(quoted(e.name) + ": its file " + in.path + " holds " + std::to_string(length) +
             " bytes, more than the 65535 of an entry");
    }
    const auto n = static_cast<std::size_t>(length);
    // One byte more than its length, to see a file that grew.
    const std::size_t got = read_least(*in.file, 0, buffer_.get(), n, n + 1);
    if (got != n) refuse(in.path + ": it changed while it was read");
    still(in);
    in.file->close();
    e.size = static_cast<std::uint16_t>(n);
    if (n > 0) made_->write(buffer_.get(), n);
    digest sum;
    sum.add(buffer_.get(), n);
    e.sum = sum.value();
  }

  void write_all() {
    made_->write(bytes_.data(), bytes_.size());
    digest tail;
    bool tail_copied = false;
    for (std::size_t i = 0; i < entries_.size();) {
      if (entries_[i].from_file) {
        copy_file(entries_[i]);
        ++i;
        continue;
      }
      // Kept entries whose data lie back to back in the archive too (and
      // the bytes after them, where they follow) are copied as one stretch.
      std::size_t j = i;
      std::uint64_t end = entries_[i].old_offset;
      for (; j < entries_.size() && !entries_[j].from_file && entries_[j].old_offset == end; ++j) {
        end += entries_[j].size;
      }
      tail_copied = j == entries_.size() && end == tail_start_;
      forward from(*base_.file, entries_[i].old_offset, tail_copied ? tail_end_ : end, *made_);
      for (; i < j; ++i) {
        digest sum;
        from.take(entries_[i].size, &sum);
        entries_[i].sum = sum.value();
      }
      if (tail_copied) from.take(tail_end_ - tail_start_, &tail);
      from.finish();
    }
    if (!tail_copied && tail_end_ > tail_start_) {
      forward from(*base_.file, tail_start_, tail_end_, *made_);
      from.take(tail_end_ - tail_start_, &tail);
      from.finish();
    }
    std::uint64_t offset = head_.starts.data;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      layout::put_size(bytes_.data() + head_.starts.records + layout::kRecord * i,
                       entries_[i].size);
      offset += entries_[i].size;
    }
    length_ = offset + (tail_end_ - tail_start_);
    if (!entries_.empty() &&
        layout::needs_pad(offset - entries_.back().size, entries_.back().size, length_)) {
      static constexpr std::uint8_t kZero = 0;
      made_->write(&kZero, 1);
      tail.add(&kZero, 1);
      ++length_;
    }
    tail_sum_ = tail.value();
    // The records with every size known.
    const std::size_t at = static_cast<std::size_t>(head_.starts.records);
    made_->write_at(at, bytes_.data() + at, bytes_.size() - at);
  }

  [[noreturn]] void differs(const std::string& where) {
    refuse(r_.out + ": the new file read back differs from what was written (" + where +
           "); it was removed");
  }

  // Decodes the new file as the cutter does and compares it with what was
  // asked for: the head byte for byte, each name, size and data, the rest.
  void read_back() {
    try {
      const std::unique_ptr<platform::archive> back = made_->read_back();
      const std::uint64_t length = back->length();
      if (length != length_) differs("its length");
      image img(*back);
      if (!layout::recognise(img) || layout::namelist_start(img) != head_.names) {
        differs("its DOS header");
      }
      const layout::namelist list = layout::scan_names(img, length, head_.names);
      if (list.count != entries_.size() || list.end != head_.end) differs("its name list");
      const layout::tablestarts t = layout::table_starts(list.end, list.count);
      if (t.records != head_.starts.records || t.data != head_.starts.data) {
        differs("its record table");
      }
      if (img.view(0, bytes_.size()) !=
          std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size())) {
        differs("its head");
      }
      layout::names names(img, list);
      std::uint64_t offset = t.data;
      // The data in large blocks, each entry's bytes into a digest of its own.
      const std::uint64_t start = offset / kUnit * kUnit;
      forward data(*back, start, length, made_->room());
      data.take(offset - start, nullptr);
      for (std::uint64_t i = 0; i < list.count; ++i) {
        const planned& e = entries_[static_cast<std::size_t>(i)];
        const std::string where = "entry " + std::to_string(i) + " " + quoted(e.name);
        if (names.next() != e.name) differs(where + ", its name");
        const std::uint16_t size = layout::read_size(img, t.records, list.count, i);
        if (size != e.size) differs(where + ", its size");
        // As every reader finds it: also an empty entry starts before the end.
        if (!layout::inside(offset, size, length) || layout::needs_pad(offset, size, length)) {
          differs(where + ", outside the file");
        }
        digest sum;
        data.take(size, &sum);
        if (sum.value() != e.sum) differs(where + ", its data");
        offset += size;
      }
      digest tail;
      data.take(length - offset, &tail);
      if (tail.value() != tail_sum_) differs("the bytes after the data");
      back->close();
    } catch (const RefusedException&) {
      throw;
    } catch (const Exception& e) {
      // A read that failed, or a decoding that stopped at a check site.
      differs("it could not be read back whole: " + e.message());
    }
  }

  std::vector<listed> listing() {
    std::vector<listed> out;
    out.reserve(entries_.size());
    std::uint64_t offset = head_.starts.data;
    for (planned& e : entries_) {
      out.push_back({std::move(e.name), offset, e.size});
      offset += e.size;
    }
    return out;
  }

  const request& r_;
  platform::newfiles& side_;
  std::unique_ptr<std::uint8_t[]> buffer_;  // a file's data
  std::optional<platform::found> out_seen_;
  input base_;
  std::uint64_t dos_end_ = 0;
  std::string prefix_;  // the DOS image and the four bytes
  std::vector<planned> entries_;
  std::uint64_t tail_start_ = 0;  // what follows the data of the archive updated
  std::uint64_t tail_end_ = 0;
  layout::head head_ = {};
  std::vector<std::uint8_t> bytes_;  // the head as written
  std::unique_ptr<platform::newfile> made_;
  std::uint64_t tail_sum_ = 0;
  std::uint64_t length_ = 0;  // of the new file
};

}  // namespace

std::vector<listed> pack(const request& r, platform::newfiles& files) {
  return packer(r, files).run();
}

}  // namespace tamsel::packer
