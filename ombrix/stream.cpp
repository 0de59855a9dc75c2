#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "internal.hpp"
#include "ombrix.hpp"
#include "texts.hpp"

FILE *ombrix_open_read(const char *name) {
    if (strcmp(name, "-") == 0) return stdin;
    char shown[512];
    FILE *stream = fopen(name, "rb");
    if (stream == nullptr) {
        ombrix_internal::fatal(ombrix_text::open_failed,
                               ombrix_internal::printable(shown, sizeof shown, name),
                               strerror(errno));
    }
    // A directory opens for reading on some systems and fails only at the
    // first read; refuse it here, where the name can still be shown.
    struct stat info;
    if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
        ombrix_internal::fatal(ombrix_text::open_failed,
                               ombrix_internal::printable(shown, sizeof shown, name),
                               strerror(EISDIR));
    }
    return stream;
}

int ombrix_close(FILE *stream) {
    return fclose(stream);
}

void ombrix_flush(FILE *stream) {
    if (fflush(stream) != 0 || ferror(stream)) {
        int error = errno;
        // The failed stream must not be flushed again on the way out.
        fclose(stream);
        ombrix_internal::fatal(ombrix_text::write_failed, strerror(error));
    }
}
