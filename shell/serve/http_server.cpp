#include "shell/serve/http_server.hpp"

#include <unistd.h>

#include <array>
#include <asio.hpp>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "shell/http_status.hpp"

namespace shell::http {

using asio::ip::tcp;

// The way from other threads onto the server thread; empty once the server stops, so late
// answers of commands are dropped instead of reaching a destroyed loop.
struct Hub {
    std::mutex mutex;
    asio::io_context* io = nullptr;

    template <class F>
    void post(F&& task) {
        std::lock_guard lock(mutex);
        if (io) asio::post(*io, std::forward<F>(task));
    }
};

struct Server::Impl {
    Impl(Limits l, Handler h) : limits(l), handler(std::move(h)), pool(l.workers) {
        hub->io = &io;
    }
    ~Impl();
    void accept();
    void run_blocking(std::function<void()> task);

    Limits limits;
    Handler handler;
    std::shared_ptr<Hub> hub = std::make_shared<Hub>();
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer accept_retry{io};
    asio::thread_pool pool;
    std::thread thread;
    // Every open connection (server thread only); a connection leaves when it closes, so one
    // whose answer is still being worked on stays.
    std::unordered_set<std::shared_ptr<Connection>> connections;
    // Every read goes through this one buffer (server thread only), right after the socket is
    // readable, so a waiting connection holds no read buffer of its own.
    std::array<char, 16 * 1024> read_buffer{};
};

namespace {

std::string chunk(std::string_view data) {
    char size[24];
    int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    std::string out(size, static_cast<std::size_t>(n));
    out.append(data);
    out += "\r\n";
    return out;
}

// Headers a reply may not set itself: the server frames every message.
bool framing_header(const std::string& name) {
    std::string n = name;
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n == "content-length" || n == "transfer-encoding" || n == "connection";
}

std::string status_line(int status) {
    auto phrase = http_reason_phrase(status);
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(phrase.value_or("Unknown")) + "\r\n";
}

std::string header_block(const HeaderList& headers) {
    std::string out;
    for (auto& [k, v] : headers)
        if (!framing_header(k)) out += k + ": " + v + "\r\n";
    return out;
}

Reply plain_refusal(int status, const std::string& text) {
    Reply r;
    r.status = status;
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
    r.body = text + "\n";
    r.close = true;
    return r;
}

}  // namespace

class StreamImpl : public EventStream {
public:
    StreamImpl(std::shared_ptr<Hub> hub, std::weak_ptr<Connection> connection, std::size_t backlog)
        : hub_(std::move(hub)), connection_(std::move(connection)), backlog_(backlog) {}
    bool send(std::string text) override;

    // Server thread side.
    std::string take(bool& overflow) {
        std::lock_guard lock(mutex_);
        flush_posted_ = false;
        overflow = overflow_;
        return std::exchange(pending_, std::string());
    }
    void end() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
    }

private:
    std::mutex mutex_;
    std::shared_ptr<Hub> hub_;
    std::weak_ptr<Connection> connection_;
    std::size_t backlog_;
    std::string pending_;
    bool ended_ = false, overflow_ = false, flush_posted_ = false;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server::Impl& server, tcp::socket socket)
        : server_(server), limits_(server.limits), socket_(std::move(socket)), timer_(server.io) {}
    ~Connection() {
        if (stream_) stream_->end();
    }

    void start() {
        asio::error_code ec;
        socket_.set_option(tcp::no_delay(true), ec);  // a reply never waits for the peer's delayed ACK
        socket_.non_blocking(true, ec);
        begin_request();
    }

    void deliver(std::uint64_t serial, Reply reply) {
        if (phase_ != Phase::Handling || serial != serial_) return;
        send(std::move(reply));
    }

    std::shared_ptr<EventStream> open_stream(std::uint64_t serial, HeaderList headers, std::function<void()> ended) {
        if (phase_ != Phase::Handling || serial != serial_) return nullptr;
        phase_ = Phase::Streaming;
        stream_ = std::make_shared<StreamImpl>(server_.hub, weak_from_this(), limits_.stream_backlog_bytes);
        stream_ended_ = std::move(ended);
        write_stream_bytes(status_line(200) + header_block(headers) + "Transfer-Encoding: chunked\r\n\r\n");
        watch_stream_reader();
        arm(limits_.keep_alive_comment);
        return stream_;
    }

    void flush_stream() {
        if (phase_ != Phase::Streaming || writing_) return;
        bool overflow = false;
        std::string data = stream_->take(overflow);
        if (overflow) return close();  // the reader fell too far behind; it may reconnect
        if (!data.empty()) write_stream_bytes(chunk(data));
    }

