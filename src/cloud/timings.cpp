/*
 * Keeps one process-wide timings record; a mutex guards both copying in and copying out, so no
 * reader sees a half-replaced one.
 */
#include "src/cloud/timings.hpp"

#include <mutex>

namespace lexora::cloud {

namespace {
std::mutex g_mutex;
CloudTimings g_timings;
}  // namespace

CloudTimings cloud_timings() {
    std::lock_guard lock(g_mutex);
    return g_timings;
}

void set_cloud_timings(const CloudTimings& timings) {
    std::lock_guard lock(g_mutex);
    g_timings = timings;
}

}  // namespace lexora::cloud
