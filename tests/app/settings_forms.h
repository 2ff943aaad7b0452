// A settings text as editors save it: the three line ends, the UTF-8 mark
// and UTF-16 of either byte order. The UTF-16 comes from the compiler's
// char16_t literals, or unit by unit from ASCII, never from the reader's
// own decoding.
#pragma once

#include <string>

namespace settingsforms {

// Every CR LF of `text` made `end`.
inline std::string with_line_ends(const std::string &text, const std::string &end)
{
    std::string out;
    for (size_t at = 0;;) {
        const size_t crlf = text.find("\r\n", at);
        if (crlf == std::string::npos)
            return out + text.substr(at);
        out += text.substr(at, crlf - at) + end;
        at = crlf + 2;
    }
}

// The bytes of UTF-16 units, with the byte-order mark when `mark`.
inline std::string utf16(const std::u16string &units, bool big_endian, bool mark = true)
{
    std::string out;
    auto put = [&](char16_t u) {
        const char hi = (char)(u >> 8), lo = (char)(u & 0xFF);
        out += big_endian ? hi : lo;
        out += big_endian ? lo : hi;
    };
    if (mark)
        put(0xFEFF);
    for (char16_t u : units)
        put(u);
    return out;
}

// An ASCII text as UTF-16 units.
inline std::u16string units(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A comment of "//" and `n` Chinese characters (settings, "she zhi"), as
// UTF-16 units and as the compiler's UTF-8.
inline std::u16string chinese_comment16(size_t n)
{
    std::u16string s = u"//";
    for (size_t i = 0; i < n; ++i)
        s += i % 2 ? u'\u7f6e' : u'\u8bbe';
    return s;
}
inline std::string chinese_comment(size_t n)
{
    std::string s = "//";
    for (size_t i = 0; i < n; ++i)
        s += i % 2 ? u8"\u7f6e" : u8"\u8bbe";
    return s;
}

// Lines of Chinese comment filling the first kilobyte of a UTF-16 text,
// none of them longer than a line holds.
inline std::u16string chinese_kilobyte16()
{
    std::u16string s;
    while (s.size() * 2 < 1024)
        s += chinese_comment16(100) + u"\r\n";
    return s;
}

struct Form {
    const char *name;
    std::string (*make)(const std::string &crlf_text);
};

// The forms of a CR LF text that the camera takes as it is.
inline const Form kForms[] = {
    {"CR LF", [](const std::string &t) { return t; }},
    {"LF", [](const std::string &t) { return with_line_ends(t, "\n"); }},
    {"CR", [](const std::string &t) { return with_line_ends(t, "\r"); }},
    {"UTF-8 with its mark", [](const std::string &t) { return "\xEF\xBB\xBF" + t; }},
    {"UTF-16LE with its mark", [](const std::string &t) { return utf16(units(t), false); }},
    {"UTF-16BE with its mark", [](const std::string &t) { return utf16(units(t), true); }},
};

} // namespace settingsforms
