#include "core/Errors.h"
#include "core/Files.h"
#include "core/Leftovers.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>

using namespace zef;
using namespace zeftest;

namespace {
std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}
}  // namespace

TEST(InFile, ReadsAndReportsSize)
{
    TempDir dir;
    writeBytes(dir.file("a"), Bytes{1, 2, 3, 4, 5});
    InFile in(dir.file("a"));
    EXPECT_EQ(in.size(), 5);
    std::uint8_t buf[3];
    in.readAt(2, buf, 3);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[2], 5);
    EXPECT_EQ(in.readSomeAt(4, buf, 3), 1u);
}

TEST(InFile, FailuresNameTheFile)
{
    TempDir dir;
    writeBytes(dir.file("short"), Bytes{1, 2});
    InFile in(dir.file("short"));
    std::uint8_t buf[4];
    const std::string pastEnd = messageOf([&] { in.readAt(0, buf, 4); });
    EXPECT_NE(pastEnd.find("за концом"), std::string::npos) << pastEnd;
    EXPECT_NE(pastEnd.find(dir.file("short")), std::string::npos);

    const std::string missing = messageOf([&] { InFile(dir.file("nothing")); });
    EXPECT_NE(missing.find(dir.file("nothing")), std::string::npos);
    EXPECT_NE(missing.find("не найдены"), std::string::npos) << missing;

    const std::string folder = messageOf([&] { InFile(dir.path().string()); });
    EXPECT_NE(folder.find("папка"), std::string::npos) << folder;
}

TEST(InFile, ASizeReportedAsZeroIsCountedWhenTheFileHasData)
{
    TempDir dir;
    writeBytes(dir.file("empty"), {});
    InFile empty(dir.file("empty"));
    EXPECT_FALSE(empty.sizeUnknown());
    EXPECT_EQ(empty.size(), 0);

    InFile proc("/proc/self/status");
    ASSERT_TRUE(proc.sizeUnknown());
    const std::int64_t size = proc.size();
    ASSERT_GT(size, 0);
    std::string text(static_cast<std::size_t>(size), '\0');
    proc.readAt(0, text.data(), text.size());
    EXPECT_EQ(text.rfind("Name:", 0), 0u) << text;
}

TEST(RefuseNotRegular, SaysWhatThePathIsInstead)
{
    TempDir dir;
    writeText(dir.file("plain"), "x");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {dir.file("missing"), "не найден"},
        {dir.path().string(), "это папка"},
        {dir.file("fifo"), "именованный канал"},
        {"/dev/null", "устройство"},
    };
    for (const auto& c : cases) {
        const std::string message = messageOf([&] { refuseNotRegular(c.path, "Файл"); });
        EXPECT_EQ(message.rfind("Файл «" + c.path + "»", 0), 0u) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
    EXPECT_NO_THROW(refuseNotRegular(dir.file("plain"), "Файл"));
}

TEST(InFile, OpensAReadOnlyFile)
{
    TempDir dir;
    writeBytes(dir.file("ro"), Bytes{9});
    ::chmod(dir.file("ro").c_str(), 0444);
    InFile in(dir.file("ro"));
    EXPECT_EQ(in.size(), 1);
}

TEST(AtomicOutFile, AppearsOnlyWhenCommitted)
{
    TempDir dir;
    const std::string target = dir.file("out.bin");
    {
        AtomicOutFile out(target);
        out.write("abc", 3);
        out.write("xy", 2);
        EXPECT_EQ(out.size(), 5);
        EXPECT_FALSE(std::filesystem::exists(target));
        out.commit(false);
    }
    EXPECT_EQ(readBytes(target), (Bytes{'a', 'b', 'c', 'x', 'y'}));
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out.bin"});
}

TEST(AtomicOutFile, HasNoNameInTheFolderWhileItIsWritten)
{
    TempDir dir;
    AtomicOutFile out(dir.file("out"));
    out.write("abc", 3);
    EXPECT_TRUE(out.tempPath().empty());
    EXPECT_TRUE(listDir(dir.path()).empty());
    out.commit(false);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out"});
}

// Whatever ends the process while an output is written, nothing is left in the folder: a nameless
// file goes with the process even on SIGKILL, a named one is removed by the signal handler, and the
// process still ends by the signal that was sent.
TEST(AtomicOutFile, ASignalLeavesNothingBehind)
{
    const struct {
        bool nameless;
        int signal;
    } cases[] = {{true, SIGKILL}, {false, SIGINT}, {false, SIGTERM}, {false, SIGPIPE}};
    for (const auto& c : cases) {
        TempDir dir;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            AtomicOutFile out;
            out.create(dir.file("out"), c.nameless);
            out.write("secret", 6);
            if (c.nameless != out.tempPath().empty())
                ::_exit(3);
            ::raise(c.signal);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << c.signal << ", status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_TRUE(listDir(dir.path()).empty()) << "signal " << c.signal;
    }
}

