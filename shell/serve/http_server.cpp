#include "shell/serve/http_server.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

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

// The share of memory that large request bodies may take together. A hold on part of it is
// released with the last copy of the hold, on whichever thread that is.
class BodyBudget : public std::enable_shared_from_this<BodyBudget> {
public:
    explicit BodyBudget(std::size_t limit) : limit_(limit) {}

    // A hold on `bytes`, or nothing when they do not fit.
    std::shared_ptr<void> take(std::uint64_t bytes) {
        std::lock_guard lock(mutex_);
        if (bytes > limit_ - used_) return nullptr;
        used_ += static_cast<std::size_t>(bytes);
        return std::make_shared<Hold>(shared_from_this(), static_cast<std::size_t>(bytes));
    }

private:
    struct Hold {
        Hold(std::shared_ptr<BodyBudget> b, std::size_t n) : budget(std::move(b)), bytes(n) {}
        ~Hold() {
            std::lock_guard lock(budget->mutex_);
            budget->used_ -= bytes;
        }
        std::shared_ptr<BodyBudget> budget;
        std::size_t bytes;
    };
    std::mutex mutex_;
    std::size_t limit_, used_ = 0;
};

struct Server::Impl {
    Impl(Limits l, Handler h)
        : limits(l), handler(std::move(h)), pool(l.workers), budget(std::make_shared<BodyBudget>(l.body_budget_bytes)) {
        hub->io = &io;
    }
    ~Impl();
    void accept();
    void take_in(tcp::socket socket);
    bool displace_one(const std::string* peer);
    void run_blocking(std::function<void()> task);
    void give_back_memory();

    Limits limits;
    Handler handler;
    std::shared_ptr<Hub> hub = std::make_shared<Hub>();
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer accept_retry{io};
    asio::thread_pool pool;
    std::thread thread;
    std::shared_ptr<BodyBudget> budget;
    std::size_t connection_cap = 0, peer_cap = 0;  // fixed by listen()
    asio::steady_timer trim_timer{io};
    // Every open connection, oldest first, and how many each peer address holds (server thread
    // only); a connection leaves when it closes, so one whose answer is still being worked on stays.
    std::list<std::shared_ptr<Connection>> connections;
    std::unordered_map<std::string, std::size_t> per_peer;
    // Every read goes through this one buffer (server thread only), right after the socket is
    // readable, so a waiting connection holds no read buffer of its own.
    std::array<char, 16 * 1024> read_buffer{};
};

