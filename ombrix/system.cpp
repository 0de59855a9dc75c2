#include "system.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <string>
#include <windows.h>

#include <direct.h>
#include <shellapi.h>
#else
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ombrix_system {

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

file_identity identify(int fd) {
    file_identity out;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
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

bool same_file(int a, int b) {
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
    if (GetFileType(handle) != FILE_TYPE_DISK || !same_file(out, in)) return false;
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
    if (input != nullptr && same_file(fd, _fileno(input))) {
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

int create_new(const char *name) {
    std::wstring wide;
    if (!widen(name, wide)) {
        errno = EINVAL;
        return -1;
    }
    return _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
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

bool sync_close(int fd) {
    bool done = _commit(fd) == 0;
    int error = errno;
    if (_close(fd) != 0 && done) return false;
    errno = error;
    return done;
}

void close_file(int fd) {
    _close(fd);
}

bool replace_file(const char *from, const char *to) {
    std::wstring wide_from, wide_to;
    if (!widen(from, wide_from) || !widen(to, wide_to)) {
        errno = EINVAL;
        return false;
    }
    // Through to the disk before it returns: the name is the new file's only
    // once the new file is there.
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DWORD error = GetLastError();
    // A folder by the name is refused as access denied.
    errno = error == ERROR_ACCESS_DENIED && is_directory(wide_to) ? EISDIR : errno_of(error);
    return false;
}

void remove_file(const char *name) {
    std::wstring wide;
    if (widen(name, wide)) _wunlink(wide.c_str());
}

uint64_t process_id() {
    return GetCurrentProcessId();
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
        if (_wmkdir(part.c_str()) != 0 && errno != EEXIST) return false;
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
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
    if (fd < 0) {
        CloseHandle(handle);
        return false;
    }
    file_identity known = identify(fd);
    if (size != nullptr) {
        long long length = _filelengthi64(fd);
        *size =
            length > 0 && GetFileType(handle) == FILE_TYPE_DISK ? static_cast<uint64_t>(length) : 0;
    }
    _close(fd);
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

int create_new(const char *name) {
    // Created as any new file is, with the permissions the umask leaves.
    return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

bool sync_close(int fd) {
    bool done = fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && done) return false;
    errno = error;
    return done;
}

void close_file(int fd) {
    close(fd);
}

bool replace_file(const char *from, const char *to) {
    return rename(from, to) == 0;
}

void remove_file(const char *name) {
    unlink(name);
}

uint64_t process_id() {
    return static_cast<uint64_t>(getpid());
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

} // namespace ombrix_system
