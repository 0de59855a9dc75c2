/*
 * Writes all the bytes or reports errno.
 */
#include <cerrno>
#include <cstdio>

#include "internal.hpp"
#include "ombrix.hpp"

void ombrix_write_bytes(FILE *stream, const void *bytes, size_t size) {
    // At size 0, bytes may be null.
    if (size != 0 && fwrite(bytes, 1, size, stream) != size) ombrix_internal::write_failed(errno);
}
