/*
 * Serves the embedded interface, the added routes and the /ipc/ bridge over loopback HTTP, while
 * tasks run on the main loop inside run. A request is first judged by admit from its address and
 * headers; handle then opens an event stream on the server thread or passes the work to a worker
 * thread, which calls the App, a route or the asset lookup. Events travel back through deliver,
 * which writes to the streams in subscribers_ under a mutex. app_ and routes_ have no lock, so
 * attach and add_route belong before run starts the server.
 */
#include "shell/serve/serve_frontend.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>

#include "shell/assets.hpp"
#include "shell/main_loop.hpp"
#include "shell/serve/http_server.hpp"
#include "shell/serve/loopback_access.hpp"
#include "shell/strict_json.hpp"

namespace shell {

namespace {

// The largest body of a bridge request; bigger ones are refused before any byte of them is read.
constexpr std::uint64_t kMaxBridgeBody = 64ull << 20;
// The most JSON values one bridge body may hold: far beyond any real call (byte data travels as
// base64 text), while the parsed value stays within a few hundred MiB.
constexpr std::size_t kMaxBridgeValues = 1 << 20;

http::Reply text_reply(int status, std::string text) {
    http::Reply r;
    r.status = status;
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
    r.body = std::move(text);
    return r;
}

http::Reply json_reply(int status, const json& body) {
    http::Reply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
    r.body = dump_replacing_invalid_utf8(body);
    return r;
}

http::Reply bridge_error(int status, const std::string& text) { return json_reply(status, {{"ok", false}, {"error", text}}); }

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

class ServeFrontend : public Frontend {
public:
    explicit ServeFrontend(ServeOptions options) : options_(std::move(options)) {
        // Settled before anything reads it, so the printed address, page_address and the token
        // check all use one value.
        if (options_.token.empty()) options_.token = random_token();
    }
    ~ServeFrontend() override { server_.reset(); }  // first: no request may reach a half-destroyed front end

    void attach(App& app) { app_ = &app; }
    void add_route(const std::string& prefix, HttpRoute route) { routes_.emplace_back(prefix, std::move(route)); }

    bool is_desktop() const override { return false; }
    void post(std::function<void()> task) override { loop_.post(std::move(task)); }

    int run() override {
        // Comes before the printed line because port_ is known only after listening: a requested
        // port 0 is replaced by the one the system picked.
        start_server();
        std::cout << "serving http://127.0.0.1:" << port_ << "/?token=" << options_.token << std::endl;
        return loop_.run();
    }

    void quit(int code) override { loop_.quit(code); }

    void window_created(const std::string&) override {}
    void window_changed(const std::string&) override {}
    void window_destroyed(const std::string&) override {}

    // Sends one server-sent event to the streams of the page named `label`, or to every open
    // stream when the label is empty. The two newlines at the end close the event; without them
    // the browser would keep waiting for more of it.
    void deliver(const std::string& label, const json& message) override {
        // One copy of the text, shared by every stream it goes to.
        auto text = std::make_shared<const std::string>("data: " + dump_replacing_invalid_utf8(message) + "\n\n");
        std::lock_guard lock(subscribers_mutex_);  // held while queuing, so every stream sees one order
        for (auto& [id, sub] : subscribers_)
            if (label.empty() || sub.label == label) sub.stream->send(text);
    }

    std::vector<Monitor> monitors() override { return {Monitor{"virtual", 0, 0, 1920, 1080, 1.0, true}}; }
    std::optional<std::pair<int, int>> cursor_position() override { return std::nullopt; }
    std::optional<std::string> webview_version() override { return std::nullopt; }
    // Meaningful once run has started the server; until then port_ is still 0.
    std::string page_address() const override {
        return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + options_.token;
    }

private:
    // One open event stream (/ipc/events) of a page.
    struct Subscriber {
        std::string label;
        std::shared_ptr<http::EventStream> stream;
    };

    bool host_allowed(const http::Request& req) const {
        std::string host = req.header("host").value_or("");
        std::string p = std::to_string(port_);
        return host == "127.0.0.1:" + p || host == "localhost:" + p;
    }

    // Browsers name the page that makes a request; only our own pages may use the server (a page
    // of another origin could otherwise post "simple" requests carrying a token it learnt).
    bool origin_allowed(const http::Request& req) const {
        auto origin = req.header("origin");
        if (!origin) return true;  // tools, and a page's own plain navigations
        std::string p = std::to_string(port_);
        // Both spellings count because host_allowed accepts both, and the browser reports the one
        // in its address bar. The origin "null" of a sandboxed document matches neither.
        return *origin == "http://127.0.0.1:" + p || *origin == "http://localhost:" + p;
    }

