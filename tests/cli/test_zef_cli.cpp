// zef-cli from the outside: the built program run as a user runs it, in a folder of its own, with
// its temporary folder pointed at a folder the test can examine.

#include "support/BmpMaker.h"
#include "support/PlanCases.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// POSIX leaves this declaration to the program. startTool copies the test's own environment from
// it before adding what a test asks for.
extern char** environ;

namespace fs = std::filesystem;
using zeftest::Bytes;

namespace {

// What one run left behind. The status is the exit code, or 128 plus the signal number when the
// tool was killed; -1 means that no run filled it in. When standard error goes to a pipe, err
// stays empty, and on a terminal both streams arrive mixed in out.
struct Result {
    int status = -1;
    std::string out, err;
};

// The bytes go over one to one, so control characters and invalid UTF-8 reach the checks as the
// tool wrote them.
std::string readText(const std::string& path)
{
    const Bytes bytes = zeftest::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A closing line end adds no empty last entry: "a\nb\n" gives two lines and an empty text gives
// none. Tests can therefore compare the whole list, and an additional message makes them fail.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// An empty part is found in every text, so a table row whose expected message is "" checks nothing
// through this function.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The text with every run of spaces and line ends as one space: the help wraps its sentences.
std::string flowing(const std::string& text)
{
    std::string flat;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n';
        if (!space || (!flat.empty() && flat.back() != ' '))
            flat += space ? ' ' : c;
    }
    return flat;
}

// No control character but the line end, in one byte (C0, DEL) or in UTF-8 (C1, U+0080 to
// U+009F), and no soft hyphen.
bool visibleOnly(const std::string& text)
{
    // Walks bytes rather than characters. A continuation byte from 0x80 to 0x9F is part of many
    // Cyrillic letters and must pass, so that range is judged only after the lead byte 0xC2.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // At the end of the text the following byte counts as 0. A lone 0xC2 there falls under the
        // test for 0x9F or less and is rejected as well.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // Examples: C2 9B (U+009B) and C2 AD (the soft hyphen) are rejected, while C2 AB, the
        // quotation mark « that the messages use, passes. A tab is below 0x20 and is rejected too;
        // only the line end is let through.
        if ((b < 0x20 && b != '\n') || b == 0x7F || (b == 0xC2 && (next <= 0x9F || next == 0xAD)))
            return false;
    }
    return true;
}

// How the tool is started: its folders, and what it reads and where its errors go.
struct Launch {
    fs::path cwd, tmp, capture;
    std::string input;                // given on standard input (nothing to read when empty)
    int inputFd = -1, outputFd = -1;  // standard input and output instead of the capture
    int errorPipe = -1;               // standard error goes here instead of the capture
    std::vector<std::string> env;     // added to the environment
};

