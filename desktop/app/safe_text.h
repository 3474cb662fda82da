#pragma once
// Texts that reach the receiver's shell or its FTP server, and texts from the receiver or
// from files that reach the log. One place decides both, so every flow refuses and shows
// the same bytes the same way.
//
// A command line ends at a line feed and an FTP command at CR LF: a control byte inside a
// password, a user name, an image name or a path would end the line early and let the
// rest run as a command of its own. Such texts are refused before any connection.
#include <cstddef>
#include <string>
#include <string_view>

namespace boxdeck {

// True when `text` holds a control character: a byte below 0x20 (NUL, CR, LF, ESC, …)
// or DEL (0x7F).
bool HasControlCharacter(std::string_view text);

// `text` for a log line or a terminal: every control byte (below 0x20 and 0x7F), every
// byte that is not part of well-formed UTF-8, and the C1 controls (U+0080 to U+009F) are
// written as \xHH (lower-case hex), so nothing from a receiver or a file can clear a
// screen, ring a bell or split a log line. Everything else passes unchanged.
std::string EscapeControlBytes(std::string_view text);

// The user name and the password fields of a telnet login hold 49 characters.
inline constexpr std::size_t kMaxLoginTextLength = 49;

// Why a user name or password cannot be sent to a receiver ("the password is longer than
// 49 characters."; a caller puts "Error: " in front), or an empty text when it can.
// `what` names the text for the operator ("password", "new password", …). Refused: a
// control character anywhere, more than kMaxLoginTextLength characters.
std::string LoginTextProblem(std::string_view what, std::string_view text);

}  // namespace boxdeck
