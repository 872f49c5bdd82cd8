// The dashboard's JSON: strings written so that any agent's text stays
// valid JSON, and the request bodies it reads.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tools/dashboard/DashboardJson.h"

namespace zqm {
namespace {

// Table-driven checks of the two directions of the JSON code. JsonString turns text into a quoted
// literal, compared byte for byte, and ParseStringObject reads one flat object of strings into a
// map or gives the reason it refuses. Both tests keep their cases in a local table and stream the
// input into the failure message, since a loop would otherwise hide which case failed.
TEST(DashboardJsonTest, StringsAreEscapedAndAlwaysValidUtf8) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"zq_game", "\"zq_game\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\r\nnext\ttab", "\"line\\r\\nnext\\ttab\""},
        {std::string("\x1b[2J\x01\x7f", 6), "\"\\u001b[2J\\u0001\\u007f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82\""},
        // Bytes that are not UTF-8 (a lone continuation, a cut sequence, an
        // overlong form, a surrogate) become U+FFFD each.
        {"a\x80z", "\"a\xEF\xBF\xBDz\""},
        {"a\xC3", "\"a\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

TEST(DashboardJsonTest, AnObjectOfStringsIsReadAndAnythingElseRefused) {
    std::map<std::string, std::string> members;
    std::string error;
    ASSERT_TRUE(ParseStringObject(
        " { \"command\" : \"say \\\"hi\\\"\\n\\u00e9\\ud83d\\ude42\\/\" , \"x\":\"\" } ", &members,
        &error))
        << error;
    EXPECT_EQ(members["command"], "say \"hi\"\n\xC3\xA9\xF0\x9F\x99\x82/");
    EXPECT_EQ(members["x"], "");
    // The map still holds the members of the first parse, so finding it empty afterwards shows
    // that a parse replaces the old content instead of adding to it.
    ASSERT_TRUE(ParseStringObject("{}", &members, &error));
    EXPECT_TRUE(members.empty());

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"", "a JSON object was expected"},
        {"[\"who\"]", "a JSON object was expected"},
        {"{\"command\":1}", "a string was expected"},
        {"{\"command\" \"who\"}", "a ':' was expected"},
        {"{\"command\":\"who\"", "a ',' or '}' was expected"},
        {"{\"command\":\"who}", "an unterminated string"},
        {"{\"command\":\"who\"} x", "text after the object"},
        {"{\"command\":\"a\\u0000b\"}", "a NUL character"},
        {"{\"command\":\"\\ud83d\"}", "a lone surrogate"},
        {"{\"command\":\"\\ude42\"}", "a lone surrogate"},
        {"{\"command\":\"\\x41\"}", "a bad escape"},
        {"{\"command\":\"\\u12G4\"}", "a bad \\u escape"},
        {"{\"command\":\"tab\there\"}", "a control character"},
        {"{\"command\":\"\xC3\"}", "text that is not UTF-8"},
    };
    // The same error string serves every case, so each refusal has to overwrite the message of the
    // one before.
    for (const auto& c : bad) {
        EXPECT_FALSE(ParseStringObject(c.text, &members, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
}  // namespace zqm