namespace {

using Text = std::shared_ptr<const std::string>;

// How much one step of a long write may hand to the socket.
constexpr std::size_t kWriteStep = 1 << 20;

std::string chunk_size_line(std::size_t size) {
    char line[24];
    int n = std::snprintf(line, sizeof line, "%zx\r\n", size);
    return std::string(line, static_cast<std::size_t>(n));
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
    bool send(Text text) override;

    // Server thread side: the events queued so far, and how many of their bytes have left.
    std::vector<Text> take() {
        std::lock_guard lock(mutex_);
        flush_posted_ = false;
        return std::exchange(pending_, {});
    }
    void written(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        held_ -= std::min(bytes, held_);
    }
    void end() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        pending_ = {};
    }

private:
    std::mutex mutex_;
    std::shared_ptr<Hub> hub_;
    std::weak_ptr<Connection> connection_;
    std::size_t backlog_;
    std::vector<Text> pending_;
    std::size_t held_ = 0;  // bytes of events queued or being written
    bool ended_ = false, flush_posted_ = false;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server::Impl& server, tcp::socket socket, std::string peer)
        : server_(server), limits_(server.limits), socket_(std::move(socket)), timer_(server.io), peer_(std::move(peer)) {}
    ~Connection() {
        if (stream_) stream_->end();
    }

    std::list<std::shared_ptr<Connection>>::iterator place;  // in the server's list

    void start() {
        asio::error_code ec;
        socket_.set_option(tcp::no_delay(true), ec);  // a reply never waits for the peer's delayed ACK
        socket_.set_option(asio::socket_base::send_buffer_size(limits_.socket_send_buffer), ec);
        socket_.non_blocking(true, ec);
        begin_request();
    }

    const std::string& peer() const { return peer_; }
    // Nothing of a request has been accepted on it: waiting for a head, or draining after a refusal.
    bool idle() const { return phase_ == Phase::Head || phase_ == Phase::Draining; }
    // Only the client's reading is awaited.
    bool waits_for_reader() const { return phase_ == Phase::Writing; }
    void end() { close(); }

    void deliver(std::uint64_t serial, Reply reply) {
        if (phase_ != Phase::Handling || serial != serial_) return;
        send(std::move(reply));
    }

    std::shared_ptr<EventStream> open_stream(std::uint64_t serial, HeaderList headers, std::function<void()> ended) {
        if (phase_ != Phase::Handling || serial != serial_) return nullptr;
        phase_ = Phase::Streaming;
        stream_ = std::make_shared<StreamImpl>(server_.hub, weak_from_this(), limits_.stream_backlog_bytes);
        stream_ended_ = std::move(ended);
        // HTTP/1.0 has no chunked encoding: the stream's bytes go as they are, and its end is the close.
        std::string head = status_line(200) + header_block(headers) +
                           (chunked_ ? "Transfer-Encoding: chunked\r\n" : "Connection: close\r\n") + "\r\n";
        write_stream({std::make_shared<const std::string>(std::move(head))}, false, 0);
        read_more();
        arm(limits_.timings.keep_alive_comment);
        return stream_;
    }

    void flush_stream() {
        if (phase_ != Phase::Streaming || writing_) return;
        std::vector<Text> events = stream_->take();
        std::size_t size = 0;
        for (auto& e : events) size += e->size();
        if (size > 0) write_stream(std::move(events), true, size);
    }

    // The stream's reader fell too far behind: it may reconnect.
    void stream_overflowed() {
        if (phase_ == Phase::Streaming) let_stalled_stream_go();
    }

