/*
 * Tests the three safe_text functions with tables: which bytes count as control characters, how
 * each kind of unsafe or malformed byte is written for a log line, and where LoginTextProblem
 * draws the length limit and names the refused text.
 */
#include "app/safe_text.h"

#include <gtest/gtest.h>

#include <string>

namespace boxdeck {
namespace {

TEST(SafeText, ControlCharactersAreFoundAnywhere)
{
    struct Case {
        std::string text;
        bool control;
    };
    // Shell metacharacters are not refused, only control bytes; the NUL case uses the
    // length-taking std::string constructor, since a plain literal would end at the NUL; a tab
    // counts as a control character.
    const Case cases[] = {
        {"dreambox", false},
        {"", false},
        {"a b;c|d&e$(f)`g`'h'\"i\"\\j*k?~#!", false},   // shell metacharacters are plain text here
        {"\xc3\xbc" "ber", false},                       // UTF-8 passes
        {"dreambox\ntouch /tmp/x", true},
        {"pass\r", true},
        {std::string("a\0b", 3), true},
        {"\x1b[2J", true},
        {"tab\there", true},
        {"del\x7f", true},
        {"\x1f", true},
    };
    // The failure output shows the case escaped, so control bytes cannot garble the test report.
    for (const auto& c : cases)
        EXPECT_EQ(HasControlCharacter(c.text), c.control) << EscapeControlBytes(c.text);
}

TEST(SafeText, LogEscapingShowsEveryByteThatCouldSteerATerminal)
{
    // Each byte of a refused sequence is escaped on its own: E2 82 lacks its third byte, and ED A0
    // 80 would decode to U+D800, so all its bytes are written as hex; a backslash is printable and
    // is not doubled.
    const std::pair<std::string, std::string> cases[] = {
        {"plain name 1.0", "plain name 1.0"},
        {"\x1b[2J\x07", "\\x1b[2J\\x07"},
        {"two\r\nlines", "two\\x0d\\x0alines"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"\xc3\xbc" "ber \xe2\x82\xac", "\xc3\xbc" "ber \xe2\x82\xac"},   // well-formed UTF-8 stays
        {"latin1 \xfc", "latin1 \\xfc"},                                  // a lone high byte
        {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},                                 // C1 CSI written as UTF-8
        {"\x9b" "2J", "\\x9b2J"},                                         // C1 CSI as a raw byte
        {"\xc0\xaf", "\\xc0\\xaf"},                                       // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                              // surrogate
        {"cut \xe2\x82", "cut \\xe2\\x82"},                               // sequence cut short
        {"back\\slash", "back\\slash"},
    };
    for (const auto& [raw, shown] : cases)
        EXPECT_EQ(EscapeControlBytes(raw), shown);
}

TEST(SafeText, LoginTextsAreRefusedForControlCharactersAndLength)
{
    EXPECT_EQ(LoginTextProblem("password", "dreambox"), "");
    // With the next case this pins the limit: 49 bytes pass, 50 are refused.
    EXPECT_EQ(LoginTextProblem("password", std::string(49, 'x')), "");
    // An empty text passes; only control bytes and length are refused.
    EXPECT_EQ(LoginTextProblem("password", ""), "");
    EXPECT_NE(LoginTextProblem("password", std::string(50, 'x')), "");
    EXPECT_NE(LoginTextProblem("password", "a\nb"), "");
    const std::string message = LoginTextProblem("new password", "a\rb");
    // The message carries the `what` given, so the operator sees which field was refused.
    EXPECT_NE(message.find("new password"), std::string::npos) << message;
}

}  // namespace
}  // namespace boxdeck
