/*
 * Loads the suite from disk once and keeps it for the whole process. Each .img file is joined with
 * the .ppm and .log beside it, and both are also split into parts: images with their samples, and
 * warnings, error and status. A missing companion file or a malformed log throws, so a broken
 * suite cannot pass for a smaller one. The PPM splitter also serves tests on fresh output, and
 * image_difference words the mismatch between two such lists.
 */
#include "suite/expected.hpp"
#include "format/img_signature.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string file_bytes(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

const std::string prefix = "img_convert: ";

// The reports of a log and its status; the last report of a failed run is
// the error.
void take_log_apart(suite_case &c) {
    std::vector<std::string> lines;
    std::istringstream text(c.log);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    // This check also guards the back() and pop_back() calls below. For example, "img_convert: a",
    // "img_convert: b", "exit 1" gives status 1, warnings {"a"} and error "b".
    if (lines.empty() || lines.back().rfind("exit ", 0) != 0)
        throw std::runtime_error(c.path + ": its log does not end in \"exit N\"");
    c.status = std::atoi(lines.back().c_str() + 5);
    lines.pop_back();
    for (std::string &line : lines) {
        if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
    }
    if (c.status != 0 && !lines.empty()) {
        c.error = lines.back();
        lines.pop_back();
    }
    c.warnings = lines;
}

std::vector<suite_case> load(const std::filesystem::path &root) {
    std::vector<suite_case> cases;
    for (const char *folder : {"good", "bad", "cut"}) {
        std::vector<std::filesystem::path> paths;
        for (const auto &entry : std::filesystem::directory_iterator(root / folder)) {
            if (entry.path().extension() == ".img") paths.push_back(entry.path());
        }
        // Directory iteration has no fixed order; sorting within each folder keeps the order of
        // cases stable between runs.
        std::sort(paths.begin(), paths.end());
        for (const std::filesystem::path &path : paths) {
            suite_case c;
            c.folder = folder;
            c.name = path.stem().string();
            c.path = path.string();
            c.img = file_bytes(path);
            // replace_extension changes its object in place, so a copy is used and path keeps
            // naming the .img file.
            std::filesystem::path beside = path;
            c.ppm = file_bytes(beside.replace_extension(".ppm"));
            c.log = file_bytes(beside.replace_extension(".log"));
            c.images = ppm_images(c.ppm);
            take_log_apart(c);
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

} // namespace

void PrintTo(const suite_case &c, std::ostream *os) {
    *os << c.folder << "/" << c.name;
}

const std::vector<suite_case> &suite_cases() {
    // Built on the first call; later calls return the same vector, so references to its cases stay
    // valid until exit.
    static const std::vector<suite_case> cases = load(IMG_CONVERT_SUITE_DIR);
    return cases;
}

std::vector<suite_case> suite_folder(const std::string &folder) {
    std::vector<suite_case> out;
    for (const suite_case &c : suite_cases()) {
        if (c.folder == folder) out.push_back(c);
    }
    return out;
}

std::string suite_test_name(const suite_case &c) {
    return c.folder + "_" + c.name;
}

std::vector<suite_image> ppm_images(const std::string &ppm) {
    std::vector<suite_image> images;
    size_t at = 0;
    while (at < ppm.size()) {
        // "P6", width, height, maxval, each after white space, and one
        // white space byte before the samples.
        std::string fields[4];
        for (std::string &field : fields) {
            while (at < ppm.size() && isspace(static_cast<unsigned char>(ppm[at])))
                ++at;
            while (at < ppm.size() && !isspace(static_cast<unsigned char>(ppm[at])))
                field += ppm[at++];
        }
        // Steps over exactly one byte, since samples may themselves look like white space. For "P6
        // 2 1 255\n" the samples start at 11.
        ++at;
        suite_image image;
        image.width = std::atoi(fields[1].c_str());
        image.height = std::atoi(fields[2].c_str());
        // Negative sizes count as zero, and the product is taken in size_t so that it does not
        // overflow int.
        size_t size = 3 * static_cast<size_t>(std::max(image.width, 0)) *
                      static_cast<size_t>(std::max(image.height, 0));
        // substr throws when its start is past the end, hence the clamp; a cut image gets the
        // bytes there are and is not whole.
        image.rgb = ppm.substr(std::min(at, ppm.size()), size);
        image.whole = image.rgb.size() == size;
        images.push_back(std::move(image));
        at += size;
    }
    return images;
}

bool has_img_signature(const std::string &bytes) {
    return img_format::has_signature(reinterpret_cast<const unsigned char *>(bytes.data()),
                                     bytes.size());
}

std::string image_difference(const std::vector<suite_image> &got,
                             const std::vector<suite_image> &expected) {
    std::ostringstream out;
    if (got.size() != expected.size()) {
        out << got.size() << " images, expected " << expected.size() << "; ";
    }
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
        const suite_image &g = got[i], &e = expected[i];
        // Equality includes the whole flag, so two images can differ here with the same sizes and
        // samples.
        if (g == e) continue;
        out << "image " << i + 1 << ": " << g.width << " x " << g.height << " with " << g.rgb.size()
            << " bytes of samples, expected " << e.width << " x " << e.height << " with "
            << e.rgb.size();
        size_t at = 0;
        // If one image is a prefix of the other, this stops at the shorter length: 3 bytes against
        // 6 reports byte 3.
        while (at < g.rgb.size() && at < e.rgb.size() && g.rgb[at] == e.rgb[at])
            ++at;
        out << "; first difference at byte " << at;
        break;
    }
    return out.str();
}
