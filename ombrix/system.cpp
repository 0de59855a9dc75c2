#include "system.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <string>
#include <windows.h>

#include <direct.h>
#include <shellapi.h>
#else
#include <csignal>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ombrix_system {

namespace {

// Names as the system's calls take them.
#if defined(_WIN32)
using native_char = wchar_t;
#else
using native_char = char;
#endif

// A named temporary's name in its folder: ".tmp-" and 8 letters and digits,
// short, so that any name the folder takes leaves room for it.
constexpr const char temporary_prefix[] = ".tmp-";
constexpr size_t temporary_name_size = sizeof temporary_prefix - 1 + 8;

void name_temporary(char *at);
void *list_name(const native_char *name);
void unlist_name(void *entry);

char *copy_text(const char *text, size_t size) {
    auto *out = static_cast<char *>(malloc(size + 1));
    if (out == nullptr) return nullptr;
    memcpy(out, text, size);
    out[size] = '\0';
    return out;
}

// What a failure to make, find or rename a file blames: the folder when it is
// missing, not a folder, or cannot be written or searched.
output_blame blame_of(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EROFS:
        return output_blame::folder;
    default:
        return output_blame::file;
    }
}

bool refuse(output_file &out, int error, output_blame blame) {
    out.error = error;
    out.blame = blame;
    errno = error;
    return false;
}

// Each system's own: a descriptor closed, and a file removed by its UTF-8 name.
int close_descriptor(int fd);
void remove_file(const char *name);

// Closes what the output writes through; false with errno if the close
// reports a failed write.
bool close_output(output_file &out) {
    if (!out.open) return true;
    out.open = false;
    errno = 0;
    bool closed = out.stream != nullptr ? fclose(out.stream) == 0 : close_descriptor(out.fd) == 0;
    out.stream = nullptr;
    out.fd = -1;
    if (!closed && errno == 0) errno = EIO;
    return closed;
}

void remove_temporary(output_file &out) {
    if (out.temporary == nullptr) return;
    remove_file(out.temporary);
    unlist_name(out.listed);
    out.listed = nullptr;
    free(out.temporary);
    out.temporary = nullptr;
}

// The output given up for a failure: nothing of it stays.
bool give_up(output_file &out, int error, output_blame blame) {
    close_output(out);
    remove_temporary(out);
    return refuse(out, error, blame);
}

} // namespace

#if defined(_WIN32)

namespace {

// UTF-16 to UTF-8 in storage that lives as long as the process; nullptr when
// the text cannot be converted.
char *narrow(const wchar_t *text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return nullptr;
    char *out = static_cast<char *>(malloc(static_cast<size_t>(size)));
    if (out == nullptr) return nullptr;
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out, size, nullptr, nullptr) != size) {
        free(out);
        return nullptr;
    }
    return out;
}

// UTF-8 to UTF-16; false when the name is not valid UTF-8.
bool widen(const char *text, std::wstring &out) {
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (size <= 0) return false;
    out.resize(static_cast<size_t>(size));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out.data(), size) == size;
}

bool is_directory(const std::wstring &name) {
    struct _stat64 info;
    return _wstat64(name.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR;
}

// What names a file: a volume and an id on it, as device and inode do
// elsewhere (stat gives every file inode 0 here).
struct file_identity {
    bool known = false;
    unsigned long long volume = 0;
    unsigned char id[16] = {};
};

file_identity identify(HANDLE handle) {
    file_identity out;
    if (handle == INVALID_HANDLE_VALUE) return out;
    FILE_ID_INFO info;
    BY_HANDLE_FILE_INFORMATION old_info;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &info, sizeof info)) {
        out.volume = info.VolumeSerialNumber;
        memcpy(out.id, info.FileId.Identifier, sizeof out.id);
        out.known = true;
    } else if (GetFileInformationByHandle(handle, &old_info)) {
        // Systems before Windows 8 know only the 64-bit index.
        out.volume = old_info.dwVolumeSerialNumber;
        memcpy(out.id, &old_info.nFileIndexHigh, sizeof old_info.nFileIndexHigh);
        memcpy(out.id + 4, &old_info.nFileIndexLow, sizeof old_info.nFileIndexLow);
        out.known = true;
    }
    return out;
}

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool same_file(HANDLE a, HANDLE b) {
    file_identity first = identify(a), second = identify(b);
    // A standard handle may come without its volume (wine gives 0 for one
    // inherited from its host): the same id with a volume unknown counts as
    // the same file, since refusing is safe and overwriting the input is not.
    return first.known && second.known && memcmp(first.id, second.id, sizeof first.id) == 0 &&
           (first.volume == second.volume || first.volume == 0 || second.volume == 0);
}

// Whether a standard stream has a file behind it: one the caller closed
// has no descriptor, or one without a handle.
bool is_held(FILE *stream) {
    int fd = _fileno(stream);
    if (fd < 0) return false;
    intptr_t handle = _get_osfhandle(fd);
    return handle != -1 && handle != -2 && handle != 0;
}

} // namespace

