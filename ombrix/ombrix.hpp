// ombrix: the start-up, report, row storage, PNM reading and PPM writing
// operations that img_convert and pnm_to_img are built on. Every report is one line on standard
// error,
// "<name>: <text>"; the fatal ones end the process with status 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// printf-style checking where the compiler has it; other compilers read the
// declarations without it.
#if defined(__GNUC__) || defined(__clang__)
#define OMBRIX_PRINTF(format_index, first_arg)                                                     \
    __attribute__((format(printf, format_index, first_arg)))
#else
#define OMBRIX_PRINTF(format_index, first_arg)
#endif

// One pixel: three samples, each 0 to maxval.
struct ombrix_pixel {
    uint32_t red;
    uint32_t green;
    uint32_t blue;
};

// An option of the program's own, beside those the library serves. Its
// value, or that it was given, is all the library keeps of it.
struct ombrix_option {
    const char *name;       // the long form only, as in "--colors"
    const char *value_name; // as the usage shows the value ("N"); nullptr for a flag
    const char *value_what; // what a missing value should have been ("a number")
    const char *help;       // its line in the usage
    // Set by ombrix_init: the value given last ("" for a flag), or nullptr
    // when the option was not given.
    const char *value;
    // Its short form, as in "-j", where it has one: a value may then follow
    // it in the same argument ("-j4") or in the next.
    const char *short_name = nullptr;
};

// What the program tells about itself in reports, --help and --version.
struct ombrix_about {
    const char *name;     // prefix of every report line
    const char *version;  // shown by --version
    const char *synopsis; // operands, as in "[imgfile]"
    const char *summary;  // one paragraph for --help
    // The program's own options, ending with one whose name is nullptr; or
    // none.
    ombrix_option *options = nullptr;
    // Operands of a second way to call it, shown under the first; or none.
    const char *other_synopsis = nullptr;
};

// Sets the standard streams to binary, then takes the options the library
// serves itself (-h/--help, -V/--version, -q/--quiet, -o/--output FILE, --)
// and the program's own out of argv and lowers argc; a stray option is a
// usage error. Operands keep their order.
void ombrix_init(int &argc, char **argv, const ombrix_about &about);

// Whether --quiet was given.
bool ombrix_quiet();

// Whether -o or --output was given, whatever it named ("-" included).
bool ombrix_output_option();

// A report about one of several files the run works on, which does not end
// it: "<name>: <file>: <text>", one line in one write, the file's name shown
// on that line as given. A message is silenced by --quiet; an error is
// always shown. Safe to call from several threads at once.
void ombrix_file_message(const char *file, const char *format, ...) OMBRIX_PRINTF(2, 3);
void ombrix_file_error(const char *file, const char *format, ...) OMBRIX_PRINTF(2, 3);

// A report that is always shown and does not end the run.
void ombrix_report(const char *format, ...) OMBRIX_PRINTF(1, 2);

// A copy of text fit for a one-line report: control characters become '?',
// and what does not fit size is cut. Returns out.
const char *ombrix_printable(char *out, size_t size, const char *text);

// The named file open for binary reading ("-" is standard input). A file that
// cannot be opened, or a directory, is reported and ends the run.
FILE *ombrix_open_read(const char *name);

// Closes an input stream, standard input included.
int ombrix_close(FILE *stream);

// Where the output goes: the file that -o/--output named, created or
// truncated for binary writing, else standard output. A file that is the one
// input reads (the same file, not merely the same name) is refused before
// anything in it changes. Failures are reported and end the run.
FILE *ombrix_open_output(FILE *input);

// Writes out what is buffered for the output and closes it; a failure of
// either is fatal. Some file systems report a failed write only at close, and
// a run must not end with status 0 while its output is lost.
void ombrix_close_output(FILE *output);

[[noreturn]] void ombrix_error(const char *text);

// A fatal report from a printf-style format.
[[noreturn]] void ombrix_fatal(const char *format, ...) OMBRIX_PRINTF(1, 2);

// An informational report, silenced by --quiet.
void ombrix_message(const char *format, ...) OMBRIX_PRINTF(1, 2);

