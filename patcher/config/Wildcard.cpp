#include "patcher/config/Wildcard.h"

namespace zqm {

namespace {

// The segment equals the name's characters starting at `at` ("?" matches
// any one); the caller has checked that they fit.
bool SegmentAt(std::string_view segment, std::string_view name, std::size_t at) {
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '?' && segment[i] != name[at + i]) return false;
    }
    return true;
}

bool SegmentAnywhere(std::string_view segment, std::string_view name) {
    if (segment.size() > name.size()) return false;
    for (std::size_t at = 0; at + segment.size() <= name.size(); ++at) {
        if (SegmentAt(segment, name, at)) return true;
    }
    return false;
}

}  // namespace

bool MatchWildcard(std::string_view pattern, std::string_view name) {
    const std::size_t first = pattern.find('*');
    if (first == std::string_view::npos) {
        return pattern.size() == name.size() && SegmentAt(pattern, name, 0);
    }
    const std::size_t last = pattern.rfind('*');
    const std::string_view head = pattern.substr(0, first);
    const std::string_view tail = pattern.substr(last + 1);
    if (head.size() > name.size() || !SegmentAt(head, name, 0)) return false;
    if (tail.size() > name.size() || !SegmentAt(tail, name, name.size() - tail.size()))
        return false;
    std::string_view middle = pattern.substr(first + 1, last > first ? last - first - 1 : 0);
    while (!middle.empty()) {
        const std::size_t star = middle.find('*');
        const std::string_view segment = middle.substr(0, star);
        if (!segment.empty() && !SegmentAnywhere(segment, name)) return false;
        if (star == std::string_view::npos) break;
        middle.remove_prefix(star + 1);
    }
    return true;
}

bool MatchPatternList(std::string_view name, std::string_view patternList) {
    if (patternList.empty()) return false;
    for (;;) {
        const std::size_t semicolon = patternList.find(';');
        const std::string_view piece = patternList.substr(0, semicolon);
        // The list "*.dat;" yields "*.dat" and an empty piece; without the empty test, that piece
        // would match an empty name.
        if (!piece.empty() && MatchWildcard(piece, name)) return true;
        if (semicolon == std::string_view::npos) return false;
        patternList.remove_prefix(semicolon + 1);
    }
}

}  // namespace zqm
