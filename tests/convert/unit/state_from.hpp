// A conversion state reading the given bytes, for driving one handler alone.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "convert/img_convert.hpp"

struct file_closer {
    void operator()(FILE *file) const { fclose(file); }
};

struct test_state {
    std::unique_ptr<FILE, file_closer> file;
    std::unique_ptr<conversion_state> state = std::make_unique<conversion_state>();
};

inline test_state state_from(const std::string &bytes) {
    test_state t;
    t.file.reset(tmpfile());
    fwrite(bytes.data(), 1, bytes.size(), t.file.get());
    rewind(t.file.get());
    init_state(*t.state, t.file.get(), stdout);
    return t;
}

// What is left unread in the state's input, read ahead or not.
inline std::string rest_of(const test_state &t) {
    std::string rest;
    unsigned char byte;
    while (read_input(*t.state, &byte, 1) == 1)
        rest += static_cast<char>(byte);
    return rest;
}
