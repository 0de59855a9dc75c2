// Everything that differs between the systems the library runs on. The rest
// of the library and the programs are plain standard C++ on top of this;
// system.cpp is the one file that asks which system it is built for (and
// system_rows.cpp the one that asks which processor).
#pragma once

#include <cstddef>
#include <cstdint>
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

// A file made where another is put in place whole (libimgwrite's
// temporary), through a descriptor: each call below sets errno on failure.

// The named file (UTF-8) made new for binary writing, or -1: never a file
// that was there (EEXIST), so that no one else's file is written into; it
// is not inherited by child processes, which would keep it open.
int create_new(const char *name);

// Every byte written to the file, going on after a short write or an
// interruption; false on failure (errno left as it was if nothing could be
// written and the system gave no reason).
bool write_all(int fd, const void *bytes, size_t size);

// Every byte on disk, then the file closed (even on failure): a name may then
// say the file is whole.
bool sync_close(int fd);

// Closes a file given up; nothing of it matters any more.
void close_file(int fd);

// The file from (UTF-8) put in the place of the file to, in one step: to
// names the old file or the new one, never neither or a part.
bool replace_file(const char *from, const char *to);

// Removes the named file (UTF-8), a temporary given up.
void remove_file(const char *name);

// This process's number, which no other process running beside it has:
// names made from it do not collide with another process's.
uint64_t process_id();

// For a run that converts many files into a folder.

// Whether the stream is a terminal, where a line may be redrawn in place.
bool is_terminal(FILE *stream);

// Makes the named folder (UTF-8) and any folders above it that are missing;
// true when it is there in the end, as a folder. On failure errno is set.
bool make_folders(const char *name);

// The last part of a path: what follows its last folder separator (and, on
// systems that have them, a drive).
const char *base_name(const char *path);

// Whether two names that differ only in the case of their letters name the
// same file on this system's usual file systems.
bool names_ignore_case();

// What names a file: device and inode, or a volume and a file id.
struct file_id {
    uint64_t volume;
    unsigned char id[16];
};

// The id of the named file (UTF-8), following links, and its size where size
// is not null; false when there is no such file, or it cannot be known.
bool identify_file(const char *name, file_id &out, uint64_t *size = nullptr);

// Whether two ids name the same file.
bool same_id(const file_id &a, const file_id &b);

} // namespace ombrix_system
