#include "img_convert.hpp"

void init_state(conversion_state &state, FILE *input) {
    state = conversion_state{};
    state.input = input;
}
