// A plain, slow model of how VARNOX reads and transforms lines, written
// straight from the rules, for the tests and fuzz targets to compare the
// fast code with.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace varnox_model {

// Text-mode reading: CRs dropped, nothing from the first Ctrl-Z on, pieces
// ending at LF and never longer than 10000 bytes.
inline std::vector<std::string> Pieces(std::string text) {
    text = text.substr(0, text.find('\x1a'));
    std::erase(text, '\r');
    std::vector<std::string> pieces;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::size_t take =
            std::min<std::size_t>(lf == std::string::npos ? text.size() : lf + 1, 10000);
        pieces.push_back(text.substr(0, take));
        text.erase(0, take);
    }
    return pieces;
}

// Text-mode writing.
inline std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

inline std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

inline std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

inline std::string Compress(const std::string& s) {
    std::string out;
    bool afterBlank = false;
    for (char c : s) {
        if (c == '\t') c = ' ';
        if (c == ' ' && afterBlank) continue;
        out += c;
        afterBlank = c == ' ';
    }
    return out;
}

inline std::string Leading(const std::string& s) {
    const std::size_t at = s.find_first_not_of(" \t");
    return at == std::string::npos ? std::string() : s.substr(at);
}

inline bool IsBlank(const std::string& s) {
    return s.find_first_not_of(" \t\n") == std::string::npos;
}

}  // namespace varnox_model