TEST(AtomicOutFile, TakesEveryNameTheFileSystemAccepts)
{
    TempDir dir;
    const std::string target = dir.file(std::string(255, 'n'));
    for (const bool nameless : {true, false}) {
        for (const bool replace : {false, true}) {
            AtomicOutFile out;
            out.create(target, nameless);
            out.write("x", 1);
            ASSERT_NO_THROW(out.commit(replace)) << nameless << replace;
        }
        removeFile(target);
    }
}

TEST(AtomicOutFile, AbandonedOutputLeavesNoTrace)
{
    TempDir dir;
    writeText(dir.file("old"), "keep me");
    {
        AtomicOutFile out(dir.file("old"));
        out.write("new", 3);
    }
    {
        AtomicOutFile out(dir.file("new"));
        out.write("new", 3);
        out.discard();
    }
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"old"});
    EXPECT_EQ(readBytes(dir.file("old")), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
}

TEST(AtomicOutFile, ReplacesOnlyWhenAllowed)
{
    for (const bool nameless : {true, false}) {
        TempDir dir;
        const std::string target = dir.file("t");
        writeText(target, "old");

        AtomicOutFile refused;
        refused.create(target, nameless);
        refused.write("new", 3);
        EXPECT_THROW(refused.commit(false), FileError);
        EXPECT_EQ(readBytes(target), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"t"});

        AtomicOutFile allowed;
        allowed.create(target, nameless);
        allowed.write("new", 3);
        allowed.commit(true);
        EXPECT_EQ(readBytes(target), (Bytes{'n', 'e', 'w'}));
        EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"t"});
    }
}

// A replaced file keeps who may read it; a new one gets the mode the umask allows.
TEST(AtomicOutFile, ReplacedFileKeepsItsModeAndOwner)
{
    const bool root = ::geteuid() == 0;
    for (const bool nameless : {true, false}) {
        for (const mode_t mode : {0600u, 0640u, 0444u}) {
            TempDir dir;
            const std::string target = dir.file("t");
            writeText(target, "old");
            ::chmod(target.c_str(), mode);
            if (root) {
                ASSERT_EQ(::chown(target.c_str(), 1234, 4321), 0);
            }
            AtomicOutFile out;
            out.create(target, nameless);
            out.write("new", 3);
            out.commit(true);
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode) << nameless;
            if (root) {
                EXPECT_EQ(st.st_uid, 1234u);
                EXPECT_EQ(st.st_gid, 4321u);
            }
        }
        TempDir dir;
        const mode_t mask = ::umask(027);
        AtomicOutFile fresh;
        fresh.create(dir.file("new"), nameless);
        fresh.commit(false);
        ::umask(mask);
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("new").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << nameless;
    }
}

TEST(AtomicOutFile, CopiesRangesOfAnotherFile)
{
    TempDir dir;
    const Bytes data = randomBytes(3 << 20);
    writeBytes(dir.file("src"), data);
    InFile in(dir.file("src"));
    AtomicOutFile out(dir.file("dst"));
    out.write(data.data(), 10);
    out.copyFrom(in, 10, static_cast<std::int64_t>(data.size()) - 20);
    out.write(data.data() + data.size() - 10, 10);
    out.commit(false);
    EXPECT_EQ(readBytes(dir.file("dst")), data);

    AtomicOutFile past(dir.file("past"));
    EXPECT_THROW(past.copyFrom(in, static_cast<std::int64_t>(data.size()) - 5, 10), FileError);
}

// The lent buffers, written in the caller's thread and by a second one: whatever the mode, the
// file holds the blocks in the order they were put, with what write() and copyFrom() appended
// between them, and a failed write is reported and leaves nothing behind.
class LentBuffers : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override { ::setenv("ZEF_WRITE_BEHIND", GetParam(), 1); }
    void TearDown() override { ::unsetenv("ZEF_WRITE_BEHIND"); }
};