private:
    enum class Phase { Head, Body, Handling, Writing, Streaming, Draining, Closed };

    void begin_request() {
        phase_ = Phase::Head;
        request_ = Request{};
        head_only_ = close_requested_ = false;
        ++serial_;
        arm(limits_.timings.head_timeout);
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
        chunked_ = request_.minor_version >= 1;
        if (auto refusal = server_.handler.admit(request_)) {
            // An unread body would be taken for the next request: end the connection instead.
            if (request_.content_length > 0) refusal->close = true;
            return send(std::move(*refusal));
        }
        if (request_.content_length > limits_.small_body_bytes) {
            request_.hold = server_.budget->take(request_.content_length);
            if (!request_.hold) {
                Reply busy = plain_refusal(503, "too many large request bodies at once; try again shortly");
                busy.headers.emplace_back("Retry-After", "1");
                return send(std::move(busy));
            }
        }
        begin_body();
    }

    // Keeps one read pending on the socket; what arrives goes where the phase wants it.
    void read_more() {
        if (reading_ || phase_ == Phase::Closed) return;
        reading_ = true;
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](asio::error_code ec) {
            self->reading_ = false;
            if (self->phase_ == Phase::Closed) return;
            std::size_t n = 0;
            if (!ec) n = self->socket_.read_some(asio::buffer(self->server_.read_buffer), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) return self->read_more();
            self->received(ec, std::string_view(self->server_.read_buffer.data(), n));
        });
    }

    void received(asio::error_code ec, std::string_view bytes) {
        if (ec) {
            // The client went away. While a reply is written its own write notices that.
            if (phase_ != Phase::Writing) close();
            return;
        }
        switch (phase_) {
            case Phase::Head:
                in_.append(bytes);
                return parse_or_read();
            case Phase::Body:
                in_.append(bytes);
                return continue_body();
            case Phase::Handling:
            case Phase::Writing:
                // The start of a next request while this one is answered: kept for later. Reading
                // on while a call is pending notices a client that leaves; past one head's worth
                // the rest waits in the socket.
                in_.append(bytes);
                if (phase_ == Phase::Handling && in_.size() < limits_.max_head_bytes) read_more();
                return;
            case Phase::Streaming:  // a reader has nothing to say on a stream: ignored
            case Phase::Draining:
                return read_more();
            case Phase::Closed:
                return;
        }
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
        grow_body(take);
        request_.body.append(in_, 0, take);
        in_.erase(0, take);
        if (request_.body.size() < request_.content_length) {
            arm(limits_.timings.body_stall);
            return read_more();
        }
        phase_ = Phase::Handling;
        timer_.cancel();
        read_more();
        server_.handler.handle(std::move(request_), Responder(server_.hub, weak_from_this(), serial_));
    }

    // The body's buffer grows with the bytes that arrive (doubling, never past the announced
    // length), so a large Content-Length takes no memory before its bytes come.
    void grow_body(std::size_t more) {
        std::string& body = request_.body;
        if (body.size() + more <= body.capacity()) return;
        std::size_t wanted = std::max(body.size() + more, 2 * body.capacity());
        body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, request_.content_length)));
    }

    // Sends a reply: head and body (or its first file piece) leave in one write.
    void send(Reply reply) {
        phase_ = Phase::Writing;
        close_after_ = reply.close || close_requested_;
        bool lasting = !reply.lasting_body.empty();
        std::uint64_t length = reply.file ? reply.file->length : lasting ? reply.lasting_body.size() : reply.body.size();
        head_ = status_line(reply.status) + header_block(reply.headers) + "Content-Length: " + std::to_string(length) +
                "\r\n" + (close_after_ ? "Connection: close\r\n" : "") + "\r\n";
        body_ = head_only_ ? std::string() : std::move(reply.body);
        out_ = head_only_ ? std::string_view() : lasting ? reply.lasting_body : std::string_view(body_);
        file_.reset();
        if (reply.file && !head_only_ && reply.file->length > 0) {
            file_ = std::move(reply.file);
            return read_file_piece();
        }
        write_head_and_body();
    }

    void write_head_and_body() {
        arm(limits_.timings.write_stall);
        std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::buffer(out_.data(), out_.size())};
        write_out(buffers, [self = shared_from_this()](asio::error_code ec, std::size_t) {
            if (self->phase_ != Phase::Writing) return;
            if (ec) return self->close();
            self->head_.clear();
            self->body_ = std::string();
            self->out_ = {};
            if (self->file_ && self->file_->length > 0) return self->read_file_piece();
            self->file_.reset();
            if (self->close_after_) return self->drain();
            self->begin_request();
        });
    }

    // Writes all of `buffers`, noting the time whenever the reader takes some (the stall rules
    // look at it), so a slow reader that keeps reading is never cut.
    template <class Buffers, class Done>
    void write_out(const Buffers& buffers, Done done) {
        last_progress_ = now();
        asio::async_write(
            socket_, buffers,
            [self = shared_from_this()](const asio::error_code& ec, std::size_t) -> std::size_t {
                self->last_progress_ = self->now();
                return ec ? 0 : kWriteStep;
            },
            std::move(done));
    }

    // Reads the next piece of the file on the worker pool; the write follows on this thread.
    void read_file_piece() {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(file_->length, limits_.file_piece_bytes));
        FileRegion region = *file_;
        file_->offset += n;
        file_->length -= n;
        arm(limits_.timings.write_stall);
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
        out_ = body_;
        write_head_and_body();
    }

    // After a reply with "Connection: close": stop sending, drain what the client still sends
    // for a little while, then close.
    void drain() {
        phase_ = Phase::Draining;
        asio::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        arm(limits_.timings.linger);
        read_more();
    }

    // Writes texts to the stream; `events` of their bytes count against the backlog until sent.
    // `frame`: one chunk around them all (the head itself is not framed).
    void write_stream(std::vector<Text> texts, bool frame, std::size_t events) {
        writing_ = true;
        wrote_since_tick_ = true;
        stream_texts_ = std::move(texts);
        stream_buffers_.clear();
        bool chunk = frame && chunked_;
        if (chunk) {
            std::size_t size = 0;
            for (auto& t : stream_texts_) size += t->size();
            chunk_head_ = chunk_size_line(size);
            stream_buffers_.push_back(asio::buffer(chunk_head_));
        }
        for (auto& t : stream_texts_) stream_buffers_.push_back(asio::buffer(*t));
        if (chunk) stream_buffers_.push_back(asio::buffer("\r\n", 2));
        write_out(stream_buffers_, [self = shared_from_this(), events](asio::error_code ec, std::size_t) {
            if (self->phase_ != Phase::Streaming) return;
            self->writing_ = false;
            if (ec) return self->close();
            self->stream_texts_.clear();
            self->stream_->written(events);
            self->flush_stream();
        });
    }

    // Ends a stream whose reader stopped taking its events; the memory they took goes back to the
    // system once the connection has let go of them.
    void let_stalled_stream_go() {
        close();
        server_.give_back_memory();
    }

    shell::Clock::time_point now() const { return limits_.timings.clock->now(); }

    // The connection's one wait, `after` from now by the timings' clock; arming it again replaces it.
    void arm(std::chrono::milliseconds after) {
        deadline_ = now() + after;
        wait_for_deadline(++timer_generation_);
    }

    // Waits in slices the clock allows (the whole wait, by the steady clock) until the deadline.
    void wait_for_deadline(std::uint64_t generation) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now());
        timer_.expires_after(limits_.timings.clock->wait_slice(left));
        timer_.async_wait([self = shared_from_this(), generation](asio::error_code ec) {
            if (ec || generation != self->timer_generation_) return;
            if (self->now() < self->deadline_) return self->wait_for_deadline(generation);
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
            case Phase::Streaming: {
                if (writing_ && now() - last_progress_ >= limits_.timings.stream_stall) return let_stalled_stream_go();
                static const Text comment = std::make_shared<const std::string>(": keep-alive\n\n");
                if (!wrote_since_tick_ && !writing_) write_stream({comment}, true, 0);
                wrote_since_tick_ = false;
                return arm(limits_.timings.keep_alive_comment);
            }
            case Phase::Writing: {
                auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now() - last_progress_);
                if (quiet >= limits_.timings.write_stall) return close();
                return arm(limits_.timings.write_stall - quiet);
            }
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
        request_ = Request{};  // a half-received body goes, with its hold on the budget
        if (auto it = server_.per_peer.find(peer_); it != server_.per_peer.end() && --it->second == 0)
            server_.per_peer.erase(it);
        auto self = shared_from_this();  // the list's reference may be the last
        server_.connections.erase(place);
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
    std::string peer_;
    std::uint64_t timer_generation_ = 0;
    shell::Clock::time_point deadline_;  // of the armed wait
    Phase phase_ = Phase::Head;
    bool reading_ = false;  // a read is pending on the socket
    std::string in_;        // received, not yet consumed
    Request request_;
    std::uint64_t serial_ = 0;  // which request of the connection a Responder answers
    bool head_only_ = false, close_requested_ = false, close_after_ = false;
    bool chunked_ = true;  // the client speaks HTTP/1.1
    std::string head_, body_;
    std::string_view out_;  // the body being written: body_, or lasting bytes of a reply
    std::optional<FileRegion> file_;  // the part still to send
    shell::Clock::time_point last_progress_ = limits_.timings.clock->now();  // the reader last took bytes
    std::shared_ptr<StreamImpl> stream_;
    std::function<void()> stream_ended_;
    std::vector<Text> stream_texts_;  // being written
    std::string chunk_head_;
    std::vector<asio::const_buffer> stream_buffers_;
    bool writing_ = false, wrote_since_tick_ = false;
};