void start(int argc, char **argv) {
    // A standard stream left closed by the caller could share its descriptor
    // with the first file the run opens: reports would go into the output
    // file. The null device holds each one, opened the other way round, so
    // that using it still fails as using a closed stream does.
    if (!is_held(stdin)) (void)freopen("NUL", "wb", stdin);
    if (!is_held(stdout)) (void)freopen("NUL", "rb", stdout);
    if (!is_held(stderr)) (void)freopen("NUL", "rb", stderr);

    // Text mode would turn every 0x0A written into 0x0D 0x0A and end input
    // at the first 0x1A: images are bytes, never text.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _fmode = _O_BINARY;

    // The arguments main receives are in the ANSI code page, which cannot
    // name every file; the wide command line can, and becomes UTF-8 here.
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return;
    if (count == argc) {
        for (int i = 0; i < argc; ++i) {
            if (char *utf8 = narrow(wide[i])) argv[i] = utf8;
        }
    }
    LocalFree(wide);
}

void widen_pipe(FILE *) {}

bool overwrites_input(FILE *output, FILE *input) {
    int out = _fileno(output), in = _fileno(input);
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(out));
    if (GetFileType(handle) != FILE_TYPE_DISK || !same_file(handle, handle_of(in))) return false;
    return _lseeki64(in, 0, SEEK_CUR) < _filelengthi64(in);
}

int write_error(int error) {
    // A pipe whose reader has gone comes back as EINVAL ("Invalid argument");
    // the system's own code says what happened.
    switch (_doserrno) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    default:
        return error;
    }
    return error;
}

FILE *open_read(const char *name) {
    std::wstring wide;
    if (!widen(name, wide)) {
        errno = ENOENT;
        return nullptr;
    }
    FILE *stream = _wfopen(wide.c_str(), L"rb");
    if (stream == nullptr && is_directory(wide)) errno = EISDIR;
    return stream;
}

create_status open_write(const char *name, FILE *input, FILE *&stream) {
    std::wstring wide;
    if (!widen(name, wide)) {
        errno = EINVAL;
        return create_status::failed;
    }
    int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        if (is_directory(wide)) errno = EISDIR;
        return create_status::failed;
    }
    if (input != nullptr && same_file(handle_of(fd), handle_of(_fileno(input)))) {
        _close(fd);
        return create_status::is_input;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (GetFileType(handle) == FILE_TYPE_DISK && _chsize_s(fd, 0) != 0) {
        int error = errno;
        _close(fd);
        errno = error;
        return create_status::failed;
    }
    stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        int error = errno;
        _close(fd);
        errno = error;
        return create_status::failed;
    }
    return create_status::created;
}

void *alloc_large(size_t size) {
    return malloc(size > 0 ? size : 1);
}

void free_large(void *block) {
    free(block);
}

namespace {

// The errno of a failed call that gives only the system's own code: the C
// runtime's calls give errno themselves, MoveFileExW does not.
int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    default:
        return EIO;
    }
}

} // namespace

namespace {

// The longest name the wide calls take, in UTF-16 units.
constexpr size_t path_limit = 32768;

uint64_t process_number() {
    return GetCurrentProcessId();
}

void remove_native(const wchar_t *name) {
    DeleteFileW(name);
}

int close_descriptor(int fd) {
    return _close(fd);
}

void remove_file(const char *name) {
    std::wstring wide;
    if (widen(name, wide)) DeleteFileW(wide.c_str());
}

bool write_all(int fd, const void *bytes, size_t size) {
    auto *at = static_cast<const unsigned char *>(bytes);
    while (size > 0) {
        // _write takes an unsigned int and gives an int.
        unsigned part = size < (1u << 30) ? static_cast<unsigned>(size) : 1u << 30;
        int n = _write(fd, at, part);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Where the last part of a name begins: after its last separator, or after
// a drive's "X:".
const char *last_part(const char *name) {
    const char *last = name;
    if (name[0] != '\0' && name[1] == ':') last = name + 2;
    for (const char *at = name; *at != '\0'; ++at)
        if (is_separator(*at)) last = at + 1;
    return last;
}

// The folder of name: "." for a bare name, "X:" for a drive's.
char *folder_of(const char *name) {
    const char *last = last_part(name);
    if (last == name) return copy_text(".", 1);
    size_t n = static_cast<size_t>(last - name);
    // The separator ends the folder's name, but for a root's ("\", "C:\").
    if (is_separator(last[-1]) && n > 1 && !(n == 3 && name[1] == ':')) --n;
    return copy_text(name, n);
}

bool names_a_folder(const char *name) {
    const char *last = last_part(name);
    return *last == '\0' || strcmp(last, ".") == 0 || strcmp(last, "..") == 0;
}

// The file at a name, opened to ask what it is (following links), or
// INVALID_HANDLE_VALUE.
HANDLE look_at(const std::wstring &name) {
    return CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A new temporary in the folder: out.temporary, listed, and out.fd; false
// with errno set. Open, it may still be removed (remove_temporaries).
bool make_named(output_file &out) {
    size_t n = strlen(out.folder);
    bool joined = is_separator(out.folder[n - 1]) || out.folder[n - 1] == ':';
    auto *name = static_cast<char *>(malloc(n + 1 + temporary_name_size + 1));
    if (name == nullptr) return refuse(out, ENOMEM, output_blame::file);
    memcpy(name, out.folder, n);
    if (!joined) name[n++] = '\\';
    name[n + temporary_name_size] = '\0';
    std::wstring wide;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        name_temporary(name + n);
        if (!widen(name, wide)) {
            error = EINVAL;
            break;
        }
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            error = errno_of(GetLastError());
            continue;
        }
        out.listed = list_name(wide.c_str());
        out.fd = out.listed != nullptr
                     ? _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY)
                     : -1;
        if (out.fd < 0) {
            error = out.listed != nullptr ? EMFILE : ENOMEM;
            CloseHandle(handle);
            DeleteFileW(wide.c_str());
            unlist_name(out.listed);
            out.listed = nullptr;
            break;
        }
        out.temporary = name;
        return true;
    }
    free(name);
    return refuse(out, error, blame_of(error));
}

} // namespace

