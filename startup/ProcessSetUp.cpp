#include "ProcessSetUp.h"

#include "Environment.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>

namespace StartUp {

// A launcher may start the program with standard input, output or error
// closed. The next file or socket opened would then take that number, and a
// port message meant for standard error would be written into it (the X
// connection, for one). /dev/null fills each gap first.
bool fillClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower numbers are open, so open() returns this one.
        if (open("/dev/null", O_RDWR) != fd)
            return false;
    }
    return true;
}

namespace {

bool utf8Codeset()
{
    const char *codeset = nl_langinfo(CODESET);
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
}

} // namespace

void chooseUtf8Ctype()
{
    std::setlocale(LC_ALL, "");
    if (utf8Codeset()) {
        std::setlocale(LC_ALL, "C");
        return;
    }
    // Qt's own choice: the locale without encoding or variant, then C.UTF-8.
    std::string base = std::setlocale(LC_CTYPE, nullptr);
    base = base.substr(0, base.find_first_of(".@"));
    const char *chosen = nullptr;
    for (const std::string &candidate : {base + ".UTF-8", std::string("C.UTF-8"), std::string("C.utf8")}) {
        chosen = std::setlocale(LC_CTYPE, candidate.c_str());
        if (chosen)
            break;
    }
    const std::string ctype = chosen ? chosen : "";
    // Until Qt reads the environment again, the program runs in the C locale.
    std::setlocale(LC_ALL, "C");
    if (ctype.empty())
        return; // no UTF-8 locale at all: Qt says so
    const std::string all = environment("LC_ALL");
    if (!all.empty()) {
        for (const char *category : {"LC_COLLATE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC",
                                     "LC_TIME", "LC_ADDRESS", "LC_IDENTIFICATION",
                                     "LC_MEASUREMENT", "LC_NAME", "LC_PAPER", "LC_TELEPHONE"})
            ::setenv(category, all.c_str(), 1);
        ::unsetenv("LC_ALL");
    }
    ::setenv("LC_CTYPE", ctype.c_str(), 1);
}

// A message to a closed pipe is lost, not fatal.
void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace StartUp
