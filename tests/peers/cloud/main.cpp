// A loopback peer of the cloud transcription service for tests and benchmarks.
//
//   peer_cloud [--port N]     prints "listening http://127.0.0.1:PORT" when ready
//
// The service (API base http://127.0.0.1:PORT/api):
//   POST   /api/cloud/jobs                 -> {"job_id","upload_urls":[one per part]}
//   PUT    /upload/<job>/<part>            resumable session: Content-Range "bytes a-b/total" stores a
//                                          chunk, "bytes */total" asks; 200 when complete, else 308 with
//                                          "Range: bytes=0-<last>" (no Range while empty)
//   POST   /api/cloud/jobs/<job>/start     -> {"started":true}
//   POST   /api/cloud/jobs/<job>/status    -> the next entry of the scripted status sequence (the last repeats)
//   GET    /result/<job>                   -> the scripted transcript
//   DELETE /api/cloud/jobs/<job>           -> {"deleted":true}
// Control (for tests):
//   POST /_peer/config   merges {"status_sequence":[...], "transcript":{...}, "transcript_raw":"...",
//                        "upload_url_delta":int, "upload_url_base":"...", "discard_data":bool}
//   POST /_peer/faults   replaces the fault list: [{"endpoint":"create|chunk|query|start|status|result|delete",
//                        "index":N | [N...] | "all", plus actions: "delay_ms", "drop":"before|mid|after",
//                        "hold":true (handled, its reply held back until the client gives up and closes
//                        the connection), "status"+"body"+"headers", "accept":bytes, "range":"..."|null}]
//   GET  /_peer/requests every request so far: method, path, endpoint, headers, body (first 64 KiB), body_size
//   GET  /_peer/jobs     {job: {"parts", "deleted", "started", "received":[bytes per part], "totals":[...]}}
//   GET  /_peer/session/<job>/<part>  the bytes a session holds
//   POST /_peer/reset    forgets jobs, requests, faults and configuration
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

// Plays the service over plain blocking sockets, with one detached thread per connection. A
// request is read, named by endpoint_of, counted, matched against the scripted faults and
// recorded, then answered by control, by the fault itself or by handle. Jobs, counters, faults and
// configuration are globals that the connections share under g_mutex, which is free while a thread
// reads a body, sleeps or sends. A test scripts faults and configuration through /_peer/ before
// the client's requests and reads afterwards what arrived.
struct Session {
    std::string data;
    // Counts the bytes acknowledged, kept apart from data because discard_data leaves data empty
    // while this still grows.
    std::uint64_t received = 0;
    // Zero means the size is not known yet. A chunk sets it, and a query sets it only while it is
    // still zero.
    std::uint64_t total = 0;
};

struct Job {
    int parts = 0;
    // Only a mark for the tests: a deleted job stays in g_jobs and still answers.
    bool deleted = false;
    bool started = false;
    std::size_t status_calls = 0;
    std::vector<Session> sessions;
};

// Guards the globals below except g_port, which main sets before it starts the first thread.
std::mutex g_mutex;
int g_port = 0;
json g_config = json::object();
json g_faults = json::array();
json g_requests = json::array();
// Goes on counting when the fault list is replaced. Only a reset clears it, so a fault's index
// counts from the last reset.
std::map<std::string, std::size_t> g_counts;  // requests per endpoint
std::map<std::string, Job> g_jobs;
int g_next_job = 1;

