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

#include "shell/serve/http_message.hpp"
#include "shell/serve/http_types.hpp"

namespace shell::http {

struct Limits {
    std::size_t max_head_bytes = 16 * 1024;  // request line and headers together
    // A whole head must arrive within this, counted from when the connection waits for it (so
    // idle keep-alive connections are closed after it too).
    std::chrono::milliseconds head_timeout = std::chrono::seconds(5);
    std::chrono::milliseconds body_stall = std::chrono::seconds(10);   // no body byte for this long
    std::chrono::milliseconds write_stall = std::chrono::seconds(60);  // a reader that takes nothing
    std::chrono::milliseconds keep_alive_comment = std::chrono::seconds(5);  // on a quiet event stream
    // After refusing a request whose body was not read: how long its bytes are drained before
    // closing, so the client reads the refusal instead of a reset.
    std::chrono::milliseconds linger = std::chrono::seconds(5);
    std::size_t stream_backlog_bytes = 8 << 20;  // an event stream whose reader falls further behind is ended
    std::size_t file_piece_bytes = 256 << 10;
    unsigned workers = 4;
};

struct Reply {
    int status = 200;
    HeaderList headers;  // Content-Length, Connection and Transfer-Encoding are the server's
    std::string body;
    std::optional<FileRegion> file;  // sent in pieces instead of `body`
    bool close = false;              // close the connection after this reply
};

// An open event stream: a chunked 200 answer that ends only when the reader goes away, falls
// too far behind, or the server stops.
class EventStream {
public:
    virtual ~EventStream() = default;
    // Queues text from any thread; false once the stream has ended.
    virtual bool send(std::string text) = 0;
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

class Server {
public:
    Server(Limits limits, Handler handler);
    ~Server();  // stops the threads; pending answers are dropped
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens (port 0: an ephemeral one); returns the port. Throws on failure.
    int listen(const std::string& address, int port);
    void start();
    // Runs a task that may block on the worker pool.
    void run_blocking(std::function<void()> task);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace shell::http