    bool authorised(const http::Request& req) const { return carries_token(req, options_.token); }

    // The first added prefix that matches wins, so "/a/" added before "/a/b/" hides the longer
    // one. The pointer leads into routes_ and would dangle if a later add_route made the vector
    // grow.
    const HttpRoute* route_for(const std::string& path) const {
        for (auto& [prefix, route] : routes_)
            if (starts_with(path, prefix)) return &route;
        return nullptr;
    }

    // Everything that can be refused is refused here, before a byte of the body is read.
    std::optional<http::Reply> admit(const http::Request& req) const {
        // Host and origin come before the token, so a request from a foreign page gets 403 whether
        // or not it carries the right token.
        if (!host_allowed(req)) return text_reply(403, "forbidden host");
        if (!origin_allowed(req)) return text_reply(403, "requests from other origins are refused");
        bool bridge = starts_with(req.path, "/ipc/");
        // The embedded interface's own files are neither bridge nor route paths, so they are
        // answered without a token.
        if ((bridge || route_for(req.path)) && !authorised(req)) return text_reply(401, "missing or wrong token");
        // The query is decoded for this check because an escape such as %FF looks like plain ASCII
        // until it becomes a byte that is not UTF-8.
        if (!http::is_valid_utf8(req.path) || !http::is_valid_utf8(http::percent_decode(req.query, true)))
            return bridge_error(400, "the request address is not valid UTF-8");
        if (bridge) {
            // Events are read with GET because a browser's EventSource can send nothing else; the
            // two calls that carry a body take POST.
            std::string wanted = req.path == "/ipc/events" ? "GET" : "POST";
            if (req.path != "/ipc/invoke" && req.path != "/ipc/emit" && req.path != "/ipc/events")
                return bridge_error(404, "no such bridge route: " + req.path);
            if (req.method != wanted) {
                http::Reply r = bridge_error(405, req.path + " takes " + wanted);
                r.headers.emplace_back("Allow", wanted);
                return r;
            }
            // A body of exactly 67108864 bytes still passes; the shift by 20 turns that back into
            // the 64 of the message.
            if (req.content_length > kMaxBridgeBody)
                return bridge_error(413, "the request body is larger than " + std::to_string(kMaxBridgeBody >> 20) + " MiB");
            return std::nullopt;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            http::Reply r = text_reply(405, "only GET and HEAD");
            r.headers.emplace_back("Allow", "GET, HEAD");
            return r;
        }
        if (req.content_length > 0) return text_reply(413, "a GET takes no body");
        return std::nullopt;
    }

    // Takes over a request that admit let through. Opening a stream is quick and stays on this
    // thread; everything else may block and goes to a worker. The request sits behind a shared_ptr
    // so that copying the task never copies a body of up to 64 MiB, and so that invoke and emit
    // can empty the body although the lambda's captures are const.
    void handle(http::Request req, http::Responder responder) {
        if (req.path == "/ipc/events") return events(req, responder);
        auto shared = std::make_shared<http::Request>(std::move(req));
        server_->run_blocking([this, shared, responder] {
            http::Request& r = *shared;
            if (r.path == "/ipc/invoke") return invoke(r, responder);
            if (r.path == "/ipc/emit") return emit(r, responder);
            responder.reply(get(r));
        });
    }

    void start_server() {
        http::Handler handler;
        handler.admit = [this](const http::Request& req) { return admit(req); };
        handler.handle = [this](http::Request req, http::Responder responder) { handle(std::move(req), responder); };
        http::raise_descriptor_limit();
        http::Limits limits;
        limits.timings = options_.timings;
        server_ = std::make_unique<http::Server>(limits, std::move(handler));
        try {
            // Must precede start: host_allowed and origin_allowed compare against port_, and with
            // 0 there they would refuse the first requests.
            port_ = server_->listen("127.0.0.1", options_.port);
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot listen on 127.0.0.1" +
                                     (options_.port > 0 ? ":" + std::to_string(options_.port) : std::string()) + ": " +
                                     e.what());
        }
        server_->start();
    }