private:
    enum class Phase { Head, Body, Handling, Writing, Streaming, Draining, Closed };

    void begin_request() {
        phase_ = Phase::Head;
        request_ = Request{};
        head_only_ = close_requested_ = false;
        ++serial_;
        arm(limits_.head_timeout);
        parse_or_read();
    }

    void parse_or_read() {
        // Empty lines before a request line are ignored (some clients send one after a body).
        std::size_t skip = 0;
        while (skip < in_.size() && (in_[skip] == '\r' || in_[skip] == '\n')) ++skip;
        in_.erase(0, skip);
        std::string_view window = std::string_view(in_).substr(0, limits_.max_head_bytes);
        auto length = head_length(window);
        if (!length) {
            if (in_.size() < limits_.max_head_bytes) return read_more();
            bool line_whole = window.find('\n') != std::string_view::npos;
            return send(line_whole ? plain_refusal(431, "the request headers are too large")
                                   : plain_refusal(414, "the request line is too long"));
        }
        std::string error;
        int status = parse_head(window.substr(0, *length), request_, error);
        in_.erase(0, *length);
        if (status != 0) return send(plain_refusal(status, error));
        head_only_ = request_.method == "HEAD";
        close_requested_ = request_.close;
        if (auto refusal = server_.handler.admit(request_)) {
            // An unread body would be taken for the next request: end the connection instead.
            if (request_.content_length > 0) refusal->close = true;
            return send(std::move(*refusal));
        }
        begin_body();
    }

    // Waits until bytes (or the end) arrive, then reads them; `then` gets the error, if any,
    // and the bytes in the server's shared buffer.
    template <class Then>
    void when_read(Then then) {
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), then](asio::error_code ec) {
            if (self->phase_ == Phase::Closed) return;
            std::size_t n = 0;
            if (!ec) n = self->socket_.read_some(asio::buffer(self->server_.read_buffer), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) return self->when_read(then);
            then(*self, ec, std::string_view(self->server_.read_buffer.data(), n));
        });
    }

    void read_more() {
        when_read([](Connection& c, asio::error_code ec, std::string_view bytes) {
            if (ec) return c.close();
            c.in_.append(bytes);
            if (c.phase_ == Phase::Head) return c.parse_or_read();
            if (c.phase_ == Phase::Body) return c.continue_body();
        });
    }

    void begin_body() {
        phase_ = Phase::Body;
        if (request_.content_length > in_.size() && request_.expects_continue) {
            static const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(socket_, asio::buffer(interim), [self = shared_from_this()](asio::error_code ec, std::size_t) {
                if (self->phase_ != Phase::Body) return;
                if (ec) return self->close();
                self->continue_body();
            });
            return;
        }
        continue_body();
    }

    void continue_body() {
        std::uint64_t missing = request_.content_length - request_.body.size();
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(missing, in_.size()));
        if (request_.body.empty() && missing > 0) request_.body.reserve(static_cast<std::size_t>(request_.content_length));
        request_.body.append(in_, 0, take);
        in_.erase(0, take);
        if (request_.body.size() < request_.content_length) {
            arm(limits_.body_stall);
            return read_more();
        }
        phase_ = Phase::Handling;
        timer_.cancel();
        server_.handler.handle(std::move(request_), Responder(server_.hub, weak_from_this(), serial_));
    }

    // Sends a reply: head and body (or its first file piece) leave in one write.
    void send(Reply reply) {
        phase_ = Phase::Writing;
        close_after_ = reply.close || close_requested_;
        std::uint64_t length = reply.file ? reply.file->length : reply.body.size();
        head_ = status_line(reply.status) + header_block(reply.headers) + "Content-Length: " + std::to_string(length) +
                "\r\n" + (close_after_ ? "Connection: close\r\n" : "") + "\r\n";
        body_ = head_only_ ? std::string() : std::move(reply.body);
        file_.reset();
        if (reply.file && !head_only_ && reply.file->length > 0) {
            file_ = std::move(reply.file);
            return read_file_piece();
        }
        write_head_and_body();
    }

    void write_head_and_body() {
        arm(limits_.write_stall);
        std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::buffer(body_)};
        asio::async_write(socket_, buffers, [self = shared_from_this()](asio::error_code ec, std::size_t) {
            if (self->phase_ != Phase::Writing) return;
            if (ec) return self->close();
            self->head_.clear();
            self->body_ = std::string();
            if (self->file_ && self->file_->length > 0) return self->read_file_piece();
            self->file_.reset();
            if (self->close_after_) return self->drain();
            self->begin_request();
        });
    }

    // Reads the next piece of the file on the worker pool; the write follows on this thread.
    void read_file_piece() {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(file_->length, limits_.file_piece_bytes));
        FileRegion region = *file_;
        file_->offset += n;
        file_->length -= n;
        arm(limits_.write_stall);
        server_.run_blocking([hub = server_.hub, self = weak_from_this(), region, n] {
            std::string data(n, '\0');
            std::size_t done = 0;
            while (done < n) {
                ssize_t got = ::pread(region.file->fd, data.data() + done, n - done, static_cast<off_t>(region.offset + done));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                done += static_cast<std::size_t>(got);
            }
            bool whole = done == n;
            hub->post([self, data = std::move(data), whole]() mutable {
                if (auto c = self.lock()) c->file_piece_read(std::move(data), whole);
            });
        });
    }

    void file_piece_read(std::string data, bool whole) {
        if (phase_ != Phase::Writing) return;
        if (!whole) return close();  // the file shrank: the promised length cannot be kept
        body_ = std::move(data);
        write_head_and_body();
    }

    // After a reply with "Connection: close": stop sending, drain what the client still sends
    // for a little while, then close.
    void drain() {
        phase_ = Phase::Draining;
        asio::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        arm(limits_.linger);
        discard_input();
    }

    void discard_input() {
        when_read([](Connection& c, asio::error_code ec, std::string_view) {
            if (c.phase_ != Phase::Draining) return;
            if (ec) return c.close();
            c.discard_input();
        });
    }

    void write_stream_bytes(std::string bytes) {
        writing_ = true;
        wrote_since_tick_ = true;
        stream_out_ = std::move(bytes);
        asio::async_write(socket_, asio::buffer(stream_out_), [self = shared_from_this()](asio::error_code ec, std::size_t) {
            if (self->phase_ != Phase::Streaming) return;
            self->writing_ = false;
            if (ec) return self->close();
            self->stream_out_ = std::string();
            self->flush_stream();
        });
    }

    // A reader that goes away is noticed at once: a read stays pending on the stream's socket.
    void watch_stream_reader() {
        when_read([](Connection& c, asio::error_code ec, std::string_view) {
            if (c.phase_ != Phase::Streaming) return;
            if (ec) return c.close();
            c.watch_stream_reader();  // a reader has nothing to say on a stream: ignore it
        });
    }

    void arm(std::chrono::milliseconds after) {
        timer_.expires_after(after);
        timer_.async_wait([self = shared_from_this(), generation = ++timer_generation_](asio::error_code ec) {
            if (ec || generation != self->timer_generation_) return;
            self->time_out();
        });
    }

    void time_out() {
        switch (phase_) {
            case Phase::Head:
                if (in_.empty()) return close();  // an idle connection: nothing to answer
                return send(plain_refusal(408, "the request head took too long"));
            case Phase::Body:
                return send(plain_refusal(408, "the request body stalled"));
            case Phase::Streaming:
                if (!wrote_since_tick_ && !writing_) write_stream_bytes(chunk(": keep-alive\n\n"));
                wrote_since_tick_ = false;
                return arm(limits_.keep_alive_comment);
            case Phase::Writing:
            case Phase::Draining:
                return close();
            case Phase::Handling:
            case Phase::Closed:
                return;
        }
    }

    void close() {
        if (phase_ == Phase::Closed) return;
        phase_ = Phase::Closed;
        asio::error_code ec;
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        file_.reset();
        in_ = std::string();
        server_.connections.erase(shared_from_this());  // the caller still holds one reference
        if (stream_) {
            stream_->end();
            stream_.reset();
            if (auto ended = std::exchange(stream_ended_, nullptr)) ended();
        }
    }

    Server::Impl& server_;
    const Limits& limits_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::uint64_t timer_generation_ = 0;
    Phase phase_ = Phase::Head;
    std::string in_;  // received, not yet consumed
    Request request_;
    std::uint64_t serial_ = 0;  // which request of the connection a Responder answers
    bool head_only_ = false, close_requested_ = false, close_after_ = false;
    std::string head_, body_;
    std::optional<FileRegion> file_;  // the part still to send
    std::shared_ptr<StreamImpl> stream_;
    std::function<void()> stream_ended_;
    std::string stream_out_;
    bool writing_ = false, wrote_since_tick_ = false;
};

