// A loopback peer of the language-model providers for tests: it speaks the Anthropic Messages
// API, an Ollama server's API and the OpenAI-compatible chat completions API, streamed and not.
//
//   peer_llm [--config JSON]      prints "listening http://127.0.0.1:PORT" when ready
//
// Point the application at it with LEXORA_CLAUDE_BASE=http://127.0.0.1:PORT,
// LEXORA_OPENAI_BASE=http://127.0.0.1:PORT/v1 (or the "Base URL" setting) and the Ollama URL
// setting http://127.0.0.1:PORT.
//
// Provider routes:
//   POST /v1/messages            Anthropic: JSON answer, or SSE events (message_start, content_block_start,
//                                ping, content_block_delta..., content_block_stop, message_delta, message_stop)
//   POST /api/generate           Ollama: JSON answer, or one JSON object per line ("response" pieces, then done)
//   POST /api/chat               Ollama chat: the same with "message":{"role","content"}
//   GET  /api/tags, /api/version Ollama: the models of "ollama_models" (or one "peer-model"), a version
//   POST /v1/chat/completions    OpenAI-compatible: JSON answer, or SSE chunks then "data: [DONE]"
//   GET  /v1/models              OpenAI-compatible: a model list
//
// The reply (configuration keys, all optional; POST /_peer/config merges them):
//   "reply"            answer text template (default "OK"); {prompt} the whole prompt, {prompt_head} and
//                      {prompt_tail} its first and last 60 characters, {prompt_bytes} its size, {n} the
//                      request's number (from 1), {model} the requested model
//   "repeat"           the answer is the template's text this many times (long answers; default 1)
//   "piece_chars"      characters per streamed piece (default 4; pieces never split a character)
//   "write_bytes"      write the response body in pieces of this many bytes (0: whole events), with
//   "write_pause_ms"   this pause between the writes (default 15), so characters and lines straddle
//                      the chunks the client reads
//   "after_done"       OpenAI-compatible streams: text sent in one more data line after "data: [DONE]"
//   "stream_error"     text of a provider error event sent in the middle of a stream (Anthropic "error"
//                      event, Ollama {"error"} line, OpenAI-compatible data line with "error")
//   "error"            {"status":N, "message":TEXT} answers with that status and the provider's error JSON
//                      carrying TEXT; {"status":N, "body":TEXT, "content_type":TYPE} sends TEXT as is
//   "hold"             true: send the status line, then hold the body (a blank line every 50 ms, which every
//                      dialect ignores) until POST /_peer/release or until the client goes away
//   "claude_key"       when set, an x-api-key other than this gets 401 authentication_error
//   "openai_key"       when set, an Authorization other than "Bearer " + this gets 401 invalid_api_key
//   "ollama_models"    when set, a model outside this list gets Ollama's 404 "model not found"
//   "redirect_to"      a base address: every provider request is answered with a redirect to it followed by the
//                      request's path, with status "redirect_status" (default 307)
//   "replies"          a list of per-request overrides of the keys above, used one per provider request in
//                      arrival order; when used up, the plain configuration answers
// Control:
//   POST /_peer/config     merges the keys above          POST /_peer/reset     forgets configuration and requests
//   POST /_peer/release    ends every held reply          GET  /_peer/requests  every provider request so far:
//   {"n","method","path","dialect","stream","model","prompt","headers":{lower-case name: value},
//    "raw_body" (the body as sent), "body" (parsed; null when it is not JSON),
//    "aborted": true when the client went away before the answer ended}
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

std::mutex g_mutex;
std::condition_variable g_released;
json g_config = json::object();
json g_requests = json::array();
std::size_t g_used_replies = 0;
std::uint64_t g_release_generation = 0;
std::atomic<bool> g_stopping{false};

const char* kTimestamp = "2026-01-01T00:00:00Z";
// With a charset the server library leaves JSON uncompressed, so the writes reach the client as
// they are made (held replies, bodies cut at chosen bytes).
const char* kJson = "application/json; charset=utf-8";

