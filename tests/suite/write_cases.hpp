// The writing half of the conformance suite (suite/write): each img file
// pnm_to_img wrote of a picture, with its options and, for each writer, the
// files the writer is given to write it (suite/write/pictures.tsv). Every
// writer's driver holds itself to these. The table is read when the tests
// start, so a new case needs no code.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

struct write_case {
    std::string name;                 // the img file's name without ".img"
    std::string img;                  // its bytes: what each writer must write
    std::vector<std::string> options; // pnm_to_img's: "--colors", "N", "--dither"
    int colors = 0;                   // the options taken apart: 0 for none
    bool dither = false;
    // For each writer ("pnm_to_img", "libimgwrite", "gdk-pixbuf", "qt",
    // "pillow", "page"), the paths of the files it is given, one image
    // each but pnm_to_img's; none where it cannot write the case.
    std::map<std::string, std::vector<std::string>> given;
};

// Test names say enough; the bytes would drown the report.
void PrintTo(const write_case &c, std::ostream *os);

// Every case, in the table's order.
const std::vector<write_case> &write_cases();

// The cases the writer is given files for.
std::vector<write_case> write_cases_for(const std::string &writer);

// The bytes of a file.
std::string write_file_bytes(const std::string &path);

// Where two img files part, for a report that does not print them whole.
std::string img_difference(const std::string &got, const std::string &expected);
