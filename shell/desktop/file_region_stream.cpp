/*
 * Serves a region of an open file as a GIO input stream that a consumer pulls piece by piece.
 * file_region_stream_new creates the object and moves the region in; read_region then advances its
 * offset and shrinks its length until nothing is left. Closing drops the stream's hold on the
 * file.
 */
#include "shell/desktop/file_region_stream.hpp"

#include <cerrno>
#include <new>
#include <utility>

namespace shell {
namespace {

struct LexoraFileRegionStream {
    GInputStream parent;
    FileRegion region;  // what is still to read: offset moves on, length shrinks
};
struct LexoraFileRegionStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(LexoraFileRegionStream, lexora_file_region_stream, G_TYPE_INPUT_STREAM)

LexoraFileRegionStream* self_of(gpointer stream) {
    return G_TYPE_CHECK_INSTANCE_CAST(stream, lexora_file_region_stream_get_type(), LexoraFileRegionStream);
}

// GIO runs this on its worker threads for the asynchronous reads WebKit makes.
gssize read_region(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    FileRegion& region = self_of(stream)->region;
    // With 10 bytes left and a 4096-byte buffer this asks for 10; the next call finds length 0 and
    // returns 0, the end of the stream.
    if (region.length < count) count = static_cast<gsize>(region.length);
    if (count == 0 || !region.file) return 0;
    ssize_t n;
    do n = ::pread(region.file->fd, buffer, count, static_cast<off_t>(region.offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Saved first, since the calls that build the message may change errno.
        int code = errno;
        g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "cannot read the file: %s", g_strerror(code));
        return -1;
    }
    region.offset += static_cast<std::uint64_t>(n);
    region.length -= static_cast<std::uint64_t>(n);
    return n;
}

gboolean close_region(GInputStream* stream, GCancellable*, GError**) {
    self_of(stream)->region.file.reset();
    return TRUE;
}

void finalize_region(GObject* object) {
    // GObject frees the instance without running C++ destructors, so the member is ended by hand.
    self_of(object)->region.~FileRegion();
    G_OBJECT_CLASS(lexora_file_region_stream_parent_class)->finalize(object);
}

void lexora_file_region_stream_class_init(LexoraFileRegionStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize_region;
    G_INPUT_STREAM_CLASS(klass)->read_fn = read_region;
    G_INPUT_STREAM_CLASS(klass)->close_fn = close_region;
}

// GObject hands over zeroed memory, not a constructed object; the later move assignment needs a
// live FileRegion to assign to.
void lexora_file_region_stream_init(LexoraFileRegionStream* self) { new (&self->region) FileRegion(); }

}  // namespace

GInputStream* file_region_stream_new(FileRegion region) {
    auto* self = self_of(g_object_new(lexora_file_region_stream_get_type(), nullptr));
    self->region = std::move(region);
    return G_INPUT_STREAM(self);
}

}  // namespace shell
