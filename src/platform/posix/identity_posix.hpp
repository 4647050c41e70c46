// The identity of a file by its status on POSIX systems (a header of the
// platform room only): the one that identify gives and same_file compares,
// also for the replacement's checks that a name still leads to the file it
// opened (device and inode number).
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/platform.hpp"

namespace varnok::platform {

inline FileIdentity identity_of(const struct stat& status) {
  FileIdentity identity;
  identity.kind = S_ISREG(status.st_mode) ? FileKind::kRegular : FileKind::kOther;
  identity.volume = static_cast<std::uint64_t>(status.st_dev);
  identity.index = static_cast<std::uint64_t>(status.st_ino);
  identity.size = S_ISREG(status.st_mode) ? static_cast<std::int64_t>(status.st_size) : -1;
  return identity;
}

}  // namespace varnok::platform
