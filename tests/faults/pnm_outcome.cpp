/*
 * Judges a run of pnm_to_img: check_reports settles the status and standard error, then
 * check_img_stream walks the output chunk by chunk. One position moves forward through the bytes,
 * and the sizes read from each attributes chunk fix the lengths that the following chunk starts
 * must carry. Whether a colormap has been seen is carried from image to image.
 */
#include "pnm_outcome.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "outcome.hpp"

namespace {

const std::string prefix = "pnm_to_img: ";

bool is_warning(const std::string &text) {
    return text.rfind("image width ", 0) == 0;
}

bool all_digits(const std::string &text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return !text.empty();
}

// A chunk start at pos: the tag and the "%8d" length it must carry.
bool chunk_start(const std::string &out, size_t &pos, const char *tag, long length) {
    char want[16];
    snprintf(want, sizeof want, "%s%8ld", tag, length);
    // The tag and length fill 10 bytes, as cols * rows is at most 9999 * 9999 = 99980001, eight
    // digits. pos moves only on a match.
    if (out.compare(pos, 10, want) != 0) return false;
    pos += 10;
    return true;
}

} // namespace

std::string check_img_stream(const std::string &out, bool cut_allowed) {
    if (out.empty()) return cut_allowed ? "" : "no output";
    // Output shorter than eight bytes fails this comparison too.
    if (out.compare(0, 8, std::string(8, '\0')) != 0) return "no zero preamble";
    size_t pos = 8;
    bool colormap_in_force = false;
    for (int image = 1; pos < out.size(); ++image) {
        std::string where = "image " + std::to_string(image) + ": ";
        // A chunk start is whole or absent; so is an attributes chunk.
        auto cut = [&](size_t need) { return out.size() - pos < need; };
        // 22 is the 10 bytes of the chunk start and the 12 digits of the fields.
        if (cut(22)) return where + "attributes chunk cut";
        if (!chunk_start(out, pos, "AT", 12)) return where + "no attributes chunk";
        std::string fields = out.substr(pos, 12);
        // Checked before atol, which would take signs and blanks; the three numbers are therefore
        // from 0 to 9999. "000200010000" gives 2 columns, 1 row and no colormap.
        if (!all_digits(fields)) return where + "attributes not zero-padded digits: " + fields;
        long cols = atol(fields.substr(0, 4).c_str()), rows = atol(fields.substr(4, 4).c_str());
        long cmaplen = atol(fields.substr(8, 4).c_str());
        pos += 12;
        if (cmaplen > 256) return where + "cmaplen above 256";
        if (colormap_in_force && cmaplen == 0) return where + "no colormap after one was written";
        if (cmaplen > 0) {
            if (pos == out.size() && cut_allowed) return "";
            // With cmaplen 2 the chunk is 10 + 6 bytes. It must be whole even when a cut is
            // allowed.
            if (cut(10 + 3 * static_cast<size_t>(cmaplen))) return where + "colormap chunk cut";
            if (!chunk_start(out, pos, "CM", 3 * cmaplen)) return where + "no colormap chunk";
            pos += 3 * static_cast<size_t>(cmaplen);
            colormap_in_force = true;
        }
        if (pos == out.size() && cut_allowed) return "";
        if (cut(10)) return where + "pixel data chunk start cut";
        if (!chunk_start(out, pos, "PD", cols * rows)) return where + "no pixel data chunk";
        size_t size = static_cast<size_t>(cols * rows);
        if (out.size() - pos >= size) {
            pos += size;
            continue;
        }
        if (!cut_allowed) return where + "pixel data cut";
        // cols cannot be 0 here: such an image has size 0 and was passed over above.
        if ((out.size() - pos) % static_cast<size_t>(cols) != 0)
            return where + "pixel data ends inside a row";
        return "";
    }
    return "";
}

std::string check_pnm_outcome(const run_result &r) {
    // Reports come first, so a nonzero status below can only be 1.
    std::string reports = check_reports(r, prefix, is_warning);
    if (!reports.empty()) return reports;
    return check_img_stream(r.out, r.status != 0);
}
