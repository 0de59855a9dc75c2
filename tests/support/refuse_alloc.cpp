// Stands in front of the C library's malloc, calloc and realloc in a test
// program that preloads it (LD_PRELOAD), and refuses, once asked, every
// allocation of at least a given size, as a system out of memory does. The
// C library's own functions are found by dlsym rather than called by their
// internal names, so that a tool which replaces them (valgrind) still sees
// every block and its free.
#include "support/refuse_alloc.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <dlfcn.h>

namespace {

using malloc_fn = void *(*)(size_t);
using calloc_fn = void *(*)(size_t, size_t);
using realloc_fn = void *(*)(void *, size_t);

std::atomic<size_t> refuse_from{0};
std::atomic<size_t> refused{0};

bool refuse(size_t size) {
    size_t limit = refuse_from.load(std::memory_order_relaxed);
    if (limit == 0 || size < limit) return false;
    refused.fetch_add(1, std::memory_order_relaxed);
    errno = ENOMEM;
    return true;
}

template <typename F> F next(F &cached, const char *name) {
    if (!cached) cached = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return cached;
}

malloc_fn real_malloc = nullptr;
calloc_fn real_calloc = nullptr;
realloc_fn real_realloc = nullptr;

} // namespace

extern "C" {

void refuse_alloc_at_least(size_t bytes) {
    refused.store(0);
    refuse_from.store(bytes);
}

size_t refuse_alloc_refused() {
    return refused.load();
}

void *malloc(size_t size) noexcept {
    if (refuse(size)) return nullptr;
    return next(real_malloc, "malloc")(size);
}

void *calloc(size_t count, size_t size) noexcept {
    // A product that overflows is the C library's to refuse.
    if (size == 0 || count <= SIZE_MAX / size) {
        if (refuse(count * size)) return nullptr;
    }
    return next(real_calloc, "calloc")(count, size);
}

void *realloc(void *block, size_t size) noexcept {
    // Refused, the block stays as it was.
    if (refuse(size)) return nullptr;
    return next(real_realloc, "realloc")(block, size);
}

} // extern "C"
