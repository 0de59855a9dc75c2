// Every input the writers' fuzzer ever failed on, and its seeds, replayed
// through its harness (fuzz/imgwrite_fuzz.cpp), which traps where the
// library and its model of the writers disagree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

TEST(FuzzReplay, EveryInputKeptEndsCleanly) {
    size_t replayed = 0;
    for (const char *dir : {IMGWRITE_FUZZ_FINDINGS, IMGWRITE_FUZZ_SEEDS}) {
        for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
            if (entry.path().filename().string()[0] == '.') continue;
            // Said before, since a disagreement ends the process.
            fprintf(stderr, "replaying %s\n", entry.path().string().c_str());
            std::string input = contents(entry.path());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0u) << "no seeds";
}

} // namespace
