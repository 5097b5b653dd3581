#pragma once
// Every wait, poll interval, retry delay and time-out of the cloud transcription in one record.
// Production values are the defaults below; tests and benchmarks install a shortened copy.
#include <chrono>

namespace lexora::cloud {

using std::chrono::milliseconds;

struct CloudTimings {
    milliseconds connect_timeout{15'000};        // every request of the HTTP client
    milliseconds request_timeout{60'000};        // an API request, reply body included
    milliseconds delete_timeout{60'000};         // the job deletion after a run
    milliseconds chunk_timeout{300'000};         // one upload chunk
    milliseconds resume_query_timeout{60'000};   // one upload resume query
    milliseconds download_timeout{180'000};      // the transcript download
    milliseconds poll_fast{3'000};               // status poll wait during the first window
    milliseconds poll_slow{8'000};               // status poll wait afterwards
    milliseconds poll_fast_window{120'000};      // length of the fast-poll window after the start
    milliseconds retry_unit{1'000};              // upload retry wait = unit * 2^min(n, 5)
    milliseconds ffmpeg_cancel_poll{150};        // how often a running ffmpeg looks at the cancel flag
};

// The record in force (production values unless a test installed another one).
CloudTimings cloud_timings();
void set_cloud_timings(const CloudTimings& timings);

}  // namespace lexora::cloud
