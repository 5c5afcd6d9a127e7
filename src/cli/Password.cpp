#include "cli/Password.h"

#include "cli/Commands.h"
#include "cli/Streams.h"
#include "core/Errors.h"
#include "core/SystemErrors.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <string_view>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zefcli {

namespace {

std::string firstLine(std::istream& in)
{
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Editors that save "UTF-8 with BOM" put the mark before the first line; it is no part of
    // the password.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (line.starts_with(byteOrderMark))
        line.erase(0, byteOrderMark.size());
    return line;
}

[[noreturn]] void failToOpen(const std::string& path, const std::string& why)
{
    throw zef::FileError("Не удалось открыть файл с паролем «" + path + "»: " + why + ".");
}

std::string readPasswordFile(const std::string& path)
{
    if (path == "-") {
        checkStandardInput("--password-file");
        return firstLine(std::cin);
    }
    // A folder opens as a stream that reads nothing, which would be taken for an empty password.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        failToOpen(path, zef::systemErrorText(EISDIR));
    std::ifstream in(path);
    if (!in)
        failToOpen(path, zef::systemErrorText(errno));
    return firstLine(in);
}

// The terminal's settings while echo is off, so that a signal that ends the program meanwhile
// can give the user back a terminal that shows what is typed.
struct EchoState {
    int fd = -1;
    termios saved{};
};
EchoState echoState;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreEchoAndDie(int signal)
{
    ::tcsetattr(echoState.fd, TCSANOW, &echoState.saved);
    if (::write(echoState.fd, "\n", 1) < 0) {
        // The line stays unended; the terminal shows what is typed again all the same.
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void writeText(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        done += static_cast<std::size_t>(put);
    }
}

std::string readLine(int fd)
{
    std::string line;
    char c;
    for (;;) {
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Asks on the terminal with echo off and restores the terminal whatever happens. Echo goes off
// before the question appears, so that nothing typed after it is shown, and what was typed ahead
// is kept.
std::string ask(int tty, const std::string& prompt)
{
    const bool isTerminal = ::tcgetattr(tty, &echoState.saved) == 0;
    struct sigaction previous[std::size(kEndingSignals)]{};
    if (isTerminal) {
        echoState.fd = tty;
        struct sigaction action {};
        action.sa_handler = restoreEchoAndDie;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &action, &previous[i]);
        termios quiet = echoState.saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSANOW, &quiet);
    }
    writeText(tty, prompt);
    const std::string answer = readLine(tty);
    if (isTerminal) {
        ::tcsetattr(tty, TCSANOW, &echoState.saved);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &previous[i], nullptr);
        echoState.fd = -1;
    }
    return answer;
}

std::string askOnTerminal(bool confirm)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0)
        throw UsageError("пароль не задан. Укажите --password-file ФАЙЛ (или «-» для "
                         "стандартного ввода), переменную ZEF_PASSWORD или запустите программу "
                         "в терминале, чтобы ввести пароль.");
    std::string first, second;
    try {
        first = ask(tty, "Пароль: ");
        if (confirm)
            second = ask(tty, "Повторите пароль: ");
    } catch (...) {
        ::close(tty);
        throw;
    }
    ::close(tty);
    if (confirm && first != second)
        throw zef::Refusal("Пароли не совпадают.");
    return first;
}

}  // namespace

std::string obtainPassword(const PasswordOptions& options, bool confirm)
{
    if (options.value)
        return *options.value;
    if (options.file)
        return readPasswordFile(*options.file);
    if (const char* fromEnvironment = std::getenv("ZEF_PASSWORD"))
        return fromEnvironment;
    return askOnTerminal(confirm);
}

}  // namespace zefcli
