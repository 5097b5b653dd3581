#pragma once
// A GInputStream over a region of an open file, so the app scheme answers a file of any size
// without holding it in memory: each read is one pread of at most the caller's buffer, never past
// the region's end. The stream keeps the file open until it is finalized.
#include <gio/gio.h>

#include "shell/serve/http_types.hpp"

namespace shell {

// A new stream (full reference) that yields exactly the bytes of `region`, or fewer when the file
// shrinks under it.
GInputStream* file_region_stream_new(FileRegion region);

}  // namespace shell
