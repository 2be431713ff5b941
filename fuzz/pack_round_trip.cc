// The archive that the input chooses is also the DOS image packed behind:
// its old archive is left behind.
#include "fuzz/pack_round_trip.h"

#include <string>
#include <vector>

#include "common/errors.h"
#include "cutter/extract.h"
#include "fuzz/choose.h"
#include "packer/pack.h"
#include "platform/newfile.h"
#include "testkit/archive_writer.h"
#include "testkit/memorydisk.h"

namespace tamsel::fuzz {

std::string pack_round_trip(const std::uint8_t* data, std::size_t size) {
  const testkit::recipe a = chosen(data, size);
  testkit::memorydisk disk;
  disk.add("STUB.EXE", testkit::build(a));
  packer::request r;
  r.out = "NEW.EXE";
  r.stub = "STUB.EXE";
  for (const testkit::entry& e : a.entries) {
    // A later entry of the same name leaves its bytes in the file.
    disk.add(platform::entry_path("", *split_name(e.name)), e.data);
    r.names.push_back(e.name);
  }
  if (r.names.empty()) return "";  // a new archive has at least one entry

  // What the files hold: a later entry's data in the file of an earlier
  // one of that name.
  testkit::recipe want = a;
  want.record_fill = 0;
  for (testkit::entry& e : want.entries)
    e.data = *disk.bytes(platform::entry_path("", *split_name(e.name)));
  std::string expected = testkit::build(want);
  if (want.entries.back().data.empty()) expected.push_back('\0');

  try {
    packer::pack(r, disk);
  } catch (const Exception& e) {
    return "refused: " + e.message();
  }
  const std::string made = disk.bytes("NEW.EXE").value_or("");
  if (made != expected) {
    return "the archive differs: " + std::to_string(made.size()) + " bytes, not " +
           std::to_string(expected.size());
  }

  packer::request update;
  update.out = "AGAIN.EXE";
  update.update = "NEW.EXE";
  update.names = r.names;
  try {
    packer::pack(update, disk);
  } catch (const Exception& e) {
    return "the update was refused: " + e.message();
  }
  if (disk.bytes("AGAIN.EXE") != made) return "the update with every name changed the bytes";

  return unpacked_as(made, want);
}

}  // namespace tamsel::fuzz
