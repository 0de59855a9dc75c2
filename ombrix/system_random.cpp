// Built into the libraries a wheel carries, with the C++ runtime linked in:
// that runtime's std::random_device asks the C library for arc4random,
// which glibc has only from 2.36 on, and that one reference would make the
// libraries refuse every older system. Nothing of ours makes random numbers
// through it; a definition of our own, hidden, answers the reference with
// getrandom (glibc 2.25).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/random.h>

extern "C" __attribute__((visibility("hidden"))) uint32_t arc4random(void) {
    uint32_t value = 0;
    unsigned char *at = reinterpret_cast<unsigned char *>(&value);
    size_t left = sizeof value;
    while (left > 0) {
        ssize_t got = getrandom(at, left, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // No entropy at all: glibc's own arc4random ends the process
            // then too. Only std::random_device could come here.
            abort();
        }
        at += got;
        left -= static_cast<size_t>(got);
    }
    return value;
}