bool output_open(output_file &out, const char *name, bool named) {
    (void)named; // every temporary is named here
    output_discard(out);
    out.fd = -1;
    if (name == nullptr || name[0] == '\0') return refuse(out, ENOENT, output_blame::file);
    if (names_a_folder(name)) return refuse(out, EISDIR, output_blame::file);
    out.target = copy_text(name, strlen(name));
    if (out.target != nullptr) out.folder = folder_of(name);
    if (out.folder == nullptr) return refuse(out, ENOMEM, output_blame::file);
    std::wstring wide;
    if (!widen(name, wide)) return refuse(out, EINVAL, output_blame::file);

    HANDLE there = look_at(wide);
    if (there != INVALID_HANDLE_VALUE) {
        DWORD type = GetFileType(there);
        BY_HANDLE_FILE_INFORMATION info;
        bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(there, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        CloseHandle(there);
        if (folder) return refuse(out, EISDIR, output_blame::file);
        if (type != FILE_TYPE_DISK) {
            // A device or a pipe: what is written is what it takes.
            out.fd = _wopen(wide.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
            if (out.fd < 0) return refuse(out, errno, output_blame::file);
            out.in_place = true;
            out.open = true;
            return true;
        }
    } else if (GetLastError() == ERROR_PATH_NOT_FOUND) {
        return refuse(out, ENOENT, output_blame::folder);
    }
    if (!make_named(out)) return false;
    out.open = true;
    return true;
}

bool output_write(output_file &out, const void *bytes, size_t size) {
    if (!out.open || out.stream != nullptr || out.error != 0)
        return refuse(out, out.error != 0 ? out.error : EBADF, output_blame::writing);
    errno = 0;
    if (write_all(out.fd, bytes, size)) return true;
    return refuse(out, write_error(errno != 0 ? errno : EIO), output_blame::writing);
}

FILE *output_stream(output_file &out) {
    if (out.stream != nullptr) return out.stream;
    if (!out.open || out.error != 0) {
        errno = EBADF;
        return nullptr;
    }
    out.stream = _fdopen(out.fd, "wb");
    return out.stream;
}

bool output_replaces(const output_file &out, FILE *input) {
    if (input == nullptr) return false;
    HANDLE in = handle_of(_fileno(input));
    if (out.in_place) {
        HANDLE handle = handle_of(out.fd);
        return GetFileType(handle) == FILE_TYPE_DISK && same_file(handle, in);
    }
    std::wstring wide;
    if (out.target == nullptr || !widen(out.target, wide)) return false;
    HANDLE there = look_at(wide);
    if (there == INVALID_HANDLE_VALUE) return false;
    bool same = GetFileType(there) == FILE_TYPE_DISK && same_file(there, in);
    CloseHandle(there);
    return same;
}

bool output_commit(output_file &out, bool sync) {
    if (!out.open || out.error != 0)
        return give_up(out, out.error != 0 ? out.error : EBADF, output_blame::writing);
    if (out.stream != nullptr && (fflush(out.stream) != 0 || ferror(out.stream) != 0))
        return give_up(out, errno != 0 ? errno : EIO, output_blame::writing);
    // A device or a pipe has no disk to go to.
    if (sync && !out.in_place && _commit(out.fd) != 0)
        return give_up(out, errno, output_blame::writing);
    if (!close_output(out)) return give_up(out, errno, output_blame::writing);
    if (out.in_place) return true;
    std::wstring from, to;
    if (!widen(out.temporary, from) || !widen(out.target, to))
        return give_up(out, EINVAL, output_blame::file);
    // Through to the disk before it returns: the name is the new file's only
    // once the new file is there.
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0))) {
        DWORD error = GetLastError();
        // A folder by the name is refused as access denied; so is a file
        // that cannot be replaced, which is no fault of the folder's.
        if (error == ERROR_ACCESS_DENIED)
            return give_up(out, is_directory(to) ? EISDIR : EACCES, output_blame::file);
        int code = errno_of(error);
        return give_up(out, code, blame_of(code));
    }
    unlist_name(out.listed);
    out.listed = nullptr;
    free(out.temporary);
    out.temporary = nullptr;
    return true;
}

