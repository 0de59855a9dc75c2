/*
 * Turns a tab-separated table into cases and loads the recorded img bytes of each row along the
 * way. The header row names the writers, and a column's position there decides under which key a
 * row's paths are filed. The table is loaded once, at the first call that needs it, and the
 * per-writer lists are copies filtered from that one list. A malformed table or an unreadable file
 * throws instead of dropping a case.
 */
#include "suite/write_cases.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::vector<std::string> split(const std::string &text, char by) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, by))
        out.push_back(field);
    // getline yields nothing after a last separator, so "a\t" would give one field where the table
    // means two, and load would refuse the row for its count. Empty text still gives no fields.
    if (!text.empty() && text.back() == by) out.emplace_back();
    return out;
}

std::vector<write_case> load(const std::string &folder) {
    std::istringstream table(write_file_bytes(folder + "/pictures.tsv"));
    std::string line;
    std::getline(table, line);
    // "# img", "options", then the writers.
    std::vector<std::string> columns = split(line, '\t');
    if (columns.size() < 3 || columns[0] != "# img")
        throw std::runtime_error(folder + "/pictures.tsv: no header");
    std::vector<write_case> cases;
    while (std::getline(table, line)) {
        std::vector<std::string> fields = split(line, '\t');
        if (fields.size() != columns.size())
            throw std::runtime_error(folder + "/pictures.tsv: a line of " +
                                     std::to_string(fields.size()) + " fields: " + line);
        write_case c;
        // Drops the last four characters: "x.img" becomes "x".
        c.name = fields[0].substr(0, fields[0].size() - 4);
        c.img = write_file_bytes(folder + "/" + fields[0]);
        for (const std::string &option : split(fields[1], ' '))
            if (!option.empty()) c.options.push_back(option);
        // "--colors 16" sets colors to 16, and both words also stay in options, which can go to a
        // command line whole. A last "--colors" with no number after it leaves colors at 0.
        for (size_t i = 0; i < c.options.size(); ++i) {
            if (c.options[i] == "--colors" && i + 1 < c.options.size())
                c.colors = std::stoi(c.options[i + 1]);
            c.dither = c.dither || c.options[i] == "--dither";
        }
        for (size_t i = 2; i < columns.size(); ++i) {
            // No key is made for "-", and write_cases_for goes by the key's presence alone.
            if (fields[i] == "-") continue;
            std::vector<std::string> &paths = c.given[columns[i]];
            for (const std::string &name : split(fields[i], ' '))
                paths.push_back(folder + "/" + name);
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

} // namespace

void PrintTo(const write_case &c, std::ostream *os) {
    *os << "write/" << c.name << ".img";
}

const std::vector<write_case> &write_cases() {
    static const std::vector<write_case> cases = load(IMG_CONVERT_SUITE_DIR "/write");
    return cases;
}

std::vector<write_case> write_cases_for(const std::string &writer) {
    std::vector<write_case> out;
    for (const write_case &c : write_cases())
        if (c.given.count(writer)) out.push_back(c);
    return out;
}

std::string write_file_bytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string img_difference(const std::string &got, const std::string &expected) {
    // Given both ends, mismatch stops at the shorter string, so the lengths may differ.
    auto part = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    size_t at = static_cast<size_t>(part.first - got.begin());
    std::ostringstream out;
    out << got.size() << " bytes, expected " << expected.size();
    // When one string is the start of the other, no byte differs and only the sizes are told.
    if (at < std::min(got.size(), expected.size()))
        out << "; they part at byte " << at << " (" << int(static_cast<unsigned char>(got[at]))
            << ", expected " << int(static_cast<unsigned char>(expected[at])) << ")";
    return out.str();
}
