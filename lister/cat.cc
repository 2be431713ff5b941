// Finding one entry by its name or its number and copying its bytes out.
#include "lister/cat.h"

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <variant>

#include "common/errors.h"
#include "common/image.h"
#include "common/writer.h"
#include "cutter/layout.h"
#include "cutter/listing.h"
#include "cutter/window.h"
#include "driver/driver.h"
#include "lister/report.h"
#include "lister/walk.h"

namespace tamsel::lister {

catresult cat(const std::string& path, const choice& which, platform::disk& disk,
              void (*out)(const char* data, std::size_t n), sink& err) {
  const std::string shown = readable(path);
  const std::string* const name = std::get_if<std::string>(&which);
  try {
    const forpass opened = open_for_pass(path, disk);
    platform::archive& file = *opened.file;
    std::optional<decoded> found;
    std::string found_name;
    std::uint64_t shown_entries = 0;  // as many as the listing shows
    {
      const image head(file);
      walk entries(head, opened.z);
      if (!entries.recognised()) {
        // The tool's own notice, after the program's name.
        print(err, "tamsel-list: ");
        listing::notice(err, shown);
        return catresult::failed;
      }
      if (entries.listed()) {
        // By name, the last of that name, wherever tamsel would stop.
        while (const std::optional<decoded> e = entries.next()) {
          ++shown_entries;
          if (name != nullptr ? e->name == *name : e->index == std::get<numbered>(which).index) {
            found = decoded{e->index, {}, e->offset, e->size};
            found_name = e->name;
            if (name == nullptr) break;
          }
        }
      }
    }
    if (!found && name != nullptr) {
      println(err, "tamsel-list: %s: no entry is named '%s'", shown, readable(*name));
      return catresult::missing;
    }
    if (!found) {
      const std::string& asked = std::get<numbered>(which).written;
      if (shown_entries == 0) {
        println(err, "tamsel-list: %s: no entry is numbered %s: the listing shows none", shown,
                asked);
      } else {
        println(err, "tamsel-list: %s: no entry is numbered %s: the listing numbers them 0 to %s",
                shown, asked, std::to_string(shown_entries - 1));
      }
      return catresult::missing;
    }
    // The tool's own test, so that an empty entry at the very end is
    // written out as empty as the tool writes it.
    if (!layout::inside(found->offset, found->size, file.length())) {
      println(err, "tamsel-list: %s: the data of entry %s, '%s', lies outside the file", shown,
              std::to_string(found->index), readable(found_name));
      return catresult::missing;
    }
    window data(file);
    const std::uint8_t* bytes = found->size > 0 ? data.bytes(found->offset, found->size) : nullptr;
    if (found->size > 0) out(reinterpret_cast<const char*>(bytes), found->size);
    file.close();
    return catresult::written;
  } catch (const std::bad_alloc&) {
    println(err, "tamsel-list: %s: out of memory", shown);
    return catresult::out_of_memory;
  } catch (const Exception& e) {
    println(err, "tamsel-list: %s", e.message());
    return catresult::failed;
  }
}

}  // namespace tamsel::lister
