// tamsel-pack: puts an archive together from a DOS image and files, or
// updates one, writing the result beside its target and renaming it into
// place only once it reads back as asked.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/writer.h"
#include "cutter/listing.h"
#include "driver/run.h"
#include "packer/pack.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/newfile.h"

namespace {

using namespace tamsel;

// The exit statuses: kRefused covers a pack that throws as well as memory running out, while
// kUsage is kept for a command line that parse() turns down, before any packing starts.
constexpr int kWritten = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

// Follows parse()'s own complaint on the error sink, and also opens the text that help() writes.
void usage(sink& to) {
  tell(to,
       "usage: tamsel-pack [-C DIR] -o OUT --stub STUB [--] NAME...\n"
       "       tamsel-pack [-C DIR] (-o OUT | --in-place) --update ARCHIVE [--remove NAME]...\n"
       "                   [--] [NAME...]");
}

void help(sink& to) {
  usage(to);
  tell(to,
       "Puts an archive together from STUB's DOS image and the files that tamsel\n"
       "writes for the NAMEs, or updates ARCHIVE: each NAME replaces the data of\n"
       "the last entry of that name, or is added at the end. The result is\n"
       "written beside OUT, read back and only then renamed over it.\n"
       "\n"
       "  -C DIR         the NAMEs' files are read as tamsel writes them in DIR\n"
       "  -o OUT         the archive to write (never one of the inputs)\n"
       "  --stub STUB    a new archive behind STUB's DOS image\n"
       "  --update ARCHIVE\n"
       "                 ARCHIVE's entries kept, in order, and its other bytes\n"
       "  --remove NAME  drops every entry of that name (with --update)\n"
       "  --in-place     replaces ARCHIVE itself, keeping its mode (with --update)\n"
       "  --force        stores names that tamsel would not write\n"
       "  -v             the result's listing, as tamsel prints it\n"
       "  --             the end of the options\n"
       "  --help         this text\n"
       "  --version      the program's version\n"
       "\n"
       "Exit status: 0 when OUT was written; 1 when something was refused or\n"
       "failed, with OUT as it was; 2 for a wrong command line.\n"
       "For the rest, see tamsel-pack(1).");
}

// What parse() hands to main(). With help or version set, the request in r has not been checked
// and its out is not filled in, so main() must deal with those two flags before it packs.
struct options {
  packer::request r;
  bool verbose = false;
  bool help = false;
  bool version = false;
};

// Returns the options of `args`, or none after telling `err` what is wrong.
std::optional<options> parse(const std::vector<std::string>& args, sink& err) {
  options o;
  // Held apart from the request until the end, so that the checks below can tell a missing -o from
  // one given an empty argument.
  std::optional<std::string> out;
  bool more = true;  // before "--"
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takes =
        a == "-C" || a == "-o" || a == "--stub" || a == "--update" || a == "--remove";
    // After "--" even "-o" or "--stub" is a plain NAME, which is why each option test asks for
    // more first.
    if (more && takes) {
      if (i + 1 == args.size()) {
        tell(err, "tamsel-pack: option '%s' needs an argument", a);
        return std::nullopt;
      }
      // The argument is taken whatever it looks like: in "-o -- x" the output is "--", options go
      // on, and x is a NAME. The increment keeps the loop from reading the argument again. A
      // repeated option overwrites its earlier value, except --remove, which collects.
      const std::string& v = args[++i];
      if (a == "-C") {
        o.r.directory = v;
      } else if (a == "-o") {
        out = v;
      } else if (a == "--stub") {
        o.r.stub = v;
      } else if (a == "--update") {
        o.r.update = v;
      } else {
        o.r.removed.push_back(v);
      }
    } else if (more && a == "--") {
      more = false;
    } else if (more && a == "--in-place") {
      o.r.in_place = true;
    } else if (more && a == "--force") {
      o.r.force = true;
    } else if (more && a == "-v") {
      o.verbose = true;
    } else if (more && a == "--help") {
      o.help = true;
    } else if (more && a == "--version") {
      // Options match whole, so "--stub=x" ends up here as unknown. A lone "-" and an empty
      // argument are too short for this test and become NAMEs.
      o.version = true;
    } else if (more && a.size() > 1 && a[0] == '-') {
      tell(err, "tamsel-pack: unknown option '%s' (a name that starts with '-' follows '--')", a);
      return std::nullopt;
    } else {
      o.r.names.push_back(a);
    }
  }
  // Leaves before the checks on combinations, so that "--help" alone is enough. A fault met inside
  // the loop still wins: "--help --bad" is refused.
  if (o.help || o.version) return o;
  const char* wrong = nullptr;
  // Equal means both or neither: with no option at all, false == false is wrong too. Only the
  // first rule broken is reported.
  if (o.r.stub.has_value() == o.r.update.has_value()) {
    wrong = "give exactly one of --stub and --update";
  } else if (o.r.in_place && !o.r.update) {
    wrong = "--in-place goes with --update";
  } else if (out.has_value() == o.r.in_place) {
    // Both "-o a --in-place" (true == true) and neither of them (false == false) are refused.
    wrong = "give exactly one of -o OUT and --in-place";
  } else if (!o.r.removed.empty() && !o.r.update) {
    wrong = "--remove goes with --update";
  } else if (o.r.stub && o.r.names.empty()) {
    // An update may come without NAMEs, for instance one that only removes entries.
    wrong = "a new archive needs at least one NAME";
  }
  if (wrong != nullptr) {
    tell(err, "tamsel-pack: %s", std::string_view(wrong));
    return std::nullopt;
  }
  // The checks above guarantee that update is set with in_place and that out is set without it, so
  // neither dereference meets an empty optional.
  o.r.out = o.r.in_place ? *o.r.update : *out;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // The tool's own lines end in CR LF everywhere; this program's follow
  // the system's text files.
  console io(lineends::system);
  directsink& err = io.err;
  blocksink& out = io.out;
  // Memory gone before the pack: the line and status of a pack that ran out.
  end_when_memory_is_gone(out, err, "tamsel-pack: Out of memory", kRefused);

  const std::optional<options> o = parse(platform::arguments(argc, argv), err);
  if (!o) {
    usage(err);
    return kUsage;
  }
  if (o->help || o->version) {
    return help_or_version(io, "tamsel-pack", TAMSEL_VERSION, o->help, help);
  }

  std::vector<packer::listed> entries;
  // The pack runs to its end before the first listing line, so a refused one prints its error and
  // no listing.
  try {
    entries = as_tool_error([&] { return packer::pack(o->r, platform::system_newfiles()); });
  } catch (const Exception& e) {
    tell(err, "tamsel-pack: %s", e.printable());
    return end_of_run(out, err, "tamsel-pack", kRefused);
  }
  if (o->verbose) {
    try {
      listing::header(out, o->r.out);
      // The name is passed twice, as stored and as shown, with no code page 437 reading in between
      // as the lister's text form has.
      for (const packer::listed& e : entries) listing::entry(out, e.name, e.name, e.offset, e.size);
    } catch (const Exception&) {
      // A name stored with --force that is not UTF-8 ends its line there, as
      // tamsel's listing would; the archive is written all the same.
    }
  }
  return end_of_run(out, err, "tamsel-pack", kWritten);
}
