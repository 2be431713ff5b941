// The directory as it stands, judged by the rules of the disk's create().
#include "lister/standing.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/joined.h"

namespace tamsel::lister {
namespace {

using kind = platform::sight::kind;
using platform::handling;

// The most links the system follows on one road (Linux's limit); past it
// the open fails.
constexpr int kMostLinks = 40;

std::string id_text(const platform::fileid& id) {
  return std::to_string(id.device) + ":" + std::to_string(id.node);
}

// The words for a kind of file that create() refuses.
std::string what_stands(kind k) {
  return k == kind::directory || k == kind::fifo || k == kind::socket
             ? std::string(kind_words(k))
             : std::string(kind_words(kind::device));
}

// The kinds of file, for scripts and for people.
struct kindrow {
  kind k;
  std::string_view code;
  std::string_view words;
};

constexpr kindrow kKinds[] = {
    {kind::file, "file", "a file"},
    {kind::link, "link", "a link"},
    {kind::directory, "directory", "a directory"},
    {kind::fifo, "fifo", "a FIFO"},
    {kind::socket, "socket", "a socket"},
    {kind::device, "device", "a device"},
};

const kindrow* kind_row(kind k) {
  for (const kindrow& r : kKinds) {
    if (r.k == k) return &r;
  }
  return nullptr;
}

existing noted(const platform::sight& s) {
  existing e;
  e.kind = s.what;
  e.size = s.size;
  e.target = s.target;
  e.name = s.name;
  e.short_name = s.short_name;
  return e;
}

// The full path of the new file `path`, by its directory's, which the
// system tells; "" where it does not.
std::string full_path(const std::string& path, const char* separators) {
  const std::string dir = platform::parent_of(path, separators);
  const platform::sight d = platform::look_through(dir.empty() ? std::string(".") : dir);
  if (d.reached.empty()) return "";
  const std::string name = path.substr(dir.size());
  return d.reached.back() == '/' ? d.reached + name : d.reached + "/" + name;
}

// Places `l` on the regular file `f` that `path` reaches: the archive, a
// file create() would refuse, or one to write over, keyed by its identity.
placement written_over(placement l, const platform::sight& f, const std::string& path,
                       const std::optional<platform::fileid>& archive) {
  if (archive && f.id && platform::same_file(*archive, *f.id)) {
    l.there->archive = true;
    l.leads_to_archive = true;
  } else if (!f.refusal.empty()) {
    l.refusal = f.refusal;
  } else {
    l.key = "file " + (f.id ? id_text(*f.id) : path);
    l.refused_after_write = f.set_id_kept;
  }
  return l;
}

}  // namespace

std::string_view kind_code(kind k) {
  const kindrow* r = kind_row(k);
  return r != nullptr ? r->code : "nothing";
}

std::string_view kind_words(kind k) {
  const kindrow* r = kind_row(k);
  return r != nullptr ? r->words : "nothing";
}

placement standing::create(const std::vector<std::string_view>& parts,
                           const std::optional<platform::fileid>& archive) {
  if (parts.empty()) return {};
  // The system's rules for the name; whether its directories exist is for
  // the look to tell. A name that an empty directory takes keys as it
  // does there; otherwise its last part, under directories taken as there.
  std::string last = emptydir(rules_).create(parts);
  if (last.empty()) {
    // The parts from the last that names something on ("A/." ends in A),
    // under directories that stay where they are.
    std::size_t from = parts.size() - 1;
    while (from > 0 && (parts[from].empty() || parts[from] == ".")) --from;
    std::vector<std::string_view> last_only(parts.size(), ".");
    std::copy(parts.begin() + static_cast<std::ptrdiff_t>(from), parts.end(),
              last_only.begin() + static_cast<std::ptrdiff_t>(from));
    last = emptydir(rules_).create(last_only);
  }
  if (last.empty()) {
    placement refused;
    refused.refusal = "a name this system refuses";
    return refused;
  }
  return place(platform::joined(parts, separators()[0]), last, archive, 0);
}

const char* standing::separators() const {
  // Windows takes either; an entry's parts reach it joined by its own.
  return rules_.system == platform::naming::rules::windows ? "\\/" : "/";
}

placement standing::place(const std::string& path, const std::string& last,
                          const std::optional<platform::fileid>& archive, int depth) {
  const platform::sight s = platform::look_at(path);
  placement l;
  if (s.what == kind::nothing) {
    // Keyed by the directory it would be made in.
    const std::string dir = s.id ? id_text(*s.id) : platform::parent_of(path, separators());
    std::string key = "new " + dir + "/" + last;
    // A file that an earlier entry made is written over.
    if (made_.count(key) == 0) {
      if (!s.refusal.empty()) {
        l.refusal = s.refusal;
        return l;
      }
      made_.insert(key);
    }
    l.key = std::move(key);
    l.path = path;
    return l;
  }
  if (s.what == kind::unreachable) {
    l.refusal = s.refusal;
    l.no_directory = s.no_directory;
    return l;
  }
  l.there = noted(s);
  switch (s.handled) {
    case handling::write_over:
      return written_over(l, s, path, archive);
    case handling::refuse:
      l.refusal = what_stands(s.what) + " is in the way";
      return l;
    case handling::follow:
      break;
  }
  // The user's own link is followed, and a dangling one gets its target
  // created.
  const platform::sight t = platform::look_through(path);
  if (t.what != kind::nothing && t.what != kind::unreachable) l.there->reaches = t;
  const std::string target = s.target.empty() || s.target[0] == '/'
                                 ? s.target
                                 : platform::parent_of(path, separators()) + s.target;
  l.there->chain = !target.empty() && platform::look_at(target).what == kind::link;
  if (t.what == kind::nothing) {
    if (depth >= kMostLinks || s.target.empty()) {
      l.refusal = "too many levels of links";
      return l;
    }
    const std::size_t slash = target.find_last_of('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    placement behind = place(target, name, archive, depth + 1);
    if (depth == 0 && !behind.key.empty()) {
      // The file at the chain's end is created: named by its full path.
      platform::sight end;
      end.reached = full_path(behind.path, separators());
      l.there->reaches = end;
    }
    behind.there = l.there;
    return behind;
  }
  if (t.what == kind::unreachable) {
    l.refusal = t.refusal;
  } else if (t.handled == handling::write_over) {
    return written_over(l, t, path, archive);
  } else {
    l.refusal = "the link leads to " + what_stands(t.what);
  }
  return l;
}

}  // namespace tamsel::lister
