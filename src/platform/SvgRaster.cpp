#include "platform/SvgRaster.h"

// Before Qt: GLib's headers have members named like Qt's "signals" keyword.
#include <librsvg/rsvg.h>

#include <QImage>

#include <memory>

namespace ovra::SvgRaster {

namespace {

struct HandleFree {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleFree>;

Handle load(std::string_view svg)
{
    GInputStream* stream = g_memory_input_stream_new_from_data(svg.data(), gssize(svg.size()), nullptr);
    GError* error = nullptr;
    // No base file: references outside the document have nothing to resolve against.
    RsvgHandle* handle = rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(stream);
    if (error)
        g_error_free(error);
    if (!handle)
        return nullptr;
    rsvg_handle_set_dpi(handle, 96);
    return Handle(handle);
}

} // namespace

std::optional<Size> nominalSize(std::string_view svg)
{
    Handle handle = load(svg);
    if (!handle)
        return std::nullopt;
    double w = 0, h = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &w, &h) && w > 0 && h > 0)
        return Size{w, h};
    gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
    RsvgLength width, height;
    RsvgRectangle viewBox;
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &hasWidth, &width, &hasHeight, &height, &hasViewBox, &viewBox);
    if (hasViewBox && viewBox.width > 0 && viewBox.height > 0)
        return Size{viewBox.width, viewBox.height};
    return std::nullopt;
}

bool draw(std::string_view svg, QImage& into)
{
    if (into.isNull() || into.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    Handle handle = load(svg);
    if (!handle)
        return false;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(into.bits(), CAIRO_FORMAT_ARGB32, into.width(),
                                                                   into.height(), int(into.bytesPerLine()));
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, double(into.width()), double(into.height())};
    GError* error = nullptr;
    bool drawn = rsvg_handle_render_document(handle.get(), cr, &viewport, &error);
    if (error)
        g_error_free(error);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return drawn;
}

} // namespace ovra::SvgRaster