bool StreamImpl::send(std::string text) {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    if (pending_.size() + text.size() > backlog_)
        overflow_ = true;
    else
        pending_ += text;
    if (!flush_posted_) {
        flush_posted_ = true;
        hub_->post([connection = connection_] {
            if (auto c = connection.lock()) c->flush_stream();
        });
    }
    return true;
}

void Responder::reply(Reply reply) const {
    hub_->post([connection = connection_, serial = serial_, reply = std::move(reply)]() mutable {
        if (auto c = connection.lock()) c->deliver(serial, std::move(reply));
    });
}

std::shared_ptr<EventStream> Responder::open_stream(HeaderList headers, std::function<void()> ended) const {
    auto c = connection_.lock();
    return c ? c->open_stream(serial_, std::move(headers), std::move(ended)) : nullptr;
}

Server::Impl::~Impl() {
    {
        std::lock_guard lock(hub->mutex);
        hub->io = nullptr;
    }
    io.stop();
    if (thread.joinable()) thread.join();
    pool.stop();
    pool.join();
    connections.clear();
}

void Server::Impl::accept() {
    acceptor.async_accept([this](asio::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {  // out of descriptors, for example: try again shortly instead of giving up
            accept_retry.expires_after(std::chrono::milliseconds(100));
            accept_retry.async_wait([this](asio::error_code e) {
                if (!e) accept();
            });
            return;
        }
        auto connection = std::make_shared<Connection>(*this, std::move(socket));
        connections.insert(connection);
        connection->start();
        accept();
    });
}

void Server::Impl::run_blocking(std::function<void()> task) {
    asio::post(pool, [task = std::move(task)] {
        try {
            task();
        } catch (const std::exception& e) {
            std::cerr << "browser front end: a request failed: " << e.what() << std::endl;
        }
    });
}

Server::Server(Limits limits, Handler handler) : impl_(std::make_unique<Impl>(limits, std::move(handler))) {}

Server::~Server() = default;

int Server::listen(const std::string& address, int port) {
    tcp::endpoint endpoint(asio::ip::make_address(address), static_cast<unsigned short>(port));
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen(asio::socket_base::max_listen_connections);
    return impl_->acceptor.local_endpoint().port();
}

void Server::start() {
    impl_->accept();
    impl_->thread = std::thread([impl = impl_.get()] {
        auto guard = asio::make_work_guard(impl->io);
        while (true) {
            try {
                impl->io.run();
                return;
            } catch (const std::exception& e) {  // one broken exchange must not stop the server
                std::cerr << "browser front end: " << e.what() << std::endl;
            }
        }
    });
}

void Server::run_blocking(std::function<void()> task) { impl_->run_blocking(std::move(task)); }

}  // namespace shell::http
