// Allocations refused on demand, for tests of what a host is told when
// memory runs out. The refusing library (refuse_alloc) is preloaded into
// the test program; the test asks it through these two calls, found at run
// time, so that a test program without it preloaded can tell.
#pragma once

#include <cstddef>
#include <dlfcn.h>

extern "C" {
// Refuses every malloc, calloc and realloc of at least bytes from now on,
// or none again for 0; the count of refusals starts again.
void refuse_alloc_at_least(size_t bytes);
// The allocations refused since refusing was last set.
size_t refuse_alloc_refused();
}

struct refusals {
    decltype(&refuse_alloc_at_least) at_least = nullptr;
    decltype(&refuse_alloc_refused) count = nullptr;
    bool preloaded() const { return at_least && count; }
};

// The refusing library's calls, or none where it is not preloaded.
inline refusals find_refusals() {
    refusals r;
    r.at_least = reinterpret_cast<decltype(&refuse_alloc_at_least)>(
        dlsym(RTLD_DEFAULT, "refuse_alloc_at_least"));
    r.count = reinterpret_cast<decltype(&refuse_alloc_refused)>(
        dlsym(RTLD_DEFAULT, "refuse_alloc_refused"));
    return r;
}

// Refuses allocations of at least bytes while it lives; it counts the
// refusals, which a test checks were made, so that a row whose allocation
// slipped under the size tests nothing unnoticed.
class refusing {
  public:
    refusing(const refusals &calls, size_t at_least) : calls(calls) { calls.at_least(at_least); }
    ~refusing() { calls.at_least(0); }
    refusing(const refusing &) = delete;
    refusing &operator=(const refusing &) = delete;
    size_t count() const { return calls.count(); }

  private:
    const refusals &calls;
};
