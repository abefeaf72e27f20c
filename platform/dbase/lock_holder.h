#pragma once
// Who holds a lock on a table file. The system does not tell the process behind a lock on an
// open file description, but every process lists its open files' locks, so a refusal can name
// the program that stands in the way instead of "another program".

#include <sys/types.h>

#include <string>

namespace platform::dbase::detail {

// "NAME (process ID)" of a process other than this one holding a lock on byte `byte` of the
// file open as `fd`; empty when none is found (gone meanwhile, or not ours to look at).
std::string lockHolder(int fd, off_t byte);

}  // namespace platform::dbase::detail
