// The dispatcher: argument decoding texts, answers and the command table.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "src/dispatch.hpp"
#include "src/errors.hpp"
#include "tests/support/test_app.hpp"

using namespace lexora;
using testsupport::TestApp;

namespace {

struct Answer {
    bool ok;
    json value;
};

// Goes through the real command lookup by name and blocks until the command responds. The text
// "not handled" is made here, when dispatch_command returns false, and is not an answer of the
// dispatcher. Duplicates are passed beside the arguments because a json object cannot hold the
// same key twice.
Answer call(shell::App& app, const std::string& cmd, json args, std::vector<std::string> duplicates = {}) {
    auto promise = std::make_shared<std::promise<Answer>>();
    shell::Invocation inv;
    inv.window = "main";
    inv.cmd = cmd;
    inv.args = std::move(args);
    inv.duplicate_keys = std::move(duplicates);
    inv.respond = [promise](bool ok, json v) { promise->set_value({ok, std::move(v)}); };
    if (!dispatch_command(app, inv)) return {false, "not handled"};
    return promise->get_future().get();
}

// A command built for the test: one argument of each kind.
json probe_command(CommandContext& ctx) {
    json out;
    // The arguments are read in the order s, u, b, so with several bad ones the first in this
    // order would decide the error text.
    out["s"] = ctx.arg("s", decode_string);
    out["u"] = ctx.arg("u", decode_u64);
    // The condition tests whether a value is present, not whether it is true: a b of false is
    // still copied to the output, while a null b is left out.
    if (auto b = ctx.optional_arg("b", decode_bool)) out["b"] = *b;
    return out;
}

// Skips the command table and runs a hand-made entry. The answer is written to a local and read
// right after the call, which works only because the Sync entry responds before run_command
// returns.
Answer run_probe(json args, std::vector<std::string> duplicates = {}) {
    TestApp t;
    shell::Invocation inv;
    inv.cmd = "probe";
    inv.args = std::move(args);
    inv.duplicate_keys = std::move(duplicates);
    // Starts as a failure with a null value, so a command that never responds cannot pass for a
    // success.
    Answer a{};
    inv.respond = [&](bool ok, json v) { a = {ok, std::move(v)}; };
    run_command(*t.app, CommandEntry{"probe", Mode::Sync, probe_command}, inv);
    return a;
}

}  // namespace

TEST(Dispatch, ArgumentDecodingTexts) {
    struct Case {
        json args;
        std::vector<std::string> duplicates;
        std::string error;  // empty: success
    };
    const std::string pre = "invalid args ";
    // Rows differ from the valid {"s": "a", "u": 1} mostly in one point. A wrong JSON kind gives
    // "invalid type", as 1.5 does for u, while an integer out of range gives "invalid value", as
    // -1 does. The last row has valid arguments and fails only through its duplicate list.
    std::vector<Case> cases = {
        {{{"s", "a"}, {"u", 1}}, {}, ""},
        {{{"s", "a"}, {"u", 1}, {"b", nullptr}}, {}, ""},
        {{{"u", 1}}, {}, "invalid args `s` for command `probe`: command probe missing required key s"},
        {{{"s", nullptr}, {"u", 1}}, {}, "invalid args `s` for command `probe`: invalid type: null, expected a string"},
        {{{"s", 5}, {"u", 1}}, {}, "invalid args `s` for command `probe`: invalid type: integer `5`, expected a string"},
        {{{"s", "a"}, {"u", -1}}, {}, "invalid args `u` for command `probe`: invalid value: integer `-1`, expected u64"},
        {{{"s", "a"}, {"u", 1.5}}, {}, "invalid args `u` for command `probe`: invalid type: floating point `1.5`, expected u64"},
        {{{"s", "a"}, {"u", "1"}}, {}, "invalid args `u` for command `probe`: invalid type: string \"1\", expected u64"},
        {{{"s", "a"}, {"u", 1}, {"b", "yes"}}, {}, "invalid args `b` for command `probe`: invalid type: string \"yes\", expected a boolean"},
        {{{"s", "a"}, {"u", 1}}, {"s"}, "invalid args `s` for command `probe`: duplicate field `s`"},
    };
    for (auto& c : cases) {
        Answer a = run_probe(c.args, c.duplicates);
        if (c.error.empty()) {
            EXPECT_TRUE(a.ok) << c.args.dump() << " -> " << a.value.dump();
        } else {
            EXPECT_FALSE(a.ok) << c.args.dump();
            EXPECT_EQ(a.value, json(c.error)) << c.args.dump();
        }
    }
}

TEST(Dispatch, TableHasTheFiftyUniqueCommands) {
    std::set<std::string> names;
    for (auto& e : command_table()) names.insert(e.name);
    // Both counts are needed: the set alone would still show 50 names if a 51st entry repeated one
    // of them.
    EXPECT_EQ(command_table().size(), 50u);
    EXPECT_EQ(names.size(), 50u);
}

TEST(Dispatch, NamesMatchExactly) {
    TestApp t;
    // The exact name must succeed first; otherwise the refusals below could come from a broken
    // setup instead of from the spelling.
    EXPECT_TRUE(call(*t.app, "get_commit_hash", json::object()).ok);
    for (std::string name : {"Get_commit_hash", "get_commit_hash ", "GET_COMMIT_HASH", ""})
        EXPECT_EQ(call(*t.app, name, json::object()).value, json("not handled")) << name;
}

TEST(Dispatch, FailuresAreAnsweredByKind) {
    struct Case {
        CommandFn fn;
        json expected;
    };
    // The explicit json return type is required in these lambdas: a body that only throws would be
    // deduced as returning void and would not fit CommandFn.
    auto report = [](CommandContext&) -> json {
        Error e("outer");
        // A fixed location keeps the expected text independent of where the error is thrown. The
        // answer joins message, cause and location in that order.
        e.set_location("src/x.cpp:1:2");
        e.caused_by("inner");
        throw e;
    };
    auto cloud = [](CommandContext&) -> json { throw CommandError("cloud_network", "offline"); };
    auto fixed = [](CommandContext&) -> json { throw FixedFailure("exact text"); };
    std::vector<Case> cases = {
        {report, json("outer\n\nCaused by:\n    inner\n\nLocation:\n    src/x.cpp:1:2")},
        {cloud, json{{"code", "cloud_network"}, {"message", "offline"}}},
        {fixed, json("exact text")},
    };
    // The kind of exception decides the shape of the answer: a report becomes one multi-line
    // string, a CommandError an object with code and message, and a FixedFailure its bare text.
    for (auto& c : cases) {
        TestApp t;
        shell::Invocation inv;
        inv.cmd = "x";
        Answer a{};
        inv.respond = [&](bool ok, json v) { a = {ok, std::move(v)}; };
        run_command(*t.app, CommandEntry{"x", Mode::Sync, c.fn}, inv);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, c.expected);
    }
}

TEST(Dispatch, CommandErrorObjectKeepsCodeFirst) {
    TestApp t;
    shell::Invocation inv;
    inv.cmd = "x";
    std::string dumped;
    // The serialized text is kept because comparing json objects looks at their content and says
    // nothing about the order of keys in the output.
    inv.respond = [&](bool, json v) { dumped = v.dump(); };
    run_command(*t.app, CommandEntry{"x", Mode::Sync, [](CommandContext&) -> json { throw CommandError("z", "a"); }}, inv);
    // nlohmann's json sorts keys, so "code" < "message" holds either way; the order is still checked.
    EXPECT_EQ(dumped, R"({"code":"z","message":"a"})");
}
