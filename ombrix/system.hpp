// Everything that differs between the systems the library runs on. The rest
// of the library and the programs are plain standard C++ on top of this;
// system.cpp is the one file that asks which system it is built for (and
// system_rows.cpp the one that asks which processor).
#pragma once

#include <cstddef>
#include <cstdio>

namespace ombrix_system {

// Makes the standard streams binary and binary the default for files, and on
// systems whose process arguments are not UTF-8 puts UTF-8 copies in argv.
// Runs before anything reads or writes a standard stream.
void start(int argc, char **argv);

// Lets a pipe on the stream hold more than one output buffer, where the
// system has a way to; elsewhere the pipe stays as it is.
void widen_pipe(FILE *stream);

// Whether output writes into the very file input reads (by whatever name),
// where input has bytes left to read: writing would destroy them, or feed
// the run its own output. A file that input has read to its end (emptied by
// the shell's ">", say) is safe, as it is for cat.
bool overwrites_input(FILE *output, FILE *input);

// The named file (UTF-8) open for binary reading, or nullptr with errno set.
// A directory is refused with EISDIR, whether or not the system would open it.
FILE *open_read(const char *name);

// The errno to report for a write that failed with error: the system's own
// words for it, except where they would mislead.
int write_error(int error);

enum class create_status { created, failed, is_input };

// The named file (UTF-8) open for binary writing, created or truncated. It is
// truncated only once it is known not to be the file input reads: then the
// status is is_input and the file is left as it was. On failure errno is set.
create_status open_write(const char *name, FILE *input, FILE *&stream);

// Storage for a large block that is written once from end to end, or
// nullptr. Where the system can, it comes in large pages: a page fault for
// every 4 KiB of an image would cost more than filling it.
void *alloc_large(size_t size);
void free_large(void *block);

} // namespace ombrix_system