TEST_P(LentBuffers, KeepTheOrderOfEverythingAppended)
{
    TempDir dir;
    const Bytes data = randomBytes(6 << 20, 9);
    writeBytes(dir.file("src"), data);
    InFile in(dir.file("src"));
    AtomicOutFile out(dir.file("dst"));
    std::size_t at = 0;
    out.write(data.data(), 2);
    at += 2;
    // Block lengths that wrap the ring of buffers several times, short ones among them.
    for (int i = 0; at < (4u << 20); ++i) {
        const std::size_t len = i % 5 == 4 ? 1000 + i : AtomicOutFile::kBlock - i;
        std::uint8_t* block = out.claim();
        std::copy_n(data.data() + at, len, block);
        out.put(len);
        at += len;
        if (i == 7) {
            out.write(data.data() + at, 3);
            at += 3;
        }
        if (i == 11) {
            out.copyFrom(in, static_cast<std::int64_t>(at), 300'000);
            at += 300'000;
        }
    }
    EXPECT_EQ(out.size(), static_cast<std::int64_t>(at));
    out.copyFrom(in, static_cast<std::int64_t>(at), static_cast<std::int64_t>(data.size() - at));
    out.commit(false);
    EXPECT_EQ(readBytes(dir.file("dst")), data);
}

TEST_P(LentBuffers, AFailedWriteIsReportedAndLeavesNothing)
{
    TempDir dir;
    const std::string target = dir.file("dst");
    // The file may not grow past 1 MiB: the fifth block's write fails (EFBIG, not a signal).
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    {
        AtomicOutFile out(target);
        try {
            for (int i = 0; i < 12; ++i) {
                std::fill_n(out.claim(), AtomicOutFile::kBlock, static_cast<std::uint8_t>(i));
                out.put(AtomicOutFile::kBlock);
            }
            out.commit(false);
        } catch (const FileError& e) {
            message = e.what();
        }
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_NE(message.find(target), std::string::npos) << message;
    EXPECT_NE(message.find("слишком велик"), std::string::npos) << message;
    EXPECT_TRUE(listDir(dir.path()).empty());
}

TEST_P(LentBuffers, ACopyPastTheEndOfItsSourceIsReported)
{
    TempDir dir;
    writeBytes(dir.file("src"), randomBytes(100'000, 4));
    InFile in(dir.file("src"));
    std::string message;
    {
        AtomicOutFile out(dir.file("dst"));
        try {
            for (int i = 0; i < 3; ++i) {
                std::fill_n(out.claim(), 1000, static_cast<std::uint8_t>(i));
                out.put(1000);
            }
            out.copyFrom(in, 99'990, 20);
            std::fill_n(out.claim(), 1000, 7);
            out.put(1000);
            out.commit(false);
        } catch (const FileError& e) {
            message = e.what();
        }
    }
    EXPECT_NE(message.find(dir.file("src")), std::string::npos) << message;
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"src"});
}

INSTANTIATE_TEST_SUITE_P(AtomicOutFile, LentBuffers, testing::Values("0", "1"),
                         [](const testing::TestParamInfo<const char*>& mode) {
                             return std::string(mode.param) == "1" ? "SecondThread"
                                                                   : "CallersThread";
                         });

TEST(WriteBehind, CountsTheRunningTasksWhateverTheDecimalSign)
{
    const struct {
        const char* line;
        int running;
    } cases[] = {
        {"0.52 0.58 0.59 2/345 6789\n", 2},
        {"1,51 1,15 1,26 1/114 506\n", 1},  // as a locale
                                            // with decimal
                                            // commas would
                                            // print them
        {"12.00 9.50 8.25 17/2048 99999", 17},
        {"0.52 0.58 0.59\n", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunningTasks(c.line), c.running) << c.line;
}

TEST(AtomicOutFile, MissingFolderIsAReadableError)
{
    TempDir dir;
    const std::string target = dir.file("no/such/folder/f");
    const std::string msg = messageOf([&] { AtomicOutFile out(target); });
    EXPECT_NE(msg.find(target), std::string::npos) << msg;
}

TEST(SameFile, RecognisesEverySpellingOfOneFile)
{
    TempDir dir;
    const std::string f = dir.file("f");
    writeText(f, "x");
    writeText(dir.file("other"), "x");
    std::filesystem::create_symlink(f, dir.file("link"));
    std::filesystem::create_hard_link(f, dir.file("hard"));
    for (const std::string& other :
         {f, dir.path().string() + "/./f", dir.file("link"), dir.file("hard")})
        EXPECT_THROW(refuseSameFile(f, other), Refusal) << other;
    EXPECT_NO_THROW(refuseSameFile(f, dir.file("other")));
    EXPECT_NO_THROW(refuseSameFile(f, dir.file("not-yet")));
}

TEST(RefuseExisting, NamesTheFileAndOnlyWhenReplacingIsNotAllowed)
{
    TempDir dir;
    const std::string f = dir.file("f");
    writeText(f, "x");
    EXPECT_NO_THROW(refuseExisting(dir.file("not-yet"), false));
    EXPECT_NO_THROW(refuseExisting(f, true));
    const std::string msg = messageOf([&] { refuseExisting(f, false, "Укажите --force."); });
    EXPECT_EQ(msg, "Файл «" + f + "» уже существует, а замена не разрешена. Укажите --force.");
    EXPECT_EQ(readBytes(f), Bytes{'x'});
}

TEST(AtomicOutFile, AReplacedFileKeepsItsExtendedAttributesAndAccessList)
{
    TempDir dir;
    const std::string target = dir.file("f");
    writeText(target, "old");
    ASSERT_EQ(::setxattr(target.c_str(), "user.origin", "camera", 6, 0), 0);
    const std::string setfacl = "setfacl -m u:nobody:r '" + target + "'";
    ASSERT_EQ(std::system(setfacl.c_str()), 0);
    auto attribute = [&](const char* name) {
        std::string value(256, '\0');
        const ssize_t len = ::getxattr(target.c_str(), name, value.data(), value.size());
        value.resize(len < 0 ? 0 : static_cast<std::size_t>(len));
        return value;
    };
    const std::string acl = attribute("system.posix_acl_access");
    ASSERT_FALSE(acl.empty());
    for (const bool nameless : {true, false}) {
        AtomicOutFile out;
        out.create(target, nameless);
        out.write("new", 3);
        out.commit(true);
        EXPECT_EQ(readBytes(target), (Bytes{'n', 'e', 'w'}));
        EXPECT_EQ(attribute("user.origin"), "camera") << nameless;
        EXPECT_EQ(attribute("system.posix_acl_access"), acl) << nameless;
    }
}

// A link is followed: the file it names is replaced (or made, when it names nothing yet) and the
// link itself stays a link.
TEST(AtomicOutFile, WritesWhereALinkLeadsAndKeepsTheLink)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    writeText(dir.file("real/f"), "old");
    std::filesystem::create_symlink("real/f", dir.file("link"));
    std::filesystem::create_symlink(dir.file("real/new"), dir.file("dangling"));
    for (const char* name : {"link", "dangling"}) {
        AtomicOutFile out(dir.file(name));
        out.write("new", 3);
        out.commit(true);
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(name))) << name;
        EXPECT_EQ(readBytes(dir.file(name)), (Bytes{'n', 'e', 'w'})) << name;
    }
    EXPECT_EQ(listDir(dir.path() / "real"), (std::vector<std::string>{"f", "new"}));
}

TEST(AtomicOutFile, AFolderThatIsNeitherFileNorStreamIsRefused)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    EXPECT_THROW(AtomicOutFile out(dir.file("sub")), FileError);
}

