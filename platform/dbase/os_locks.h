#pragma once
// One-byte advisory locks on a table's file, shared by the table state and its row images:
// open file description locks, so two cursors of one process are told apart as two programs'.

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dbase/field.h"

namespace platform::dbase::detail {

inline std::string errnoText() {
  return std::strerror(errno);
}

// False when another holder has the byte and `wait` is off.
inline bool osLock(int fd, short type, off_t start, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = 1;
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == -1) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw DbError("File lock failed: " + errnoText());
  }
  return true;
}

inline void osUnlock(int fd, off_t start) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = 1;
  fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace platform::dbase::detail