struct Request {
    std::string method, target, path, query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Names are stored in lower case, so the argument must be lower case too. The first of
    // repeated headers wins.
    std::optional<std::string> header(const std::string& lower) const {
        for (auto& [k, v] : headers)
            if (k == lower) return v;
        return std::nullopt;
    }
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 410: return "Gone";
        case 413: return "Payload Too Large";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> out;
    // Starts after the leading slash. /result/job-1 gives result and job-1, a trailing slash adds
    // an empty last part, and an empty path gives no parts.
    std::size_t i = 1;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

bool send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string base_url() { return "http://127.0.0.1:" + std::to_string(g_port); }

// Names the request for counting, fault matching and dispatch. The part counts checked here are
// what lets handle index parts[1] to parts[3] without checking again.
std::string endpoint_of(const Request& r) {
    auto parts = split_path(r.path);
    if (!parts.empty() && parts[0] == "_peer") return "control";
    if (r.method == "PUT" && parts.size() == 3 && parts[0] == "upload") {
        auto range = r.header("content-range").value_or("");
        return range.find("*/") != std::string::npos ? "query" : "chunk";
    }
    if (r.method == "GET" && parts.size() == 2 && parts[0] == "result") return "result";
    if (parts.size() >= 3 && parts[0] == "api" && parts[1] == "cloud" && parts[2] == "jobs") {
        if (parts.size() == 3 && r.method == "POST") return "create";
        if (parts.size() == 4 && r.method == "DELETE") return "delete";
        if (parts.size() == 5 && parts[4] == "start") return "start";
        if (parts.size() == 5 && parts[4] == "status") return "status";
    }
    return "unknown";
}

// The fault for this endpoint's request index, if one is scripted.
std::optional<json> fault_for(const std::string& endpoint, std::size_t index) {
    // The first matching entry wins, so one for a specific index must stand before one for all.
    // The caller holds g_mutex and gets a copy, which a later change of the list does not touch.
    for (auto& f : g_faults) {
        if (f.value("endpoint", "") != endpoint) continue;
        const json& i = f.contains("index") ? f["index"] : json("all");
        bool hit = (i.is_string() && i.get<std::string>() == "all") ||
                   (i.is_number_unsigned() && i.get<std::size_t>() == index);
        if (i.is_array())
            for (auto& k : i)
                if (k.is_number_unsigned() && k.get<std::size_t>() == index) hit = true;
        if (hit) return f;
    }
    return std::nullopt;
}

Reply json_reply(int status, const json& body) {
    Reply r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "application/json");
    // Recorded bodies may hold bytes that are not UTF-8, on which a strict dump would throw;
    // replace puts a substitute character there instead.
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

void session_state(Reply& r, const Session& s) {
    // A total of zero means unknown, so an untouched session is not taken for a complete one
    // although both counts are equal.
    if (s.total > 0 && s.received == s.total) {
        r.status = 200;
        r.body = "{}";
        r.headers.emplace_back("Content-Type", "application/json");
        return;
    }
    r.status = 308;
    // The last offset is inclusive: 400 bytes received gives bytes=0-399. At zero the unsigned
    // subtraction would wrap, so no header is sent.
    if (s.received > 0) r.headers.emplace_back("Range", "bytes=0-" + std::to_string(s.received - 1));
}

// The service's own handling (g_mutex held).
Reply handle(const Request& req, const std::string& endpoint, const std::optional<json>& fault) {
    auto parts = split_path(req.path);
    if (endpoint == "create") {
        json body;
        try {
            body = json::parse(req.body);
        } catch (...) {
            return json_reply(400, {{"error", "bad json"}, {"code", "bad_request"}});
        }
        int n = body.contains("parts") && body["parts"].is_array() ? static_cast<int>(body["parts"].size()) : 0;
        std::string id = "job-" + std::to_string(g_next_job++);
        Job& job = g_jobs[id];
        job.parts = n;
        job.sessions.resize(static_cast<std::size_t>(std::max(n, 0)));
        // The delta changes only the list of URLs, not the sessions: with 3 parts, 1 gives a
        // fourth URL whose session does not exist, and -1 leaves the last part without a URL.
        int urls = n + g_config.value("upload_url_delta", 0);
        std::string upload_base = g_config.value("upload_url_base", base_url() + "/upload");
        json list = json::array();
        for (int i = 0; i < urls; ++i) list.push_back(upload_base + "/" + id + "/" + std::to_string(i));
        return json_reply(200, {{"job_id", id}, {"upload_urls", list}});
    }
    if (endpoint == "chunk" || endpoint == "query") {
        auto it = g_jobs.find(parts[1]);
        std::size_t index = std::strtoul(parts[2].c_str(), nullptr, 10);
        if (it == g_jobs.end() || index >= it->second.sessions.size()) return json_reply(404, {{"error", "no such session"}});
        Session& s = it->second.sessions[index];
        std::string range = req.header("content-range").value_or("");
        Reply r;
        if (endpoint == "query") {
            auto slash = range.find('/');
            if (slash != std::string::npos && s.total == 0) s.total = std::strtoull(range.c_str() + slash + 1, nullptr, 10);
        } else {
            unsigned long long a = 0, b = 0, total = 0;
            if (std::sscanf(range.c_str(), "bytes %llu-%llu/%llu", &a, &b, &total) != 3 || b < a ||
                req.body.size() != b - a + 1)
                return json_reply(400, {{"error", "bad Content-Range: " + range}});
            s.total = total;
            // Only a chunk that starts where the session ends is stored. Another one, such as a
            // repeat after a lost reply, adds no bytes and is answered with the current state,
            // from which the client can resume.
            if (a == s.received) {
                std::uint64_t take = req.body.size();
                // With accept 400, a first chunk of 0-999/5000 adds 400 bytes and the reply says
                // bytes=0-399, so the client has to send again from offset 400.
                if (fault && fault->contains("accept")) take = std::min<std::uint64_t>(take, (*fault)["accept"].get<std::uint64_t>());
                if (!g_config.value("discard_data", false)) s.data.append(req.body, 0, take);
                s.received += take;
            }
        }
        session_state(r, s);
        // The scripted range replaces the reply after the chunk has been counted, so the client
        // can be told something other than what the session holds. null gives a 308 without Range.
        if (fault && fault->contains("range")) {
            r = Reply{};
            r.status = 308;
            if (!(*fault)["range"].is_null()) r.headers.emplace_back("Range", (*fault)["range"].get<std::string>());
        }
        return r;
    }
    if (endpoint == "start" || endpoint == "status" || endpoint == "delete") {
        auto it = g_jobs.find(parts[3]);
        if (it == g_jobs.end()) return json_reply(404, {{"error", "no such job"}, {"code", "not_found"}});
        Job& job = it->second;
        if (endpoint == "start") {
            job.started = true;
            return json_reply(200, {{"started", true}});
        }
        if (endpoint == "delete") {
            job.deleted = true;
            return json_reply(200, {{"deleted", true}});
        }
        json sequence = g_config.value("status_sequence", json::array({json{{"status", "completed"}}}));
        // The index stops at the last entry: with two entries, calls 0, 1 and 2 get entries 0, 1
        // and 1. An empty sequence reads as completed at once.
        json entry = sequence.empty() ? json{{"status", "completed"}} : sequence[std::min(job.status_calls, sequence.size() - 1)];
        ++job.status_calls;
        if (entry.is_object() && entry.value("status", "") == "completed") {
            if (!entry.contains("download_url")) entry["download_url"] = base_url() + "/result/" + parts[3];
            if (!entry.contains("duration_seconds")) entry["duration_seconds"] = 60;
            if (!entry.contains("speakers")) entry["speakers"] = 2;
        }
        return json_reply(200, entry);
    }
    // The job in the URL is not looked up: an unknown or deleted job gets the same transcript.
    if (endpoint == "result") {
        Reply r;
        r.headers.emplace_back("Content-Type", "application/json");
        // The raw text goes out unparsed and wins over transcript, so a test can send a body that
        // is not valid JSON.
        if (g_config.contains("transcript_raw")) {
            r.body = g_config["transcript_raw"].get<std::string>();
        } else {
            json t = g_config.value("transcript", json{{"segments", json::array({
                                                                         json{{"start", 0}, {"stop", 150}, {"text", "hola"}, {"speaker", 0}},
                                                                         json{{"start", 150}, {"stop", 320}, {"text", "buenos días"}},
                                                                     })}});
            r.body = t.dump();
        }
        return r;
    }
    return json_reply(404, {{"error", "not found"}});
}

// Runs with g_mutex held. A body that does not parse throws before the state is changed, so the
// old state stays and the caller answers 400.
Reply control(const Request& req, bool& shutdown) {
    auto parts = split_path(req.path);
    std::string what = parts.size() > 1 ? parts[1] : "";
    if (what == "config" && req.method == "POST") {
        // A merge patch removes a member given as null and replaces an array whole, so a new
        // status_sequence is not appended to the old one.
        g_config.merge_patch(json::parse(req.body));
        return json_reply(200, g_config);
    }
    if (what == "faults" && req.method == "POST") {
        g_faults = json::parse(req.body);
        return json_reply(200, {{"ok", true}});
    }
    if (what == "requests") return json_reply(200, g_requests);
    if (what == "jobs") {
        json out = json::object();
        for (auto& [id, job] : g_jobs) {
            json received = json::array(), totals = json::array();
            for (auto& s : job.sessions) {
                received.push_back(s.received);
                totals.push_back(s.total);
            }
            out[id] = {{"parts", job.parts}, {"deleted", job.deleted}, {"started", job.started},
                       {"status_calls", job.status_calls}, {"received", received}, {"totals", totals}};
        }
        return json_reply(200, out);
    }
    if (what == "session" && parts.size() == 4) {
        auto it = g_jobs.find(parts[2]);
        std::size_t index = std::strtoul(parts[3].c_str(), nullptr, 10);
        if (it == g_jobs.end() || index >= it->second.sessions.size()) return json_reply(404, {{"error", "no such session"}});
        Reply r;
        r.headers.emplace_back("Content-Type", "application/octet-stream");
        r.body = it->second.sessions[index].data;
        return r;
    }
    if (what == "reset") {
        // g_next_job is left to keep rising, so an upload or job URL from before the reset gets
        // 404 instead of reaching a new job.
        g_config = json::object();
        g_faults = json::array();
        g_requests = json::array();
        g_counts.clear();
        g_jobs.clear();
        return json_reply(200, {{"ok", true}});
    }
    if (what == "shutdown") {
        shutdown = true;
        return json_reply(200, {{"ok", true}});
    }
    return json_reply(404, {{"error", "unknown control"}});
}

bool read_more(int fd, std::string& buffer) {
    char chunk[65536];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

void serve_connection(int fd) {
    std::string buffer;
    while (true) {
        std::size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!read_more(fd, buffer) || buffer.size() > (1 << 20)) {
                ::close(fd);
                return;
            }
        }
        Request req;
        std::string head = buffer.substr(0, head_end);
        // What is left after the blank line is the start of the body and must stay in the buffer
        // for the read below.
        buffer.erase(0, head_end + 4);
        std::size_t line_end = head.find("\r\n");
        std::string request_line = head.substr(0, line_end);
        {
            // The target lies between the first and the last space: GET /a?b=1 HTTP/1.1 gives the
            // path /a and the query b=1.
            std::size_t s1 = request_line.find(' '), s2 = request_line.rfind(' ');
            req.method = request_line.substr(0, s1);
            req.target = request_line.substr(s1 + 1, s2 - s1 - 1);
            std::size_t q = req.target.find('?');
            req.path = req.target.substr(0, q);
            if (q != std::string::npos) req.query = req.target.substr(q + 1);
        }
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            std::size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            std::size_t colon = line.find(':');
            if (colon != std::string::npos) req.headers.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
            pos = e + 2;
        }
        std::uint64_t length = std::strtoull(req.header("content-length").value_or("0").c_str(), nullptr, 10);
        std::string endpoint = endpoint_of(req);

