/*
 * Sets up and releases the conversion state, leaving both streams open.
 */
#include "pnm_to_img.hpp"

void init_state(pnm_to_img_state &state, FILE *input, FILE *output) {
    // Overwrites scaled without freeing it, so a used state needs free_state first.
    state = pnm_to_img_state{};
    state.input = input;
    state.output = output;
    state.sink = stream_sink(output);
}

void free_state(pnm_to_img_state &state) {
    ombrix_free_row(state.scaled);
    state.scaled = nullptr;
    free_model(state.model);
}
