#pragma once
// The patcher's wildcard patterns: "*" stands for any run of characters
// (also none), "?" for any one character. A pattern list holds patterns
// separated by ";". Callers lowercase both sides; matching compares bytes.
//
// Threads: no state; safe anywhere.
#include <string_view>

namespace zqm {

// Without "*": same length, every character equal or "?". With "*": the
// name begins with the head (text before the first "*"), ends with the tail
// (text after the last "*") and holds every non-empty middle segment
// somewhere; head and tail may overlap and the middle segments may stand in
// any order and anywhere in the name.
bool MatchWildcard(std::string_view pattern, std::string_view name);

// An empty list matches nothing; otherwise the pieces between ";" are tried
// in order and the first match ends the search. An empty piece matches
// nothing.
bool MatchPatternList(std::string_view name, std::string_view patternList);

}  // namespace zqm
