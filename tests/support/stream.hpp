// A stream that reads the given bytes, for driving the reader alone.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct file_closer {
    void operator()(FILE *file) const { fclose(file); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

inline file_ptr stream_of(const std::string &bytes) {
    file_ptr file(tmpfile());
    fwrite(bytes.data(), 1, bytes.size(), file.get());
    rewind(file.get());
    return file;
}

// What is left unread.
inline std::string rest_of(FILE *file) {
    std::string rest;
    int c;
    while ((c = fgetc(file)) != EOF)
        rest += static_cast<char>(c);
    return rest;
}
