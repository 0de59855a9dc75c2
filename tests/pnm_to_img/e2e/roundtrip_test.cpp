// The round trip, as a property over generated streams: for every PNM stream
// pnm_to_img accepts, pnm_to_img | img_convert gives back the pixels of each
// image, scaled to 0..255, as raw PPM; and the img file between them is
// exactly the chunks the images call for, nothing img_convert warns about.
//
// Streams hold one to four images of every kind, form and maxval: sizes 0
// and 1 to a few thousand, widths around 4096 up to 9999, 1 to 256 colours,
// pixmaps that are gray, and gray images after colour ones.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "support/img.hpp"
#include "support/pnm.hpp"
#include "support/run.hpp"

namespace {

using pnm::form;
using pnm::kind;

const int maxvals[] = {1, 2, 3, 7, 15, 100, 254, 255, 256, 1000, 4095, 65534, 65535};

int pick(std::mt19937 &rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

struct size {
    int cols, rows;
};

size pick_size(std::mt19937 &rng) {
    int roll = pick(rng, 0, 99);
    if (roll < 8) return pick(rng, 0, 1) ? size{0, pick(rng, 0, 5)} : size{pick(rng, 0, 5), 0};
    if (roll < 60) return {pick(rng, 1, 40), pick(rng, 1, 40)};
    if (roll < 80) {
        // One side long, a few hundred thousand pixels at most.
        int longer = pick(rng, 41, 3000), shorter = pick(rng, 1, 200000 / longer);
        return pick(rng, 0, 1) ? size{longer, shorter} : size{shorter, longer};
    }
    if (roll < 92) {
        // Around the 4096 bytes a reader may hold a row in, and the widest.
        const int widths[] = {4095, 4096, 4097, 5000, 9999};
        return {widths[pick(rng, 0, 4)], pick(rng, 1, 3)};
    }
    return {pick(rng, 900, 1500), pick(rng, 600, 1000)};
}

pnm::image make_image(std::mt19937 &rng, kind what) {
    size s = pick_size(rng);
    pnm::image im{s.cols, s.rows, 1, what, {}};
    if (what != kind::bitmap) {
        im.maxval = pick(rng, 0, 3) == 0 ? pick(rng, 1, 65535) : maxvals[pick(rng, 0, 12)];
    }
    auto sample = [&] { return static_cast<uint32_t>(pick(rng, 0, im.maxval)); };
    size_t pixels = static_cast<size_t>(s.cols) * static_cast<size_t>(s.rows);
    if (what != kind::color) {
        for (size_t p = 0; p < pixels; ++p)
            im.samples.push_back(sample());
        return im;
    }
    // A palette of 1 to 256 colours (fewer, once scaled, when some merge);
    // now and then every one of them gray.
    const int counts[] = {1, 2, 3, 16, 255, 256};
    int colours = pick(rng, 0, 1) ? counts[pick(rng, 0, 5)] : pick(rng, 1, 256);
    bool gray = pick(rng, 0, 6) == 0;
    std::vector<std::array<uint32_t, 3>> palette;
    for (int i = 0; i < colours; ++i) {
        uint32_t v = sample();
        palette.push_back(gray ? std::array<uint32_t, 3>{v, v, v}
                               : std::array<uint32_t, 3>{v, sample(), sample()});
    }
    // Runs of one colour, as pictures have them, at random lengths.
    std::array<uint32_t, 3> colour = palette[0];
    for (size_t p = 0; p < pixels; ++p) {
        if (pick(rng, 0, 3) == 0) colour = palette[static_cast<size_t>(pick(rng, 0, colours - 1))];
        im.samples.insert(im.samples.end(), colour.begin(), colour.end());
    }
    return im;
}

form pick_form(std::mt19937 &rng, const pnm::image &im) {
    // Plain text for smaller images only: it is slow to make and to read.
    bool plain_ok = static_cast<size_t>(im.cols) * static_cast<size_t>(im.rows) <= 100000;
    std::vector<form> fitting;
    for (form f : {form::p1, form::p2, form::p3, form::p4, form::p5, form::p6, form::pam}) {
        bool plain = f == form::p1 || f == form::p2 || f == form::p3;
        if (pnm::fits(im, f) && (plain_ok || !plain)) fitting.push_back(f);
    }
    return fitting[static_cast<size_t>(pick(rng, 0, static_cast<int>(fitting.size()) - 1))];
}

// The img file the images call for, chunk by chunk.
std::string expected_img(const std::vector<pnm::image> &images) {
    std::string out = img::zero_preamble();
    bool colormap_in_force = false;
    std::string ramp;
    for (int i = 0; i < 256; ++i)
        ramp.append(3, static_cast<char>(i));
    for (const pnm::image &im : images) {
        std::string rgb = pnm::rgb(im);
        std::string colours, indices, levels;
        bool gray = true;
        for (size_t p = 0; p < rgb.size(); p += 3) {
            std::string c = rgb.substr(p, 3);
            gray = gray && c[0] == c[1] && c[1] == c[2];
            size_t at = 0;
            while (at < colours.size() && colours.compare(at, 3, c) != 0)
                at += 3;
            if (at == colours.size()) colours += c;
            indices += static_cast<char>(at / 3);
            levels += c[0];
        }
        if (gray) {
            out += img::attributes(im.cols, im.rows, colormap_in_force ? 256 : 0);
            if (colormap_in_force) out += img::colormap(ramp);
            out += img::pixel_data(levels);
        } else {
            out += img::attributes(im.cols, im.rows, static_cast<int>(colours.size() / 3)) +
                   img::colormap(colours) + img::pixel_data(indices);
            colormap_in_force = true;
        }
    }
    return out;
}

std::string where(const std::string &got, const std::string &want) {
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    return std::to_string(got.size()) + " bytes, expected " + std::to_string(want.size()) +
           ", first difference at byte " + std::to_string(at);
}

// The images of input through pnm_to_img into an img file, and that file
// through img_convert: the file must be exactly their chunks, and what comes
// back their pixels.
void expect_round_trip(const std::string &input, const std::vector<pnm::image> &images,
                       const std::string &warnings) {
    // Through img.js, which takes no file names, the img file goes by the
    // standard streams.
    run_result r =
        run_script(target_runs_interface()
                       ? "\"$PNM_TO_IMG\" < \"$INPUT\" > \"$OUT\" && \"$IMG_CONVERT\" < \"$OUT\""
                       : "\"$PNM_TO_IMG\" -o \"$OUT\" \"$INPUT\" && \"$IMG_CONVERT\" \"$OUT\"",
                   input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, warnings);
    ASSERT_TRUE(r.made_out_file);
    std::string want_img = expected_img(images);
    EXPECT_TRUE(r.out_file == want_img) << "img file: " << where(r.out_file, want_img);
    std::string ppm;
    for (const pnm::image &im : images)
        ppm += pnm::ppm(im);
    EXPECT_TRUE(r.out == ppm) << "round trip: " << where(r.out, ppm);
}

class RoundTrip : public testing::TestWithParam<int> {};

TEST_P(RoundTrip, GivesBackEveryImage) {
    // Fewer streams where every run goes through an emulator.
    int streams = target_is_emulated() ? 3 : 15;
    std::mt19937 rng(static_cast<unsigned>(GetParam()) * 7919u + 1u);
    int images_done = 0;
    long long pixels_done = 0;
    for (int s = 0; s < streams; ++s) {
        int count = pick(rng, 1, 4);
        std::vector<pnm::image> images;
        std::string input, described, warnings;
        // Every fourth stream starts with colour and goes on gray.
        bool colour_first = s % 4 == 0;
        for (int i = 0; i < count; ++i) {
            kind what = colour_first && i == 0   ? kind::color
                        : colour_first && i == 1 ? kind::gray
                                                 : static_cast<kind>(pick(rng, 0, 2));
            pnm::image im = make_image(rng, what);
            if (colour_first && i == 0 && im.cols * im.rows == 0) im = make_image(rng, what);
            form f = pick_form(rng, im);
            bool fancy = pick(rng, 0, 3) == 0;
            input += pnm::encode(im, f, pnm::style{fancy});
            described += " P" + std::to_string(static_cast<int>(f)) + (fancy ? "*" : "") + " " +
                         std::to_string(im.cols) + "x" + std::to_string(im.rows) + "/" +
                         std::to_string(im.maxval);
            if (im.cols > 4096) {
                warnings += "pnm_to_img: image width " + std::to_string(im.cols) +
                            ": readers with a 4096-byte row buffer cannot read it\n";
            }
            pixels_done += static_cast<long long>(im.cols) * im.rows;
            images.push_back(std::move(im));
        }
        if (pick(rng, 0, 2) == 0) input += " \n";
        SCOPED_TRACE("stream " + std::to_string(s) + ":" + described);
        expect_round_trip(input, images, warnings);
        if (HasFatalFailure()) return;
        images_done += count;
    }
    RecordProperty("images", images_done);
    printf("%d streams, %d images, %lld pixels\n", streams, images_done, pixels_done);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RoundTrip, testing::Range(0, 12));

// Images the random streams seldom make, each on its own path through
// pnm_to_img: raw colour with fewer samples than its maxval has values, which
// are scaled one by one, not through a table.
struct fixture_case {
    const char *name;
    pnm::image image;
    form how;
};

void PrintTo(const fixture_case &c, std::ostream *os) {
    *os << c.name;
}

class RoundTripFixtures : public testing::TestWithParam<fixture_case> {};

TEST_P(RoundTripFixtures, GiveBackTheImage) {
    const fixture_case &c = GetParam();
    expect_round_trip(pnm::encode(c.image, c.how), {c.image}, "");
}

INSTANTIATE_TEST_SUITE_P(
    Images, RoundTripFixtures,
    testing::Values(
        fixture_case{"FewRawColourSamples", {1, 1, 7, kind::color, {7, 0, 3}}, form::p6},
        // 127 of 254 is a half exactly: up.
        fixture_case{"FewRawColourSamplesAHalf", {1, 1, 254, kind::color, {254, 0, 127}}, form::p6},
        fixture_case{"FewPamColourSamples",
                     {2, 2, 100, kind::color, {100, 0, 1, 50, 99, 3, 7, 7, 7, 0, 0, 0}},
                     form::pam}),
    [](const testing::TestParamInfo<fixture_case> &info) { return std::string(info.param.name); });

} // namespace
