// The firmware's messages as the word scans read them from its sources: a
// constant of core/console_words.h counts only where a firmware source
// names it, so that a line printing a reworded literal in its place, or a
// constant nothing prints, fails the scan that holds it.
#include "tests/support/firmware_messages.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace {

using testsupport::ConsoleWord;

// A console_words.h of a few constants, a comment quoting a word among them.
const std::string kWords = R"(
namespace console_words {
// "a quoted word" in a comment is no constant.
inline constexpr char kPrinted[] = "printed word";
inline constexpr char kAliased[] = "aliased "
                                   "word";
inline constexpr char kDeclared[] = "word by a using-declaration";
inline constexpr char kDirected[] = "word by a using-directive";
inline constexpr char kDefinedOnly[] = "defined only";
inline constexpr char kReworded[] = "the constant's words";
constexpr bool starts_with(const char *s, const char *prefix) { return *s == *prefix; }
static_assert(starts_with(kPrinted, kDefinedOnly), "named in its own file");
} // namespace console_words
)";

bool has(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(FirmwareMessages, TheConsoleWordsAreReadWithTheirTexts)
{
    const std::vector<ConsoleWord> words = testsupport::console_words_of(kWords);
    std::vector<std::string> read;
    for (const ConsoleWord &w : words)
        read.push_back(w.name + "=" + w.text);
    EXPECT_THAT(read, testing::ElementsAre("kPrinted=printed word", "kAliased=aliased word",
                                           "kDeclared=word by a using-declaration",
                                           "kDirected=word by a using-directive", "kDefinedOnly=defined only",
                                           "kReworded=the constant's words"));
}

// Each source beside the words: the constants' texts it makes firmware
// messages, and those it does not.
TEST(FirmwareMessages, AConsoleWordCountsOnlyWhereAFirmwareSourceNamesIt)
{
    struct Case {
        const char *name;
        std::string source;
        std::vector<std::string> counted, not_counted;
    } cases[] = {
        {"named qualified", "void f() { puts(console_words::kPrinted); }", {"printed word"}, {"defined only"}},
        {"named from the global namespace", "void f() { puts(::console_words::kPrinted); }", {"printed word"}, {}},
        {"through an alias", "namespace said = console_words;\nvoid f() { puts(said::kAliased); }",
         {"aliased word"}, {"printed word"}},
        {"an alias of another namespace", "namespace said = other_words;\nvoid f() { puts(said::kAliased); }", {},
         {"aliased word"}},
        {"bare under a using-declaration", "using console_words::kDeclared;\nvoid f() { puts(kDeclared); }",
         {"word by a using-declaration"}, {}},
        {"a using-declaration alone", "using console_words::kDeclared;\n", {}, {"word by a using-declaration"}},
        {"bare under a using-directive", "using namespace console_words;\nvoid f() { puts(kDirected); }",
         {"word by a using-directive"}, {"defined only"}},
        {"bare without a using", "void f() { puts(kDefinedOnly); }", {}, {"defined only"}},
        {"in a comment or a literal",
         "// console_words::kDefinedOnly\n/* said::kDefinedOnly */\nvoid f() { puts(\"console_words::kDefinedOnly\"); }",
         {"console_words::kDefinedOnly"}, {"defined only"}},
        {"a reworded literal in the constant's place", "void f() { puts(\"the constant's word\"); }",
         {"the constant's word"}, {"the constant's words"}},
        {"no source but the words' own", "", {}, {"printed word", "defined only", "a quoted word"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = testsupport::literal_lines_of(kWords, {c.source});
        for (const std::string &line : c.counted)
            EXPECT_TRUE(has(lines, line)) << "\"" << line << "\" is not counted";
        for (const std::string &line : c.not_counted)
            EXPECT_FALSE(has(lines, line)) << "\"" << line << "\" is counted";
    }
}

} // namespace