        std::optional<json> fault;
        std::size_t index = 0;
        {
            std::lock_guard lock(g_mutex);
            if (endpoint != "control") {
                // Counted as soon as the head is read, so the index follows the order in which
                // heads are handled over all connections, and a dropped request uses one up.
                // Control requests take no index.
                index = g_counts[endpoint]++;
                fault = fault_for(endpoint, index);
            }
        }
        std::string drop = fault ? fault->value("drop", "") : "";
        // Takes g_mutex itself, and the mutex is not recursive, so it must not be called with the
        // lock held. Repeated headers collapse to the last value here.
        auto record = [&](const std::string& body) {
            if (endpoint == "control") return;
            json headers = json::object();
            for (auto& [k, v] : req.headers) headers[k] = v;
            std::lock_guard lock(g_mutex);
            g_requests.push_back({{"method", req.method}, {"path", req.target}, {"endpoint", endpoint}, {"index", index},
                                  {"headers", headers}, {"body", body.substr(0, 65536)}, {"body_size", body.size()},
                                  {"dropped", drop}});
        };
        // The head alone is recorded, with body_size 0, even when a body was on its way.
        if (drop == "before") {
            record("");
            ::close(fd);
            return;
        }
        // For a body of 1000 bytes, mid waits for 500, records just those and closes without
        // touching the job.
        std::uint64_t want = drop == "mid" ? length / 2 : length;
        while (buffer.size() < want)
            if (!read_more(fd, buffer)) {
                ::close(fd);
                return;
            }
        if (drop == "mid") {
            record(buffer.substr(0, want));
            ::close(fd);
            return;
        }
        req.body = buffer.substr(0, length);
        // Bytes past the body belong to the next request on this connection and stay for the next
        // round.
        buffer.erase(0, length);
        record(req.body);

