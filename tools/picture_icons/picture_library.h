#pragma once
// Owners of the picture library's objects, for the files that call it.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <memory>

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using LoaderHandle = std::unique_ptr<GdkPixbufLoader, GObjectUnref>;
using PixbufHandle = std::unique_ptr<GdkPixbuf, GObjectUnref>;
using ConverterHandle = std::unique_ptr<GZlibDecompressor, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, GErrorFree>;