bool StreamImpl::send(Text text) {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    if (held_ + text->size() > backlog_) {
        // The reader fell too far behind: the stream ends now rather than keep a backlog.
        ended_ = true;
        pending_ = {};
        hub_->post([connection = connection_] {
            if (auto c = connection.lock()) c->stream_overflowed();
        });
        return false;
    }
    held_ += text->size();
    pending_.push_back(std::move(text));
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

// Connections are taken with accept4 and SOCK_CLOEXEC, so that no process this one starts
// (the web engine's, ffmpeg, the crash reporter) holds one, even when started meanwhile.
void Server::Impl::accept() {
    acceptor.async_wait(tcp::acceptor::wait_read, [this](asio::error_code ec) {
        if (ec == asio::error::operation_aborted) return;
        int fd = ec ? -1 : ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 && (ec || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED))) {
            // out of descriptors, for example: try again shortly instead of giving up
            accept_retry.expires_after(std::chrono::milliseconds(100));
            accept_retry.async_wait([this](asio::error_code e) {
                if (!e) accept();
            });
            return;
        }
        if (fd >= 0) {
            tcp::socket socket(io);
            socket.assign(acceptor.local_endpoint(ec).protocol(), fd, ec);
            if (ec) ::close(fd);
            else take_in(std::move(socket));
        }
        accept();
    });
}

