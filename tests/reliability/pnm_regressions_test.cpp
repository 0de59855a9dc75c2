// Every input that ever made pnm_to_img crash, hang or misbehave (most found
// by fuzz/run.sh), replayed from a file and from standard input; and the
// seeds of its fuzzing, which must convert whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include "pnm_outcome.hpp"
#include "support/run.hpp"

namespace {

// Gives the paths with the folder in front, so callers can open them as they are. They are sorted
// because readdir promises no order. A folder that cannot be opened fails the running test and
// yields an empty list, so the caller's loop is simply skipped.
std::vector<std::string> files_in(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    EXPECT_NE(dir, nullptr) << "cannot read " << folder;
    if (dir == nullptr) return names;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(folder + "/" + entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Binary mode keeps every byte as stored, with no newline translation on platforms that do it.
std::string read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST(PnmRegressions, EveryFixtureEndsCleanly) {
    for (const std::string &path : files_in(PNM_REGRESSIONS_DIR)) {
        std::string input = read_file(path);
        for (bool named : {true, false}) {
            SCOPED_TRACE(path + (named ? " as a file" : " on standard input"));
            run_result r = run_program(
                "pnm_to_img",
                named ? std::vector<std::string>{"{file}"} : std::vector<std::string>{}, input);
            // No status is demanded here, unlike for the seeds: a fixture may be refused, as long
            // as check_pnm_outcome returns no complaint.
            EXPECT_EQ(check_pnm_outcome(r), "") << "status " << r.status << ", stderr:\n" << r.err;
        }
    }
}

TEST(PnmRegressions, EverySeedConverts) {
    std::vector<std::string> seeds = files_in(PNM_SEEDS_DIR);
    // An empty folder would otherwise pass, since the loop below would check nothing.
    EXPECT_FALSE(seeds.empty());
    for (const std::string &path : seeds) {
        SCOPED_TRACE(path);
        run_result r = run_program("pnm_to_img", {"{file}"}, read_file(path));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(check_pnm_outcome(r), "");
    }
}

} // namespace