namespace {

// The fields of a temporary's name, host first: host, boot id, pid, start time, random part.
std::vector<std::string> nameFields(const std::string& name)
{
    std::vector<std::string> fields;
    std::string rest = name.substr(5);  // after ".zef-"
    for (int i = 0; i < 4; ++i) {
        const std::size_t cut = rest.rfind('_');
        fields.insert(fields.begin(), rest.substr(cut + 1));
        rest.erase(cut);
    }
    fields.insert(fields.begin(), rest);
    return fields;
}

std::string nameOf(const std::vector<std::string>& fields)
{
    std::string name = ".zef-" + fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i)
        name += "_" + fields[i];
    return name;
}

pid_t endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace

// A named temporary a killed run left is removed by the next output made in its folder; one whose
// run may still be going (this process, another host's) is not.
TEST(AtomicOutFile, RemovesTheLeftoversOfEndedRunsOnly)
{
    TempDir dir;
    const std::vector<std::string> mine =
        nameFields(std::filesystem::path(temporaryName(dir.path().string())).filename());
    auto with = [&](std::size_t field, const std::string& value) {
        std::vector<std::string> fields = mine;
        fields[field] = value;
        return nameOf(fields);
    };
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {with(4, "live00"), false},
        {with(0, "elsewhere.example"), false},
        {with(1, std::string(32, 'f')), true},
        {with(2, std::to_string(endedProcess())), true},
        {with(3, "1"), true},  // the process id lives on in another run
        {".zef-abc123", false},
    };
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        AtomicOutFile out;
        out.create(dir.file("out"), false);
        out.write("secret", 6);
        ::raise(SIGKILL);
    }
    ::waitpid(killed, nullptr, 0);
    ASSERT_EQ(listDir(dir.path()).size(), 1u);
    for (const auto& c : cases)
        writeText(dir.file(c.name), "secret");
    ASSERT_EQ(listDir(dir.path()).size(), std::size(cases) + 1);

    AtomicOutFile out(dir.file("out"));
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(dir.file(c.name)), !c.removed) << c.name;
    EXPECT_EQ(listDir(dir.path()).size(), std::size(cases) - 3);
}

TEST(AtomicOutFile, AnotherOutputInTheFolderLeavesALiveOneAlone)
{
    TempDir dir;
    AtomicOutFile first;
    first.create(dir.file("first"), false);
    first.write("one", 3);
    AtomicOutFile second;
    second.create(dir.file("second"), false);
    second.write("two", 3);
    second.commit(false);
    EXPECT_TRUE(std::filesystem::exists(first.tempPath()));
    first.commit(false);
    EXPECT_EQ(readBytes(dir.file("first")), (Bytes{'o', 'n', 'e'}));
}