    // On a worker thread. The answer comes whenever the command responds, from any thread.
    void invoke(http::Request& req, const http::Responder& responder) {
        if (!http::is_valid_utf8(req.body)) return responder.reply(bridge_error(400, "the request body is not valid UTF-8"));
        Invocation call;
        try {
            json body = parse_json_noting_duplicates(req.body, call.duplicate_keys, kMaxJsonNesting, kMaxBridgeValues);
            req.body = std::string();  // the parsed value is all that is kept
            // contains is asked first because operator[] on a mutable object would insert a null
            // for a missing key.
            if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string())
                return responder.reply(bridge_error(400, "the body must be {\"window\",\"cmd\",\"args\"}"));
            call.cmd = body["cmd"];
            // A missing window means "main". One that is not a string throws a json::exception and
            // ends as a 400 below.
            call.window = body.value("window", "main");
            if (body.contains("args") && !body["args"].is_null()) call.args = std::move(body["args"]);
            // keep only the duplicates of the top-level argument keys, as plain key names
            std::vector<std::string> arg_keys;
            // Position 5 is just past "args.": "args.path" is kept as "path", while "args.a.b"
            // (nested) and "cmd" (outside the arguments) are dropped.
            for (auto& path : call.duplicate_keys)
                if (path.rfind("args.", 0) == 0 && path.find('.', 5) == std::string::npos) arg_keys.push_back(path.substr(5));
            call.duplicate_keys = arg_keys;
        } catch (const JsonSizeError& e) {
            return responder.reply(bridge_error(413, e.what()));
        } catch (const json::exception& e) {
            return responder.reply(bridge_error(400, std::string("malformed JSON: ") + e.what()));
        }
        // Shared by all copies of call.respond. The exchange lets the first answer through and
        // drops later ones, even when two threads respond at once, so the responder gets one reply
        // from here.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        call.respond = [responder, answered](bool ok, json value) {
            if (answered->exchange(true)) return;
            // A command that fails still answers 200, with "ok" false and its error value; the 4xx
            // codes above are for requests that never reached a command.
            json body = ok ? json{{"ok", true}, {"value", std::move(value)}} : json{{"ok", false}, {"error", std::move(value)}};
            responder.reply(json_reply(200, body));
        };
        app_->invoke(std::move(call));
    }

    void emit(http::Request& req, const http::Responder& responder) {
        if (!http::is_valid_utf8(req.body)) return responder.reply(bridge_error(400, "the request body is not valid UTF-8"));
        json body;
        try {
            body = parse_json_limited(req.body, kMaxJsonNesting, kMaxBridgeValues);
            req.body = std::string();
        } catch (const JsonSizeError& e) {
            return responder.reply(bridge_error(413, e.what()));
        } catch (const json::exception& e) {
            return responder.reply(bridge_error(400, std::string("malformed JSON: ") + e.what()));
        }
        if (!body.is_object() || !body.contains("event") || !body["event"].is_string())
            return responder.reply(bridge_error(400, "the body must name an event"));
        if (body["event"].get_ref<const std::string&>().empty())
            return responder.reply(bridge_error(400, "the event name is empty"));
        std::string event = body["event"];
        // A missing payload is sent as null.
        json payload = body.value("payload", json());
        // A target that is not a string counts as none, and the event goes through the untargeted
        // emit.
        if (body.contains("target") && body["target"].is_string())
            app_->emit_to(body["target"], event, payload);
        else
            app_->emit(event, payload);
        // Says that the App took the event, not that a page received it.
        responder.reply(json_reply(200, {{"ok", true}}));
    }

    // On the server thread: the stream is registered before anything else can run there.
    void events(const http::Request& req, const http::Responder& responder) {
        // Held across opening and registering, so a close on another thread waits until the entry
        // exists before erasing it. The close callback takes the same non-recursive mutex, so it
        // must not run inside open_stream.
        std::lock_guard lock(subscribers_mutex_);
        // Ids are not reused, so a late close cannot remove another page's stream.
        std::uint64_t id = next_subscriber_++;
        auto stream = responder.open_stream({{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}}, [this, id] {
            std::lock_guard l(subscribers_mutex_);
            subscribers_.erase(id);
        });
        // Nothing is registered when no stream could be opened. A page that names no window
        // listens as "main", the same default invoke uses.
        if (stream) subscribers_[id] = Subscriber{req.query_value("window").value_or("main"), stream};
    }

    // On a worker thread: the routes services added, then the embedded user interface.
    http::Reply get(const http::Request& req) {
        // Routes are tried first, so a prefix hides any embedded asset whose path starts with it.
        if (const HttpRoute* route = route_for(req.path)) {
            return route_reply((*route)(route_request(req)));
        }
        const Asset* asset = find_asset(req.path);
        if (!asset) return text_reply(404, "not found");
        http::Reply r;
        // Vary is needed because one address has two encodings: without it a cache could hand the
        // gzip bytes to a client that cannot read them.
        r.headers = {{"Content-Type", std::string(asset->mime_type)}, {"X-Content-Type-Options", "nosniff"}, {"Vary", "Accept-Encoding"}};
        if (asset->mime_type == "text/html") r.headers.emplace_back("Content-Security-Policy", content_security_policy(app_ ? app_->manifest().security : json::object()));
        // Every answer shares the embedded bytes: as stored when the client takes gzip, else the
        // copy decompressed once for all.
        if (http::accepts_coding(req.header("accept-encoding").value_or(""), "gzip")) {
            r.headers.emplace_back("Content-Encoding", "gzip");
            // A view, not a copy: the bytes behind lasting_body have to outlive the sending of the
            // reply.
            r.lasting_body = std::string_view(reinterpret_cast<const char*>(asset->gzip_data), asset->gzip_size);
        } else {
            r.lasting_body = asset_bytes(*asset);
        }
        return r;
    }

    ServeOptions options_;
    // Not owned. Stays null until attach, and the bridge calls use it without a check.
    App* app_ = nullptr;
    MainLoop loop_;
    int port_ = 0;
    std::vector<std::pair<std::string, HttpRoute>> routes_;
    // Guards subscribers_ and next_subscriber_, which the server thread and the callers of deliver
    // both touch.
    std::mutex subscribers_mutex_;
    std::map<std::uint64_t, Subscriber> subscribers_;
    std::uint64_t next_subscriber_ = 1;
    std::unique_ptr<http::Server> server_;
};