// Starts the tool with `cwd` as its current folder and `tmp` as its temporary folder; what it
// prints is collected through files in `capture`. It runs in a session of its own, without a
// terminal, so that nothing it asks can wait for an answer.
pid_t startTool(const std::vector<std::string>& args, const Launch& launch)
{
    const std::string outPath = (launch.capture / "stdout").string();
    const std::string errPath = (launch.capture / "stderr").string();
    const std::string inPath = (launch.capture / "stdin").string();
    zeftest::writeText(inPath, launch.input);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "ZEF_PASSWORD=", 13) != 0)
            env.emplace_back(*e);
    env.push_back("TMPDIR=" + launch.tmp.string());
    env.insert(env.end(), launch.env.begin(), launch.env.end());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStore{ZEF_CLI_PATH};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (launch.inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, launch.inputFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    if (launch.outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, launch.outputFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    if (launch.errorPipe >= 0)
        posix_spawn_file_actions_adddup2(&actions, launch.errorPipe, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    posix_spawn_file_actions_addchdir_np(&actions, launch.cwd.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argStore[0]);
    return pid;
}

Result finishTool(pid_t pid, const Launch& launch)
{
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Result r;
    // A crash shows as 128 + the signal, which no expectation below accepts.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (launch.outputFd < 0)
        r.out = readText((launch.capture / "stdout").string());
    if (launch.errorPipe < 0)
        r.err = readText((launch.capture / "stderr").string());
    return r;
}

// Runs the tool on a terminal of its own and types the next answer whenever it asks for a
// password. Returns the status and everything the terminal showed.
Result runOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& answers,
                     const Launch& launch)
{
    // The argument list is ready before the fork, so the child only has to change its folder and
    // environment and become the tool.
    std::vector<std::string> argStore{ZEF_CLI_PATH};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int terminal = -1;
    // The child gets the new terminal as its three standard streams and as its controlling
    // terminal, so the tool can ask there. The test keeps the other side in terminal and sees what
    // a user would see.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("cannot open a terminal");
    if (pid == 0) {
        // The child must never return into the test program. It leaves with _exit, which skips the
        // exit handlers and output buffers copied from the parent; 127 follows the shell's custom
        // for a command that could not be started.
        if (::chdir(launch.cwd.c_str()) != 0)
            ::_exit(127);
        ::setenv("TMPDIR", launch.tmp.c_str(), 1);
        ::unsetenv("ZEF_PASSWORD");
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Result r;
    std::size_t answered = 0;
    // Each round reads what has arrived, counts the prompts seen so far and types the answers
    // still owed. The loop ends when the tool closes its side or stays silent too long.
    for (;;) {
        pollfd p{terminal, POLLIN, 0};
        // Ten seconds of silence end the loop, for example when the tool asks more often than
        // there are answers. Closing the terminal after the loop then hangs up on the tool, and
        // the wait that follows collects it.
        if (::poll(&p, 1, 10'000) <= 0)
            break;
        char buffer[512];
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        // On Linux the read fails with EIO, rather than returning 0, once the last user of the
        // other side has gone. Both count as the end.
        if (got <= 0)
            break;  // the tool has ended and closed its side
        r.out.append(buffer, static_cast<std::size_t>(got));
        // The whole output is counted again after every read, because a prompt can arrive split
        // over two reads. The first letter is left out of the search text so that the first
        // question and "Повторите пароль: " both match whatever its case.
        std::size_t prompts = 0;
        for (std::size_t at = 0; (at = r.out.find("ароль: ", at)) != std::string::npos; ++at)
            ++prompts;
        // An answer is typed only when its prompt has appeared. Typed earlier, while the terminal
        // still echoes, the password would show in the output and the test for hidden input would
        // fail for the wrong reason. With one prompt seen and none answered, exactly one line goes
        // out.
        for (; answered < prompts && answered < answers.size(); ++answered) {
            const std::string line = answers[answered] + "\n";
            if (::write(terminal, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                break;
        }
    }
    ::close(terminal);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // Same convention as in finishTool: the exit code, or 128 plus the signal number. err is left
    // empty here.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

// A readable text of printable characters, so that a mistake shows in the failure message.
Bytes sampleText(std::size_t size, std::uint32_t seed)
{
    // The same size and seed have to give the same text on every run, as some tests build their
    // expectation from a second call or compare sizes near a limit.
    Bytes text = zeftest::randomBytes(size, seed);
    for (auto& b : text)
        b = static_cast<std::uint8_t>('a' + b % 26);
    return text;
}

// The folders of one test: inputs, the tool's current folder, its temporary folder and the
// capture of what it prints. Every test ends with no private temporary file left behind and no
// unfinished output beside any file.
class Cli : public ::testing::Test {
protected:
    // Inputs and most outputs live in "in". "work" starts empty, so whatever a test finds there
    // came from a run in the tool's current folder.
    void SetUp() override
    {
        for (const char* sub : {"in", "work", "tmp", "cap"})
            fs::create_directories(dir.path() / sub);
    }

    // Runs after the body even when an ASSERT ended it early, so failed and skipped tests are
    // examined for leftovers too.
    void TearDown() override
    {
        // Only a run that has ended can be judged here. A test that starts the tool with startTool
        // has to wait for it before its body ends, or a file still in use would be reported as
        // left behind.
        EXPECT_TRUE(zeftest::listDir(dir.path() / "tmp").empty())
            << "a private temporary file was left behind";
        for (const std::string& f : files())
            EXPECT_FALSE(contains(f, ".zef-")) << "an unfinished output was left: " << f;
    }

    // Gives a new description on each call, so a test may set the input, the error pipe or the
    // environment of one run without affecting the next.
    Launch launch() const
    {
        Launch how;
        how.cwd = dir.path() / "work";
        how.tmp = dir.path() / "tmp";
        how.capture = dir.path() / "cap";
        return how;
    }

    Result run(const std::vector<std::string>& args) { return run(args, launch()); }

    Result run(const std::vector<std::string>& args, const Launch& how)
    {
        return finishTool(startTool(args, how), how);
    }

    // The test and the tool have different current folders, so both must be handed complete paths.
    // Only names that a test deliberately leaves relative are resolved in "work".
    std::string in(const std::string& name) const { return (dir.path() / "in" / name).string(); }
    std::string work(const std::string& name) const
    {
        return (dir.path() / "work" / name).string();
    }

    // Every file under the test's folder except the capture, as paths relative to it.
    std::set<std::string> files() const
    {
        // Names only: a file whose content changed under the same name looks the same here, which
        // is why tests that expect unchanged inputs also compare bytes. Empty folders do not
        // appear either.
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            if (!entry.is_directory())
                names.insert(fs::relative(entry.path(), dir.path()).string());
        // The capture appears with the first run. Left in, it would make the sets taken before and
        // after that run differ without any fault of the tool.
        names.erase("cap/stdin");
        names.erase("cap/stdout");
        names.erase("cap/stderr");
        return names;
    }

    // A 64 x 48 picture (9270 bytes) and a 600-byte text: fits every level with every cipher.
    void makeInputs(const std::string& fileName = "letter.txt")
    {
        zeftest::writeBytes(in("cover.bmp"), zeftest::makeBmp(64, 48));
        // The protected format's header alone takes more than the smaller picture allows.
        zeftest::writeBytes(in("cover-x.bmp"), zeftest::makeBmp(128, 96));
        text = sampleText(600, 3);
        zeftest::writeBytes(in(fileName), text);
    }

    Result hide(const std::string& file, const std::string& output, const std::string& level,
                const std::string& cipher, const std::string& password,
                std::vector<std::string> extra = {})
    {
        // The container is always in/cover.bmp, so makeInputs or the test itself has to write it
        // first. The password is passed even when empty, which makes it a given empty password and
        // not a missing one. Extra options come last.
        std::vector<std::string> args{
            "hide",    "--container", in("cover.bmp"), "--file", file,         "--output", output,
            "--level", level,         "--cipher",      cipher,   "--password", password};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    }

    Result extract(const std::string& stegoFile, const std::string& level,
                   const std::string& cipher, const std::string& password,
                   std::vector<std::string> extra = {})
    {
        // Without "--output" among the extras, the tool chooses the name from the stego file's
        // header and writes into "work".
        std::vector<std::string> args{"extract",  "--stego", stegoFile,    "--level", level,
                                      "--cipher", cipher,    "--password", password};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    }

    zeftest::TempDir dir;
    // The content that makeInputs last wrote, kept as the expected result of an extraction. A test
    // that writes a letter of its own has to set it too if it compares against it.
    Bytes text;
};

// ---- hiding and extracting ------------------------------------------------------------------

struct RoundTrip {
    // fileName is what gets hidden and extractedName what the extraction creates. They differ when
    // the extension is not .txt, because the header records the name without it.
    std::string level, cipher, password, fileName, extractedName;
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure reports;
// without it a failed case would be shown as raw bytes.
void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.level << ' ' << c.cipher << ' ' << c.password << ' ' << c.fileName;
}

// Each parameter gets a fixture object of its own and with it new folders, so no case can meet the
// outputs of another.
class CliRoundTrip : public Cli, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(CliRoundTrip, ExtractGivesBackTheHiddenFileUnderItsRecordedName)
{
    const RoundTrip& c = GetParam();
    makeInputs(c.fileName);
    // The stego file goes into "in", so that "work" remains empty until the extraction and its
    // listing shows exactly what that created.
    const Result h = hide(in(c.fileName), in("stego.bmp"), c.level, c.cipher, c.password);
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_TRUE(contains(h.err, "Операция завершена успешно!"));

    const Result x = extract(in("stego.bmp"), c.level, c.cipher, c.password);
    ASSERT_EQ(x.status, 0) << x.err;
    // The complete listing is compared: a second file beside the expected one fails the test as
    // much as a wrong name does.
    EXPECT_EQ(zeftest::listDir(dir.path() / "work"), std::vector<std::string>{c.extractedName});
    EXPECT_EQ(zeftest::readBytes(work(c.extractedName)), text);
    // The inputs are still there, unchanged.
    EXPECT_EQ(zeftest::readBytes(in(c.fileName)), text);
    // Relies on makeBmp giving the same bytes for the same arguments, so a second call can stand
    // for the original.
    EXPECT_EQ(zeftest::readBytes(in("cover.bmp")), zeftest::makeBmp(64, 48));
}

// Three levels times four ciphers make twelve plain cases; two more add Cyrillic. "ёжиквтуман" has
// ten characters, the longest password accepted, and "notes.md" shows that the extracted file gets
// .txt whatever the hidden one was called.
std::vector<RoundTrip> roundTrips()
{
    std::vector<RoundTrip> cases;
    for (const char* level : {"e", "m", "h"})
        for (const char* cipher : {"w", "c", "v", "n"})
            cases.push_back({level, cipher, "secret", "letter.txt", "letter.txt"});
    cases.push_back({"h", "v", "пароль", "Письмо домой.txt", "Письмо домой.txt"});
    cases.push_back({"m", "c", "ёжиквтуман", "notes.md", "notes.txt"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(LevelsAndCiphers, CliRoundTrip, ::testing::ValuesIn(roundTrips()));

TEST_F(Cli, ExtractWritesWhereOutputSays)
{
    makeInputs();
    ASSERT_EQ(hide(in("letter.txt"), in("stego.bmp"), "e", "c", "k").status, 0);
    // The empty listing of "work" below shows that an explicit output replaces the recorded name
    // and does not merely add a copy.
    const Result x = extract(in("stego.bmp"), "e", "c", "k", {"--output", in("out.bin")});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(zeftest::readBytes(in("out.bin")), text);
    EXPECT_TRUE(zeftest::listDir(dir.path() / "work").empty());
}

// The bar draws itself on a terminal, and on a pipe when asked for; it never goes into a file,
// even when asked for, and -q leaves only what goes wrong. Where it is drawn, it ends full on its
// own line before the closing message.
TEST_F(Cli, ProgressIsShownWhereSomeoneWatchesIt)
{
    makeInputs();
    enum class Errors { File, Pipe, Terminal };
    const struct {
        const char* name;
        Errors errors;
        std::vector<std::string> flags;
        bool bar, done;
    } cases[] = {
        {"terminal", Errors::Terminal, {}, true, true},
        {"terminal -q", Errors::Terminal, {"-q"}, false, false},
        {"file --progress", Errors::File, {"--progress"}, false, true},
        {"pipe", Errors::Pipe, {}, false, true},
        {"pipe --progress", Errors::Pipe, {"--progress"}, true, true},
        {"pipe --progress --quiet", Errors::Pipe, {"--progress", "--quiet"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"hide",
                                      "--container",
                                      in("cover.bmp"),
                                      "--file",
                                      in("letter.txt"),
                                      "--output",
                                      work("stego.bmp"),
                                      "--level",
                                      "m",
                                      "--cipher",
                                      "w",
                                      "--password",
                                      "k",
                                      "--force"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        Result r;
        if (c.errors == Errors::Terminal) {
            r = runOnTerminal(args, {}, launch());
            r.err = r.out;  // one terminal shows both
        } else if (c.errors == Errors::File) {
            r = run(args);
        } else {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            Launch how = launch();
            how.errorPipe = ends[1];
            const pid_t pid = startTool(args, how);
            ::close(ends[1]);
            char buffer[4096];
            for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
                r.err.append(buffer, static_cast<std::size_t>(got));
            ::close(ends[0]);
            r.status = finishTool(pid, how).status;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        const auto bar = r.err.find("100%");
        const auto done = r.err.find("zef-cli: Операция завершена успешно!");
        EXPECT_EQ(bar != std::string::npos, c.bar) << r.err;
        EXPECT_EQ(done != std::string::npos, c.done) << r.err;
        if (c.bar && c.done) {
            EXPECT_LT(bar, done) << r.err;
            EXPECT_TRUE(contains(r.err.substr(bar, done - bar), "\n")) << r.err;
        }
        EXPECT_TRUE(fs::exists(work("stego.bmp")));
    }
}

// ---- where the password comes from -----------------------------------------------------------

// Asked on the terminal, the password is not shown, and a hiding asks twice; the extraction then
// reads it from standard input.
TEST_F(Cli, APasswordTypedOnTheTerminalIsNotShown)
{
    makeInputs();
    const std::vector<std::string> hideArgs{
        "hide",     "--container",   in("cover.bmp"), "--file", in("letter.txt"),
        "--output", in("stego.bmp"), "--level",       "m",      "--cipher",
        "v"};
    // If the tool left the terminal's echo on, the typed word would come back in this output.
    // Extracting with the same word afterwards shows that it was nevertheless taken in full.
    const Result typed = runOnTerminal(hideArgs, {"Тайна", "Тайна"}, launch());
    ASSERT_EQ(typed.status, 0) << typed.out;
    EXPECT_TRUE(contains(typed.out, "Повторите пароль: ")) << typed.out;
    EXPECT_FALSE(contains(typed.out, "Тайна")) << typed.out;

    Launch fromInput = launch();
    // The second line checks that only the first one is the password; taking in the whole input
    // would make the extraction fail.
    fromInput.input = "Тайна\nnot this line\n";
    const Result x = run({"extract", "--stego", in("stego.bmp"), "--level", "m", "--cipher", "v",
                          "--password-file", "-", "--output", in("out.txt")},
                         fromInput);
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(zeftest::readBytes(in("out.txt")), text);
}

TEST_F(Cli, TwoDifferentAnswersRefuseTheHiding)
{
    // The status is 1, a refusal, and not the 2 of wrong usage: the command line itself was right.
    // No output may have been created by the time the answers are compared.
    makeInputs();
    const auto before = files();
    const Result r =
        runOnTerminal({"hide", "--container", in("cover.bmp"), "--file", in("letter.txt"),
                       "--output", in("stego.bmp"), "--level", "e", "--cipher", "w"},
                      {"first", "second"}, launch());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Пароли не совпадают.")) << r.out;
    EXPECT_EQ(files(), before);
}

// A password file gives its first line; ZEF_PASSWORD is taken when nothing else is given, and
// --password-file wins over it.
TEST_F(Cli, PasswordFromAFileOrTheEnvironment)
{
    makeInputs();
    // Every row below extracts from this one stego file, so a row's status depends only on which
    // password the tool picked.
    ASSERT_EQ(hide(in("letter.txt"), in("stego.bmp"), "h", "c", "ключ").status, 0);
    // The line ends in CR LF, so the carriage return has to go as well. The second line must not
    // count.
    zeftest::writeText(in("pass"), "ключ\r\nsecond line\n");
    zeftest::writeText(in("wrong"), "замок\n");
    // The right and the wrong password take turns in the file and the environment, so status 0 or
    // 1 reveals which source won. In the fourth row the file is right and the environment wrong,
    // in the fifth the reverse.
    const struct {
        std::vector<std::string> extra;
        std::string environment;
        int status;
    } cases[] = {
        {{"--password-file", in("pass")}, "", 0},
        {{}, "ZEF_PASSWORD=ключ", 0},
        {{}, "ZEF_PASSWORD=замок", 1},
        {{"--password-file", in("pass")}, "ZEF_PASSWORD=замок", 0},
        {{"--password-file", in("wrong")}, "ZEF_PASSWORD=ключ", 1},
        {{"--password-file", in("missing")}, "", 1},
    };
    for (const auto& c : cases) {
        Launch how = launch();
        if (!c.environment.empty())
            how.env.push_back(c.environment);
        // out.txt remains from the first successful row. Without --force the later ones would be
        // refused for the existing output, whatever their password.
        std::vector<std::string> args{
            "extract",  "--stego", in("stego.bmp"), "--level",     "h",
            "--cipher", "c",       "--output",      in("out.txt"), "--force"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result r = run(args, how);
        EXPECT_EQ(r.status, c.status) << c.environment << ' ' << r.err;
        if (c.status == 0) {
            EXPECT_EQ(zeftest::readBytes(in("out.txt")), text);
        }
    }
    // The two options exclude each other even when both give the same password, so this is wrong
    // usage with status 2 and not a question of which wins.
    const Result both = run({"extract", "--stego", in("stego.bmp"), "--level", "h", "--cipher", "c",
                             "--password", "ключ", "--password-file", in("pass")});
    EXPECT_EQ(both.status, 2);
}

// A password file as editors and users leave it: a byte-order mark before the password is no
// part of it; a folder, a missing file or one that cannot be read is named with the reason in
// Russian, never taken for an empty password.
TEST_F(Cli, PasswordFilesAsUsersLeaveThem)
{
    makeInputs();
    ASSERT_EQ(hide(in("letter.txt"), in("stego.bmp"), "h", "c", "ключ").status, 0);
    // A hex escape in a string literal takes in every hex digit that follows. The mark can stand
    // directly before this word because a Cyrillic letter is none; before "abc" the literal would
    // have to be split.
    zeftest::writeText(in("bom"), "\xEF\xBB\xBFключ\r\n");
    zeftest::writeText(in("locked"), "ключ\n");
    fs::permissions(in("locked"), fs::perms::none);
    fs::create_directory(in("folder"));
    // The first row has no message to look for, so only its status and the extracted bytes count.
    // The others expect the file's own path in the message.
    const struct {
        std::string file;
        int status;
        std::string says;
    } cases[] = {
        {in("bom"), 0, ""},
        {in("folder"), 1, "Не удалось открыть файл с паролем «" + in("folder") + "»: это папка"},
        {in("missing"), 1,
         "Не удалось открыть файл с паролем «" + in("missing") + "»: файл или папка не найдены."},
        {in("locked"), 1, "«" + in("locked") + "»: доступ запрещён."},
    };
    for (const auto& c : cases) {
        // Permissions do not stop root, so the row would succeed there instead of being refused.
        if (c.file == in("locked") && ::geteuid() == 0)
            continue;  // the superuser reads it all the same
        const Result r =
            run({"extract", "--stego", in("stego.bmp"), "--level", "h", "--cipher", "c", "--output",
                 in("out.txt"), "--force", "--password-file", c.file});
        EXPECT_EQ(r.status, c.status) << c.file << ' ' << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(zeftest::readBytes(in("out.txt")), text);
        }
    }
}

// A password in the tool's memory never lands in a core dump: the tool turns dumps off for its
// whole life, so that a signal which dumps core (here SIGQUIT while it waits for its password)
// leaves none, even where dumps are allowed.
TEST_F(Cli, ACoreDumpNeverHoldsThePassword)
{
    makeInputs();
    ASSERT_EQ(::mkfifo(in("pipe").c_str(), 0600), 0);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &before), 0);
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_CORE, &unlimited) != 0)
        GTEST_SKIP() << "core dumps cannot be allowed here";
    const Launch how = launch();
    const pid_t pid = startTool({"encode", "--cipher", "c", "--input", in("letter.txt"), "--output",
                                 in("out.txt"), "--password-file", in("pipe")},
                                how);
    ::setrlimit(RLIMIT_CORE, &before);
    // The tool has opened the pipe and waits for the password once a writer can open it.
    int writer = -1;
    for (int tries = 0; writer < 0 && tries < 1000; ++tries) {
        writer = ::open(in("pipe").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            ::usleep(10'000);
    }
    ASSERT_GE(writer, 0);
    // Its core size is nothing, whatever it was allowed: a dump cannot be turned on again.
    const std::string limits = readText("/proc/" + std::to_string(pid) + "/limits");
    EXPECT_TRUE(contains(limits, "Max core file size        0                    0 ")) << limits;
    ASSERT_EQ(::write(writer, "secret", 6), 6);
    ::usleep(100'000);
    ::kill(pid, SIGQUIT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(writer);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(WCOREDUMP(status));
    for (const auto& entry : fs::directory_iterator(how.cwd))
        EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << entry.path();
}

// ---- interrupted runs -------------------------------------------------------------------------

struct Interruption {
    // The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores and wants no duplicates.
    std::string name;
    bool hiding;
    int signal;
};

void PrintTo(const Interruption& c, std::ostream* os)
{
    *os << c.name;
}

class CliInterrupted : public Cli, public ::testing::WithParamInterface<Interruption> {
protected:
    // Waits until the tool is held writing to the full pipe; false when it never is. Its wait
    // channel would say so, but reads 0 for anyone but root once the tool has made itself
    // non-dumpable. Every thread of it asleep for a while, with the pipe still full, says the
    // same: there is nothing else for it to wait for.
    static bool heldInWrite(pid_t pid, int reader)
    {
        int asleep = 0;
        for (int i = 0; i < 2000 && asleep < 20; ++i) {
            asleep = allAsleep(pid) && pipeFull(reader) ? asleep + 1 : 0;
            ::usleep(5'000);
        }
        return asleep == 20;
    }

    static bool allAsleep(pid_t pid)
    {
        std::error_code error;
        bool any = false;
        for (const auto& task :
             fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            // "TID (name) STATE ...": the name may hold spaces, the state follows its last ")".
            std::string stat;
            std::getline(std::ifstream(task.path() / "stat"), stat);
            const auto close = stat.rfind(')');
            if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S')
                return false;
            any = true;
        }
        return any;
    }

    static bool pipeFull(int reader)
    {
        int queued = 0;
        return ::ioctl(reader, FIONREAD, &queued) == 0 && queued == ::fcntl(reader, F_GETPIPE_SZ);
    }
};

// The run is held in the middle of its work by a full pipe on standard error, where its first
// progress report waits; the signal ends it there (SIGPIPE: the pipe's reader has gone). The
// tool dies of the signal, and nothing but the inputs is left, beside the output or in the
// temporary folder.
TEST_P(CliInterrupted, NothingIsLeftBehind)
{
    const Interruption& c = GetParam();
    zeftest::writeBytes(in("cover.bmp"), zeftest::makeBmp(1200, 1000));
    zeftest::writeBytes(in("letter.txt"), sampleText(300'000, 5));
    std::vector<std::string> args{"hide",
                                  "--container",
                                  in("cover.bmp"),
                                  "--file",
                                  in("letter.txt"),
                                  "--output",
                                  in("stego.bmp"),
                                  "--level",
                                  "m",
                                  "--cipher",
                                  "w",
                                  "--password",
                                  "k",
                                  "--progress"};
    if (!c.hiding) {
        ASSERT_EQ(run(args).status, 0);
        args = {"extract",     "--stego",   in("stego.bmp"), "--level", "m",
                "--cipher",    "w",         "--password",    "k",       "--output",
                in("out.txt"), "--progress"};
    }
    const auto before = files();

    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    if (c.signal == SIGPIPE) {
        ::close(pipeEnds[0]);
    } else {
        const int flags = ::fcntl(pipeEnds[1], F_GETFL);
        ::fcntl(pipeEnds[1], F_SETFL, flags | O_NONBLOCK);
        const std::string filler(4096, '.');
        while (::write(pipeEnds[1], filler.data(), filler.size()) > 0) {
        }
        ::fcntl(pipeEnds[1], F_SETFL, flags);
    }
    Launch how = launch();
    how.errorPipe = pipeEnds[1];
    const pid_t pid = startTool(args, how);
    ::close(pipeEnds[1]);
    if (c.signal != SIGPIPE) {
        EXPECT_TRUE(heldInWrite(pid, pipeEnds[0]));
        ::kill(pid, c.signal);
    }
    const Result r = finishTool(pid, how);
    if (c.signal != SIGPIPE)
        ::close(pipeEnds[0]);
    EXPECT_EQ(r.status, 128 + c.signal);
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, CliInterrupted,
                         ::testing::Values(Interruption{"HideInt", true, SIGINT},
                                           Interruption{"HideTerm", true, SIGTERM},
                                           Interruption{"HideKill", true, SIGKILL},
                                           Interruption{"HidePipe", true, SIGPIPE},
                                           Interruption{"ExtractInt", false, SIGINT},
                                           Interruption{"ExtractKill", false, SIGKILL},
                                           Interruption{"ExtractPipe", false, SIGPIPE}),
                         [](const auto& p) { return p.param.name; });

// ---- the three checks of an extraction ------------------------------------------------------

struct Mismatch {
    // The level, cipher and password are those tried in the extraction, against a hiding made with
    // m, c and "Secret". messages lists all of standard error, line by line.
    std::string name, level, cipher, password;
    std::vector<std::string> messages;
};

void PrintTo(const Mismatch& c, std::ostream* os)
{
    *os << c.name;
}

class CliMismatch : public Cli, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(CliMismatch, EveryFailedCheckIsReportedInOrderAndNothingIsWritten)
{
    const Mismatch& c = GetParam();
    makeInputs();
    ASSERT_EQ(hide(in("letter.txt"), in("stego.bmp"), "m", "c", "Secret").status, 0);
    const auto before = files();

    const Result x = extract(in("stego.bmp"), c.level, c.cipher, c.password);
    EXPECT_EQ(x.status, 1);
    std::vector<std::string> told;
    for (const std::string& message : c.messages)
        told.push_back("zef-cli: " + message);
    EXPECT_EQ(lines(x.err), told);
    EXPECT_EQ(files(), before);
}

const std::string wrongCipher = "Алгоритм кодирования выбран неверно!";
const std::string wrongPassword = "Пароль не верен!";
const std::string wrongLevel = "Стего-алгоритм выбран неверно!";

// The password rows cover another letter case, a missing last character and one too many, so a
// comparison of a mere beginning would be caught. The last row gives an empty password, which an
// extraction reports as wrong together with the other two mistakes.
INSTANTIATE_TEST_SUITE_P(
    Checks, CliMismatch,
    ::testing::Values(Mismatch{"Cipher", "m", "v", "Secret", {wrongCipher}},
                      Mismatch{"PasswordCase", "m", "c", "secret", {wrongPassword}},
                      Mismatch{"PasswordShorter", "m", "c", "Secre", {wrongPassword}},
                      Mismatch{"PasswordLonger", "m", "c", "Secret1", {wrongPassword}},
                      Mismatch{"Level", "h", "c", "Secret", {wrongLevel}},
                      Mismatch{"CipherAndPassword", "m", "n", "x", {wrongCipher, wrongPassword}},
                      Mismatch{"All", "e", "w", "", {wrongCipher, wrongPassword, wrongLevel}}),
    [](const auto& p) { return p.param.name; });

// Asked on a terminal, the password comes after what the header and the output say without it:
// the cipher and the level compared with the header, and an output that may not be written.
TEST_F(Cli, AnExtractionRefusesWhatItCanBeforeItAsksForThePassword)
{
    makeInputs();
    ASSERT_EQ(hide(in("letter.txt"), in("stego.bmp"), "m", "c", "Secret").status, 0);
    zeftest::writeText(work("taken.txt"), "не трогать");
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* typed;
        bool asked;
        int status;
        std::vector<std::string> told;  // lines of the terminal that must be there
    } cases[] = {
        {"cipher and level",
         {"--level", "e", "--cipher", "w"},
         "Secret",
         false,
         1,
         {wrongCipher, wrongLevel}},
        {"existing output",
         {"--level", "m", "--cipher", "c", "--output", work("taken.txt")},
         "Secret",
         false,
         1,
         {"Файл «" + work("taken.txt") +
          "» уже существует, а замена не разрешена. Чтобы "
          "заменить его, укажите --force."}},
        {"wrong password", {"--level", "m", "--cipher", "c"}, "secret", true, 1, {wrongPassword}},
        {"right", {"--level", "m", "--cipher", "c"}, "Secret", true, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"extract", "--stego", in("stego.bmp")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = runOnTerminal(args, {c.typed}, launch());
        EXPECT_EQ(contains(r.out, "Пароль: "), c.asked) << r.out;
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& line : c.told)
            EXPECT_TRUE(contains(r.out, "zef-cli: " + line)) << r.out;
    }
    EXPECT_EQ(readText(work("taken.txt")), "не трогать");
}

// ---- wrong usage ------------------------------------------------------------------------------

class CliUsage : public Cli, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(CliUsage, WrongUsageExitsWithTwoAndWritesNothing)
{
    makeInputs();
    const auto before = files();
    std::vector<std::string> args = GetParam();
    // The table is built without a fixture, so it cannot know the test's folder. Words that begin
    // with "in/" are turned into full paths here.
    for (auto& a : args)
        if (a.rfind("in/", 0) == 0)
            a = in(a.substr(3));
    const Result r = run(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(files(), before);
    // The message is Russian: what remains once the user's own words and the option and
    // command names are taken out has no Latin letters.
    std::string rest = std::regex_replace(
        r.err,
        std::regex("--[a-z-]+(=[a-z]+)?|ZEF_PASSWORD|zef-cli|hide|extract|info|encode|decode"), "");
    // Words of one character are left in: erasing every "e" or "c" would mangle the message. The
    // length test also keeps out an empty word, which find would report at 0 for ever.
    for (const std::string& a : args)
        for (std::size_t at; a.size() > 1 && (at = rest.find(a)) != std::string::npos;)
            rest.erase(at, a.size());
    // Two Latin letters in a row are needed for a failure, so a quoted wrong code such as «x»,
    // left in above, does no harm.
    EXPECT_FALSE(std::regex_search(rest, std::regex("[A-Za-z]{2,}"))) << r.err;
}

using Args = std::vector<std::string>;
// The rows without any password end as wrong usage because the tool runs without a terminal and
// without ZEF_PASSWORD, so there is nobody to ask. The others mix unknown words and codes, missing
// options or values, and options that exclude each other.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CliUsage,
    ::testing::Values(
        Args{}, Args{"frobnicate"}, Args{"hide"}, Args{"info"},
        Args{"hide", "--container", "in/cover.bmp", "--file", "in/letter.txt", "--output",
             "in/s.bmp", "--level", "x", "--cipher", "c", "--password", "p"},
        Args{"hide", "--container", "in/cover.bmp", "--file", "in/letter.txt", "--output",
             "in/s.bmp", "--level", "e", "--cipher", "cc", "--password", "p"},
        Args{"hide", "--container", "in/cover.bmp", "--file", "in/letter.txt", "--output",
             "in/s.bmp", "--level", "e", "--cipher", "c"},
        Args{"hide", "--container", "in/cover.bmp", "--file", "in/letter.txt", "--output",
             "in/s.bmp", "--level", "e", "--cipher", "c", "--password", "p", "--bogus"},
        Args{"extract", "--stego", "in/cover.bmp", "--level", "e", "--cipher", "q", "--password",
             "p"},
        Args{"encode", "--cipher", "c", "--input", "in/letter.txt", "--output", "in/o"},
        Args{"decode", "--cipher", "v", "--input", "in/letter.txt", "--output", "in/o"},
        Args{"extract", "--stego", "in/cover.bmp", "--level", "e", "--cipher", "c", "--password",
             "p", "--password-file", "in/letter.txt"},
        Args{"extract", "--stego", "in/cover.bmp", "--level"},
        Args{"info", "in/cover.bmp", "--force=maybe"}));

// The message of a usage error names the word that is wrong, whatever the parser met first.
struct UsageCase {
    // message is only a part of the expected error text, so the wording around it may change
    // without touching the table.
    std::string name;
    Args args;
    std::string message;
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliCulprit : public Cli, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliCulprit, TheMessageNamesTheWrongWord)
{
    // The files named in these arguments do not exist. Status 2 with the expected word shows that
    // the command line is judged before any of them is opened.
    const Result r = run(GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(contains(r.err, GetParam().message)) << r.err;
}

// A complete command line without mistakes, so that what a case adds to it is the only thing
// wrong.
const Args hideArgs = {"hide",     "--container", "c.bmp",   "--file", "f.txt",
                       "--output", "s.bmp",       "--level", "e",      "--cipher",
                       "n",        "--password",  "p"};

// Works on a copy and appends at the end. An option given here may thus be there twice: with
// "--level x" added, the line also holds the valid "--level e", and the message must still name
// «x».
Args hideWith(std::initializer_list<std::string> extra)
{
    Args args = hideArgs;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    Words, CliCulprit,
    ::testing::Values(
        UsageCase{"UnknownCommand", {"frobnicate"}, "неизвестная команда «frobnicate»"},
        UsageCase{"UnknownCommandWithOptions",
                  {"frobnicate", "--level", "e"},
                  "неизвестная команда «frobnicate»"},
        UsageCase{"NoCommand", {}, "не указана команда"},
        UsageCase{"UnknownTopLevelOption", {"--levle"}, "неизвестный параметр «--levle»"},
        // Mistyped, the option is also missing; the typing mistake is the cause.
        UsageCase{"MistypedOption",
                  {"hide", "--container", "c.bmp", "--file", "f.txt", "--output", "s.bmp",
                   "--levle", "e", "--cipher", "n"},
                  "неизвестный параметр «--levle»"},
        UsageCase{"MistypedOptionWithValue",
                  {"extract", "--stego", "s.bmp", "--levle=e", "--cipher", "n"},
                  "неизвестный параметр «--levle»"},
        UsageCase{"OptionWithoutValueAtTheEnd",
                  {"extract", "--stego", "s.bmp", "--cipher", "n", "--level"},
                  "параметру «--level» нужно значение"},
        UsageCase{"OptionFollowedByAnother",
                  {"extract", "--stego", "s.bmp", "--level", "--cipher", "n"},
                  "параметру «--level» нужно значение"},
        UsageCase{"MissingOption",
                  {"hide", "--container", "c.bmp", "--file", "f.txt", "--output", "s.bmp",
                   "--cipher", "n"},
                  "не указан обязательный параметр «--level»"},
        UsageCase{"WrongCode", hideWith({"--level", "x"}), "«x»"},
        UsageCase{"StrayArgument", hideWith({"extra.txt"}), "лишний аргумент «extra.txt»"},
        UsageCase{"SecondFileForInfo", {"info", "a.bmp", "b.bmp"}, "лишний аргумент «b.bmp»"},
        UsageCase{"NoFileForInfo", {"info"}, "не указан файл"},
        UsageCase{"TwoPasswordSources", hideWith({"--password-file", "p.txt"}),
                  "«--password» и «--password-file» нельзя указывать вместе"},
        UsageCase{"ValueForAFlag", {"info", "x.bmp", "--force=maybe"}, "«--force»"},
        UsageCase{"NameWithAFolder", hideWith({"--name", "a/b.txt"}), "«a/b.txt» — не имя файла"}),
    [](const auto& p) { return p.param.name; });

TEST_F(Cli, VersionAndHelpAnswerWithStatusZero)
{
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // regex_match has to cover the whole output, so an additional line or a missing line end
    // fails.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("zef-cli [0-9]+\\.[0-9]+(\\.[0-9]+)?\n")))
        << version.out;
    // Help that was asked for belongs on standard output with nothing on standard error, so that
    // it can be piped.
    for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"hide", "--help"}}) {
        const Result help = run(args);
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(contains(help.out, "Использование:")) << help.out;
        EXPECT_TRUE(help.err.empty()) << help.err;
    }
}

// The help is what the manual page is made of: every command's help names each of its options
// with its values, the password sources, the exit codes and an example, and its headings are
// Russian.
TEST_F(Cli, EachCommandsHelpIsComplete)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"hide",
         {"--container", "--file", "--name", "--output", "--level", "e|m|h", "--cipher",
          "w|c|v|n|x", "--password", "--password-file", "ZEF_PASSWORD", "--force", "--progress",
          "-q,--quiet", "Пароль нужен при любом шифре"}},
        {"extract",
         {"--stego", "--output", "--level", "--cipher", "--password", "--password-file",
          "ZEF_PASSWORD", "--force", "--progress", "--quiet"}},
        {"info", {"ФАЙЛ", "\"format\": 2"}},
        {"encode",
         {"--input", "--output", "--cipher", "--password", "--password-file", "--force", "--quiet",
          "шифрам w и n не нужен"}},
        {"decode",
         {"--input", "--output", "--cipher", "--password", "--password-file", "--force", "--quiet",
          "шифрам w и n не нужен"}},
    };
    for (const auto& [command, words] : commands) {
        const Result r = run({command, "--help"});
        ASSERT_EQ(r.status, 0) << command;
        for (const std::string& word : words)
            EXPECT_TRUE(contains(flowing(r.out), word)) << command << " lacks " << word << ":\n"
                                                        << r.out;
        for (const char* part : {"Использование: zef-cli ", "Параметры:", "Коды завершения: 0",
                                 "Пример:\n    zef-cli "})
            EXPECT_TRUE(contains(r.out, part)) << command << " lacks " << part << ":\n" << r.out;
        for (const char* english : {"Usage", "Options", "OPTIONS", "REQUIRED", "TEXT", "Excludes"})
            EXPECT_FALSE(contains(r.out, english)) << command << ":\n" << r.out;
    }
    const Result top = run({"--help"});
    for (const char* part : {"Команды:", "hide", "extract", "info", "encode", "decode", "--version",
                             "Коды завершения:", "Пример:", "n — *Пустой*, x — Надёжный."})
        EXPECT_TRUE(contains(flowing(top.out), part)) << part << ":\n" << top.out;
    EXPECT_FALSE(contains(top.out, "Subcommands")) << top.out;
}

// ---- outputs that already exist -------------------------------------------------------------

enum class Command { Hide, Extract, Encode };

// The parameter selects the command, so one test body checks that the rule about existing outputs
// is the same for all three.
class CliExisting : public Cli, public ::testing::WithParamInterface<Command> {
protected:
    // Runs the command so that its output is `target`; a stego file is prepared for extraction.
    Result runInto(const std::string& target, bool force)
    {
        std::vector<std::string> extra;
        if (force)
            extra.push_back("--force");
        switch (GetParam()) {
        case Command::Hide:
            return hide(in("letter.txt"), target, "e", "n", "k", extra);
        case Command::Extract:
            // The extraction helper has no argument for an output, so the target travels among the
            // extra options.
            extra.insert(extra.begin(), {"--output", target});
            return extract(in("stego.bmp"), "e", "n", "k", extra);
        case Command::Encode: {
            std::vector<std::string> args{"encode",         "--cipher", "n",   "--input",
                                          in("letter.txt"), "--output", target};
            args.insert(args.end(), extra.begin(), extra.end());
            return run(args);
        }
        }
        // Reached by none of the three values. Its status of -1 would fail both expectations if a
        // command were added without a branch.
        return {};
    }
};

TEST_P(CliExisting, AnExistingOutputIsReplacedOnlyWithForce)
{
    makeInputs();
    if (GetParam() == Command::Extract) {
        // The stego file must exist before the first attempt; otherwise the refusal could come
        // from a missing input rather than from the existing target.
        ASSERT_EQ(hide(in("letter.txt"), in("stego.bmp"), "e", "n", "k").status, 0);
    }
    const Bytes old = {'o', 'l', 'd'};
    zeftest::writeBytes(in("target"), old);

    // The message has to mention --force, and the old content must survive the refused attempt
    // whole.
    const Result refused = runInto(in("target"), false);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "--force")) << refused.err;
    EXPECT_EQ(zeftest::readBytes(in("target")), old);

    const Result replaced = runInto(in("target"), true);
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    // An extraction and an enciphering with cipher n give back the text itself. A hiding gives a
    // changed picture, so there only the size, equal to the cover's, is compared.
    const Bytes now = zeftest::readBytes(in("target"));
    if (GetParam() == Command::Hide)
        EXPECT_EQ(now.size(), zeftest::makeBmp(64, 48).size());
    else
        EXPECT_EQ(now, text);
}

INSTANTIATE_TEST_SUITE_P(Commands, CliExisting,
                         ::testing::Values(Command::Hide, Command::Extract, Command::Encode));

// ---- refusals ---------------------------------------------------------------------------------

struct Refusal {
    std::string name;
    std::string file, output, level, cipher, password;
    std::vector<std::string> extra;
    // The last two members have defaults so that most rows can leave them out. As the rows are
    // filled in order, one that names another container must also give extra, if only as {}.
    std::string container = "in/cover.bmp";
    bool beforeWork = true;  // refused before the cipher reads a byte
};

void PrintTo(const Refusal& c, std::ostream* os)
{
    *os << c.name;
}

class CliRefusal : public Cli, public ::testing::WithParamInterface<Refusal> {};

// Names beginning with "in/" are files of the input folder.
TEST_P(CliRefusal, ARefusedHidingLeavesNoFileAndTheInputsUnchanged)
{
    // Each case gets the full set of unusual inputs whether it uses them or not, so the comparison
    // of names before and after covers all of them.
    const Refusal& c = GetParam();
    makeInputs();
    // The easy level of the 64 x 48 picture takes 1102 bytes, so 1200 are too many whatever cipher
    // is used.
    zeftest::writeBytes(in("big.txt"), sampleText(1200, 4));
    zeftest::writeBytes(in("empty.txt"), {});
    // Sparse: the refusal must come from the sizes alone, before a byte is read.
    {
        zeftest::writeBytes(in("huge.bmp"), zeftest::makeBmp(4, 4));
        // One thousand million bytes have room for over 124 million hidden bytes. The picture's
        // size is thus not what refuses the large files below; their length is.
        fs::resize_file(in("huge.bmp"), 1'000'000'000);
        zeftest::writeBytes(in("100M.txt"), {});
        // The header has eight characters for the size. 100,000,000 has nine digits, one more than
        // fits.
        fs::resize_file(in("100M.txt"), 100'000'000);
        zeftest::writeBytes(in("wave-100M.txt"), {});
        // Two below the limit: the file itself could still be recorded, but with the wave cipher's
        // two key bytes it reaches 100,000,000.
        fs::resize_file(in("wave-100M.txt"), 99'999'998);
    }
    zeftest::writeBytes(in("rle.bmp"), zeftest::makeBmpOf({.bitsPerPixel = 8, .compression = 1}));
    // Applied to the paths and to the extra words. Anything without the prefix, such as "--force",
    // passes through unchanged.
    auto resolve = [this](const std::string& s) {
        return s.rfind("in/", 0) == 0 ? in(s.substr(3)) : s;
    };
    const auto before = files();
    const Bytes cover = zeftest::readBytes(in("cover.bmp"));

    // Spelled out instead of calling hide, because the container varies and --progress must be on:
    // a drawn bar is how the test learns that work had begun.
    std::vector<std::string> args{
        "hide",     "--file",      resolve(c.file),      "--output",  resolve(c.output),
        "--level",  c.level,       "--cipher",           c.cipher,    "--password",
        c.password, "--container", resolve(c.container), "--progress"};
    for (const auto& e : c.extra)
        args.push_back(resolve(e));
    const Result r = run(args);

    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(r.err.empty());
    // No progress drawn: nothing had started.
    if (c.beforeWork) {
        EXPECT_FALSE(contains(r.err, "\r")) << r.err;
    }
    EXPECT_EQ(files(), before);
    // The set of names cannot show a changed content, so the two inputs most at risk are compared
    // byte by byte. In some cases one of them is also the requested output.
    EXPECT_EQ(zeftest::readBytes(in("cover.bmp")), cover);
    EXPECT_EQ(zeftest::readBytes(in("letter.txt")), text);
}

// The eleven Cyrillic letters take 22 bytes in UTF-8, but the limit counts characters: eleven is
// one too many. "in/./cover.bmp" names the container by another spelling, so comparing the two
// paths as text would not be enough, and --force must not permit either form.
INSTANTIATE_TEST_SUITE_P(
    Hiding, CliRefusal,
    ::testing::Values(
        Refusal{"TooLargeForThePicture", "in/big.txt", "in/s.bmp", "e", "n", "k", {}},
        Refusal{"EmptyPassword", "in/letter.txt", "in/s.bmp", "e", "n", "", {}},
        Refusal{
            "ElevenCharacterPassword", "in/letter.txt", "in/s.bmp", "e", "w", "абвгдежзийк", {}},
        Refusal{
            "PasswordWithoutWindows1251Code", "in/letter.txt", "in/s.bmp", "e", "c", "日本", {}},
        Refusal{
            "OutputIsTheContainer", "in/letter.txt", "in/cover.bmp", "e", "c", "k", {"--force"}},
        Refusal{"OutputIsTheContainerSpelledOtherwise",
                "in/letter.txt",
                "in/./cover.bmp",
                "e",
                "c",
                "k",
                {"--force"}},
        Refusal{"OutputIsTheFile", "in/letter.txt", "in/letter.txt", "e", "c", "k", {"--force"}},
        Refusal{"MissingFile", "in/nothing.txt", "in/s.bmp", "e", "c", "k", {}},
        Refusal{
            "MissingContainer", "in/letter.txt", "in/s.bmp", "e", "c", "k", {}, "in/nothing.bmp"},
        Refusal{"EmptyFileAtMedium", "in/empty.txt", "in/s.bmp", "m", "n", "k", {}},
        Refusal{"EmptyFileAtHard", "in/empty.txt", "in/s.bmp", "h", "c", "k", {}},
        // Found only when the stego file is created, after the cipher ran.
        Refusal{"OutputFolderMissing",
                "in/letter.txt",
                "in/no/such/folder/s.bmp",
                "e",
                "w",
                "k",
                {},
                "in/cover.bmp",
                false},
        Refusal{"SizeFieldOverflow", "in/100M.txt", "in/s.bmp", "e", "n", "k", {}, "in/huge.bmp"},
        Refusal{"SizeFieldOverflowAfterWaveKey",
                "in/wave-100M.txt",
                "in/s.bmp",
                "e",
                "w",
                "k",
                {},
                "in/huge.bmp"},
        // Embedding would turn its runs into garbage.
        Refusal{
            "CompressedContainer", "in/letter.txt", "in/s.bmp", "e", "c", "k", {}, "in/rle.bmp"}),
    [](const auto& p) { return p.param.name; });

// The plan's refusals as the engine tells them, through the command line: the first one with its
// words (an existing output also says how to replace it), or the hiding done.
class CliPlan : public Cli, public ::testing::WithParamInterface<zeftest::PlanCase> {};

// The command line of a row's hiding, without its password.
std::vector<std::string> hidingArgs(const stego::HidePlan& plan)
{
    std::vector<std::string> args = {"hide",
                                     "--file",
                                     plan.file,
                                     "--container",
                                     plan.container,
                                     "--output",
                                     plan.output,
                                     "--level",
                                     std::string(1, plan.level),
                                     "--cipher",
                                     std::string(1, plan.cipher)};
    if (plan.acceptCoverWarning)
        args.push_back("--force");
    return args;
}

TEST_P(CliPlan, RefusesAsThePlanSays)
{
    if (!GetParam().viaCli)
        GTEST_SKIP() << "the command line cannot ask for it";
    const zeftest::PlanFiles files = zeftest::MakePlanFiles((dir.path() / "in").string());
    const stego::HidePlan plan = zeftest::PlanFor(GetParam(), files);
    std::vector<std::string> args = hidingArgs(plan);
    args.insert(args.end(), {"--password", std::string(plan.password.view())});
    const Result r = run(args);
    const auto expected = GetParam().expected(files);
    if (expected.empty()) {
        EXPECT_EQ(r.status, 0) << r.err;
        return;
    }
    const zeftest::ExpectedRefusal& first = expected.front();
    const std::string hint =
        first.check == stego::Check::OutputExists ? " Чтобы заменить его, укажите --force."
        : first.check == stego::Check::CoverWarning ? " Чтобы всё же спрятать файл в нём, укажите "
                                                      "--force."
                                                    : "";
    EXPECT_EQ(r.status, 1);
    // Every line of the message after the tool's name.
    std::string told;
    for (const std::string& line : lines(first.message + hint))
        told += "zef-cli: " + line + "\n";
    EXPECT_EQ(r.err, told);
}

// Asked on a terminal, the password comes after everything that refuses the hiding whatever it
// is: no one types it twice to hear that the file does not fit. Its own refusals come once it is
// typed.
TEST_P(CliPlan, RefusesWhatItCanBeforeItAsksForThePassword)
{
    if (!GetParam().viaCli)
        GTEST_SKIP() << "the command line cannot ask for it";
    const zeftest::PlanFiles files = zeftest::MakePlanFiles((dir.path() / "in").string());
    const stego::HidePlan plan = zeftest::PlanFor(GetParam(), files);
    const std::string password(plan.password.view());
    const Result r = runOnTerminal(hidingArgs(plan), {password, password}, launch());

    const auto expected = GetParam().expected(files);
    const auto first = std::find_if(expected.begin(), expected.end(), [](const auto& refusal) {
        return refusal.check != stego::Check::Password;
    });
    const bool asked = contains(r.out, "Пароль: ");
    if (first != expected.end()) {
        EXPECT_FALSE(asked) << r.out;
        EXPECT_EQ(r.status, 1) << r.out;
        for (const std::string& line : lines(first->message))
            EXPECT_TRUE(contains(r.out, "zef-cli: " + line)) << r.out;
        return;
    }
    EXPECT_TRUE(asked) << r.out;
    if (expected.empty()) {
        EXPECT_EQ(r.status, 0) << r.out;
    } else {
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(contains(r.out, "zef-cli: " + expected.front().message)) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Hiding, CliPlan, ::testing::ValuesIn(zeftest::PlanCases()),
                         [](const auto& p) { return zeftest::TestName(p.param); });

TEST_F(Cli, ExtractionIntoTheStegoFileItselfIsRefused)
{
    makeInputs();
    ASSERT_EQ(hide(in("letter.txt"), in("stego.bmp"), "e", "c", "k").status, 0);
    const Bytes stego = zeftest::readBytes(in("stego.bmp"));
    const auto before = files();
    // --force is given so that the refusal cannot come from the output already existing. Replacing
    // the file would destroy the very source being read.
    const Result x =
        extract(in("stego.bmp"), "e", "c", "k", {"--output", in("stego.bmp"), "--force"});
    EXPECT_EQ(x.status, 1);
    EXPECT_FALSE(x.err.empty());
    EXPECT_EQ(zeftest::readBytes(in("stego.bmp")), stego);
    EXPECT_EQ(files(), before);
}

// ---- pictures made by hand: hostile or damaged headers ----------------------------------------

// Writes a stego file from the format's rules, independently of the engine: each character in the
// lowest bits of eight bytes, most significant bit first, the header from byte 59, the hidden
// bytes one after another from byte 450.
class Handmade {
public:
    // Bytes 6 to 9 are the reserved words of the BMP file header, where the marker goes unencoded.
    // The array also holds a closing zero, which the copy of four leaves out. The methods return
    // the object, so a file can be written in one chained expression.
    explicit Handmade(Bytes picture) : bytes(std::move(picture))
    {
        const char marker[] = "STEG";
        std::copy(marker, marker + 4, bytes.begin() + 6);
    }
    Handmade& put(std::uint8_t c)
    {
        // Uses up eight picture bytes per character and moves pos on. For 'e', 0x65 or 01100101,
        // the lowest bits of the bytes from 59 on become 0, 1, 1, 0, 0, 1, 0, 1. at() throws if
        // the picture is too small.
        for (int bit = 7; bit >= 0; --bit, ++pos)
            bytes.at(pos) = static_cast<std::uint8_t>((bytes.at(pos) & 0xFE) | ((c >> bit) & 1));
        return *this;
    }
    Handmade& put(const std::string& s)
    {
        for (char c : s)
            put(static_cast<std::uint8_t>(c));
        return *this;
    }
    // A number field as the format writes it: its digits, then zero characters.
    Handmade& number(std::size_t value, std::size_t width)
    {
        // The value 5 in a field of eight becomes '5' and seven zero characters. A number with
        // more digits than the field loses the last ones, so callers must keep within the width.
        std::string digits = std::to_string(value);
        digits.resize(width, '\0');
        return put(digits);
    }
    Handmade& header(char level, char cipher, const std::string& pass, const std::string& name,
                     std::size_t size)
    {
        // Nothing is checked, so impossible headers can be written too. For "abc" and "notes"
        // there are 1 + 1 + 2 + 3 + 2 + 5 + 8 = 22 characters, which occupy the bytes from 59 to
        // 234. The password and name are taken as raw bytes, without conversion.
        put(static_cast<std::uint8_t>(level)).put(static_cast<std::uint8_t>(cipher));
        number(pass.size(), 2).put(pass);
        number(name.size(), 2).put(name);
        return number(size, 8);
    }
    Handmade& data(const std::string& hidden)
    {
        // The hidden bytes start here however short the header is. This consecutive layout is the
        // easy level's, so data belongs with level 'e'.
        pos = 450;
        return put(hidden);
    }
    Bytes bytes;

private:
    // The next picture byte to write. It only moves forward, apart from the jump in data, so the
    // calls must come in the order of the format.
    std::size_t pos = 59;
};

TEST_F(Cli, AHidingIsByteForByteWhatTheFormatPrescribes)
{
    const Bytes cover = zeftest::makeBmp(16, 16);
    zeftest::writeBytes(in("cover.bmp"), cover);
    zeftest::writeText(in("notes.txt"), "hello");
    ASSERT_EQ(hide(in("notes.txt"), in("stego.bmp"), "e", "n", "abc").status, 0);
    // Compares two independent implementations of the format over the full picture, so a stray
    // change in any byte shows. The cover needs no more than 16 x 16 pixels: five characters end
    // at byte 489 of 822.
    EXPECT_EQ(zeftest::readBytes(in("stego.bmp")),
              Handmade(cover).header('e', 'n', "abc", "notes", 5).data("hello").bytes);
}

class CliHostileName : public Cli, public ::testing::WithParamInterface<std::string> {};

TEST_P(CliHostileName, TheRecordedNameCannotLeadOutsideTheCurrentFolder)
{
    // The name is given relative to the test's folder when it starts with "@".
    std::string name = GetParam();
    // An absolute path depends on the folder of this run, so the table can only mark it. "@in/abs"
    // becomes the test's folder followed by "in/abs".
    if (!name.empty() && name[0] == '@')
        name = (dir.path() / name.substr(1)).string();
    const Bytes made =
        Handmade(zeftest::makeBmp(32, 32)).header('e', 'n', "abc", name, 5).data("hello").bytes;
    zeftest::writeBytes(in("hostile.bmp"), made);
    // Puts a real in/letter.txt in place, the file that the name "../in/letter" would overwrite if
    // it were followed.
    makeInputs("letter.txt");
    const auto before = files();

    // No --output is given, since only then does the name recorded in the picture decide where the
    // file goes.
    const Result x = extract(in("hostile.bmp"), "e", "n", "abc");
    ASSERT_EQ(x.status, 0) << x.err;
    const auto created = zeftest::listDir(dir.path() / "work");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(zeftest::readBytes(work(created[0])), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    // With the one expected file taken out, the whole tree must be as before. This also catches a
    // file created in a subfolder of "work", not just one outside it.
    auto after = files();
    after.erase("work/" + created[0]);
    EXPECT_EQ(after, before) << "a file appeared outside the current folder";
    EXPECT_EQ(zeftest::readBytes(in("letter.txt")), text);
    EXPECT_TRUE(visibleOnly(created[0])) << created[0];
}

// Besides the paths leading elsewhere, the names cover a hidden file, an escape sequence that
// clears the screen, and an empty name. In Windows-1251 the byte 0x98 has no character and 0xAD is
// the soft hyphen.
INSTANTIATE_TEST_SUITE_P(Names, CliHostileName,
                         ::testing::Values("../../escaped", "..", "../in/letter", "@in/abs",
                                           "a/b/c", ".hidden", "\x1b[2Jx\x07", "", "x\x98y\xADz"));

// The name in a header and the path on the command line reach the terminal without control
// characters (C0 and C1) and without the soft hyphen, which would hide from the reader.
TEST_F(Cli, InfoPrintsNoControlOrFormatCharacters)
{
    // The literal is split because a hex escape takes in all following hex digits, and the '1'
    // would become part of it. C2 9B is U+009B, the one-character form of the escape that starts
    // terminal sequences.
    const std::string picture = in("pic\xC2\x9B"
                                   "1m.bmp");
    zeftest::writeBytes(picture, Handmade(zeftest::makeBmp(32, 32))
                                     .header('e', 'n', "abc",
                                             "a\x98"
                                             "b\x1b[2J\xAD"
                                             "c",
                                             5)
                                     .data("hello")
                                     .bytes);
    const Result r = run({"info", picture});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(visibleOnly(r.out)) << r.out;
    // The unwanted characters are dropped and not replaced by a sign: "pic", U+009B, "1m" is shown
    // as "pic1m". Of the escape sequence in the recorded name only the printable "[2J" remains.
    EXPECT_TRUE(contains(r.out, "Изображение: " + in("pic1m.bmp") + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Файл: ab[2Jc.txt\n")) << r.out;
}

struct Damaged {
    std::string name;
    Bytes bytes;
    // The parameter exists before the folder does, so the word is exchanged for the real path at
    // run time.
    std::vector<std::string> command;  // "FILE" stands for the damaged picture
};

void PrintTo(const Damaged& c, std::ostream* os)
{
    *os << c.name;
}

class CliDamaged : public Cli, public ::testing::WithParamInterface<Damaged> {};

TEST_P(CliDamaged, ABadPictureGivesAMessageAndWritesNothing)
{
    const Damaged& c = GetParam();
    zeftest::writeBytes(in("bad.bmp"), c.bytes);
    const auto before = files();
    std::vector<std::string> args = c.command;
    for (auto& a : args)
        if (a == "FILE")
            a = in("bad.bmp");
    // Status 1 also shows that the tool was not killed: a crash would give 128 or more.
    const Result r = run(args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(files(), before);
}

std::vector<Damaged> damagedPictures()
{
    const Bytes picture = zeftest::makeBmp(32, 32);
    // As long as makeBmp(32, 32), that is 54 + 32 * 96 bytes. The marker is put in so that the
    // file passes for a stego file and the random bytes are read as a header.
    Bytes garbage = zeftest::randomBytes(3126, 9);
    std::copy_n("STEG", 4, garbage.begin() + 6);
    const std::vector<std::string> info{"info", "FILE"};
    const std::vector<std::string> extract{"extract",  "--stego", "FILE",       "--level", "h",
                                           "--cipher", "n",       "--password", "abc"};
    // The recorded size exceeds the length of the whole file by one byte.
    const Bytes sizeBeyondFile =
        Handmade(picture).header('h', 'n', "abc", "x", picture.size() + 1).bytes;
    // The hard level has to spread the bytes over the picture, which needs a size other than 0 to
    // divide by.
    const Bytes emptyAtHard = Handmade(picture).header('h', 'n', "abc", "x", 0).bytes;
    // From byte 59 to byte 450 there is room for 48 characters. The fixed fields take 14, the
    // password 3 and this name 40: 57 in all, which run on past the start of the data.
    const Bytes lengthsPastHeaderRoom =
        Handmade(picture).header('h', 'n', "abc", std::string(40, 'x'), 3).bytes;
    // The first picture has five bytes, so it ends before the place of the marker at 6 to 9. The
    // last is intact but carries no marker.
    return {
        {"TooShortForAMarker", {'B', 'M', 1, 2, 3}, info},
        {"GarbageHeaderInfo", garbage, info},
        {"GarbageHeaderExtract", garbage, extract},
        {"SizeBeyondTheFile", sizeBeyondFile, extract},
        {"EmptyAtHard", emptyAtHard, extract},
        {"HeaderRunsIntoTheData", lengthsPastHeaderRoom, extract},
        {"NotAStegoFile", picture, extract},
    };
}

INSTANTIATE_TEST_SUITE_P(Pictures, CliDamaged, ::testing::ValuesIn(damagedPictures()),
                         [](const auto& p) { return p.param.name; });

TEST_F(Cli, MissingFilesAndFoldersAreReportedNotCrashedOn)
{
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"info", in("nothing.bmp")},
             {"info", (dir.path() / "in").string()},
             {"extract", "--stego", in("nothing.bmp"), "--level", "e", "--cipher", "n",
              "--password", "k"},
             {"decode", "--cipher", "w", "--input", in("nothing"), "--output", in("o")}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << args[0] << ' ' << args[1];
        EXPECT_FALSE(r.err.empty());
    }
    // The folder was empty at the start and must still be, so neither the decoding's output nor
    // anything in its place may have been created.
    EXPECT_EQ(zeftest::listDir(dir.path() / "in"), std::vector<std::string>{});
}

// ---- inputs that are not what they seem ------------------------------------------------------

// Something that is no regular file given as the file to hide is named for what it is; a file
// whose size the system reports as 0 although it has data is refused, as the header needs its
// size first; a picture that is no stego file, or whose wave-enciphered file is too short to
// hold its key, is named in the message. Nothing is written.
TEST_F(Cli, InputsThatAreNotWhatTheySeemAreNamedForWhatTheyAre)
{
    makeInputs();
    ASSERT_EQ(::mkfifo(in("pipe").c_str(), 0600), 0);
    fs::create_directory(in("folder"));
    // The recorded sizes 0 and 1 are both below the two bytes of the wave cipher's key. The
    // headers are otherwise consistent, with password "abc" and level e as used in the loop below,
    // so it is the length that is refused.
    for (const std::size_t size : {0u, 1u})
        zeftest::writeBytes(in("short" + std::to_string(size) + ".bmp"),
                            Handmade(zeftest::makeBmp(32, 32))
                                .header('e', 'w', "abc", "x", size)
                                .data(std::string(size, 'q'))
                                .bytes);
    const auto before = files();
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"hide", "--file", in("pipe")}, "Файл «" + in("pipe") + "» — это именованный канал"},
        {{"hide", "--file", in("folder")}, "Файл «" + in("folder") + "» — это папка"},
        {{"hide", "--file", "/dev/null"}, "Файл «/dev/null» — это устройство"},
        {{"hide", "--file", "/proc/version"}, "Файл «/proc/version» не сообщает свой размер"},
        {{"extract", "--stego", in("letter.txt")},
         "Файл «" + in("letter.txt") + "» — это не стего"},
        {{"extract", "--stego", in("short0.bmp")}, "«" + in("short0.bmp") + "»"},
        {{"extract", "--stego", in("short1.bmp")}, "«" + in("short1.bmp") + "»"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        if (args[0] == "hide")
            args.insert(args.end(), {"--container", in("cover.bmp"), "--output", in("s.bmp")});
        // Added to both commands alike. These values match the headers made by hand above, so no
        // mismatch of level, cipher or password can hide the message under test.
        args.insert(args.end(), {"--level", "e", "--cipher", "w", "--password", "abc"});
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        // The message must speak of the file the user named and not of a private copy in the
        // temporary folder.
        EXPECT_FALSE(contains(r.err, (dir.path() / "tmp").string())) << r.err;
        EXPECT_EQ(files(), before);
    }
}

// A picture in a format that cannot carry is told by its content, whatever its name, and
// nothing is written.
TEST_F(Cli, AContainerInAFormatThatCannotCarryIsRefusedByItsContent)
{
    const struct {
        Bytes content;
        std::string says;
    } cases[] = {
        {{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '},
         "это картинка WebP."},
        {{'I', 'I', 42, 0, 8, 0, 0, 0}, "это картинка TIFF."},
    };
    makeInputs();
    for (const auto& c : cases) {
        zeftest::writeBytes(in("photo.bmp"), c.content);
        const auto before = files();
        const Result r =
            run({"hide", "--file", in("letter.txt"), "--container", in("photo.bmp"), "--output",
                 in("s.bmp"), "--level", "e", "--cipher", "w", "--password", "abc"});
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_TRUE(contains(r.err, "Контейнер «" + in("photo.bmp") + "» не подходит: " + c.says))
            << r.err;
        EXPECT_TRUE(contains(r.err, "PNG или BMP")) << r.err;
        EXPECT_EQ(files(), before);
    }
}

// Enciphering reads such a file to its end, so nothing of it is lost.
TEST_F(Cli, AFileReportedAsEmptyIsEncipheredInFull)
{
    // The system reports a size of 0 for this file, so a tool that trusted the reported size would
    // write an empty copy. Cipher n leaves the bytes as they are, which allows a direct
    // comparison.
    const Bytes version = zeftest::readBytes("/proc/version");
    ASSERT_FALSE(version.empty());
    const Result r =
        run({"encode", "--cipher", "n", "--input", "/proc/version", "--output", in("copy")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(zeftest::readBytes(in("copy")), version);
}

// The longest name the file system takes is a name the output can have.
TEST_F(Cli, AnOutputMayHaveTheLongestNameThereIs)
{
    makeInputs();
    // Common Linux file systems allow 255 bytes in a name. An unfinished file named after the
    // output with something added would not fit, so this fails if temporary names are formed that
    // way.
    const std::string longest = in(std::string(255, 's'));
    const Result r = hide(in("letter.txt"), longest, "e", "n", "k");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(longest));
}

// ---- info ---------------------------------------------------------------------------------------

// What each level can carry, worked out here from the positions' rules: whatever the hiding
// admits ((S - 386) div 8, below 10^8) and the level's carriers fit inside the picture without
// overlapping.
std::int64_t expectedCapacity(char level, std::int64_t s)
{
    // For the easy and medium levels eight picture bytes per hidden byte must fit after byte 450.
    // With 9270 bytes, 1102 end at 9266 and fit; 1103 would need 9274.
    auto fits = [&](std::int64_t n) {
        if (level != 'h')
            return 450 + 8 * n <= s;
        // The hard level's rule. For s = 9270 and n = 998: e = 9, q = 110, b = 882 and r = 8, so
        // 880 <= 882 and 450 + 7938 + 64 <= 9270 hold. With n = 999, q becomes 111 and 888 > 882
        // fails. e cannot be 0, since n is below s / 8.
        const std::int64_t e = s / n, q = n / e, b = (s - 450) / (e + 1), r = n % e;
        return (q == 0 || 8 * q <= b) && 450 + e * b + 8 * r <= s;
    };
    // Tries sizes downwards and stops at the first that fits, as the hard level's rule allows no
    // simple formula. The cap is the largest number with eight digits.
    for (std::int64_t n = std::min<std::int64_t>((s - 386) / 8, 99'999'999); n >= 1; --n)
        if (fits(n))
            return n;
    // Also the result for pictures too small for the loop to start: at 246 bytes (246 - 386) / 8
    // is already negative.
    return 0;
}

std::string capacityLines(std::int64_t s)
{
    return "Вместимость (Легко): " + std::to_string(expectedCapacity('e', s)) + " байт\n" +
           "Вместимость (Средне): " + std::to_string(expectedCapacity('m', s)) + " байт\n" +
           "Вместимость (Сложно): " + std::to_string(expectedCapacity('h', s)) + " байт\n";
}

// recordedSize is the size after enciphering, so it is 602 for the wave cipher and 600 for the
// others. stars has one sign for each character of the password, not for each byte: "я" takes two
// bytes but shows one.
struct InfoCase {
    std::string level, cipher, password;
    std::string levelText, cipherText, stars;
    std::size_t recordedSize;
};

void PrintTo(const InfoCase& c, std::ostream* os)
{
    *os << c.level << ' ' << c.cipher << ' ' << c.password;
}

class CliInfo : public Cli, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(CliInfo, ShowsTheHeaderAndWhatEachLevelCanCarry)
{
    const InfoCase& c = GetParam();
    makeInputs("Отчёт за май.txt");
    ASSERT_EQ(hide(in("Отчёт за май.txt"), in("stego.bmp"), c.level, c.cipher, c.password).status,
              0);
    const Result r = run({"info", in("stego.bmp")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::int64_t s = 9270;
    // The complete output is compared, so the order of the lines, their wording and the line ends
    // are all fixed. A change to what info prints for a stego file has to be made here as well.
    EXPECT_EQ(r.out, "Изображение: " + in("stego.bmp") + "\n" + "Размер изображения: 9270 байт\n" +
                         "Это стего-файл\n" + "Уровень: " + c.levelText + "\n" +
                         "Шифр: " + c.cipherText + "\n" + "Пароль: " + c.stars + "\n" +
                         "Файл: Отчёт за май.txt\n" +
                         "Размер файла: " + std::to_string(c.recordedSize) + " байт\n" +
                         capacityLines(s) + "Шифр «Волновой» добавляет к файлу 2 байта.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Headers, CliInfo,
    ::testing::Values(InfoCase{"m", "c", "secret7", "Средне", "Цезарь", "*******", 600},
                      InfoCase{"h", "w", "пароль", "Сложно", "Волновой", "******", 602},
                      InfoCase{"e", "n", "0123456789", "Легко", "*Пустой*", "**********", 600},
                      InfoCase{"e", "v", "я", "Легко", "Виженер", "*", 600}));

TEST_F(Cli, InfoOfAPlainPictureSaysSoAndStillGivesTheCapacities)
{
    // The 8 x 8 picture has 246 bytes and must show three capacities of 0 rather than negative
    // numbers. The other two are an ordinary and a larger one.
    for (auto [w, h] : {std::pair{64, 48}, {8, 8}, {300, 200}}) {
        const Bytes picture = zeftest::makeBmp(w, h);
        zeftest::writeBytes(in("plain.bmp"), picture);
        const Result r = run({"info", in("plain.bmp")});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto s = static_cast<std::int64_t>(picture.size());
        const std::string firstFormat = "Изображение: " + in("plain.bmp") + "\n" +
                                        "Размер изображения: " + std::to_string(s) + " байт\n" +
                                        "Это не стего-файл\n" + capacityLines(s) +
                                        "Шифр «Волновой» добавляет к файлу 2 байта.\n";
        // Compares only the beginning, because the lines of the protected format follow. They are
        // checked by pattern, with no expected numbers.
        EXPECT_EQ(r.out.substr(0, firstFormat.size()), firstFormat);
        // The protected format's own capacities follow, worked out over the colour samples.
        EXPECT_TRUE(std::regex_match(r.out.substr(std::min(firstFormat.size(), r.out.size())),
                                     std::regex("Вместимость шифра «Надёжный» \\(Легко\\): \\d+ "
                                                "байт\nВместимость шифра «Надёжный» "
                                                "\\(Средне\\): \\d+ байт\nВместимость шифра "
                                                "«Надёжный» \\(Сложно\\): \\d+ байт\n")))
            << r.out;
    }
}

// ---- info --json
// ---------------------------------------------------------------------------------

std::int64_t jsonNumber(const std::string& json, const std::string& key)
{
    // Expects exactly one space after the colon, as the tool prints it, and takes the first match.
    // The quotes around the key keep "e" from matching the end of another name.
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + key + "\": ([0-9]+)")))
        return -1;
    return std::stoll(m[1]);
}

struct CapacityCase {
    std::string level;
    int width, height;
};

void PrintTo(const CapacityCase& c, std::ostream* os)
{
    *os << c.level << ' ' << c.width << 'x' << c.height;
}

class CliCapacity : public Cli, public ::testing::WithParamInterface<CapacityCase> {
protected:
    // Writes a new letter of the wanted size and hides it without --force. The caller must
    // therefore remove a finished stego file before hiding again.
    Result hideBytes(std::size_t size, const std::string& cipher)
    {
        zeftest::writeBytes(in("letter.txt"), sampleText(size, 5));
        return hide(in("letter.txt"), work("stego.bmp"), GetParam().level, cipher, "k");
    }
};

// What info says fits, hide takes, and not one byte more; the wave cipher's two key bytes come
// off what the file itself may have.
TEST_P(CliCapacity, WhatInfoSaysFitsFitsAndOneByteMoreIsRefused)
{
    const CapacityCase& c = GetParam();
    zeftest::writeBytes(in("cover.bmp"), zeftest::makeBmp(c.width, c.height));
    const Result r = run({"info", "--json", in("cover.bmp")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::int64_t room = jsonNumber(r.out, c.level);
    // More than 2, so that a letter of at least one byte is left once the wave cipher's key is
    // taken off.
    ASSERT_GT(room, 2) << r.out;

    // For the 64 x 48 picture at the easy level, cipher n must take 1102 bytes and refuse 1103,
    // and cipher w must take 1100 and refuse 1101.
    for (const auto& [cipher, fits] :
         {std::pair<std::string, std::int64_t>{"n", room}, {"w", room - 2}}) {
        // The size that is too large comes first: while no stego file exists yet, the refusal can
        // only be due to the size, and the check that nothing was written means something.
        EXPECT_EQ(hideBytes(static_cast<std::size_t>(fits + 1), cipher).status, 1) << cipher;
        EXPECT_FALSE(fs::exists(work("stego.bmp"))) << cipher;
        const Result fitting = hideBytes(static_cast<std::size_t>(fits), cipher);
        EXPECT_EQ(fitting.status, 0) << cipher << ": " << fitting.err;
        fs::remove(work("stego.bmp"));
    }
}

// Rows of 61 pixels have 183 bytes and are padded to 184, which gives a file of 6862 bytes. This
// size divides less evenly than that of the 64 x 48 picture.
INSTANTIATE_TEST_SUITE_P(Levels, CliCapacity,
                         ::testing::Values(CapacityCase{"e", 64, 48}, CapacityCase{"m", 64, 48},
                                           CapacityCase{"h", 64, 48}, CapacityCase{"e", 61, 37},
                                           CapacityCase{"m", 61, 37}, CapacityCase{"h", 61, 37}));

TEST_F(Cli, InfoJsonOfAStegoFileGivesItsHeaderButNotThePassword)
{
    makeInputs("Отчёт \"май\".txt");
    ASSERT_EQ(hide(in("Отчёт \"май\".txt"), in("stego.bmp"), "m", "w", "тайна").status, 0);
    const Result r = run({"info", "--json", in("stego.bmp")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string capacity =
        "\"capacity\": {\"e\": " + std::to_string(expectedCapacity('e', 9270)) +
        ", \"m\": " + std::to_string(expectedCapacity('m', 9270)) +
        ", \"h\": " + std::to_string(expectedCapacity('h', 9270)) + "}";
    // The quotes in the file name have to come out escaped, or the line would be no valid JSON.
    // Cyrillic letters are printed as they are. size is the enciphered size, 600 plus two key
    // bytes.
    EXPECT_EQ(r.out, "{\"kind\": \"bmp\", " + capacity +
                         ", \"format\": 1, \"level\": \"m\", \"cipher\": \"w\", "
                         "\"name\": \"Отчёт \\\"май\\\".txt\", \"size\": 602}\n");
    EXPECT_FALSE(contains(r.out, "тайна"));
}

// Only a picture hide accepts has room; the kind is told by the content, not the name.
TEST_F(Cli, InfoJsonOfFilesThatAreNoContainer)
{
    // The signature and the start of the first chunk are enough to be recognised as PNG, but not
    // enough to hide in. The kind is therefore given while all capacities are 0.
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    Bytes wav = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E'};
    wav.resize(44, 0);
    Bytes letters(100, 'a');
    // Every name contradicts its content: a PNG and plain letters are called .bmp, a WAV is called
    // .png. Letters have no known kind, which JSON shows as null without quotes.
    for (const auto& [name, bytes, kind] :
         {std::tuple{"a.bmp", png, "\"png\""}, std::tuple{"b.png", wav, "\"wav\""},
          std::tuple{"c.bmp", letters, "null"}}) {
        zeftest::writeBytes(in(name), bytes);
        const Result r = run({"info", "--json", in(name)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string("{\"kind\": ") + kind +
                             ", \"capacity\": {\"e\": 0, \"m\": 0, \"h\": 0}}\n");
    }
}

// ---- the stego file is still the same picture -------------------------------------------------

// A minimal BMP reader, independent of the program: the two headers and the pixel rows.
struct Bmp {
    std::uint16_t type = 0, reserved1 = 0, reserved2 = 0, planes = 0, bitCount = 0;
    std::uint32_t fileSize = 0, pixelOffset = 0, infoSize = 0, compression = 0, imageSize = 0;
    std::int32_t width = 0, height = 0;
    Bytes pixels;

    // The lowest byte comes first. The last one is converted before the shift, because as an int a
    // value of 0x80 or more would be shifted into the sign bit.
    static std::uint32_t u32(const Bytes& b, std::size_t at)
    {
        return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
               std::uint32_t(b.at(at + 3)) << 24;
    }
    static std::uint16_t u16(const Bytes& b, std::size_t at)
    {
        return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
    }
    // The fields stand at the fixed places of the 14-byte file header and the 40-byte information
    // header after it. A file too short for them makes at() throw. The pixel rows are copied
    // without a check, so the offset and dimensions must be right.
    explicit Bmp(const Bytes& b)
    {
        type = u16(b, 0);
        fileSize = u32(b, 2);
        reserved1 = u16(b, 6);
        reserved2 = u16(b, 8);
        pixelOffset = u32(b, 10);
        infoSize = u32(b, 14);
        width = static_cast<std::int32_t>(u32(b, 18));
        height = static_cast<std::int32_t>(u32(b, 22));
        planes = u16(b, 26);
        bitCount = u16(b, 28);
        compression = u32(b, 30);
        imageSize = u32(b, 34);
        // Rows are filled up to a multiple of four bytes: 61 pixels at 24 bits are 183 bytes, and
        // (183 + 3) & ~3 gives 184.
        const std::size_t row =
            (static_cast<std::size_t>(width) * bitCount / 8 + 3) & ~std::size_t(3);
        const auto begin = b.begin() + pixelOffset;
        // A negative height means rows stored from top to bottom; their number is its absolute
        // value.
        pixels.assign(begin, begin + static_cast<std::ptrdiff_t>(row * std::abs(height)));
    }
};

class CliPicture : public Cli, public ::testing::WithParamInterface<std::string> {};

TEST_P(CliPicture, TheStegoFileIsTheSamePictureApartFromTheLowestBits)
{
    // Rows of 61 pixels need padding, which is part of the pixel array too.
    const Bytes cover = zeftest::makeBmp(61, 50, 11);
    zeftest::writeBytes(in("cover.bmp"), cover);
    text = sampleText(700, 5);
    zeftest::writeBytes(in("letter.txt"), text);
    ASSERT_EQ(hide(in("letter.txt"), in("stego.bmp"), GetParam(), "c", "key").status, 0);

    const Bytes made = zeftest::readBytes(in("stego.bmp"));
    ASSERT_EQ(made.size(), cover.size());
    const Bmp before(cover), after(made);
    // The letters 'B' and 'M' read as one little-endian number.
    EXPECT_EQ(after.type, 0x4D42);
    EXPECT_EQ(after.fileSize, before.fileSize);
    EXPECT_EQ(after.pixelOffset, before.pixelOffset);
    EXPECT_EQ(after.infoSize, before.infoSize);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_EQ(after.planes, before.planes);
    EXPECT_EQ(after.bitCount, 24);
    EXPECT_EQ(after.compression, before.compression);
    EXPECT_EQ(after.imageSize, before.imageSize);
    // The reserved words carry the marker.
    EXPECT_EQ(after.reserved1, 'S' | 'T' << 8);
    EXPECT_EQ(after.reserved2, 'E' | 'G' << 8);

    ASSERT_EQ(after.pixels.size(), before.pixels.size());
    // Counts the bytes that really changed, to show that something was embedded at all. The 700
    // characters occupy 5600 bytes, of which about 2800 should differ; more than 1400 are
    // demanded, which leaves a wide margin.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.pixels.size(); ++i) {
        // Setting the lowest bit on both sides takes it out of the comparison, so any change in
        // the seven upper bits fails. ASSERT stops at the first such byte instead of reporting
        // thousands.
        ASSERT_EQ(after.pixels[i] | 1, before.pixels[i] | 1) << "pixel byte " << i;
        changed += after.pixels[i] != before.pixels[i];
    }
    // Random lowest bits meet about half of the carried bits already.
    EXPECT_GT(changed, text.size() * 8 / 4);
}

INSTANTIATE_TEST_SUITE_P(Levels, CliPicture, ::testing::Values("e", "m", "h"));

// ---- encode and decode --------------------------------------------------------------------------

struct CipherCase {
    // added and changesBytes describe the enciphered file relative to the original. The password
    // is held as finished arguments, so an empty list leaves the option out altogether.
    std::string cipher;
    std::vector<std::string> password;  // the option and its value, or nothing
    std::size_t added;                  // bytes the cipher adds
    bool changesBytes;
};

void PrintTo(const CipherCase& c, std::ostream* os)
{
    *os << c.cipher << (c.password.empty() ? " without password" : " with password");
}

class CliCipher : public Cli, public ::testing::WithParamInterface<CipherCase> {};

TEST_P(CliCipher, DecodeUndoesEncode)
{
    const CipherCase& c = GetParam();
    // Random bytes take in all 256 values, including zero and the line ends, so a cipher that
    // treated its input as text would be found out.
    const Bytes original = zeftest::randomBytes(100'000, 21);
    zeftest::writeBytes(in("plain"), original);
    // Both commands get the same cipher and password options, so decoding differs from encoding
    // only in its name and files.
    auto args = [&](const char* cmd, const std::string& input, const std::string& output) {
        std::vector<std::string> a{cmd, "--cipher", c.cipher, "--input", input, "--output", output};
        a.insert(a.end(), c.password.begin(), c.password.end());
        return a;
    };
    const Result e = run(args("encode", in("plain"), in("coded")));
    ASSERT_EQ(e.status, 0) << e.err;
    const Bytes coded = zeftest::readBytes(in("coded"));
    EXPECT_EQ(coded.size(), original.size() + c.added);
    // Guards against an encoding that does nothing, which would pass the comparison after
    // decoding. Only cipher n is meant to leave the bytes alone.
    EXPECT_EQ(coded != original, c.changesBytes);

    const Result d = run(args("decode", in("coded"), in("back")));
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(zeftest::readBytes(in("back")), original);
}

// The wave cipher works with and without a password. Ten characters, the longest allowed, are
// tried with cipher v.
INSTANTIATE_TEST_SUITE_P(Ciphers, CliCipher,
                         ::testing::Values(CipherCase{"w", {}, 2, true},
                                           CipherCase{"w", {"--password", "ignored"}, 2, true},
                                           CipherCase{"c", {"--password", "ключ"}, 0, true},
                                           CipherCase{"v", {"--password", "0123456789"}, 0, true},
                                           CipherCase{"n", {}, 0, false}));

TEST_F(Cli, EncodeRefusesAPasswordTheCipherCannotUse)
{
    zeftest::writeBytes(in("plain"), sampleText(100, 2));
    // Empty, eleven characters, and characters without a Windows-1251 code: the same limits as for
    // a hiding, here without a picture involved.
    for (const char* password : {"", "01234567890", "日本"}) {
        const Result r = run({"encode", "--cipher", "c", "--password", password, "--input",
                              in("plain"), "--output", in("coded")});
        EXPECT_EQ(r.status, 1) << password;
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(fs::exists(in("coded")));
    }
}

}  // namespace

// ---- standard streams and outputs by kind ------------------------------------------------------

namespace {

// A shell line run in `cwd`, where "zef" is the tool, its password is in the environment and its
// scratch files go to `tmp`; the status of its last command.
int shell(const std::string& line, const fs::path& cwd, const fs::path& tmp = "/tmp")
{
    // The steps are joined with &&, so the line does not run in the wrong folder if cd fails.
    // Paths stand in single quotes and must contain none themselves. "$@" hands the arguments on
    // unchanged, spaces included.
    const std::string command = "cd '" + cwd.string() + "' && export ZEF_PASSWORD=ключ TMPDIR='" +
                                tmp.string() + "' && zef() { '" + ZEF_CLI_PATH + "' \"$@\"; } && " +
                                line;
    // For a pipeline the shell reports only the last command's status, so a caller has to find
    // failures further up by other means. A line ending in & returns at once with 0.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// "-" is standard input and standard output: a chain of pipes enciphers, hides, extracts and
// deciphers a file with only the data on the pipes, the messages on standard error, and no file
// left anywhere but the result; in the first format and in the protected one.
TEST_F(Cli, StandardStreamsCarryTheDataThroughPipes)
{
    makeInputs();
    fs::copy_file(in("letter.txt"), work("letter.txt"));
    fs::copy_file(in("cover.bmp"), work("cover.bmp"));
    fs::copy_file(in("cover-x.bmp"), work("cover-x.bmp"));
    const char* chains[] = {
        "cat letter.txt | zef encode --cipher v --input - --output - 2>e1 | "
        "zef hide --container cover.bmp --file - --output - --level m --cipher c 2>e2 | "
        "zef extract --stego - --output - --level m --cipher c 2>e3 | "
        "zef decode --cipher v --input - --output - 2>e4 >back.txt",
        "cat letter.txt | zef encode --cipher x --input - --output - 2>e1 | "
        "zef hide --container cover-x.bmp --file - --output - --level e --cipher x 2>e2 | "
        "zef extract --stego - --output - 2>e3 | "
        "zef decode --cipher x --input - --output - 2>e4 >back.txt",
    };
    for (const char* chain : chains) {
        SCOPED_TRACE(chain);
        const int status = shell(chain, dir.path() / "work", dir.path() / "tmp");
        ASSERT_EQ(status, 0);
        EXPECT_EQ(zeftest::readBytes(work("back.txt")), text);
        for (const char* err : {"e1", "e2", "e3", "e4"})
            EXPECT_TRUE(contains(readText(work(err)), "Операция завершена успешно")) << err;
        EXPECT_TRUE(contains(readText(work("e3")), "Извлечённый файл: стандартный вывод"));
        EXPECT_EQ(zeftest::listDir(dir.path() / "work"),
                  (std::vector<std::string>{"back.txt", "cover-x.bmp", "cover.bmp", "e1", "e2",
                                            "e3", "e4", "letter.txt"}));
        EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
        fs::remove(work("back.txt"));
    }
    // info reads a picture from a pipe as well, and names the stream it read.
    ASSERT_EQ(
        shell("cat cover-x.bmp | zef info - >report 2>e5", dir.path() / "work", dir.path() / "tmp"),
        0);
    const std::string report = readText(work("report"));
    EXPECT_TRUE(contains(report, "Изображение: стандартный ввод")) << report;
    EXPECT_TRUE(contains(report, "Вместимость шифра «Надёжный»")) << report;
    EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
}

// "-" is the descriptor itself, where it stands: what the shell writes before and after the tool
// stays around its output, in order; an appended file keeps what it had; a file redirected in is
// read from where an earlier reader left it, and left at its end, as a reader that reads it
// through leaves it for the next command.
TEST_F(Cli, StandardStreamsAreUsedWhereTheyStand)
{
    makeInputs();
    const std::string plain(text.begin(), text.end());
    fs::copy_file(in("letter.txt"), work("letter.txt"));
    ASSERT_EQ(shell("zef encode --cipher v --input letter.txt --output sealed 2>/dev/null",
                    dir.path() / "work"),
              0);
    const struct {
        const char* line;
        std::vector<std::pair<const char*, std::string>> files;
    } cases[] = {
        {"{ echo before; zef decode --cipher v --input sealed --output -; echo after; } >out",
         {{"out", "before\n" + plain + "after\n"}}},
        {"echo kept >out; zef decode --cipher v --input sealed --output - >>out",
         {{"out", "kept\n" + plain}}},
        {"{ echo skipped; cat sealed; } >in; "
         "{ read -r line; zef decode --cipher v --input - --output out; cat >rest; } <in",
         {{"out", plain}, {"rest", ""}}},
        {"{ echo before; zef hide --container ../in/cover.bmp --file letter.txt --output - "
         "--level e --cipher c; } >out && tail -c +8 out >stego.bmp && "
         "zef extract --stego stego.bmp --output - >back",
         {{"back", plain}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(shell(std::string(c.line) + " 2>err", dir.path() / "work"), 0)
            << readText(work("err"));
        for (const auto& [name, content] : c.files) {
            EXPECT_EQ(readText(work(name)), content) << name;
            fs::remove(work(name));
        }
    }
}

// A socket is written and read as a pipe is: nothing is opened again by a name, which a socket
// has not got.
TEST_F(Cli, SocketsCarryTheDataBothWays)
{
    makeInputs();
    int out[2], back[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, back), 0);
    Launch encoding = launch();
    encoding.outputFd = out[1];
    const pid_t encoder = startTool({"encode", "--cipher", "c", "--password", "k", "--input",
                                     in("letter.txt"), "--output", "-"},
                                    encoding);
    ::close(out[1]);
    Launch decoding = launch();
    decoding.inputFd = back[1];
    const pid_t decoder = startTool({"decode", "--cipher", "c", "--password", "k", "--input", "-",
                                     "--output", work("back.txt")},
                                    decoding);
    ::close(back[1]);
    // What the one writes, the other reads.
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        ASSERT_EQ(::write(back[0], buffer, static_cast<std::size_t>(got)), got);
    ::shutdown(back[0], SHUT_WR);
    EXPECT_EQ(finishTool(encoder, encoding).status, 0);
    const Result decoded = finishTool(decoder, decoding);
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    ::close(out[0]);
    ::close(back[0]);
    EXPECT_EQ(zeftest::readBytes(work("back.txt")), text);
}

// A standard stream that cannot serve is named, with what is wrong with it, before anything is
// read or written.
TEST_F(Cli, AStandardStreamThatCannotServeIsNamed)
{
    makeInputs();
    fs::copy_file(in("letter.txt"), work("letter.txt"));
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"zef encode --cipher n --input letter.txt --output - >&-",
         "Стандартный вывод («--output -») закрыт"},
        {"zef encode --cipher n --input letter.txt --output - 1<letter.txt",
         "Стандартный вывод («--output -») открыт только для чтения"},
        {"zef encode --cipher n --input - --output out <&-",
         "Стандартный ввод («--input -») закрыт"},
        {"zef encode --cipher n --input - --output out <.",
         "Стандартный ввод («--input -») — это папка, а не файл"},
        {"zef encode --cipher n --input - --output out 0>>letter.txt",
         "Стандартный ввод («--input -») открыт только для записи"},
        {"zef hide --container - --file letter.txt --output out --level e --cipher c <&-",
         "Стандартный ввод («--container -») закрыт"},
        {"zef encode --cipher c --input letter.txt --output out --password-file - <&-",
         "Стандартный ввод («--password-file -») закрыт"},
        {"zef info ../in/cover.bmp >&-", "Стандартный вывод закрыт: отчёт некуда записать"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(shell(std::string(c.line) + " 2>err", dir.path() / "work"), 1);
        EXPECT_TRUE(contains(readText(work("err")), std::string("zef-cli: ") + c.says))
            << readText(work("err"));
        EXPECT_FALSE(fs::exists(work("out")));
        EXPECT_EQ(zeftest::readBytes(work("letter.txt")), text);
    }
}

// A reader that has gone is told, and then the tool ends as SIGPIPE ends its peers in a pipeline;
// a caller that ignores SIGPIPE gets status 1 instead.
TEST_F(Cli, AReaderThatHasGoneIsTold)
{
    makeInputs();
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE as it comes");
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        Launch how = launch();
        how.outputFd = ends[1];
        // The tool inherits what its caller ignores.
        struct sigaction previous {};
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, ignored ? &ignore : nullptr, &previous);
        const pid_t pid = startTool(
            {"encode", "--cipher", "n", "--input", in("letter.txt"), "--output", "-"}, how);
        ::sigaction(SIGPIPE, &previous, nullptr);
        ::close(ends[1]);
        const Result r = finishTool(pid, how);
        EXPECT_EQ(r.status, ignored ? 1 : 128 + SIGPIPE);
        EXPECT_TRUE(contains(r.err, "zef-cli: Не удалось записать файл «/dev/stdout» (стандартный "
                                    "вывод): канал закрыт другой стороной."))
            << r.err;
    }
}

// A file hidden from standard input has no name of its own: it is recorded as "stdin" (with the
// ".txt" the first format's extraction adds) unless --name gives one, which a named file may take
// too.
TEST_F(Cli, AFileFromStandardInputIsRecordedUnderTheNameGiven)
{
    makeInputs();
    const struct {
        const char* cipher;
        std::string file, name, extracted;
    } cases[] = {
        {"c", "-", "", "stdin.txt"},
        {"c", "-", "письмо.txt", "письмо.txt"},
        {"x", "-", "", "stdin"},
        {"x", "-", "письмо.txt", "письмо.txt"},
        {"c", in("letter.txt"), "заметка.txt", "заметка.txt"},
    };
    int folder = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.cipher + " " + c.name);
        const fs::path cwd = dir.path() / "work" / std::to_string(++folder);
        fs::create_directory(cwd);
        const std::string cover = in(c.cipher == std::string("x") ? "cover-x.bmp" : "cover.bmp");
        const std::string line = "zef hide --container '" + cover + "' --file " + c.file +
                                 (c.name.empty() ? "" : " --name " + c.name) +
                                 " --output s.bmp --level e --cipher " + c.cipher + " <'" +
                                 in("letter.txt") + "' && zef extract --stego s.bmp";
        ASSERT_EQ(shell(line + " 2>/dev/null", cwd), 0);
        const auto made = zeftest::listDir(cwd);
        EXPECT_EQ(std::set<std::string>(made.begin(), made.end()),
                  (std::set<std::string>{c.extracted, "s.bmp"}));
        EXPECT_EQ(zeftest::readBytes((cwd / c.extracted).string()), text);
    }
}

TEST_F(Cli, TwoInputsFromStandardInputAreAUsageError)
{
    makeInputs();
    // Standard input can be read only once, so it cannot supply both the data and the password.
    // The message must name the two options that compete for it, in each command's own terms.
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"encode", "--cipher", "n", "--input", "-", "--password-file", "-", "--output", work("o")},
         "--input и --password-file"},
        {{"hide", "--container", in("cover.bmp"), "--file", "-", "--password-file", "-", "--output",
          work("o"), "--level", "e", "--cipher", "n"},
         "--file и --password-file"},
    };
    for (const auto& c : cases) {
        // Status 2 shows that the conflict is found in the arguments, before anything is read or
        // an output created.
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(contains(r.err, "стандартный ввод")) << r.err;
        EXPECT_TRUE(contains(r.err, c.named)) << r.err;
        EXPECT_FALSE(fs::exists(work("o")));
    }
}

// What stands at the output decides: a regular file is replaced only with --force, keeping its
// extended attributes; a link leads to the file it names, which is replaced while the link stays;
// a pipe and a device are written into, with or without --force, and stay what they were.
TEST_F(Cli, OutputsByKind)
{
    makeInputs();
    enum class Kind { File, Link, Pipe, Device };
    const struct {
        Kind kind;
        const char* name;
    } kinds[] = {
        {Kind::File, "file"}, {Kind::Link, "link"}, {Kind::Pipe, "pipe"}, {Kind::Device, "device"}};
    // Four kinds with and without --force. Each round builds its output anew and clears it away at
    // the end, so the rounds do not depend on one another.
    for (const auto& k : kinds) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (force ? " --force" : ""));
            if (k.kind == Kind::Device && ::geteuid() != 0)
                continue;  // only root may make a device node
            const std::string out = work(k.name);
            const std::string old = work("old");
            // Removes what the last round of this kind left. Of a link only the link itself goes,
            // not the file it names.
            fs::remove(out);
            zeftest::writeText(old, "old");
            // The value is stored as four bytes without a closing zero. The file system under the
            // test's folder has to support user attributes, or the test fails here.
            ASSERT_EQ(::setxattr(old.c_str(), "user.origin", "kept", 4, 0), 0);
            switch (k.kind) {
            case Kind::File:
                // The prepared file itself becomes the output, so it brings its attribute along.
                fs::rename(old, out);
                break;
            case Kind::Link:
                // The target is relative and is resolved in the link's own folder, where "old"
                // lies.
                fs::create_symlink("old", out);
                break;
            case Kind::Pipe:
                ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
                break;
            case Kind::Device:
                ASSERT_EQ(::mknod(out.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);  // a null
                break;
            }
            // A pipe's reader: cat, started before the tool opens the pipe.
            const std::string received = work("received");
            // Opening a pipe for writing waits until a reader opens it, so the tool would hang
            // without cat. The & lets the shell return while cat goes on in the background.
            if (k.kind == Kind::Pipe) {
                ASSERT_EQ(shell("cat '" + out + "' > '" + received + "' &", dir.path()), 0);
            }
            std::vector<std::string> args{"encode",         "--cipher", "n", "--input",
                                          in("letter.txt"), "--output", out};
            if (force)
                args.push_back("--force");
            const Result r = run(args);
            // Only where data would be lost is --force required: for a regular file, directly or
            // behind a link. A pipe or a device has no content to replace.
            const bool refused = !force && (k.kind == Kind::File || k.kind == Kind::Link);
            EXPECT_EQ(r.status, refused ? 1 : 0) << r.err;

            // Where the data should be afterwards: for a link that is the file behind it.
            const std::string replaced = k.kind == Kind::Link ? old : out;
            switch (k.kind) {
            case Kind::File:
            case Kind::Link:
                EXPECT_EQ(fs::is_symlink(out), k.kind == Kind::Link);
                EXPECT_TRUE(fs::is_regular_file(replaced));
                // After a refusal the old three bytes must still be there; otherwise the text, as
                // cipher n changes nothing.
                EXPECT_EQ(zeftest::readBytes(replaced), (refused ? Bytes{'o', 'l', 'd'} : text));
                {
                    // The attribute must be there in both cases. After a replacement it has to
                    // have been carried over to the new file. The buffer is zeroed and longer than
                    // the value, so it ends as a C string.
                    char value[8] = {};
                    EXPECT_EQ(::getxattr(replaced.c_str(), "user.origin", value, sizeof value), 4);
                    EXPECT_STREQ(value, "kept");
                }
                break;
            case Kind::Pipe:
                EXPECT_TRUE(fs::is_fifo(out));
                // cat is a separate process and may still be writing when the tool has ended. The
                // wait is at most 100 times 10 ms, one second; after that the comparison fails
                // with whatever has arrived.
                for (int i = 0; i < 100 && zeftest::readBytes(received).size() < text.size(); ++i)
                    ::usleep(10000);
                EXPECT_EQ(zeftest::readBytes(received), text);
                break;
            case Kind::Device:
                EXPECT_TRUE(fs::is_character_file(out));
                break;
            }
            fs::remove(received);
            // For the kind File it was renamed away and no longer exists; fs::remove then simply
            // returns false.
            fs::remove(old);
        }
    }
    // Nothing but what the table made: no temporaries.
    for (const auto& name : zeftest::listDir(dir.path() / "work"))
        EXPECT_EQ(name.rfind(".zef-", 0), std::string::npos) << name;
}
