#include "pnm_to_img.hpp"

void init_state(pnm_to_img_state &state, FILE *input, FILE *output) {
    state = pnm_to_img_state{};
    state.input = input;
    state.output = output;
}
