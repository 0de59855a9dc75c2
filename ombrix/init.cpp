#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.hpp"
#include "ombrix.hpp"
#include "texts.hpp"

namespace {

// Standard output is fully buffered with a buffer large enough that a pipe
// sees few, large writes.
char output_buffer[1 << 17];

// A pipe that holds more than one buffer lets the writer go on while the
// reader drains it, with far fewer switches between them. Where the pipe
// cannot grow, it is used as it is.
void grow_pipe(int fd) {
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) (void)fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

[[noreturn]] void show_help(const ombrix_about &about) {
    printf(ombrix_text::usage, about.name, about.synopsis);
    printf("\n%s\n\n%s", about.summary, ombrix_text::options);
    ombrix_flush(stdout);
    exit(0);
}

[[noreturn]] void show_version(const ombrix_about &about) {
    printf("%s %s\n", about.name, about.version);
    ombrix_flush(stdout);
    exit(0);
}

} // namespace

void ombrix_init(int &argc, char **argv, const ombrix_about &about) {
    ombrix_internal::set_about(about);
    setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    grow_pipe(STDOUT_FILENO);

    // Options may stand anywhere before "--"; operands keep their order.
    int kept = 1;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (options_ended || arg[0] != '-' || strcmp(arg, "-") == 0) {
            argv[kept++] = argv[i];
        } else if (strcmp(arg, "--") == 0) {
            options_ended = true;
        } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            show_help(about);
        } else if (strcmp(arg, "-V") == 0 || strcmp(arg, "--version") == 0) {
            show_version(about);
        } else if (strcmp(arg, "-q") == 0 || strcmp(arg, "--quiet") == 0) {
            ombrix_internal::set_quiet(true);
        } else {
            char shown[256];
            fprintf(stderr, "%s: ", about.name);
            fprintf(stderr, ombrix_text::unknown_option,
                    ombrix_internal::printable(shown, sizeof shown, arg));
            fputc('\n', stderr);
            ombrix_usage(about.synopsis);
        }
    }
    argv[kept] = nullptr;
    argc = kept;
}
