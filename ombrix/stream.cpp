#include <cerrno>
#include <cstdio>
#include <cstring>

#include "internal.hpp"
#include "ombrix.hpp"
#include "system.hpp"
#include "texts.hpp"

namespace {

// Names are shown as given, but never across lines.
constexpr size_t shown_name_size = 512;

} // namespace

FILE *ombrix_open_read(const char *name) {
    if (strcmp(name, "-") == 0) return stdin;
    FILE *stream = ombrix_system::open_read(name);
    if (stream == nullptr) {
        int error = errno;
        char shown[shown_name_size];
        ombrix_fatal(ombrix_text::open_failed,
                     ombrix_internal::printable(shown, sizeof shown, name), strerror(error));
    }
    return stream;
}

int ombrix_close(FILE *stream) {
    return fclose(stream);
}

FILE *ombrix_open_output(FILE *input) {
    const char *name = ombrix_internal::output_name();
    if (name == nullptr) {
        if (input != nullptr && ombrix_system::overwrites_input(stdout, input))
            ombrix_fatal("%s", ombrix_text::stdout_is_input);
        return stdout;
    }
    FILE *stream = nullptr;
    ombrix_system::create_status status = ombrix_system::open_write(name, input, stream);
    if (status != ombrix_system::create_status::created) {
        int error = errno;
        char shown[shown_name_size];
        ombrix_internal::printable(shown, sizeof shown, name);
        if (status == ombrix_system::create_status::is_input)
            ombrix_fatal(ombrix_text::output_is_input, shown);
        ombrix_fatal(ombrix_text::create_failed, shown, strerror(error));
    }
    // Large writes, as on standard output.
    setvbuf(stream, nullptr, _IOFBF, 1 << 17);
    return stream;
}

void ombrix_close_output(FILE *output) {
    int error = 0;
    if (fflush(output) != 0 || ferror(output)) error = errno != 0 ? errno : EIO;
    // Closed in any case, so that nothing is written again on the way out; a
    // file system may give its verdict on the writes only now.
    errno = 0;
    if (fclose(output) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error != 0) ombrix_internal::write_failed(error);
}
