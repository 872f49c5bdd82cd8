#pragma once
// The little JSON the dashboard speaks: strings written with their escapes,
// and the one kind of request body it reads, an object of string members
// ({"command":"..."}).
// Threads: no state; any thread.
#include <map>
#include <string>
#include <string_view>

namespace zqm {

// text as a JSON string, quotes included. Bytes that are not valid UTF-8
// become U+FFFD, so that the result is always valid JSON.
std::string JsonString(std::string_view text);

// Reads an object whose members are all strings into *members (UTF-8);
// false with a reason for anything else (other values, bad escapes, a NUL,
// text after the object).
bool ParseStringObject(std::string_view text, std::map<std::string, std::string>* members,
                       std::string* error);

}  // namespace zqm
