// What the Win32 back ends make of a file they reach: how they tell one
// file from another (the volume and file number of an open handle), and
// what stands at a name, by the one rule by which the disk's create()
// writes over it or refuses it and by which the look of the programs that
// predict foresees that. Shared by the disk and by the look.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <optional>

#include "platform/disk.h"

namespace tamsel::platform::win32 {

// Returns the volume and file number in what GetFileInformationByHandle()
// gave.
inline fileid identity_in(const BY_HANDLE_FILE_INFORMATION& info) {
  fileid id;
  id.device = info.dwVolumeSerialNumber;
  id.node = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return id;
}

// Returns the volume and file number of the open file `h`.
inline std::optional<fileid> identity_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
  return identity_in(info);
}

// Returns true when `a` and `b` are one file: the same volume and file
// number.
inline bool same_file(const fileid& a, const fileid& b) {
  return a.device == b.device && a.node == b.node;
}

// What stands at a name, and how create() takes it.
struct stand {
  enum class kind { file, directory, device };
  kind what = kind::file;
  // Why create() refuses it, in a few words; empty where it writes over it.
  const char* refusal = "";
};

// Returns what stands at a name whose file, which an open of the name
// reaches (the system follows a symbolic link itself), has the attributes
// `attributes` (FILE_ATTRIBUTE_*) and a handle that GetFileType() calls
// `type`.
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