// One provider request with everything its answer depends on, resolved under the lock.
struct Exchange {
    std::size_t index = 0;  // into g_requests
    int n = 0;
    std::string dialect;  // "claude", "ollama", "ollama-chat", "openai"
    bool stream = false;
    std::string model;
    std::string prompt;
    json settings;  // the configuration merged with this request's entry of "replies"
};

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string replace_all(std::string text, const std::string& token, const std::string& value) {
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

// Length in bytes of the UTF-8 sequence that starts with this byte.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

// The first or last `count` characters of a UTF-8 text.
std::string head_chars(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < count && at < text.size(); ++i) at += sequence_length(static_cast<unsigned char>(text[at]));
    return text.substr(0, std::min(at, text.size()));
}

std::string tail_chars(const std::string& text, std::size_t count) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); at += sequence_length(static_cast<unsigned char>(text[at]))) starts.push_back(at);
    if (starts.size() <= count) return text;
    return text.substr(starts[starts.size() - count]);
}

std::vector<std::string> split_chars(const std::string& text, std::size_t per_piece) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        for (std::size_t i = 0; i < per_piece && end < text.size(); ++i) end += sequence_length(static_cast<unsigned char>(text[end]));
        end = std::min(end, text.size());
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

std::string answer_text(const Exchange& ex) {
    std::string templ = ex.settings.value("reply", std::string("OK"));
    std::string once = replace_all(templ, "{prompt_head}", head_chars(ex.prompt, 60));
    once = replace_all(once, "{prompt_tail}", tail_chars(ex.prompt, 60));
    once = replace_all(once, "{prompt_bytes}", std::to_string(ex.prompt.size()));
    once = replace_all(once, "{n}", std::to_string(ex.n));
    once = replace_all(once, "{model}", ex.model);
    once = replace_all(once, "{prompt}", ex.prompt);
    int repeat = ex.settings.value("repeat", 1);
    std::string text;
    for (int i = 0; i < std::max(1, repeat); ++i) text += once;
    return text;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 413: return "Payload Too Large";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 529: return "Overloaded";
        default: return "Status";
    }
}

std::string claude_error_type(int status) {
    switch (status) {
        case 400: return "invalid_request_error";
        case 401: return "authentication_error";
        case 403: return "permission_error";
        case 404: return "not_found_error";
        case 413: return "request_too_large";
        case 429: return "rate_limit_error";
        case 529: return "overloaded_error";
        default: return "api_error";
    }
}

// The provider's own error answer carrying `message`.
json error_json(const std::string& dialect, int status, const std::string& message) {
    if (dialect == "claude")
        return {{"type", "error"}, {"error", {{"type", claude_error_type(status)}, {"message", message}}}};
    if (dialect == "openai") {
        std::string type = status == 401 ? "invalid_request_error" : status >= 500 ? "server_error" : "invalid_request_error";
        return {{"error", {{"message", message}, {"type", type}, {"param", nullptr}, {"code", nullptr}}}};
    }
    return {{"error", message}};
}

void send_error(httplib::Response& res, const std::string& dialect, int status, const std::string& message) {
    res.status = status;
    res.set_content(error_json(dialect, status, message).dump(), kJson);
}

