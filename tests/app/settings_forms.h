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

// A Chinese comment line ("one key starts it: it records from power-on, a
// file a minute") whose U+4E00 and U+5F00 have a zero byte in UTF-16.
inline std::u16string zero_byte_chinese16()
{
    return u"// \u4e00\u952e\u5f00\u542f\uff1a\u5f00\u673a\u4e00\u76f4\u5f55\u50cf\uff0c"
           u"\u4e00\u5206\u949f\u4e00\u4e2a\u6587\u4ef6\r\n";
}

// `n` lines of Cyrillic comment ("camera settings").
inline std::u16string cyrillic_lines16(int n)
{
    std::u16string s;
    for (int i = 0; i < n; ++i)
        s += u"// \u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438 \u043a\u0430\u043c\u0435\u0440\u044b\r\n";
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
    {"UTF-16LE without a mark", [](const std::string &t) { return utf16(units(t), false, false); }},
    {"UTF-16BE without a mark", [](const std::string &t) { return utf16(units(t), true, false); }},
};

} // namespace settingsforms
