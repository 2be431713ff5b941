// tamsel-list: tells what `tamsel FILE` would do in an empty working
// directory, or in a given one as it stands, lists every entry and checks
// it, and writes no file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/sink.h"
#include "common/writer.h"
#include "driver/run.h"
#include "lister/cat.h"
#include "lister/report.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/look.h"

namespace {

using namespace tamsel;

// The exit statuses.
constexpr int kWhole = 0;
constexpr int kStopped = 1;
constexpr int kBadCommandLine = 2;
constexpr int kOutOfMemory = 2;  // a verdict is missing

void usage(sink& to) {
  tell(to,
       "usage: tamsel-list [--json] [--sha256] [-C DIR] FILE...\n"
       "       tamsel-list --cat NAME FILE\n"
       "       tamsel-list --index N FILE");
}

void help(sink& to) {
  usage(to);
  tell(to,
       "Tells what `tamsel FILE` would do in an empty working directory, or in\n"
       "DIR as it stands, and writes nothing.\n"
       "\n"
       "  -C DIR, --directory DIR\n"
       "               the prediction in DIR as it stands (-C . for here;\n"
       "               also written -CDIR and --directory=DIR)\n"
       "  --json       one JSON object per FILE, on a line of its own\n"
       "  --sha256     each entry's SHA-256 too (reads the entries' data)\n"
       "  --cat NAME   the bytes of the last entry stored as NAME, on standard\n"
       "               output: the archive's own, also past where tamsel would\n"
       "               stop, so not always what tamsel leaves in the file NAME\n"
       "  --index N    the bytes of entry N as the listing numbers it (from 0)\n"
       "  --           the end of the options\n"
       "  -h, --help   this text\n"
       "  --version    the program's version\n"
       "\n"
       "Exit status: 0 when every FILE would be unpacked whole (--cat, --index:\n"
       "the bytes went out); 1 when a FILE is not an archive, cannot be read or\n"
       "would stop tamsel (--cat, --index: no such entry, or its data lies outside\n"
       "the file);\n"
       "2 for a wrong command line, or when memory ran out.\n"
       "For the rest, see tamsel-list(1).");
}

// What the command line asks for.
struct options {
  bool json = false;
  bool hashes = false;
  std::optional<lister::choice> entry;   // --cat or --index: the entry to copy out
  std::string chosen_by;                 // the first of the two given
  bool chosen_again = false;             // either given once more
  std::optional<std::string> directory;  // -C: predicted there, as it stands
  std::vector<std::string> files;
  bool help = false;
  bool version = false;
};

// Returns the entry numbered `text` in decimal digits, or none for
// anything else.
std::optional<lister::numbered> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  lister::numbered n{0, text};
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    n.index = n.index > (UINT64_MAX - digit) / 10 ? UINT64_MAX : n.index * 10 + digit;
  }
  return n;
}

// Returns the options of `args`, or none after telling `err` what is wrong.
std::optional<options> parse(const std::vector<std::string>& args, sink& err) {
  options o;
  bool more = true;  // before "--"
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (more && a == "--") {
      more = false;
    } else if (more && (a == "-C" || a == "--directory")) {
      if (i + 1 == args.size()) {
        tell(err, "tamsel-list: option '%s' needs a directory", a);
        return std::nullopt;
      }
      o.directory = args[++i];
    } else if (more && a.starts_with("--directory=")) {
      o.directory = a.substr(std::string_view("--directory=").size());
    } else if (more && a.starts_with("-C")) {
      o.directory = a.substr(2);  // -Cdir, glued as getopt takes it
    } else if (more && a == "--json") {
      o.json = true;
    } else if (more && a == "--sha256") {
      o.hashes = true;
    } else if (more && (a == "--cat" || a == "--index")) {
      if (i + 1 == args.size()) {
        tell(err, "tamsel-list: %s needs the %s of an entry", a,
             std::string_view(a == "--cat" ? "name" : "number"));
        return std::nullopt;
      }
      const std::string& value = args[++i];
      lister::choice which = value;
      if (a == "--index") {
        const std::optional<lister::numbered> n = number(value);
        if (!n) {
          tell(err, "tamsel-list: --index needs the number of an entry, not '%s'",
               lister::readable(value));
          return std::nullopt;
        }
        which = *n;
      }
      if (o.entry) {
        o.chosen_again = true;
      } else {
        o.entry = which;
        o.chosen_by = a;
      }
    } else if (more && (a == "-h" || a == "--help")) {
      o.help = true;
    } else if (more && a == "--version") {
      o.version = true;
    } else if (more && a.size() > 1 && a[0] == '-') {
      // The option's own bytes may be anything: only its reading is shown.
      tell(err, "tamsel-list: unknown option '%s' (a file whose name starts with '-' follows '--')",
           a);
      return std::nullopt;
    } else {
      o.files.push_back(a);
    }
  }
  if (o.help || o.version) return o;
  if (o.chosen_again) {
    tell(err, "tamsel-list: --cat and --index choose one entry: give one of them, once");
    return std::nullopt;
  }
  if (o.entry && (o.files.size() != 1 || o.json || o.hashes || o.directory)) {
    tell(err, "tamsel-list: %s takes exactly one FILE and no other option", o.chosen_by);
    return std::nullopt;
  }
  if (o.files.empty()) return std::nullopt;
  return o;
}

// The exit status of the copy of one entry.
int status_of(lister::catresult c) {
  switch (c) {
    case lister::catresult::written:
      return kWhole;
    case lister::catresult::out_of_memory:
      return kOutOfMemory;
    case lister::catresult::missing:
    case lister::catresult::failed:
      break;
  }
  return kStopped;
}

}  // namespace

int main(int argc, char** argv) {
  // The tool's own lines end in CR LF everywhere; this program's follow
  // the system's text files.
  console io(lineends::system);
  directsink& err = io.err;
  blocksink& out = io.out;
  // No file's verdict is had yet, and no line for that is documented.
  end_when_memory_is_gone(out, err, "", kOutOfMemory);

  const std::optional<options> o = parse(platform::arguments(argc, argv), err);
  if (!o) {
    usage(err);
    return kBadCommandLine;
  }
  if (o->help || o->version) {
    return help_or_version(io, "tamsel-list", TAMSEL_VERSION, o->help, help);
  }

  if (o->directory) {
    // Every path from here on is taken as tamsel started there takes it.
    try {
      platform::enter(*o->directory);
    } catch (const Exception& e) {
      tell(err, "tamsel-list: %s", e.printable());
      return kBadCommandLine;
    }
  }

  int status = kWhole;
  if (o->entry) {
    try {
      status = status_of(lister::cat(o->files[0], *o->entry, platform::system_disk(),
                                     platform::write_out_bytes, err));
    } catch (...) {
      // Its line could not be printed either.
      status = kStopped;
    }
  } else {
    const lister::request asked{o->hashes, o->directory.has_value()};
    const lister::form how = o->json ? lister::form::json : lister::form::text;
    for (const std::string& path : o->files) {
      try {
        const lister::ending got = lister::show(path, platform::system_disk(), asked, how, out);
        if (got == lister::ending::out_of_memory) {
          tell(err, "tamsel-list: out of memory: no verdict for this file");
          status = kOutOfMemory;
        } else if (got == lister::ending::stopped && status == kWhole) {
          status = kStopped;
        }
      } catch (const Exception& e) {
        tell(err, "tamsel-list: %s", e.printable());
        if (status == kWhole) status = kStopped;
      }
    }
  }
  return end_of_run(out, err, "tamsel-list", status);
}
