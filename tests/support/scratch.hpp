// A folder of a test's own, and what the tests of files written whole ask of
// it. Names are UTF-8, as the libraries take them, on every system.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

namespace fs = std::filesystem;

inline std::string utf8(const fs::path &path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline fs::path from_utf8(const std::string &text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// The names in a folder.
inline std::set<std::string> names_in(const fs::path &dir) {
    std::set<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir))
        names.insert(utf8(entry.path().filename()));
    return names;
}

inline std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "(none)";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void put_file(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of the test's own, removed with what is in it.
struct scratch {
    fs::path dir;
    scratch() {
        std::random_device random;
        do
            dir = fs::temp_directory_path() / ("img_convert_test." + std::to_string(random()));
        while (!fs::create_directory(dir));
    }
    ~scratch() {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    // A name in it, as the libraries take it.
    std::string operator/(const std::string &name) const { return utf8(dir / from_utf8(name)); }
};