// The whole response body of a successful exchange, as the separate writes a server would make.
std::vector<std::string> body_events(const Exchange& ex) {
    std::string text = answer_text(ex);
    std::string stream_error = ex.settings.value("stream_error", std::string());
    std::vector<std::string> events;
    std::string id = "peer-" + std::to_string(ex.n);
    if (!ex.stream) {
        json answer;
        if (ex.dialect == "claude")
            answer = {{"id", "msg_" + id}, {"type", "message"}, {"role", "assistant"}, {"model", ex.model},
                      {"content", json::array({{{"type", "text"}, {"text", text}}})}, {"stop_reason", "end_turn"},
                      {"stop_sequence", nullptr}, {"usage", {{"input_tokens", ex.prompt.size() / 4}, {"output_tokens", text.size() / 4}}}};
        else if (ex.dialect == "openai")
            answer = {{"id", "chatcmpl-" + id}, {"object", "chat.completion"}, {"created", 1767225600}, {"model", ex.model},
                      {"choices", json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}, {"finish_reason", "stop"}}})},
                      {"usage", {{"prompt_tokens", ex.prompt.size() / 4}, {"completion_tokens", text.size() / 4}}}};
        else if (ex.dialect == "ollama-chat")
            answer = {{"model", ex.model}, {"created_at", kTimestamp}, {"message", {{"role", "assistant"}, {"content", text}}},
                      {"done", true}, {"done_reason", "stop"}};
        else
            answer = {{"model", ex.model}, {"created_at", kTimestamp}, {"response", text}, {"done", true}, {"done_reason", "stop"}};
        events.push_back(answer.dump());
        return events;
    }
    auto pieces = split_chars(text, static_cast<std::size_t>(std::max(1, ex.settings.value("piece_chars", 4))));
    std::size_t error_at = pieces.size() / 2;
    if (ex.dialect == "claude") {
        auto sse = [&](const std::string& type, const json& data) { events.push_back("event: " + type + "\ndata: " + data.dump() + "\n\n"); };
        sse("message_start", {{"type", "message_start"}, {"message", {{"id", "msg_" + id}, {"type", "message"}, {"role", "assistant"}, {"model", ex.model}, {"content", json::array()}, {"stop_reason", nullptr}}}});
        sse("content_block_start", {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
        sse("ping", {{"type", "ping"}});
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (!stream_error.empty() && i == error_at) sse("error", error_json("claude", 529, stream_error));
            sse("content_block_delta", {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", pieces[i]}}}});
        }
        sse("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}});
        sse("message_delta", {{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}}, {"usage", {{"output_tokens", text.size() / 4}}}});
        sse("message_stop", {{"type", "message_stop"}});
    } else if (ex.dialect == "openai") {
        auto chunk = [&](const json& delta, const json& finish) {
            json data = {{"id", "chatcmpl-" + id}, {"object", "chat.completion.chunk"}, {"created", 1767225600}, {"model", ex.model},
                         {"choices", json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}};
            events.push_back("data: " + data.dump() + "\n\n");
        };
        chunk({{"role", "assistant"}, {"content", ""}}, nullptr);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (!stream_error.empty() && i == error_at) events.push_back("data: " + error_json("openai", 500, stream_error).dump() + "\n\n");
            chunk({{"content", pieces[i]}}, nullptr);
        }
        chunk(json::object(), "stop");
        events.push_back("data: [DONE]\n\n");
        std::string after = ex.settings.value("after_done", std::string());
        if (!after.empty()) chunk({{"content", after}}, nullptr);
    } else {
        bool chat = ex.dialect == "ollama-chat";
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (!stream_error.empty() && i == error_at) events.push_back(json{{"error", stream_error}}.dump() + "\n");
            json line = {{"model", ex.model}, {"created_at", kTimestamp}, {"done", false}};
            if (chat) line["message"] = {{"role", "assistant"}, {"content", pieces[i]}};
            else line["response"] = pieces[i];
            events.push_back(line.dump() + "\n");
        }
        json last = {{"model", ex.model}, {"created_at", kTimestamp}, {"done", true}, {"done_reason", "stop"}, {"eval_count", pieces.size()}};
        if (chat) last["message"] = {{"role", "assistant"}, {"content", ""}};
        else last["response"] = "";
        events.push_back(last.dump() + "\n");
    }
    return events;
}

void mark_aborted(std::size_t index) {
    std::lock_guard lock(g_mutex);
    if (index < g_requests.size()) g_requests[index]["aborted"] = true;
}

