// A seam for the tests of the POSIX disk's races: its create() calls the hook, where
// one is set, at the steps below, and a test changes the file system there
// as another process might between two calls. The programs set none.
#pragma once

namespace tamsel::platform::testhook {

enum class step {
  looking,   // a name that is there is about to be looked at; nothing is opened
  pinned,    // the regular file it leads to is pinned, not yet opened for writing
  by_name,   // it goes on by name (a dangling link, no /proc), nothing opened yet
  retrying,  // the open met a lease, and is about to wait for it
};

using hook = void (*)(step at, const char* path);

// Sets the hook (none: nullptr) and returns the one before.
hook set(hook h);

}  // namespace tamsel::platform::testhook
