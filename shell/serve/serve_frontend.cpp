#include "shell/serve/serve_frontend.hpp"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "shell/assets.hpp"
#include "shell/main_loop.hpp"
#include "shell/strict_json.hpp"

namespace shell {

namespace {

std::string random_token() {
    unsigned char bytes[16];
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    urandom.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (!urandom) throw std::runtime_error("cannot read /dev/urandom");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

bool same_text(const std::string& a, const std::string& b) {  // constant time for equal lengths
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// One open event stream (/ipc/events) of a page.
struct Subscriber {
    std::string label;
    std::deque<std::string> queue;
    bool closed = false;
};

}  // namespace

class ServeFrontend : public Frontend {
public:
    explicit ServeFrontend(ServeOptions options) : options_(std::move(options)) {
        if (options_.token.empty()) options_.token = random_token();
    }
    ~ServeFrontend() override {
        {
            std::lock_guard lock(sub_mutex_);
            stopping_ = true;
        }
        sub_cv_.notify_all();
        server_.stop();
        if (server_thread_.joinable()) server_thread_.join();
    }

    void attach(App& app) { app_ = &app; }
    void add_route(const std::string& prefix, HttpRoute route) { routes_.emplace_back(prefix, std::move(route)); }

    bool is_desktop() const override { return false; }
    void post(std::function<void()> task) override { loop_.post(std::move(task)); }

    int run() override {
        start_server();
        std::cout << "serving http://127.0.0.1:" << port_ << "/?token=" << options_.token << std::endl;
        return loop_.run();
    }

    void quit(int code) override {
        loop_.quit(code);
        {
            std::lock_guard lock(sub_mutex_);
            stopping_ = true;
        }
        sub_cv_.notify_all();
    }

    void window_created(const std::string&) override {}
    void window_changed(const std::string&) override {}
    void window_destroyed(const std::string&) override {}

    void deliver(const std::string& label, const json& message) override {
        std::string line = "data: " + dump_replacing_invalid_utf8(message) + "\n\n";
        {
            std::lock_guard lock(sub_mutex_);
            for (auto& [id, sub] : subscribers_)
                if (label.empty() || sub->label == label) sub->queue.push_back(line);
        }
        sub_cv_.notify_all();
    }

    std::vector<Monitor> monitors() override { return {Monitor{"virtual", 0, 0, 1920, 1080, 1.0, true}}; }
    std::optional<std::pair<int, int>> cursor_position() override { return std::nullopt; }
    std::optional<std::string> webview_version() override { return std::nullopt; }
    std::string page_address() const override {
        return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + options_.token;
    }

private:
    bool host_allowed(const httplib::Request& req) const {
        std::string host = req.get_header_value("Host");
        std::string p = std::to_string(port_);
        return host == "127.0.0.1:" + p || host == "localhost:" + p;
    }

    bool authorised(const httplib::Request& req) const {
        std::string auth = req.get_header_value("Authorization");
        if (auth.rfind("Bearer ", 0) == 0 && same_text(auth.substr(7), options_.token)) return true;
        return req.has_param("token") && same_text(req.get_param_value("token"), options_.token);
    }

    void start_server() {
        server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (!host_allowed(req)) {
                res.status = 403;
                res.set_content("forbidden host", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            bool needs_token = req.path.rfind("/ipc/", 0) == 0;
            for (auto& [prefix, _] : routes_)
                if (req.path.rfind(prefix, 0) == 0) needs_token = true;
            if (needs_token && !authorised(req)) {
                res.status = 401;
                res.set_content("missing or wrong token", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });

        server_.Post("/ipc/invoke", [this](const httplib::Request& req, httplib::Response& res) { invoke(req, res); });
        server_.Post("/ipc/emit", [this](const httplib::Request& req, httplib::Response& res) { emit(req, res); });
        server_.Get("/ipc/events", [this](const httplib::Request& req, httplib::Response& res) { events(req, res); });
        server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { get(req, res); });

        int port = options_.port;
        if (port > 0) {
            if (!server_.bind_to_port("127.0.0.1", port)) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
        } else {
            port = server_.bind_to_any_port("127.0.0.1");
            if (port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = port;
        server_thread_ = std::thread([this] { server_.listen_after_bind(); });
    }

    static void reply_json(httplib::Response& res, const json& body, int status = 200) {
        res.status = status;
        res.set_content(dump_replacing_invalid_utf8(body), "application/json");
    }

    void invoke(const httplib::Request& req, httplib::Response& res) {
        Invocation call;
        try {
            json body = parse_json_noting_duplicates(req.body, call.duplicate_keys);
            if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string())
                return reply_json(res, {{"ok", false}, {"error", "the body must be {\"window\",\"cmd\",\"args\"}"}}, 400);
            call.cmd = body["cmd"];
            call.window = body.value("window", "main");
            if (body.contains("args") && !body["args"].is_null()) call.args = body["args"];
            // keep only the duplicates of the top-level argument keys, as plain key names
            std::vector<std::string> arg_keys;
            for (auto& path : call.duplicate_keys)
                if (path.rfind("args.", 0) == 0 && path.find('.', 5) == std::string::npos) arg_keys.push_back(path.substr(5));
            call.duplicate_keys = arg_keys;
        } catch (const json::exception& e) {
            return reply_json(res, {{"ok", false}, {"error", std::string("malformed JSON: ") + e.what()}}, 400);
        }
        auto answer = std::make_shared<std::promise<std::pair<bool, json>>>();
        auto answered = std::make_shared<std::atomic<bool>>(false);
        call.respond = [answer, answered](bool ok, json value) {
            if (!answered->exchange(true)) answer->set_value({ok, std::move(value)});
        };
        app_->invoke(std::move(call));
        auto [ok, value] = answer->get_future().get();
        json body = ok ? json{{"ok", true}, {"value", value}} : json{{"ok", false}, {"error", value}};
        reply_json(res, body);
    }

    void emit(const httplib::Request& req, httplib::Response& res) {
        json body;
        try {
            body = parse_json_limited(req.body);
        } catch (const json::exception& e) {
            return reply_json(res, {{"ok", false}, {"error", std::string("malformed JSON: ") + e.what()}}, 400);
        }
        if (!body.is_object() || !body.contains("event") || !body["event"].is_string())
            return reply_json(res, {{"ok", false}, {"error", "the body must name an event"}}, 400);
        std::string event = body["event"];
        json payload = body.value("payload", json());
        if (body.contains("target") && body["target"].is_string())
            app_->emit_to(body["target"], event, payload);
        else
            app_->emit(event, payload);
        reply_json(res, {{"ok", true}});
    }

    void events(const httplib::Request& req, httplib::Response& res) {
        auto sub = std::make_shared<Subscriber>();
        sub->label = req.has_param("window") ? req.get_param_value("window") : "main";
        std::uint64_t id;
        {
            std::lock_guard lock(sub_mutex_);
            id = next_subscriber_++;
            subscribers_[id] = sub;
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, sub](size_t, httplib::DataSink& sink) {
                std::unique_lock lock(sub_mutex_);
                if (sub->queue.empty())
                    sub_cv_.wait_for(lock, std::chrono::seconds(15), [&] { return stopping_ || !sub->queue.empty(); });
                if (stopping_) return false;
                std::string out;
                if (sub->queue.empty()) out = ": keep-alive\n\n";
                while (!sub->queue.empty()) {
                    out += sub->queue.front();
                    sub->queue.pop_front();
                }
                lock.unlock();
                return sink.write(out.data(), out.size());
            },
            [this, id](bool) {
                std::lock_guard lock(sub_mutex_);
                subscribers_.erase(id);
            });
    }

    void get(const httplib::Request& req, httplib::Response& res) {
        for (auto& [prefix, route] : routes_) {
            if (req.path.rfind(prefix, 0) != 0) continue;
            HttpRequest r{req.method, req.path, "", req.get_header_value("Range")};
            HttpResponse out = route(r);
            // A route answers Range requests itself; keep the server from slicing its answer again.
            const_cast<httplib::Request&>(req).ranges.clear();
            res.status = out.status;
            for (auto& [k, v] : out.headers) res.set_header(k, v);
            res.set_content(std::move(out.body), out.content_type);
            return;
        }
        const Asset* asset = find_asset(req.path);
        if (!asset) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        if (asset->mime_type == "text/html") res.set_header("Content-Security-Policy", content_security_policy());
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(asset_bytes(*asset), std::string(asset->mime_type));
    }

    std::string content_security_policy() const {
        if (app_ && app_->manifest().security.contains("csp") && app_->manifest().security["csp"].is_string())
            return app_->manifest().security["csp"];
        return "default-src 'self'; connect-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; style-src 'self' 'unsafe-inline'";
    }

    ServeOptions options_;
    App* app_ = nullptr;
    MainLoop loop_;
    httplib::Server server_;
    std::thread server_thread_;
    int port_ = 0;
    std::vector<std::pair<std::string, HttpRoute>> routes_;
    std::mutex sub_mutex_;
    std::condition_variable sub_cv_;
    std::map<std::uint64_t, std::shared_ptr<Subscriber>> subscribers_;
    std::uint64_t next_subscriber_ = 1;
    bool stopping_ = false;
};

ServeOptions serve_options_from_env() {
    ServeOptions o;
    if (const char* p = std::getenv("LEXORA_SERVE_PORT"); p && *p) o.port = std::atoi(p);
    if (const char* t = std::getenv("LEXORA_SERVE_TOKEN"); t && *t) o.token = t;
    return o;
}

std::unique_ptr<Frontend> make_serve_frontend(const ServeOptions& options) {
    return std::make_unique<ServeFrontend>(options);
}

void attach_app(Frontend& f, App& app) { static_cast<ServeFrontend&>(f).attach(app); }

bool is_serve_frontend(const Frontend& f) { return dynamic_cast<const ServeFrontend*>(&f) != nullptr; }

void add_route(Frontend& f, const std::string& prefix, HttpRoute route) {
    static_cast<ServeFrontend&>(f).add_route(prefix, std::move(route));
}

}  // namespace shell