// Writes the answer through httplib's chunked body, honouring "hold" and "write_bytes".
void send_body(httplib::Response& res, const Exchange& ex) {
    const bool hold = ex.settings.value("hold", false);
    const std::size_t write_bytes = static_cast<std::size_t>(std::max(0, ex.settings.value("write_bytes", 0)));
    const auto pause = std::chrono::milliseconds(ex.settings.value("write_pause_ms", 15));
    std::vector<std::string> writes;
    for (const auto& event : body_events(ex)) {
        if (write_bytes == 0) {
            writes.push_back(event);
            continue;
        }
        for (std::size_t at = 0; at < event.size(); at += write_bytes) writes.push_back(event.substr(at, write_bytes));
    }
    std::uint64_t generation;
    {
        std::lock_guard lock(g_mutex);
        generation = g_release_generation;
    }
    const char* type = ex.stream ? (ex.dialect.rfind("ollama", 0) == 0 ? "application/x-ndjson" : "text/event-stream") : kJson;
    res.status = 200;
    res.set_chunked_content_provider(type, [=, index = ex.index](std::size_t, httplib::DataSink& sink) {
        if (hold) {
            // A blank line is ignored by every dialect (and is white space before a JSON answer);
            // its failing write tells that the client went away.
            for (;;) {
                {
                    std::unique_lock lock(g_mutex);
                    if (g_release_generation != generation || g_stopping) break;
                    g_released.wait_for(lock, std::chrono::milliseconds(50));
                    if (g_release_generation != generation || g_stopping) break;
                }
                if (!sink.write("\n", 1)) {
                    mark_aborted(index);
                    return false;
                }
            }
        }
        for (std::size_t i = 0; i < writes.size(); ++i) {
            if (i > 0 && write_bytes > 0) std::this_thread::sleep_for(pause);
            if (!sink.write(writes[i].data(), writes[i].size())) {
                mark_aborted(index);
                return false;
            }
        }
        sink.done();
        return true;
    });
}

json request_headers(const httplib::Request& req) {
    json headers = json::object();
    for (const auto& [name, value] : req.headers) {
        std::string key = lower(name);
        // httplib files the connection's addresses among the headers; they were not sent.
        if (key == "local_addr" || key == "local_port" || key == "remote_addr" || key == "remote_port") continue;
        headers[key] = value;
    }
    return headers;
}

// Records the request and resolves its settings; answers false (and the reply) when it fails early.
bool begin_exchange(const httplib::Request& req, httplib::Response& res, const std::string& dialect, Exchange& ex) {
    json body = json::parse(req.body, nullptr, false);
    json record = {{"method", req.method}, {"path", req.path}, {"dialect", dialect}, {"headers", request_headers(req)}, {"aborted", false}};
    record["raw_body"] = req.body;  // as sent, members in their order
    record["body"] = body.is_discarded() ? json(nullptr) : body;
    ex.dialect = dialect;
    if (body.is_object()) {
        ex.model = body.value("model", std::string());
        ex.stream = body.value("stream", dialect.rfind("ollama", 0) == 0);  // Ollama streams unless told not to
        if (dialect == "ollama") ex.prompt = body.value("prompt", std::string());
        else if (body.contains("messages") && body["messages"].is_array())
            for (const auto& message : body["messages"])
                if (message.is_object() && message.value("role", "") == "user" && message.contains("content") && message["content"].is_string())
                    ex.prompt = message["content"].get<std::string>();
    }
    record["stream"] = ex.stream;
    record["model"] = ex.model;
    record["prompt"] = ex.prompt;
    {
        std::lock_guard lock(g_mutex);
        ex.n = static_cast<int>(g_requests.size()) + 1;
        record["n"] = ex.n;
        ex.index = g_requests.size();
        g_requests.push_back(record);
        ex.settings = g_config;
        ex.settings.erase("replies");
        if (g_config.contains("replies") && g_config["replies"].is_array() && g_used_replies < g_config["replies"].size())
            ex.settings.merge_patch(g_config["replies"][g_used_replies++]);
    }
    if (body.is_discarded() || !body.is_object()) {
        send_error(res, dialect, 400, "the request body is not a JSON object");
        return false;
    }
    const json& s = ex.settings;
    if (s.contains("redirect_to") && s["redirect_to"].is_string()) {
        res.set_redirect(s["redirect_to"].get<std::string>() + req.path, s.value("redirect_status", 307));
        return false;
    }
    if (dialect == "claude" && s.contains("claude_key") && s["claude_key"].is_string()) {
        if (!req.has_header("x-api-key")) {
            send_error(res, dialect, 401, "x-api-key header is required");
            return false;
        }
        if (req.get_header_value("x-api-key") != s["claude_key"].get<std::string>()) {
            send_error(res, dialect, 401, "invalid x-api-key");
            return false;
        }
    }
    if (dialect == "openai" && s.contains("openai_key") && s["openai_key"].is_string() &&
        req.get_header_value("Authorization") != "Bearer " + s["openai_key"].get<std::string>()) {
        send_error(res, dialect, 401,
                   req.has_header("Authorization") ? "Incorrect API key provided. You can find your API key in your account settings."
                                                   : "You didn't provide an API key. Provide it in an Authorization header.");
        return false;
    }
    if (dialect.rfind("ollama", 0) == 0 && s.contains("ollama_models") && s["ollama_models"].is_array()) {
        bool known = false;
        for (const auto& m : s["ollama_models"]) known = known || (m.is_string() && m.get<std::string>() == ex.model);
        if (!known) {
            send_error(res, dialect, 404, "model \"" + ex.model + "\" not found, try pulling it first");
            return false;
        }
    }
    if (s.contains("error") && s["error"].is_object()) {
        const json& e = s["error"];
        int status = e.value("status", 500);
        if (e.contains("body") && e["body"].is_string()) {
            res.status = status;
            res.set_content(e["body"].get<std::string>(), e.value("content_type", std::string("text/plain")).c_str());
        } else {
            send_error(res, dialect, status, e.value("message", std::string(reason(status))));
        }
        return false;
    }
    return true;
}