namespace {

// Tests shorten the server's waits through LEXORA_TEST_SERVE_TIMINGS.
void read_test_timings(const char* text, http::Timings& timings) {
    // Each name points straight at the field it sets, so an accepted entry is written without a
    // second lookup.
    const std::pair<const char*, std::chrono::milliseconds*> names[] = {
        {"headTimeout", &timings.head_timeout}, {"bodyStall", &timings.body_stall},
        {"writeStall", &timings.write_stall},   {"streamStall", &timings.stream_stall},
        {"keepAliveComment", &timings.keep_alive_comment}, {"linger", &timings.linger}};
    json given;
    try {
        given = parse_json_limited(text);
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("LEXORA_TEST_SERVE_TIMINGS is not JSON: ") + e.what());
    }
    if (!given.is_object()) throw std::runtime_error("LEXORA_TEST_SERVE_TIMINGS must be a JSON object");
    for (auto& [key, value] : given.items()) {
        auto named = std::find_if(std::begin(names), std::end(names), [&](auto& n) { return key == n.first; });
        // The type is tested before the value is read. {"linger": 50} sets 50 ms, while an unknown
        // name, 0, -1, 1.5 or "50" throws, so a misspelt setting does not pass unnoticed.
        if (named == std::end(names) || !value.is_number_unsigned() || value.get<std::uint64_t>() == 0)
            throw std::runtime_error("LEXORA_TEST_SERVE_TIMINGS: `" + key + "` is not a wait in milliseconds");
        *named->second = std::chrono::milliseconds(value.get<std::uint64_t>());
    }
}

}  // namespace

ServeOptions serve_options_from_env() {
    // A variable that is set but empty counts as unset, which leaves port 0 and the empty token
    // that the constructor replaces with a random one.
    ServeOptions o;
    if (const char* p = std::getenv("LEXORA_SERVE_PORT"); p && *p) o.port = std::atoi(p);
    if (const char* t = std::getenv("LEXORA_SERVE_TOKEN"); t && *t) o.token = t;
    if (const char* t = std::getenv("LEXORA_TEST_SERVE_TIMINGS"); t && *t) read_test_timings(t, o.timings);
    return o;
}

std::unique_ptr<Frontend> make_serve_frontend(const ServeOptions& options) {
    return std::make_unique<ServeFrontend>(options);
}

// The cast is unchecked, here and in add_route below: `f` must come from make_serve_frontend.
// Callers that may hold another front end ask is_serve_frontend first, as install_asset_routes
// does.
void attach_app(Frontend& f, App& app) { static_cast<ServeFrontend&>(f).attach(app); }

bool is_serve_frontend(const Frontend& f) { return dynamic_cast<const ServeFrontend*>(&f) != nullptr; }

void add_route(Frontend& f, const std::string& prefix, HttpRoute route) {
    static_cast<ServeFrontend&>(f).add_route(prefix, std::move(route));
}

}  // namespace shell
