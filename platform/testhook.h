// A seam for the tests of the POSIX disk's races: its create() calls the hook, where
// one is set, at the steps below, and a test changes the file system there
// as another process might between two calls. The programs set none.
#pragma once

namespace tamsel::platform::testhook {

enum class step {
  looked,    // an existing name was looked at, and nothing is opened yet
  pinned,    // the regular file a link leads to is pinned, not yet opened
  by_name,   // it goes on by name (a file, a dangling link), nothing opened yet
  retrying,  // the open met a lease, and is about to wait for it
};

using hook = void (*)(step at, const char* path);

// Sets the hook (none: nullptr) and returns the one before.
hook set(hook h);

}  // namespace tamsel::platform::testhook