httplib::Server::Handler provider(const std::string& dialect) {
    return [dialect](const httplib::Request& req, httplib::Response& res) {
        Exchange ex;
        if (begin_exchange(req, res, dialect, ex)) send_body(res, ex);
    };
}

json model_names() {
    std::lock_guard lock(g_mutex);
    if (g_config.contains("ollama_models") && g_config["ollama_models"].is_array()) return g_config["ollama_models"];
    return json::array({"peer-model"});
}

void reply_json(httplib::Response& res, const json& value) { res.set_content(value.dump(), kJson); }

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string key = argv[i];
        if (key == "--config" && i + 1 < argc) {
            json config = json::parse(argv[++i], nullptr, false);
            if (!config.is_object()) {
                std::fprintf(stderr, "--config needs a JSON object\n");
                return 2;
            }
            g_config = config;
        } else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server.Post("/v1/messages", provider("claude"));
    server.Post("/api/generate", provider("ollama"));
    server.Post("/api/chat", provider("ollama-chat"));
    server.Post("/v1/chat/completions", provider("openai"));
    server.Get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
        json models = json::array();
        for (const auto& name : model_names()) models.push_back({{"name", name}, {"model", name}, {"modified_at", kTimestamp}, {"size", 1}});
        reply_json(res, {{"models", models}});
    });
    server.Get("/api/version", [](const httplib::Request&, httplib::Response& res) { reply_json(res, {{"version", "0.0.0-peer"}}); });
    server.Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
        json data = json::array();
        for (const auto& name : model_names()) data.push_back({{"id", name}, {"object", "model"}, {"created", 1767225600}, {"owned_by", "peer"}});
        reply_json(res, {{"object", "list"}, {"data", data}});
    });
    server.Post("/_peer/config", [](const httplib::Request& req, httplib::Response& res) {
        json patch = json::parse(req.body, nullptr, false);
        if (!patch.is_object()) {
            res.status = 400;
            res.set_content("the configuration must be a JSON object", "text/plain");
            return;
        }
        std::lock_guard lock(g_mutex);
        for (auto& [key, value] : patch.items()) g_config[key] = value;
        if (patch.contains("replies")) g_used_replies = 0;
        reply_json(res, g_config);
    });
    server.Post("/_peer/reset", [](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(g_mutex);
        g_config = json::object();
        g_requests = json::array();
        g_used_replies = 0;
        ++g_release_generation;
        g_released.notify_all();
        reply_json(res, json::object());
    });
    server.Post("/_peer/release", [](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(g_mutex);
        ++g_release_generation;
        g_released.notify_all();
        reply_json(res, json::object());
    });
    server.Get("/_peer/requests", [](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(g_mutex);
        reply_json(res, g_requests);
    });
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "cannot bind\n");
        return 1;
    }
    std::printf("listening http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    {
        std::lock_guard lock(g_mutex);
        g_stopping = true;
        g_released.notify_all();
    }
    return 0;
}
