// The reports the library gives, and the code of each. Those it shares with
// pnm_to_img come from its reports and ombrix's, in the same words.
#pragma once

#include "imgwrite/imgwrite.h"
#include "ombrix/texts.hpp"
#include "pnm_to_img/reports.hpp"

namespace imgwrite_report {

// A NULL writer has nowhere to keep a reason, so this one fixed text has to cover both ways of
// coming to hold one.
inline constexpr const char *no_writer =
    "no writer (NULL): none was given, or there was no memory to make one";
inline constexpr const char *no_write_function =
    "imgwrite_new_callback was given no write function";
inline constexpr const char *no_path = "imgwrite_new_path was given no path";
// Has no row in imgwrite_codes, so it carries no code of its own, unlike the other texts here.
inline constexpr const char *write_refused = "the write callback failed";
inline constexpr const char *finished = "the img file is finished: a writer takes no more";
// Takes the refused call's name, then the rows left, then the image's full count, in that order:
// with 3 of 10 rows taken it reads "7 of its 10 rows still to come".
inline constexpr const char *in_image = "%s inside an image: %d of its %d rows still to come";
inline constexpr const char *in_callback =
    "%s from inside the write callback: the writer takes no call until it returns";
inline constexpr const char *freed_in_callback =
    "imgwrite_free from inside the write callback: the writer is freed as the callback returns";
inline constexpr const char *no_image_begun = "imgwrite_write_row with no image begun";
inline constexpr const char *no_row = "imgwrite_write_row was given a NULL row";
// Width comes first, then height; 0 and 10000 are both out of range.
inline constexpr const char *bad_size = "an image of %d x %d pixels: each side must be 1 to 9999";
inline constexpr const char *bad_format = "no image format %d (IMGWRITE_RGB, _GRAY or _INDEXED)";
// The upper limit matches the one-byte indices of a row, which can name no more than 256 entries.
inline constexpr const char *bad_entries = "a palette of %d entries: it takes 1 to 256";
inline constexpr const char *no_palette = "an indexed image was given a NULL palette";
inline constexpr const char *unasked_palette = "a palette for an image that is not indexed";
// The three values differ in type, so arguments must match int, long long and unsigned long long
// in turn. An RGB row of 100 pixels needs 300 bytes, a gray or indexed one 100.
inline constexpr const char *short_row = "a row of %d pixels needs %lld bytes; it has %llu";
// Indices count from 0: with a palette of 4 entries, 3 is the last good index and 4 is reported.
inline constexpr const char *bad_index = "index %d at pixel %d is past the palette's %d entries";
inline constexpr const char *bad_colors =
    "a reduction to %d colors: it takes 2 to 256, or 0 for none";
// Kept apart from no_image_begun, which is a misuse: this one has its own code,
// IMGWRITE_E_NO_IMAGE.
inline constexpr const char *no_image = "no image written: a reader needs one";

} // namespace imgwrite_report

// Ties a report to its code by the unfilled format, so a message whose numbers or names are
// already filled in does not equal the text held here.
struct imgwrite_coded_text {
    // Several texts may share a code, so a text leads to one code but a code does not lead back to
    // one text.
    imgwrite_code code;
    const char *text; // a printf format, as the reports are given
};

// Every text the library gives with its code.
inline constexpr imgwrite_coded_text imgwrite_codes[] = {
    {IMGWRITE_E_WRITE_ERROR, ombrix_text::write_failed},
    {IMGWRITE_E_CREATE, ombrix_text::create_failed},
    {IMGWRITE_E_CREATE, ombrix_text::create_in_folder_failed},
    {IMGWRITE_E_MISUSE, imgwrite_report::no_writer},
    {IMGWRITE_E_MISUSE, imgwrite_report::no_write_function},
    {IMGWRITE_E_MISUSE, imgwrite_report::no_path},
    {IMGWRITE_E_MISUSE, imgwrite_report::finished},
    {IMGWRITE_E_MISUSE, imgwrite_report::in_image},
    {IMGWRITE_E_MISUSE, imgwrite_report::in_callback},
    {IMGWRITE_E_MISUSE, imgwrite_report::freed_in_callback},
    {IMGWRITE_E_MISUSE, imgwrite_report::no_image_begun},
    {IMGWRITE_E_MISUSE, imgwrite_report::no_row},
    {IMGWRITE_E_BAD_SIZE, imgwrite_report::bad_size},
    {IMGWRITE_E_BAD_FORMAT, imgwrite_report::bad_format},
    {IMGWRITE_E_BAD_PALETTE, imgwrite_report::bad_entries},
    {IMGWRITE_E_BAD_PALETTE, imgwrite_report::no_palette},
    {IMGWRITE_E_BAD_PALETTE, imgwrite_report::unasked_palette},
    {IMGWRITE_E_SHORT_ROW, imgwrite_report::short_row},
    {IMGWRITE_E_BAD_INDEX, imgwrite_report::bad_index},
    {IMGWRITE_E_BAD_COLORS, imgwrite_report::bad_colors},
    {IMGWRITE_E_TOO_MANY_COLORS, pnm_report::too_many_colors},
    {IMGWRITE_E_OUT_OF_MEMORY, ombrix_text::image_out_of_memory},
    {IMGWRITE_E_NO_IMAGE, imgwrite_report::no_image},
};
