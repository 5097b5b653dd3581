// The reader for JSON from outside: nesting and size limits, repeated keys, and the UTF-8 repair of texts.
#include <gtest/gtest.h>

#include <string>

#include "shell/strict_json.hpp"

using namespace shell;

namespace {

// The scalar 1 sits inside exactly `levels` containers: 2 gives [[1]] or {"a":{"a":1}}. The text
// has no spaces, so it can be compared byte for byte with a compact dump.
std::string nested(std::size_t levels, bool objects) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += objects ? "{\"a\":" : "[";
    text += "1";
    for (std::size_t i = 0; i < levels; ++i) text += objects ? "}" : "]";
    return text;
}

}  // namespace

TEST(LimitedJson, NestingUpToTheLimitIsReadAndBeyondIsRefused) {
    struct Case {
        std::size_t levels;
        bool objects;
        bool accepted;
    };
    for (auto c : std::vector<Case>{{kMaxJsonNesting, false, true},
                                    {kMaxJsonNesting, true, true},
                                    {kMaxJsonNesting + 1, false, false},
                                    {kMaxJsonNesting + 1, true, false},
                                    {200'000, false, false},   // far past what recursion could survive
                                    {200'000, true, false}}) {
        std::string text = nested(c.levels, c.objects);
        std::vector<std::string> duplicates;
        for (bool noting : {false, true}) {
            SCOPED_TRACE(std::to_string(c.levels) + (c.objects ? " objects" : " arrays") + (noting ? ", noting duplicates" : ""));
            try {
                json value = noting ? parse_json_noting_duplicates(text, duplicates) : parse_json_limited(text);
                // Reached only when the reader returned; the catch holds the opposite expectation,
                // so the wrong outcome fails on either path.
                EXPECT_TRUE(c.accepted);
                EXPECT_EQ(json_nesting(value), c.levels);
                EXPECT_EQ(value.dump(), text);
            } catch (const JsonNestingError& e) {
                EXPECT_FALSE(c.accepted);
                // The offset counts from zero and points at the first opener past the limit. With
                // 512 levels allowed, the 513th bracket stands at byte 512 and the 513th {"a":
                // (five bytes each) at byte 2560, however much deeper the text goes on.
                std::size_t at = c.objects ? kMaxJsonNesting * 5 : kMaxJsonNesting;
                EXPECT_EQ(std::string(e.what()), "JSON nested deeper than 512 levels (at byte " + std::to_string(at) + ")");
            }
        }
    }
}

TEST(LimitedJson, RefusalsAreJsonErrorsLikeMalformedText) {
    // Every reader that already refuses malformed JSON refuses deep JSON the same way.
    for (std::string text : {nested(kMaxJsonNesting + 1, false), std::string("[1,"), std::string("{} x"), std::string("\"\xff\"")}) {
        EXPECT_THROW(parse_json_limited(text), json::exception) << text.substr(0, 20);
    }
    // The second argument replaces the default nesting limit: [[1]] has two levels and is refused
    // at 1, [1] has one and passes.
    EXPECT_THROW(parse_json_limited("[[1]]", 1), JsonNestingError);
    EXPECT_EQ(parse_json_limited("[1]", 1), json::array({1}));
    EXPECT_EQ(parse_json_limited("  7 "), json(7));
}

TEST(LimitedJson, ValuesUpToTheLimitAreReadAndBeyondIsRefused) {
    // Every scalar, array and object counts once, at any depth and with keys or without.
    struct Case {
        std::string text;
        // In the last case the outer object, the array, 1, 2, the inner object and null make 6;
        // keys add nothing.
        std::size_t values;
    } cases[] = {{"7", 1}, {"[]", 1}, {"[{},{}]", 3}, {R"({"a":[1,2],"b":{"c":null}})", 6}};
    for (auto& c : cases) {
        std::vector<std::string> duplicates;
        EXPECT_EQ(parse_json_limited(c.text, kMaxJsonNesting, c.values).dump(), c.text);
        EXPECT_EQ(parse_json_noting_duplicates(c.text, duplicates, kMaxJsonNesting, c.values).dump(), c.text);
        // One below the exact count must refuse, so the limit is inclusive. For 7 and [] that
        // means a limit of 0, which admits no value.
        EXPECT_THROW(parse_json_limited(c.text, kMaxJsonNesting, c.values - 1), JsonSizeError) << c.text;
        EXPECT_THROW(parse_json_noting_duplicates(c.text, duplicates, kMaxJsonNesting, c.values - 1), json::exception) << c.text;
    }
    try {
        // The array and its first zero use up the limit of 2, and the second zero exceeds it. The
        // message names the limit, not the 4 values in the text.
        parse_json_limited("[0,0,0]", kMaxJsonNesting, 2);
        ADD_FAILURE();
    } catch (const JsonSizeError& e) {
        EXPECT_EQ(std::string(e.what()), "JSON holds more than 2 values");
    }
}

TEST(LimitedJson, RepeatedKeysKeepTheLastValueAndAreReportedOncePerObject) {
    std::vector<std::string> duplicates;
    json v = parse_json_noting_duplicates(R"({"cmd":"x","args":{"a":1,"a":2,"a":3,"b":[{"c":1,"c":2}]},"cmd":"y"})", duplicates);
    EXPECT_EQ(v, json::parse(R"({"cmd":"y","args":{"a":3,"b":[{"c":2}]}})"));
    // The key a comes three times but is listed once, and the array under b adds no index to the
    // path of c.
    EXPECT_EQ(duplicates, (std::vector<std::string>{"args.a", "args.b.c", "cmd"}));
}

TEST(LimitedJson, TheDuplicateReportStaysSmallerThanItsInput) {
    // A long key above many repeated keys: reporting each repeat with its full path would cost the
    // key's length once per repeat.
    std::string long_key(100'000, 'k');
    std::string text = "{\"" + long_key + "\":{";
    // This repeats 10,001 different keys, r and each number. With a path of over 100,000 bytes for
    // each, the report would reach about 1 GB from some 340 kB of input.
    for (int i = 0; i < 10'000; ++i) text += "\"r\":1,\"" + std::to_string(i) + "\":1,\"" + std::to_string(i) + "\":1,";
    // The end key takes up the comma the loop leaves behind. The repeat of x shows that short
    // paths are still reported after the long ones were left out.
    text += "\"end\":1},\"short\":{\"x\":1,\"x\":2}}";
    std::vector<std::string> duplicates;
    parse_json_noting_duplicates(text, duplicates);
    EXPECT_EQ(duplicates, (std::vector<std::string>{"short.x"}));
}

TEST(LimitedJson, NestingOfBuiltValues) {
    EXPECT_EQ(json_nesting(json(1)), 0u);
    EXPECT_EQ(json_nesting(json::array()), 1u);
    // The deepest path runs through the outer object, the array, the object holding b and its
    // empty array: 4.
    EXPECT_EQ(json_nesting(json::parse(R"({"a":[1,{"b":[]}],"c":{}})")), 4u);
    json deep = 1;
    // Moving wraps the same tree once more; copying it would cost its whole depth at every step.
    for (int i = 0; i < 100'000; ++i) deep = json::array({std::move(deep)});
    EXPECT_EQ(json_nesting(deep), 100'000u);
}

TEST(Utf8Repair, InvalidSequencesBecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    // The split literal "a\xFF" "b" keeps b out of the hex escape, which would otherwise take it
    // as a digit.
    for (auto& c : std::vector<Case>{{"plain", "plain"},
                                     {"caf\xC3\xA9 \xF0\x9F\x8E\xA4", "caf\xC3\xA9 \xF0\x9F\x8E\xA4"},
                                     {"a\xFF" "b", "a" + r + "b"},
                                     {"\xC3", r},                         // cut short
                                     {"\xC0\xAF", r + r},                 // overlong
                                     {"\xED\xA0\x80", r + r + r},         // a surrogate
                                     {"\xF4\x90\x80\x80", r + r + r + r}, // past U+10FFFF
                                     {"/home/x/\xE9t\xE9.wav", "/home/x/" + r + "t" + r + ".wav"}}) {
        EXPECT_EQ(valid_utf8(c.in), c.out);
        EXPECT_EQ(json(valid_utf8(c.in)).dump(), json(c.out).dump());  // always serialisable
    }
    // The value still holds the raw byte, on which a plain dump() throws; the repair happens while
    // writing.
    EXPECT_EQ(dump_replacing_invalid_utf8(json{{"error", "bad \xFF name"}}), "{\"error\":\"bad " + r + " name\"}");
}