// A new connection past a cap takes the place of an older one; when no older one may give way,
// the new one is closed at once.
void Server::Impl::take_in(tcp::socket socket) {
    asio::error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    if (ec) return;  // already gone
    std::string peer = endpoint.address().to_string();
    auto held = per_peer.find(peer);
    if (held != per_peer.end() && held->second >= peer_cap && !displace_one(&peer)) return;
    if (connections.size() >= connection_cap && !displace_one(nullptr)) return;
    auto connection = std::make_shared<Connection>(*this, std::move(socket), peer);
    connection->place = connections.insert(connections.end(), connection);
    ++per_peer[peer];
    connection->start();
}

// Ends the oldest idle connection (of `peer`, when given), else the oldest that only waits for
// its reader; false when every one carries a call or an event stream.
bool Server::Impl::displace_one(const std::string* peer) {
    std::shared_ptr<Connection> waiting;
    for (auto& c : connections) {
        if (peer && c->peer() != *peer) continue;
        if (c->idle()) {
            auto victim = c;  // ending it removes it from the list
            victim->end();
            return true;
        }
        if (!waiting && c->waits_for_reader()) waiting = c;
    }
    if (!waiting) return false;
    waiting->end();
    return true;
}

// Hands the allocator's free memory back to the system a moment after the last call of a burst
// (by then the connections that called it have let go of their events): without it, what readers
// that stalled on purpose made the process hold would stay resident.
void Server::Impl::give_back_memory() {
    trim_timer.expires_after(std::chrono::seconds(1));
    trim_timer.async_wait([this](asio::error_code ec) {
        if (!ec) run_blocking([] { ::malloc_trim(0); });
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

namespace {

// The process's limit on open descriptors.
std::size_t descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace

std::size_t raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return descriptor_limit();
}

int Server::listen(const std::string& address, int port) {
    // Large blocks (an event, a body, a file's part) get pages of their own that go back to the
    // system when freed, so what a client made the server hold is not kept once let go. A fixed
    // threshold also stops the allocator from raising it after the first such block is freed.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Each connection may hold a socket and one open file; the reserve stays for everything else.
    std::size_t descriptors = descriptor_limit();
    std::size_t room = descriptors > impl_->limits.descriptor_reserve ? (descriptors - impl_->limits.descriptor_reserve) / 2 : 0;
    impl_->connection_cap = std::max<std::size_t>(16, std::min(impl_->limits.max_connections, room));
    impl_->peer_cap = std::min(impl_->limits.max_connections_per_peer, impl_->connection_cap);
    tcp::endpoint endpoint(asio::ip::make_address(address), static_cast<unsigned short>(port));
    // Opened close-on-exec, as every connection is (see accept()).
    int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open a listening socket");
    asio::error_code ec;
    impl_->acceptor.assign(endpoint.protocol(), fd, ec);
    if (ec) {
        ::close(fd);
        throw std::system_error(ec, "cannot open a listening socket");
    }
    impl_->acceptor.non_blocking(true);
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