// The usage line built from the synopsis, then the options, on standard error.
[[noreturn]] void ombrix_usage(const char *synopsis);

// A usage error the program finds itself, such as an option's bad value: its
// report from a printf-style format, then the usage; ends the run.
[[noreturn]] void ombrix_usage_error(const char *format, ...) OMBRIX_PRINTF(1, 2);

// Zeroed storage for count pixels of pixel_size bytes each; a count that is
// negative or too large, or a failed allocation, is fatal.
void *ombrix_alloc_row(int count, size_t pixel_size);
void ombrix_free_row(void *row);

// Storage for a whole image of cols x rows pixels of pixel_size bytes, which
// the caller writes from end to end; negative sizes and a failed allocation
// are fatal.
unsigned char *ombrix_alloc_image(int cols, int rows, size_t pixel_size = 1);
void ombrix_free_image(unsigned char *image);

// The header that starts a new cols x rows image: raw PPM ("P6"), or plain
// PPM ("P3") when force_plain is set. A negative size is fatal and writes nothing.
void ombrix_write_header(FILE *stream, int cols, int rows, int maxval, bool force_plain);

// One row of cols pixels as red, green, blue, in the form the header chose.
// Any failed write is fatal.
void ombrix_write_row(FILE *stream, const ombrix_pixel *row, int cols, int maxval,
                      bool force_plain);

// Gray levels to pixels: each byte b becomes (b, b, b).
void ombrix_gray_row(ombrix_pixel *row, const unsigned char *levels, size_t count);

// Packs cols pixels into 3 * cols bytes, one per sample; samples must be
// 0 to 255. The byte form of a raw row at maxval 255.
void ombrix_pack_row(unsigned char *out, const ombrix_pixel *row, int cols);

// Writes size bytes; any failed write is fatal.
void ombrix_write_bytes(FILE *stream, const void *bytes, size_t size);

// What a PNM image holds: black and white, gray levels, or colours.
enum class ombrix_pnm_kind { bitmap, gray, color };

// The header of one PNM (P1 to P6) or PAM (P7) image.
struct ombrix_pnm_header {
    int format;           // the digit of the magic number, 1 to 7
    ombrix_pnm_kind kind; // PBM and PAM BLACKANDWHITE are bitmaps
    bool plain;           // samples as decimal text (P1, P2, P3)
    int cols;
    int rows;
    int maxval; // 1 for bitmaps
    int depth;  // samples a pixel has in the stream: 1 or 3
};

// Reads the header of the next image of a stream that holds PNM and PAM
// images one after another. Returns false when nothing but white space and
// comments is left: the clean end of the stream. Anything else that is not a whole header
// is fatal, and so is a PAM whose tuple type is not BLACKANDWHITE, GRAYSCALE
// or RGB (an alpha channel is refused, never dropped).
bool ombrix_read_header(FILE *stream, ombrix_pnm_header &header);

// Reads the next row of the image into cols pixels, each sample 0 to maxval:
// a gray sample stands in all three, and a bitmap's pixel is 0 (black) or 1
// (white) at maxval 1, as a PAM BLACKANDWHITE has it. Input that ends inside
// the row, a sample above maxval and anything but white space between plain
// samples are fatal.
void ombrix_read_row(FILE *stream, const ombrix_pnm_header &header, ombrix_pixel *row);

// Whether the image's rows can also be read as bytes: raw, one byte a sample
// (P5, P6 and PAM at maxval up to 255).
inline bool ombrix_has_byte_rows(const ombrix_pnm_header &header) {
    return !header.plain && header.format != 4 && header.maxval <= 255;
}

// For such an image, the samples of up to count next rows as they stand in
// the stream, one byte each, depth of them a pixel, row after row, checked as
// ombrix_read_row checks them: it spares a caller that wants bytes the
// widening to pixels and back, and many rows at once take few, large reads.
// Returns how many whole, good rows *rows points to, valid until the next
// read. Fewer than count means the input ended, or a sample was bad, after
// them: the caller uses them, and its next call reports the fault (fatal),
// so that a row is lost only if it is cut or bad itself.
int ombrix_read_byte_rows(FILE *stream, const ombrix_pnm_header &header, int count,
                          const unsigned char **rows);