bool output_rename(output_file &out, const char *name) {
    if (!out.open || out.in_place) return refuse(out, EBADF, output_blame::file);
    if (name == nullptr || name[0] == '\0') return refuse(out, ENOENT, output_blame::file);
    if (names_a_folder(name)) return refuse(out, EISDIR, output_blame::file);
    std::wstring wide;
    if (!widen(name, wide)) return refuse(out, EINVAL, output_blame::file);
    HANDLE there = look_at(wide);
    if (there != INVALID_HANDLE_VALUE) {
        DWORD type = GetFileType(there);
        CloseHandle(there);
        if (type != FILE_TYPE_DISK) return refuse(out, EEXIST, output_blame::file);
        if (is_directory(wide)) return refuse(out, EISDIR, output_blame::file);
    }
    char *target = copy_text(name, strlen(name));
    if (target == nullptr) return refuse(out, ENOMEM, output_blame::file);
    free(out.target);
    out.target = target;
    return true;
}

namespace {

BOOL WINAPI on_console_event(DWORD event) {
    // Called on a thread of its own: the others are still writing.
    remove_temporaries();
    ExitProcess(event == CTRL_C_EVENT ? 130 : 143);
    return TRUE;
}

} // namespace

void remove_temporaries_on_interrupt() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool is_terminal(FILE *stream) {
    return _isatty(_fileno(stream)) != 0;
}

bool make_folders(const char *name) {
    std::wstring wide;
    if (!widen(name, wide) || wide.empty()) {
        errno = ENOENT;
        return false;
    }
    // Each folder from the top down; those there already are passed over.
    for (size_t at = 0; at <= wide.size(); ++at) {
        if (at != wide.size() && wide[at] != L'/' && wide[at] != L'\\') continue;
        std::wstring part = wide.substr(0, at);
        // The root, and a drive's ("C:"), are there.
        if (part.empty() || (part.size() == 2 && part[1] == L':')) continue;
        if (_wmkdir(part.c_str()) == 0) continue;
        if (errno != EEXIST) return false;
        // A file where a folder must be: its name says why, not the path's.
        if (!is_directory(part)) {
            errno = ENOTDIR;
            return false;
        }
    }
    if (!is_directory(wide)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

const char *base_name(const char *path) {
    const char *base = path;
    for (const char *at = path; *at != '\0'; ++at) {
        if (*at == '/' || *at == '\\' || (*at == ':' && at == path + 1)) base = at + 1;
    }
    return base;
}

bool names_ignore_case() {
    return true;
}

bool identify_file(const char *name, file_id &out, uint64_t *size) {
    std::wstring wide;
    if (!widen(name, wide)) return false;
    // Attributes alone, shared every way: the file stays free for others.
    HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file_identity known = identify(handle);
    LARGE_INTEGER length;
    if (size != nullptr) {
        *size = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &length) &&
                        length.QuadPart > 0
                    ? static_cast<uint64_t>(length.QuadPart)
                    : 0;
    }
    CloseHandle(handle);
    if (!known.known) return false;
    out.volume = known.volume;
    memcpy(out.id, known.id, sizeof out.id);
    return true;
}

bool same_id(const file_id &a, const file_id &b) {
    return memcmp(a.id, b.id, sizeof a.id) == 0 &&
           (a.volume == b.volume || a.volume == 0 || b.volume == 0);
}

#else

void start(int, char **) {
    // A standard descriptor left closed by the caller would go to the first
    // file the run opens, and every report with it: a warning would stand
    // inside the output file. The null device holds each one, opened the
    // other way round, so that using it still fails as using a closed
    // descriptor does. Streams are bytes already, and arguments are passed
    // on as they came.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor, which is this one: those below are open.
        int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            (void)dup2(held, fd);
            close(held);
        }
    }
}

