// Every input that ever made img_convert crash, hang or misbehave (most found
// by fuzz/run.sh), replayed from a file and from standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include "outcome.hpp"
#include "support/run.hpp"

namespace {

// Every file in the folder but hidden ones; fails when the folder is missing.
std::vector<std::string> fixtures() {
    std::vector<std::string> names;
    DIR *dir = opendir(REGRESSIONS_DIR);
    EXPECT_NE(dir, nullptr) << "cannot read " << REGRESSIONS_DIR;
    if (dir == nullptr) return names;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST(Regressions, EveryFixtureEndsCleanly) {
    std::vector<std::string> names = fixtures();
    for (const std::string &name : names) {
        std::string input = read_file(std::string(REGRESSIONS_DIR) + "/" + name);
        for (bool named : {true, false}) {
            SCOPED_TRACE(name + (named ? " as a file" : " on standard input"));
            run_result r = run_convert(
                named ? std::vector<std::string>{"{file}"} : std::vector<std::string>{}, input);
            EXPECT_EQ(check_outcome(r), "") << "status " << r.status << ", stderr:\n" << r.err;
        }
    }
}

} // namespace
