#pragma once
// An event-driven HTTP/1.1 server for the browser front end. One thread runs every connection
// (asio), so a waiting connection or an open event stream costs a socket and a few buffers, never
// a thread; work that may block (commands, disk reads) runs on a small worker pool and answers
// later. Every limit that keeps a hostile local client from holding memory or the server is here.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/clock.hpp"
#include "shell/serve/http_message.hpp"
#include "shell/serve/http_types.hpp"

namespace shell::http {

// Every wait of the server. Production values are the defaults; tests install shorter ones
// (see ServeOptions).
struct Timings {
    // A whole head must arrive within this, counted from when the connection waits for it (so
    // idle keep-alive connections are closed after it too).
    std::chrono::milliseconds head_timeout = std::chrono::seconds(5);
    std::chrono::milliseconds body_stall = std::chrono::seconds(10);   // no body byte for this long
    std::chrono::milliseconds write_stall = std::chrono::seconds(60);  // a reader that takes nothing
    // An event stream whose reader takes nothing for this long is ended (a page's event source
    // reconnects by itself), so a stalled reader never keeps its backlog.
    std::chrono::milliseconds stream_stall = std::chrono::seconds(15);
    std::chrono::milliseconds keep_alive_comment = std::chrono::seconds(5);  // on a quiet event stream
    // After refusing a request whose body was not read: how long its bytes are drained before
    // closing, so the client reads the refusal instead of a reset.
    std::chrono::milliseconds linger = std::chrono::seconds(5);
    // What these waits go by.
    std::shared_ptr<const shell::Clock> clock = shell::steady_clock();
};

struct Limits {
    Timings timings;
    std::size_t max_head_bytes = 16 * 1024;  // request line and headers together
    // An event stream whose unsent events would pass this is ended at once; it may reconnect.
    std::size_t stream_backlog_bytes = 8 << 20;
    std::size_t file_piece_bytes = 256 << 10;
    // What the kernel may hold of a connection's unsent bytes (it doubles this). Left to itself it
    // grows the buffer to megabytes, each copied in, for a reader that takes nothing.
    int socket_send_buffer = 128 << 10;
    // Open connections, in all and from one peer address. A connection past either cap takes the
    // place of the oldest idle one (else of the oldest that only waits for its reader to take a
    // reply); connections that carry a call or an event stream are never displaced.
    std::size_t max_connections = 1024;
    std::size_t max_connections_per_peer = 512;
    // Descriptors left to the rest of the process (files, pipes, child processes): the caps above
    // shrink so that connections, each with at most one open file, never take these.
    std::size_t descriptor_reserve = 256;
    // Bodies larger than `small_body_bytes` may together take this much while they arrive and are
    // worked on; one past it is refused with 503. Small bodies always pass, so a call always does.
    std::size_t body_budget_bytes = 128 << 20;
    std::size_t small_body_bytes = 64 << 10;
    unsigned workers = 4;
};

struct Reply {
    int status = 200;
    HeaderList headers;  // Content-Length, Connection and Transfer-Encoding are the server's
    std::string body;
    // Instead of `body`: bytes that outlive the server (the embedded interface), sent without a copy.
    std::string_view lasting_body;
    std::optional<FileRegion> file;  // sent in pieces instead of `body`
    bool close = false;              // close the connection after this reply
};

// An open event stream: a chunked 200 answer (unchunked, then closed, to an HTTP/1.0 client) that
// ends only when the reader goes away, falls too far behind or stops taking bytes, or the server
// stops.
class EventStream {
public:
    virtual ~EventStream() = default;
    // Queues text from any thread; false once the stream has ended. Streams keep a reference to
    // the text, so one copy serves every stream it is sent to.
    virtual bool send(std::shared_ptr<const std::string> text) = 0;
};

class Connection;
struct Hub;

// Answers one request exactly once. reply() may be called from any thread; open_stream() only
// on the server thread, from the handler.
class Responder {
public:
    Responder(std::shared_ptr<Hub> hub, std::weak_ptr<Connection> connection, std::uint64_t serial)
        : hub_(std::move(hub)), connection_(std::move(connection)), serial_(serial) {}
    void reply(Reply reply) const;
    // `ended` runs on the server thread when the stream ends.
    std::shared_ptr<EventStream> open_stream(HeaderList headers, std::function<void()> ended) const;

private:
    std::shared_ptr<Hub> hub_;
    std::weak_ptr<Connection> connection_;
    std::uint64_t serial_;
};

struct Handler {
    // On the server thread once a head is in: a refusal to send at once (the request's body is
    // then never read), or nothing to read the body and go on. It must refuse bodies larger than
    // it accepts, since the server reads whatever Content-Length an admitted request names.
    std::function<std::optional<Reply>(const Request&)> admit;
    // On the server thread with the complete request; must not block.
    std::function<void(Request, Responder)> handle;
};

// Raises the process's soft limit on open descriptors to its hard limit (a desktop session
// often starts programs with 1 024) and returns the limit in force.
std::size_t raise_descriptor_limit();

class Server {
public:
    Server(Limits limits, Handler handler);
    ~Server();  // stops the threads; pending answers are dropped
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens (port 0: an ephemeral one); returns the port. Throws on failure. The
    // connection caps are fixed here from the process's descriptor limit at that moment.
    int listen(const std::string& address, int port);
    void start();
    // Runs a task that may block on the worker pool.
    void run_blocking(std::function<void()> task);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace shell::http
