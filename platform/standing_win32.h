// What stands at a name on Windows, told from the file that an open of the
// name reaches (the system follows a symbolic link itself): the one rule by
// which the disk's create() writes over it or refuses it, and by which the
// look of the programs that predict foresees what create() does.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace tamsel::platform::win32 {

// What stands at a name, and how create() takes it.
struct stand {
  enum class kind { file, directory, device };
  kind what = kind::file;
  // Why create() refuses it, in a few words; empty where it writes over it.
  const char* refusal = "";
};

// Returns what stands at a name whose file has the attributes `attributes`
// (FILE_ATTRIBUTE_*) and whose handle GetFileType() calls `type`.
inline stand stand_of(DWORD attributes, DWORD type) {
  // A device or a pipe, reached through a link, is refused as the device
  // names are.
  if (type != FILE_TYPE_DISK) return {stand::kind::device, "a device"};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {stand::kind::directory, "a directory"};
  // Unlike a replacing create, the open for writing takes a hidden or a
  // system file; a read-only one it refuses. (Wine run by root opens one
  // for writing all the same: its refusal is this one.)
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return {stand::kind::file, "read-only"};
  return {};
}

}  // namespace tamsel::platform::win32
