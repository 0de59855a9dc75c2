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

// ---- Output that appears whole, or not at all ----
//
// A named output's bytes go to a temporary file in the name's folder, which
// output_commit puts in the name's place in one step once every byte is on
// disk: the name holds the old file or the whole new one, never a part, and
// nothing at all if nothing was there. Where the system can (Linux), the
// temporary has no name until then, so that a process killed while writing
// leaves nothing behind; elsewhere it is a short hidden name in the folder,
// ".tmp-" and 8 letters and digits (never the file's name with a suffix, so
// that any name the file system takes is taken), which remove_temporaries
// removes.
//
// What stands at the name decides what becomes of it:
// - nothing, or a regular file: a new file is put in its place. A file that
//   was there keeps its permissions, and its owner and group where the
//   process may set them; one with other names (hard links) is replaced at
//   this name only, and its other names keep the old bytes.
// - a symbolic link (POSIX; on Windows the link itself is replaced): followed
//   to the end of its chain, and the file it names replaced or made; the link
//   stays.
// - a device or a FIFO (any file that is not regular): written in place, as
//   a stream, from its start; opening a FIFO waits for its reader, as any
//   writer's open does. A write or a close that fails fails the output.
// - a folder, or a name that can only be a folder's ("x/", ".", ".."), and
//   "": refused when opened (EISDIR, ENOENT for "").
//
// Outputs are independent: any number may be open at once, in any threads,
// each record used by one thread at a time. Names are UTF-8, relative to the
// working folder, which must not change while an output is open.
//
//   ombrix_system::output_file out{};
//   if (!output_open(out, name)) ...report out.error, blamed as out.blame says...
//   else write through output_write(out, ...) or output_stream(out), never both;
//   if (output_replaces(out, input)) ...refuse: it would destroy the input...
//   else if (!output_commit(out)) ...report...
//   output_discard(out); // always, last: frees what the record holds

// What a failed call blames, so that a report names what failed.
enum class output_blame : uint8_t {
    file,    // the name: "cannot create 'NAME': REASON"
    folder,  // its folder, missing or not writable: report output_folder(out)
    writing, // the bytes did not all reach the file: "write error: REASON"
};

// An output's record. Zeroed, or value-initialised ({}), it holds nothing;
// the caller reads the first four fields, and the rest is the layer's own.
struct output_file {
    int fd;             // where output_write writes, while open
    int error;          // the errno of the last failed call, 0 before any
    output_blame blame; // and what it blames
    bool unnamed;       // the new file has no name until it is committed
    // The layer's own.
    bool open;
    bool in_place;   // a device or a FIFO, written as a stream
    bool keep_owner; // the file there had mode, owner and group
    unsigned mode;
    unsigned owner;
    unsigned group;
    FILE *stream;    // output_stream's, which owns fd
    char *target;    // the name, links followed: what is replaced
    char *folder;    // its folder
    char *temporary; // a named temporary's name, or nullptr
    void *listed;    // its entry among those remove_temporaries removes
};

// Opens the output named name (UTF-8): out must hold nothing (fresh, or
// discarded). False on failure, with errno and out.error set and out.blame
// saying what failed; what a report needs lives in out until output_discard.
// named: a named temporary even where the system could make one without a
// name, as systems without unnamed files do (for tests of that way).
bool output_open(output_file &out, const char *name, bool named = false);

// Every byte written, going on after a short write or an interruption; false
// on failure, which fails the output (blamed on writing). A FIFO whose reader
// has gone fails with EPIPE, and the process gets no SIGPIPE from it.
bool output_write(output_file &out, const void *bytes, size_t size);

// A binary stdio stream on the output, made at the first call, which the
// output owns (output_commit and output_discard close it); nullptr with
// errno set if it cannot be made. Writes through it are checked at commit.
FILE *output_stream(output_file &out);

// Whether committing the output would overwrite the file input reads (by
// whatever name): its bytes would be lost once the run ends. Asked just
// before output_commit (and before writing to an output written in place),
// since what stands at the name may change while the output is written. A
// device is no one's input, and is never overwritten.
bool output_replaces(const output_file &out, FILE *input);

// Every byte on disk, then the file put in the name's place (an output
// written in place is closed); false on failure, with errno, out.error and
// out.blame set, and the temporary removed already. Either way the output
// takes no more writes. Without sync the file is put in place without
// waiting for the disk, as cp does: still whole for every reader while the
// system runs, but, where the system fails before it has written it, not
// certain to be there after. A run that writes thousands of files cannot
// wait on the disk for each.
bool output_commit(output_file &out, bool sync = true);

// The name an open output is to be committed under, in place of the one it
// was opened with: for an output whose name is known only once it is
// written. What stands at the new name is taken as output_open takes it,
// but for a device or a FIFO, which is refused (EEXIST): the bytes have gone
// to a temporary already. False on failure with errno and out.error set,
// and the output failed, as after a failed write.
bool output_rename(output_file &out, const char *name);

// Gives the output up if it was not committed (its temporary removed, a
// file written in place closed, as it stands) and frees what the record
// holds, leaving it as a fresh one. Any number of times; a fresh record is
// passed over.
void output_discard(output_file &out);

// The folder of the name's target ("." for a bare name), for a report
// blamed on the folder; "" when none is known.
const char *output_folder(const output_file &out);

// Removes every named temporary of this process's open outputs, at once:
// what a SIGINT or SIGTERM handler calls before the process ends. Safe in a
// signal handler (async-signal-safe), while any thread opens, writes or
// commits outputs; one another thread makes while it runs may stay. An
// output whose temporary it removed fails to commit.
void remove_temporaries();

// From now on an interrupt (SIGINT, Ctrl-C) or a request to end (SIGTERM;
// on Windows Ctrl-Break and the console closing) removes the temporaries
// (remove_temporaries) and ends the process as the signal would: status
// 130 for an interrupt, 143 for the rest. An interrupt the process was
// started to ignore (a shell's background job) stays ignored.
void remove_temporaries_on_interrupt();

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
