#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.hpp"
#include "ombrix.hpp"
#include "system.hpp"
#include "texts.hpp"

namespace {

// Standard output is fully buffered with a buffer large enough that a pipe
// sees few, large writes.
char output_buffer[1 << 17];

[[noreturn]] void show_help(const ombrix_about &about) {
    char usage[2048];
    ombrix_internal::format_usage(usage, sizeof usage, about.synopsis);
    // The usage lines first, then the summary, then the options.
    const char *options = strstr(usage, "options:\n");
    size_t usage_lines = options != nullptr ? static_cast<size_t>(options - usage) : 0;
    printf("%.*s\n%s\n\n%s", static_cast<int>(usage_lines), usage, about.summary,
           usage + usage_lines);
    ombrix_close_output(stdout);
    exit(0);
}

[[noreturn]] void show_version(const ombrix_about &about) {
    printf("%s %s\n", about.name, about.version);
    ombrix_close_output(stdout);
    exit(0);
}

bool is(const char *arg, const char *short_name, const char *long_name) {
    return strcmp(arg, short_name) == 0 || strcmp(arg, long_name) == 0;
}

// The value of an option that takes one: "-oFILE" (where it has a short
// form), "--output=FILE", or the next argument. Moves i past what it used.
const char *option_value(int argc, char **argv, int &i, const char *short_name,
                         const char *long_name, const char *what) {
    const char *arg = argv[i];
    size_t long_length = strlen(long_name);
    if (strncmp(arg, long_name, long_length) == 0 && arg[long_length] == '=')
        return arg + long_length + 1;
    if (short_name != nullptr) {
        size_t short_length = strlen(short_name);
        if (strncmp(arg, short_name, short_length) == 0 && arg[short_length] != '\0' &&
            arg[1] != '-')
            return arg + short_length;
    }
    if (i + 1 >= argc) {
        char shown[256];
        ombrix_usage_error(ombrix_text::missing_value,
                           ombrix_internal::printable(shown, sizeof shown, arg), what);
    }
    return argv[++i];
}

// The program's own option that arg names, or nullptr: "--name", or
// "--name=VALUE" for one that takes a value.
ombrix_option *own_option(const ombrix_about &about, const char *arg) {
    for (ombrix_option *o = about.options; o != nullptr && o->name != nullptr; ++o) {
        size_t length = strlen(o->name);
        if (strncmp(arg, o->name, length) == 0 &&
            (arg[length] == '\0' || (arg[length] == '=' && o->value_name != nullptr)))
            return o;
        // "-j", and "-j4" for one that takes a value.
        if (o->short_name == nullptr) continue;
        length = strlen(o->short_name);
        if (strncmp(arg, o->short_name, length) == 0 &&
            (arg[length] == '\0' || o->value_name != nullptr))
            return o;
    }
    return nullptr;
}

bool takes_output(const char *arg) {
    return (strncmp(arg, "--output", 8) == 0 && (arg[8] == '\0' || arg[8] == '=')) ||
           strncmp(arg, "-o", 2) == 0;
}

} // namespace

void ombrix_init(int &argc, char **argv, const ombrix_about &about) {
    ombrix_system::start(argc, argv);
    ombrix_internal::set_about(about);
    setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    ombrix_system::widen_pipe(stdout);

    // Options may stand anywhere before "--"; operands keep their order.
    int kept = 1;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (options_ended || arg[0] != '-' || strcmp(arg, "-") == 0) {
            argv[kept++] = argv[i];
        } else if (strcmp(arg, "--") == 0) {
            options_ended = true;
        } else if (is(arg, "-h", "--help")) {
            show_help(about);
        } else if (is(arg, "-V", "--version")) {
            show_version(about);
        } else if (is(arg, "-q", "--quiet")) {
            ombrix_internal::set_quiet(true);
        } else if (takes_output(arg)) {
            // The last one named wins, as with most tools.
            const char *name =
                option_value(argc, argv, i, "-o", "--output", ombrix_text::a_file_name);
            ombrix_internal::set_output_option();
            ombrix_internal::set_output_name(strcmp(name, "-") == 0 ? nullptr : name);
        } else if (ombrix_option *own = own_option(about, arg)) {
            own->value = own->value_name == nullptr ? ""
                                                    : option_value(argc, argv, i, own->short_name,
                                                                   own->name, own->value_what);
        } else {
            char shown[256];
            ombrix_usage_error(ombrix_text::unknown_option,
                               ombrix_internal::printable(shown, sizeof shown, arg));
        }
    }
    argv[kept] = nullptr;
    argc = kept;
}
