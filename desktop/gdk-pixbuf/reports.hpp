// The loader's and the saver's own report texts; the rest come from
// libimgread and libimgwrite, in the words img_convert and pnm_to_img use.
#ifndef DESKTOP_GDK_PIXBUF_REPORTS_HPP
#define DESKTOP_GDK_PIXBUF_REPORTS_HPP

// GdkPixbuf has no pixbuf of no pixels to hand to a viewer.
inline constexpr const char *text_empty_image = "empty image (%d x %d)";
inline constexpr const char *text_no_memory = "not enough memory for a %d x %d image";
inline constexpr const char *text_no_reader = "not enough memory for a reader";
// Never expected: the reader ends every input with an image or its error.
inline constexpr const char *text_unfinished = "image not finished";
// No image came in the first bytes of a file without the signature.
inline constexpr const char *text_not_img = "not an img file";
inline constexpr const char *text_format_description = "img image";
// Saving: the file's own error, and a writer the system has no memory for.
inline constexpr const char *text_write_error = "write error: %s";
inline constexpr const char *text_no_writer = "not enough memory for a writer";

#endif
