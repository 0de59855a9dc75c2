// The conformance suite's files (suite/good, suite/bad, suite/cut) and what
// img_convert makes of each, read once: every reader's driver holds itself to
// these. The folders are listed when the tests start, so a new file needs no
// code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// One PPM image of NAME.ppm. An image that a cut or an error ended has fewer
// rows of samples than its height.
struct suite_image {
    int width = 0;
    int height = 0;
    std::string rgb; // the rows written, width * 3 bytes each
    bool whole = true;
    bool operator==(const suite_image &) const = default;
};

struct suite_case {
    std::string folder; // "good", "bad" or "cut"
    std::string name;   // the file's name without ".img"
    std::string path;   // of NAME.img
    std::string img;    // its bytes
    std::string ppm;    // NAME.ppm: img_convert's standard output
    std::string log;    // NAME.log: its standard error, then "exit N"
    // The same, taken apart.
    std::vector<suite_image> images;
    std::vector<std::string> warnings; // report texts without "img_convert: "
    std::string error;                 // the report that ended a failed run, or ""
    int status = 0;
};

// Test names say enough; the bytes would drown the report.
void PrintTo(const suite_case &c, std::ostream *os);

// Every case of the suite, folder by folder, in name order.
const std::vector<suite_case> &suite_cases();

// The cases of one folder.
std::vector<suite_case> suite_folder(const std::string &folder);

// A test name for a case: "good_gray_4x2".
std::string suite_test_name(const suite_case &c);

// The images of raw PPM output, one after the other.
std::vector<suite_image> ppm_images(const std::string &ppm);

// Whether the bytes start with the img signature (format/img_signature.hpp,
// as the desktop's detection and suite/make.py tell it).
bool has_img_signature(const std::string &bytes);

// Where two images part, for a report that does not print them whole.
std::string image_difference(const std::vector<suite_image> &got,
                             const std::vector<suite_image> &expected);
