/*
 * Builds start-up's refusals and sends them to standard error. Text passes from
 * sayCannotOpenWindow through say to programLine, which escapes it before adding the one real line
 * feed, and writeToStandardError then sends the finished bytes.
 */
#include "OneLine.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace StartUp {

std::string printable(const std::string &text)
{
    std::string shown;
    shown.reserve(text.size());
    auto escape = [&shown](unsigned char byte) {
        // Room for four characters and the terminating null: byte 0x0a becomes \x0a.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        shown += hex;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) {
            escape(byte);
        } else if (byte == 0xc2 && i + 1 < text.size()
                   && static_cast<unsigned char>(text[i + 1]) >= 0x80
                   && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            escape(byte);
            // The increment consumes the second byte, so C2 9B becomes \xc2\x9b; other bytes from
            // 0x80 up pass unchanged, which keeps accented letters readable.
            escape(static_cast<unsigned char>(text[++i]));
        } else {
            shown += char(byte);
        }
    }
    return shown;
}

std::string programLine(const std::string &text)
{
    return "Project2: " + printable(text) + "\n";
}

void writeToStandardError(const std::string &bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        // After a short write, the next one starts at the first byte not yet taken.
        const ssize_t n = ::write(STDERR_FILENO, bytes.data() + written, bytes.size() - written);
        if (n > 0)
            written += std::size_t(n);
        else if (n == 0 || errno != EINTR)
            return;
    }
}

void say(const std::string &text)
{
    writeToStandardError(programLine(text));
}

void sayCannotOpenWindow(const std::string &problem)
{
    say("cannot open a window: " + problem);
}

} // namespace StartUp
