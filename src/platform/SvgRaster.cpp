/*
 * Measures and renders SVG text through function pointers looked up at run time. Both entry points
 * first ask libraries() for the table, then parse the text afresh with load(), so no document is
 * kept between calls. Measuring and drawing share nothing but that table, which is filled once and
 * not changed afterwards. Each failure, from an absent library to a bad document, comes back as an
 * empty result or false.
 */
#include "platform/SvgRaster.h"

// Before Qt: GLib's headers have members named like Qt's "signals" keyword.
#include <librsvg/rsvg.h>

#include <QImage>

#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace ovra::SvgRaster {

namespace {

// librsvg and cairo are loaded with the first SVG drawn, not linked: with them linked every start of
// the executable would map them and the fourteen libraries they need (Pango, libxml2, ...).
#define OVRA_SVG_FUNCTIONS(X)                                                                                \
    X(rsvg, rsvg_handle_new_from_stream_sync)                                                                \
    X(rsvg, rsvg_handle_set_dpi)                                                                             \
    X(rsvg, rsvg_handle_get_intrinsic_size_in_pixels)                                                        \
    X(rsvg, rsvg_handle_get_intrinsic_dimensions)                                                            \
    X(rsvg, rsvg_handle_render_document)                                                                     \
    X(cairo, cairo_image_surface_create_for_data)                                                            \
    X(cairo, cairo_create)                                                                                   \
    X(cairo, cairo_destroy)                                                                                  \
    X(cairo, cairo_surface_flush)                                                                            \
    X(cairo, cairo_surface_destroy)

// One pointer per listed function, typed from the header's declaration, so a call through the
// table is checked like a direct one.
struct Libraries {
#define OVRA_SVG_POINTER(library, name) decltype(&::name) name = nullptr;
    OVRA_SVG_FUNCTIONS(OVRA_SVG_POINTER)
#undef OVRA_SVG_POINTER
};

// The functions, loaded once (kept for the rest of the process); null when a library or a function
// isn't there, and then no SVG can be read.
const Libraries* libraries()
{
    static Libraries found;
    // Set only after the last lookup succeeds: an early return can leave `found` partly filled,
    // and this flag keeps such a table from being handed out.
    static bool complete = false;
    static std::once_flag once;
    // A failed attempt returns normally and so counts as done; later calls give null without
    // trying again.
    std::call_once(once, [] {
        void* rsvg = ::dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
        void* cairo = ::dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!rsvg || !cairo)
            return;
#define OVRA_SVG_FIND(library, name)                                                                         \
        found.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));                            \
        if (!found.name)                                                                                     \
            return;
        OVRA_SVG_FUNCTIONS(OVRA_SVG_FIND)
#undef OVRA_SVG_FIND
        complete = true;
    });
    return complete ? &found : nullptr;
}

struct HandleFree {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleFree>;

// Parses the text into a handle the caller owns, or null when librsvg rejects it. GLib functions
// are called directly here; only librsvg and cairo go through the table.
Handle load(const Libraries& svg, std::string_view text)
{
    // The stream reads the caller's bytes in place, without a copy or a free function, so `text`
    // must stay alive while the handle is built.
    GInputStream* stream = g_memory_input_stream_new_from_data(text.data(), gssize(text.size()), nullptr);
    GError* error = nullptr;
    // No base file: references outside the document have nothing to resolve against.
    RsvgHandle* handle = svg.rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    // The synchronous constructor has read the whole stream by now, so this reference can go
    // whether or not parsing worked.
    g_object_unref(stream);
    if (error)
        g_error_free(error);
    if (!handle)
        return nullptr;
    // Physical units need a resolution before anything is measured or drawn: at 96, a width of 1in
    // becomes 96 pixels.
    svg.rsvg_handle_set_dpi(handle, 96);
    return Handle(handle);
}

} // namespace

std::optional<Size> nominalSize(std::string_view text)
{
    const Libraries* svg = libraries();
    if (!svg)
        return std::nullopt;
    Handle handle = load(*svg, text);
    if (!handle)
        return std::nullopt;
    double w = 0, h = 0;
    // This fails for sizes that depend on a viewport, such as width="100%", and a zero size is no
    // use either; both fall through to the view box.
    if (svg->rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &w, &h) && w > 0 && h > 0)
        return Size{w, h};
    gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
    RsvgLength width, height;
    RsvgRectangle viewBox;
    svg->rsvg_handle_get_intrinsic_dimensions(handle.get(), &hasWidth, &width, &hasHeight, &height, &hasViewBox, &viewBox);
    // With width="100%" and viewBox="0 0 24 12" the result is 24 by 12.
    if (hasViewBox && viewBox.width > 0 && viewBox.height > 0)
        return Size{viewBox.width, viewBox.height};
    return std::nullopt;
}

bool draw(std::string_view text, QImage& into)
{
    // Cairo will write straight into these pixels, so the layout has to match its ARGB32: 32 bits
    // with premultiplied alpha. Other images are refused before any library is loaded.
    if (into.isNull() || into.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const Libraries* svg = libraries();
    if (!svg)
        return false;
    Handle handle = load(*svg, text);
    if (!handle)
        return false;
    // The surface borrows the image's memory, using its real row stride, so `into` must outlive
    // the surface and no pixels need copying back.
    cairo_surface_t* surface = svg->cairo_image_surface_create_for_data(into.bits(), CAIRO_FORMAT_ARGB32, into.width(),
                                                                   into.height(), int(into.bytesPerLine()));
    cairo_t* cr = svg->cairo_create(surface);
    RsvgRectangle viewport{0, 0, double(into.width()), double(into.height())};
    GError* error = nullptr;
    bool drawn = svg->rsvg_handle_render_document(handle.get(), cr, &viewport, &error);
    if (error)
        g_error_free(error);
    svg->cairo_destroy(cr);
    // Pending drawing has to reach the image's memory before the surface goes and the caller reads
    // the pixels.
    svg->cairo_surface_flush(surface);
    svg->cairo_surface_destroy(surface);
    return drawn;
}

} // namespace ovra::SvgRaster
