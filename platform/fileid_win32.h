// How the Win32 back ends tell one file from another: the volume and file
// number of an open handle. Shared by the disk and by the look of the
// programs that predict.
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

}  // namespace tamsel::platform::win32