namespace {

// What names a file: its device and its inode.
bool same_file(int a, int b) {
    struct stat first, second;
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

bool overwrites_input(FILE *output, FILE *input) {
    int out = fileno(output), in = fileno(input);
    struct stat info;
    // A device (the null device above all) is no one's input, whoever reads it.
    if (fstat(out, &info) != 0 || !S_ISREG(info.st_mode) || !same_file(out, in)) return false;
    return lseek(in, 0, SEEK_CUR) < info.st_size;
}

void widen_pipe(FILE *stream) {
#if defined(F_SETPIPE_SZ)
    // A pipe that holds more than one buffer lets the writer go on while the
    // reader drains it, with far fewer switches between them.
    struct stat info;
    int fd = fileno(stream);
    if (fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) (void)fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#else
    (void)stream;
#endif
}

int write_error(int error) {
    return error;
}

FILE *open_read(const char *name) {
    FILE *stream = fopen(name, "rb");
    if (stream == nullptr) return nullptr;
    // A directory opens for reading here and fails only at the first read;
    // refuse it now, where the name can still be shown.
    struct stat info;
    if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
        fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

create_status open_write(const char *name, FILE *input, FILE *&stream) {
    // Not O_TRUNC: the file must not lose a byte before it is known not to be
    // the input.
    int fd = open(name, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) return create_status::failed;
    if (input != nullptr && same_file(fd, fileno(input))) {
        close(fd);
        return create_status::is_input;
    }
    struct stat out_info;
    bool have_info = fstat(fd, &out_info) == 0;
    // Devices and pipes have nothing to cut.
    if (have_info && S_ISREG(out_info.st_mode) && ftruncate(fd, 0) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return create_status::failed;
    }
    stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        int error = errno;
        close(fd);
        errno = error;
        return create_status::failed;
    }
    return create_status::created;
}

void *alloc_large(size_t size) {
#if defined(MADV_HUGEPAGE)
    // Large pages need their alignment; smaller blocks gain nothing.
    constexpr size_t large_page = size_t{1} << 21;
    if (size >= large_page) {
        void *block = nullptr;
        if (posix_memalign(&block, large_page, size) != 0) return nullptr;
        (void)madvise(block, size, MADV_HUGEPAGE);
        return block;
    }
#endif
    return malloc(size > 0 ? size : 1);
}

void free_large(void *block) {
    free(block);
}

namespace {

constexpr size_t path_limit = PATH_MAX;

// As the system's own limit on a chain of symbolic links.
constexpr int max_links = 40;

uint64_t process_number() {
    return static_cast<uint64_t>(getpid());
}

void remove_native(const char *name) {
    unlink(name);
}

int close_descriptor(int fd) {
    return close(fd);
}

void remove_file(const char *name) {
    unlink(name);
}

bool write_all(int fd, const void *bytes, size_t size) {
    auto *at = static_cast<const unsigned char *>(bytes);
    while (size > 0) {
        ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// write_all where a pipe's reader may have gone: the write fails with EPIPE,
// and the SIGPIPE it raises (which would end the process) is blocked on
// this thread and taken back.
bool write_quietly(int fd, const void *bytes, size_t size) {
#if defined(SIGPIPE) && !defined(__EMSCRIPTEN__)
    sigset_t pipe_signal, old, pending;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    if (pthread_sigmask(SIG_BLOCK, &pipe_signal, &old) != 0) return write_all(fd, bytes, size);
    // One that was waiting before is the caller's, and stays.
    bool was_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    bool done = write_all(fd, bytes, size);
    int error = errno;
    if (!done && error == EPIPE && !was_pending) {
        static const timespec now{};
        while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return done;
#else
    return write_all(fd, bytes, size);
#endif
}

// The folder of name: "." for a bare name.
char *folder_of(const char *name) {
    const char *slash = strrchr(name, '/');
    if (slash == nullptr) return copy_text(".", 1);
    if (slash == name) return copy_text("/", 1);
    return copy_text(name, static_cast<size_t>(slash - name));
}

// A name in folder.
char *in_folder(const char *folder, const char *name, size_t size) {
    size_t n = strlen(folder);
    bool slash = n > 0 && folder[n - 1] == '/';
    auto *out = static_cast<char *>(malloc(n + 1 + size + 1));
    if (out == nullptr) return nullptr;
    memcpy(out, folder, n);
    if (!slash) out[n++] = '/';
    memcpy(out + n, name, size);
    out[n + size] = '\0';
    return out;
}

// Whether the name can only be a folder's.
bool names_a_folder(const char *name) {
    size_t n = strlen(name);
    if (n > 0 && name[n - 1] == '/') return true;
    const char *slash = strrchr(name, '/');
    const char *last = slash != nullptr ? slash + 1 : name;
    return strcmp(last, ".") == 0 || strcmp(last, "..") == 0;
}

// The name with the symbolic links at its end followed, to the file that a
// write would reach, and in info what stands there (st_mode 0: nothing).
// error is why that could not be known. nullptr: no memory.
char *follow_links(const char *name, struct stat &info, int &error) {
    char *at = copy_text(name, strlen(name));
    for (int links = 0; at != nullptr; ++links) {
        if (lstat(at, &info) != 0) {
            if (errno != ENOENT) error = errno;
            memset(&info, 0, sizeof info);
            return at;
        }
        if (!S_ISLNK(info.st_mode)) return at;
        char target[PATH_MAX];
        ssize_t n = links < max_links ? readlink(at, target, sizeof target) : -1;
        if (n < 0 || static_cast<size_t>(n) == sizeof target) {
            error = links == max_links ? ELOOP : n < 0 ? errno : ENAMETOOLONG;
            return at;
        }
        // A relative target is relative to the link's folder.
        const char *slash = strrchr(at, '/');
        size_t keep =
            target[0] == '/' || slash == nullptr ? 0 : static_cast<size_t>(slash - at) + 1;
        auto *next = static_cast<char *>(malloc(keep + static_cast<size_t>(n) + 1));
        if (next != nullptr) {
            memcpy(next, at, keep);
            memcpy(next + keep, target, static_cast<size_t>(n));
            next[keep + static_cast<size_t>(n)] = '\0';
        }
        free(at);
        at = next;
    }
    return nullptr;
}

// The link through which an unnamed file is named.
void link_of(char (&link)[48], int fd) {
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
}

// An unnamed file in the folder: 1 made, 0 the system has none (or cannot
// name one later), -1 failed with errno.
int make_unnamed(output_file &out) {
#if defined(O_TMPFILE)
    int fd = open(out.folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Systems and file systems without them say so in these ways.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) return 0;
        return -1;
    }
    char link[48];
    link_of(link, fd);
    if (access(link, F_OK) != 0) {
        close(fd);
        return 0;
    }
    out.fd = fd;
    out.unnamed = true;
    return 1;
#else
    (void)out;
    return 0;
#endif
}

// A new temporary name in the folder, made by make (a file, or a link): true
// with out.temporary set and listed, false with errno set.
template <typename Make> bool make_named(output_file &out, Make make) {
    char leaf[temporary_name_size];
    name_temporary(leaf);
    char *name = in_folder(out.folder, leaf, temporary_name_size);
    if (name == nullptr) return refuse(out, ENOMEM, output_blame::file);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (attempt > 0) name_temporary(name + strlen(name) - temporary_name_size);
        if (!make(name)) {
            if (errno == EEXIST) continue;
            break;
        }
        out.listed = list_name(name);
        if (out.listed == nullptr) {
            unlink(name);
            errno = ENOMEM;
            break;
        }
        out.temporary = name;
        return true;
    }
    int error = errno;
    free(name);
    errno = error;
    return false;
}

// An existing file's permissions, owner and group, given to the new one.
void keep_owner_and_mode(int fd, const struct stat &was) {
    // The owner first: a change of owner clears the set-user-ID and
    // set-group-ID bits. Those stay only with the owner kept.
    bool owned = fchown(fd, was.st_uid, was.st_gid) == 0;
    if (!owned && fchown(fd, static_cast<uid_t>(-1), was.st_gid) != 0) {
        // Not a group of this process's: the new file keeps its own.
    }
    if (fchmod(fd, was.st_mode & (owned ? 07777 : 0777)) != 0) {
        // The file is this process's own, so this does not fail.
    }
}

} // namespace

bool output_open(output_file &out, const char *name, bool named) {
    output_discard(out);
    out.fd = -1;
    if (name == nullptr || name[0] == '\0') return refuse(out, ENOENT, output_blame::file);
    if (names_a_folder(name)) return refuse(out, EISDIR, output_blame::file);
    struct stat info;
    int error = 0;
    out.target = follow_links(name, info, error);
    if (out.target != nullptr) out.folder = folder_of(out.target);
    if (out.folder == nullptr) return refuse(out, ENOMEM, output_blame::file);
    if (error != 0) return refuse(out, error, blame_of(error));
    if (S_ISDIR(info.st_mode) || names_a_folder(out.target))
        return refuse(out, EISDIR, output_blame::file);

    if (info.st_mode != 0 && !S_ISREG(info.st_mode)) {
        // A device or a FIFO: what is written is what it takes.
        do
            out.fd = open(out.target, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        while (out.fd < 0 && errno == EINTR);
        if (out.fd < 0) return refuse(out, errno, output_blame::file);
        out.in_place = true;
        out.open = true;
        return true;
    }

    int made = named ? 0 : make_unnamed(out);
    if (made == 0) {
        made = make_named(out,
                          [&out](const char *temporary) {
                              out.fd =
                                  open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                              return out.fd >= 0;
                          })
                   ? 1
                   : -1;
    }
    if (made < 0) {
        int failed = errno;
        if (out.fd >= 0) close(out.fd);
        out.fd = -1;
        return refuse(out, failed, blame_of(failed));
    }
    if (info.st_mode != 0) keep_owner_and_mode(out.fd, info);
    out.open = true;
    return true;
}

bool output_write(output_file &out, const void *bytes, size_t size) {
    if (!out.open || out.stream != nullptr || out.error != 0)
        return refuse(out, out.error != 0 ? out.error : EBADF, output_blame::writing);
    errno = 0;
    if (out.in_place ? write_quietly(out.fd, bytes, size) : write_all(out.fd, bytes, size))
        return true;
    return refuse(out, errno != 0 ? errno : EIO, output_blame::writing);
}

FILE *output_stream(output_file &out) {
    if (out.stream != nullptr) return out.stream;
    if (!out.open || out.error != 0) {
        errno = EBADF;
        return nullptr;
    }
    out.stream = fdopen(out.fd, "wb");
    return out.stream;
}

bool output_replaces(const output_file &out, FILE *input) {
    struct stat in, there;
    if (input == nullptr || fstat(fileno(input), &in) != 0) return false;
    if (out.in_place ? fstat(out.fd, &there) != 0
                     : out.target == nullptr || stat(out.target, &there) != 0)
        return false;
    return !S_ISCHR(there.st_mode) && !S_ISBLK(there.st_mode) && there.st_dev == in.st_dev &&
           there.st_ino == in.st_ino;
}

bool output_commit(output_file &out, bool sync) {
    if (!out.open || out.error != 0)
        return give_up(out, out.error != 0 ? out.error : EBADF, output_blame::writing);
    if (out.stream != nullptr && (fflush(out.stream) != 0 || ferror(out.stream) != 0))
        return give_up(out, errno != 0 ? errno : EIO, output_blame::writing);
    // A device gives its verdict on what it kept back at the sync or the
    // close; one that keeps nothing back refuses to sync (EINVAL).
    if (sync && fsync(out.fd) != 0 && !(out.in_place && (errno == EINVAL || errno == ENOTSUP)))
        return give_up(out, errno, output_blame::writing);
    if (out.in_place) return close_output(out) || refuse(out, errno, output_blame::writing);

    bool placed = false;
    if (out.unnamed) {
        char link[48];
        link_of(link, out.fd);
        placed = linkat(AT_FDCWD, link, AT_FDCWD, out.target, AT_SYMLINK_FOLLOW) == 0;
        // A file there is replaced through a name of its own, renamed over it.
        if (!placed && (errno != EEXIST || !make_named(out, [&link](const char *temporary) {
                            return linkat(AT_FDCWD, link, AT_FDCWD, temporary, AT_SYMLINK_FOLLOW) ==
                                   0;
                        })))
            return give_up(out, errno, blame_of(errno));
    }
    // Every byte is on disk: a close that fails now fails nothing written,
    // but is a failure all the same.
    if (!close_output(out)) return give_up(out, errno, output_blame::writing);
    if (!placed && rename(out.temporary, out.target) != 0)
        return give_up(out, errno, blame_of(errno));
    if (!placed) {
        unlist_name(out.listed);
        out.listed = nullptr;
        free(out.temporary);
        out.temporary = nullptr;
    }
    return true;
}

bool output_rename(output_file &out, const char *name) {
    if (!out.open || out.in_place) return refuse(out, EBADF, output_blame::file);
    if (name == nullptr || name[0] == '\0') return refuse(out, ENOENT, output_blame::file);
    if (names_a_folder(name)) return refuse(out, EISDIR, output_blame::file);
    struct stat info;
    int error = 0;
    char *target = follow_links(name, info, error);
    char *folder = target != nullptr ? folder_of(target) : nullptr;
    if (folder == nullptr)
        error = ENOMEM;
    else if (error == 0 && S_ISDIR(info.st_mode))
        error = EISDIR;
    else if (error == 0 && info.st_mode != 0 && !S_ISREG(info.st_mode))
        error = EEXIST;
    if (error != 0) {
        free(target);
        free(folder);
        return refuse(out, error, blame_of(error));
    }
    if (info.st_mode != 0) keep_owner_and_mode(out.fd, info);
    free(out.target);
    free(out.folder);
    out.target = target;
    out.folder = folder;
    return true;
}

namespace {

void on_signal(int signal) {
    remove_temporaries();
    // Ended as the signal ends a process, so that a shell sees why.
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

} // namespace

void remove_temporaries_on_interrupt() {
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction was = {};
        if (sigaction(signal, nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
        struct sigaction handler = {};
        handler.sa_handler = on_signal;
        sigemptyset(&handler.sa_mask);
        // Both wait while one runs: the temporaries are removed once.
        sigaddset(&handler.sa_mask, SIGINT);
        sigaddset(&handler.sa_mask, SIGTERM);
        sigaction(signal, &handler, nullptr);
    }
}

bool is_terminal(FILE *stream) {
    return isatty(fileno(stream)) != 0;
}

bool make_folders(const char *name) {
    std::string path = name;
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // Each folder from the top down; those there already are passed over.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat info;
    if (stat(name, &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

const char *base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool names_ignore_case() {
    return false;
}

bool identify_file(const char *name, file_id &out, uint64_t *size) {
    struct stat info;
    if (stat(name, &info) != 0) return false;
    if (size != nullptr) *size = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
    out = file_id{};
    out.volume = static_cast<uint64_t>(info.st_dev);
    uint64_t inode = static_cast<uint64_t>(info.st_ino);
    memcpy(out.id, &inode, sizeof inode);
    return true;
}

bool same_id(const file_id &a, const file_id &b) {
    return a.volume == b.volume && memcmp(a.id, b.id, sizeof a.id) == 0;
}

#endif

void output_discard(output_file &out) {
    close_output(out);
    remove_temporary(out);
    free(out.target);
    free(out.folder);
    out = output_file{};
}

const char *output_folder(const output_file &out) {
    return out.folder != nullptr ? out.folder : "";
}

// ---- The named temporaries of open outputs ----
//
// A signal handler may run at any moment, on any thread, in the middle of
// anything: it can take no lock and free nothing. So the names are kept in a
// list that only grows, of entries that are reused and never freed, each
// guarded by a sequence count: a handler copies a name and uses the copy only
// if the count did not change meanwhile (a sequence lock's reader).

namespace {

struct listed_entry {
    // Bit 0: it holds a temporary's name; bit 1: an output holds the entry;
    // the rest counts the changes, so that a reader sees any change.
    std::atomic<uint32_t> state;
    listed_entry *next; // set once, before the entry is in the list
    size_t capacity;    // characters in name, its end included
    std::atomic<native_char> *name;
};

static_assert(std::atomic<uint32_t>::is_always_lock_free &&
                  std::atomic<native_char>::is_always_lock_free &&
                  std::atomic<listed_entry *>::is_always_lock_free,
              "a signal handler reads the list without a lock");

constexpr uint32_t holds_name = 1, held = 2, one_change = 4;

std::atomic<listed_entry *> listed{nullptr};

// Names differ between the outputs of a process, and from one try to the
// next, by this count.
std::atomic<uint64_t> names_made{0};

size_t length_of(const native_char *name) {
    size_t n = 0;
    while (name[n] != 0)
        ++n;
    return n;
}

listed_entry *new_entry(size_t capacity) {
    auto *entry = static_cast<listed_entry *>(malloc(sizeof(listed_entry)));
    auto *name = static_cast<std::atomic<native_char> *>(
        malloc(capacity * sizeof(std::atomic<native_char>)));
    if (entry == nullptr || name == nullptr) {
        free(entry);
        free(name);
        return nullptr;
    }
    new (&entry->state) std::atomic<uint32_t>(held);
    entry->capacity = capacity;
    entry->name = name;
    for (size_t i = 0; i < capacity; ++i)
        new (&name[i]) std::atomic<native_char>(0);
    entry->next = listed.load(std::memory_order_relaxed);
    while (!listed.compare_exchange_weak(entry->next, entry, std::memory_order_release,
                                         std::memory_order_relaxed)) {
    }
    return entry;
}

// A free entry of the list that takes size characters, held; or a new one.
listed_entry *take_entry(size_t size) {
    for (listed_entry *entry = listed.load(std::memory_order_acquire); entry != nullptr;
         entry = entry->next) {
        if (entry->capacity < size) continue;
        uint32_t state = entry->state.load(std::memory_order_relaxed);
        if ((state & held) == 0 &&
            entry->state.compare_exchange_strong(state, (state + one_change) | held,
                                                 std::memory_order_acquire)) {
            return entry;
        }
    }
    // Names are seldom long: an entry takes one up to this size, or more.
    constexpr size_t usual = 256;
    return new_entry(size > usual ? size : usual);
}

void name_temporary(char *at) {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    memcpy(at, temporary_prefix, sizeof temporary_prefix - 1);
    at += sizeof temporary_prefix - 1;
    // Only unlike others, not secret: the file is made new, never opened if
    // it was there (a name taken is tried again with the next).
    uint64_t x = process_number() * 0x9e3779b97f4a7c15u ^
                 names_made.fetch_add(1, std::memory_order_relaxed) * 0xbf58476d1ce4e5b9u ^
                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    x ^= x >> 31;
    x *= 0x94d049bb133111ebu;
    x ^= x >> 29;
    for (size_t i = 0; i < temporary_name_size - (sizeof temporary_prefix - 1); ++i, x /= 62)
        at[i] = letters[x % 62];
}

void *list_name(const native_char *name) {
    size_t size = length_of(name) + 1;
    listed_entry *entry = take_entry(size);
    if (entry == nullptr) return nullptr;
    // A sequence lock's writer: the count changed (by take_entry) before the
    // name does, and again once it is whole.
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < size; ++i)
        entry->name[i].store(name[i], std::memory_order_relaxed);
    uint32_t state = entry->state.load(std::memory_order_relaxed);
    entry->state.store((state + one_change) | holds_name, std::memory_order_release);
    return entry;
}

void unlist_name(void *listed_name) {
    if (listed_name == nullptr) return;
    auto *entry = static_cast<listed_entry *>(listed_name);
    uint32_t state = entry->state.load(std::memory_order_relaxed);
    entry->state.store((state + one_change) & ~(holds_name | held), std::memory_order_release);
}

} // namespace

void remove_temporaries() {
    // Longer names than this the system takes nowhere.
    native_char name[path_limit];
    for (listed_entry *entry = listed.load(std::memory_order_acquire); entry != nullptr;
         entry = entry->next) {
        // An entry that changed while it was read is read again, a few
        // times: another output may have taken it meanwhile.
        for (int tries = 0; tries < 4; ++tries) {
            uint32_t before = entry->state.load(std::memory_order_acquire);
            if ((before & holds_name) == 0) break;
            size_t n = 0;
            while (n < path_limit && n < entry->capacity &&
                   (name[n] = entry->name[n].load(std::memory_order_relaxed)) != 0)
                ++n;
            std::atomic_thread_fence(std::memory_order_acquire);
            if (entry->state.load(std::memory_order_relaxed) != before) continue;
            if (n < path_limit && n < entry->capacity) remove_native(name);
            break;
        }
    }
}

} // namespace ombrix_system