        // The request is recorded before the wait and handled after it, so a test can see it
        // listed while the job is still unchanged.
        if (fault && fault->contains("delay_ms"))
            std::this_thread::sleep_for(std::chrono::milliseconds((*fault)["delay_ms"].get<int>()));

        Reply reply;
        bool shutdown = false;
        {
            std::lock_guard lock(g_mutex);
            if (endpoint == "control") {
                try {
                    reply = control(req, shutdown);
                } catch (const std::exception& e) {
                    reply = json_reply(400, {{"error", e.what()}});
                }
            } else if (fault && fault->contains("status") && drop.empty()) {
                // A scripted status stands in for the service: handle is not called, so the job
                // does not change. Combined with a drop of after, the service handles the request
                // instead.
                reply.status = (*fault)["status"].get<int>();
                reply.body = fault->value("body", "");
                if (fault->contains("headers"))
                    for (auto& [k, v] : (*fault)["headers"].items()) reply.headers.emplace_back(k, v.get<std::string>());
            } else {
                reply = handle(req, endpoint, fault);
            }
        }
        // The request has already been applied; only the reply is lost. A stored chunk stays
        // stored, so the client's retry meets a changed session.
        if (drop == "after") {
            ::close(fd);
            return;
        }
        if (fault && fault->value("hold", false)) {
            // The client decides when it has waited long enough: nothing comes before it leaves.
            char ignored[4096];
            while (::recv(fd, ignored, sizeof ignored, 0) > 0) {
            }
            ::close(fd);
            return;
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
        for (auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
        out += reply.body;
        if (!send_all(fd, out)) {
            ::close(fd);
            return;
        }
        // _Exit skips the destruction of the globals, which other detached threads may still be
        // using. It comes after the send so that the caller gets its reply.
        if (shutdown) std::_Exit(0);
        if (lower(req.header("connection").value_or("")) == "close") {
            ::close(fd);
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    int port = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--port") port = std::atoi(argv[i + 1]);
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 64) != 0) {
        std::perror("peer_cloud: bind");
        return 1;
    }
    socklen_t len = sizeof addr;
    // With port 0 the kernel picks a free one, read back here for base_url and the ready line.
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    g_port = ntohs(addr.sin_port);
    std::printf("listening http://127.0.0.1:%d\n", g_port);
    // stdout is fully buffered when it is a pipe, so without the flush a waiting parent would not
    // see the line.
    std::fflush(stdout);
    while (true) {
        int fd = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The thread owns fd from here and closes it on each way out.
        std::thread(serve_connection, fd).detach();
    }
}
