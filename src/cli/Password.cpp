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
#include <sodium.h>
#include <string_view>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zefcli {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// The first line of what `fd` holds, without its end: a line ends at "\n", and a "\r" before it
// is no part of it. Editors that save "UTF-8 with BOM" put the mark before the first line; it is
// no part of the password either.
zef::Secret firstLine(int fd, const std::string& what)
{
    zef::Secret line;
    zef::SecretBuffer block(4096);
    for (bool ended = false; !ended;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw zef::FileError("Не удалось прочитать " + what + ": " +
                                 zef::systemErrorText(errno) + ".");
        if (got == 0)
            break;
        const auto* const bytes = reinterpret_cast<const char*>(block.data());
        const std::string_view read(bytes, static_cast<std::size_t>(got));
        const std::size_t end = read.find('\n');
        ended = end != std::string_view::npos;
        line.append(read.substr(0, end));
    }
    if (!line.empty() && line.view().back() == '\r')
        line.pop_back();
    if (line.view().starts_with(byteOrderMark))
        line.erase_front(byteOrderMark.size());
    return line;
}

[[noreturn]] void failToOpen(const std::string& path, const std::string& why)
{
    throw zef::FileError("Не удалось открыть файл с паролем «" + path + "»: " + why + ".");
}

zef::Secret readPasswordFile(const std::string& path)
{
    if (path == "-") {
        checkStandardInput("--password-file");
        return firstLine(STDIN_FILENO, "пароль из стандартного ввода");
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        failToOpen(path, zef::systemErrorText(errno));
    // A folder opens, and reads nothing, which would be taken for an empty password.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        failToOpen(path, zef::systemErrorText(EISDIR));
    }
    try {
        zef::Secret line = firstLine(fd, "файл с паролем «" + path + "»");
        ::close(fd);
        return line;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// The environment's text lies in the process's own memory for all its life, and is read by
// /proc/PID/environ: once taken, it is wiped where it stands, and the variable goes.
zef::Secret takeFromEnvironment(char* value)
{
    zef::Secret password{std::string_view(value)};
    sodium_memzero(value, std::strlen(value));
    ::unsetenv("ZEF_PASSWORD");
    return password;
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

// A character at a time, so that nothing typed after the line is taken from the terminal.
zef::Secret readLine(int fd)
{
    zef::Secret line;
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        line.push_back(c);
    }
    sodium_memzero(&c, sizeof c);
    if (!line.empty() && line.view().back() == '\r')
        line.pop_back();
    return line;
}

// Asks on the terminal with echo off and restores the terminal whatever happens. Echo goes off
// before the question appears, so that nothing typed after it is shown, and what was typed ahead
// is kept.
zef::Secret ask(int tty, const std::string& prompt)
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
    zef::Secret answer = readLine(tty);
    if (isTerminal) {
        ::tcsetattr(tty, TCSANOW, &echoState.saved);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &previous[i], nullptr);
        echoState.fd = -1;
    }
    return answer;
}

zef::Secret askOnTerminal(bool confirm)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0)
        throw UsageError("пароль не задан. Укажите --password-file ФАЙЛ (или «-» для "
                         "стандартного ввода), переменную ZEF_PASSWORD или запустите программу "
                         "в терминале, чтобы ввести пароль.");
    zef::Secret first, second;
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

std::optional<zef::Secret> passwordWithoutAsking(const PasswordOptions& options)
{
    // What the readers leave on the stack below this frame goes when it returns.
    const zef::WipesDeadStack wipes;
    if (options.value)
        return *options.value;
    if (options.file)
        return readPasswordFile(*options.file);
    if (char* fromEnvironment = std::getenv("ZEF_PASSWORD"))
        return takeFromEnvironment(fromEnvironment);
    return std::nullopt;
}

zef::Secret askPassword(bool confirm)
{
    const zef::WipesDeadStack wipes;
    return askOnTerminal(confirm);
}

zef::Secret obtainPassword(const PasswordOptions& options, bool confirm)
{
    if (auto given = passwordWithoutAsking(options))
        return std::move(*given);
    return askPassword(confirm);
}

}  // namespace zefcli
