/*
 * Judges one finished run and names the first thing wrong, or gives an empty string. check_outcome
 * reads the reports first, so the status is known to be 0 or 1 before the image stream is walked,
 * and only 1 lets that stream end early. check_reports takes the prefix and the warning test as
 * arguments, so another program's checks can share it.
 */
#include "outcome.hpp"

#include <cstdio>
#include <vector>

namespace {

const std::string prefix = "img_convert: ";

// The warnings a run may give before going on; every other report is fatal.
bool is_warning(const std::string &text) {
    return text.rfind("pixel data length (", 0) == 0 || text.rfind("cmaplen (", 0) == 0;
}

// Reads "P6\n<cols> <rows>\n255\n" at pos exactly as img_convert writes it.
bool read_header(const std::string &out, size_t &pos, long &cols, long &rows) {
    int used = 0;
    std::string rest = out.substr(pos, 64);
    // %n is stored only if scanning gets past the 255, so used stays 0 when the header breaks off
    // after the two numbers.
    if (sscanf(rest.c_str(), "P6\n%ld %ld\n255\n%n", &cols, &rows, &used) != 2 || used == 0)
        return false;
    // sscanf lets any run of white space match and accepts "007"; writing the header anew and
    // comparing bytes refuses both.
    std::string expected = "P6\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
    if (cols < 0 || rows < 0 || rest.compare(0, expected.size(), expected) != 0) return false;
    pos += expected.size();
    return true;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts, and start then lands past the end, which
        // stops the loop.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

std::string check_ppm_stream(const std::string &out, bool cut_allowed) {
    size_t pos = 0;
    int image = 0;
    while (pos < out.size()) {
        ++image;
        long cols = 0, rows = 0;
        if (!read_header(out, pos, cols, rows))
            return "image " + std::to_string(image) + " has no whole header";
        size_t row_bytes = static_cast<size_t>(cols) * 3;
        size_t image_bytes = row_bytes * static_cast<size_t>(rows);
        size_t left = out.size() - pos;
        // An image with no columns or rows needs 0 bytes and always passes here, so row_bytes is
        // not 0 at the division below.
        if (left >= image_bytes) {
            pos += image_bytes;
            continue;
        }
        if (!cut_allowed) return "image " + std::to_string(image) + " is cut short";
        // For 2 x 2 pixels a row is 6 bytes: 0 or 6 bytes left pass, 7 do not. The cut image takes
        // all that is left, so nothing can follow it.
        if (left % row_bytes != 0) return "image " + std::to_string(image) + " ends inside a row";
        return "";
    }
    return "";
}

std::string check_reports(const run_result &r, const std::string &prefix,
                          bool (*is_warning)(const std::string &text)) {
    if (r.status != 0 && r.status != 1) return "exit status " + std::to_string(r.status);
    if (!r.err.empty() && r.err.back() != '\n') return "standard error ends inside a line";
    std::vector<std::string> lines = lines_of(r.err);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) != 0) return "foreign line on standard error: " + lines[i];
        std::string text = lines[i].substr(prefix.size());
        bool last = i + 1 == lines.size();
        bool fatal_expected = r.status == 1 && last;
        // Equality is the fault in both directions: a warning where the fatal report belongs, or a
        // fatal report anywhere else. With status 1 and three lines, the first two must be
        // warnings and the third must not.
        if (is_warning(text) == fatal_expected) {
            return std::string(fatal_expected ? "the last report is not fatal: "
                                              : "a fatal report does not end the run: ") +
                   text;
        }
    }
    if (r.status == 1 && lines.empty()) return "status 1 with no report";
    return "";
}

std::string check_outcome(const run_result &r) {
    std::string reports = check_reports(r, prefix, is_warning);
    if (!reports.empty()) return reports;
    std::string stream = check_ppm_stream(r.out, r.status != 0);
    if (!stream.empty()) return stream;
    // The stream check accepts empty output, so a successful run that wrote nothing is caught
    // here.
    if (r.status == 0 && r.out.empty()) return "status 0 with no image";
    return "";
}
