// Pictures for the hosts to write as img, and what pnm_to_img writes for
// the same pixels: the bytes a host's img file must be.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "support/run.hpp"

namespace pictures {

struct picture {
    int width = 0;
    int height = 0;
    bool alpha = false;
    std::string pixels; // RGB, or RGBA not premultiplied, row after row

    int channels() const { return alpha ? 4 : 3; }

    // The colours an img file keeps: each pixel laid over white by its
    // alpha, rounded to the nearest as the page rounds it.
    std::string rgb() const {
        std::string out;
        for (size_t at = 0; at < pixels.size(); at += size_t(channels())) {
            double a = alpha ? static_cast<unsigned char>(pixels[at + 3]) : 255.0;
            for (size_t c = 0; c < 3; ++c) {
                double sample = static_cast<unsigned char>(pixels[at + c]);
                out += static_cast<char>(std::lround((sample * a + 255.0 * (255.0 - a)) / 255.0));
            }
        }
        return out;
    }
};

// Colours from a fixed set, at most 250 of them, in a pattern.
inline picture few_colors(int width, int height, int colors) {
    picture p{width, height, false, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int k = (x * 7 + y * 3) % colors;
            p.pixels += static_cast<char>(k * 37 % 256);
            p.pixels += static_cast<char>(255 - k);
            p.pixels += static_cast<char>(k * 11 % 256);
        }
    return p;
}

// A colour at nearly every pixel: more than 256 of them.
inline picture many_colors(int width, int height) {
    picture p{width, height, false, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            p.pixels += static_cast<char>(x * 255 / (width - 1));
            p.pixels += static_cast<char>(y * 255 / (height - 1));
            p.pixels += static_cast<char>((x * y) % 256);
        }
    return p;
}

// Every kind of alpha, each over a few colours: none, faint, half (where
// rounding decides), nearly whole and whole.
inline picture see_through() {
    const int alphas[] = {0, 1, 127, 128, 254, 255};
    const unsigned char colors[][3] = {{0, 0, 0}, {255, 0, 0}, {10, 200, 99}, {255, 255, 255}};
    picture p{6, 4, true, {}};
    for (const auto &color : colors)
        for (int a : alphas) {
            for (unsigned char sample : color)
                p.pixels += static_cast<char>(sample);
            p.pixels += static_cast<char>(a);
        }
    return p;
}

inline std::string ppm_of(const picture &p) {
    return "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n" + p.rgb();
}

// pnm_to_img's arguments for a reduction to colors with dither or without.
inline std::vector<std::string> reduce_args(int colors, bool dither) {
    std::vector<std::string> args = {"--colors", std::to_string(colors)};
    if (dither) args.push_back("--dither");
    return args;
}

// What pnm_to_img writes for a PNM image, reduced as args say.
inline std::string pnm_to_img(const std::string &pnm, const std::vector<std::string> &args) {
    run_result run = run_program("pnm_to_img", args, pnm);
    return run.status == 0 ? run.out : "pnm_to_img failed: " + run.err;
}

} // namespace pictures
