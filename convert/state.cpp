#include "img_convert.hpp"

void init_state(conversion_state &state, FILE *input, FILE *output) {
    state = conversion_state{};
    state.input = input;
    state.output = output;
}
