#include "core/Errors.h"
#include "core/Files.h"
#include "core/Leftovers.h"
#include "support/FileSystemQuirks.h"
#include "support/TestFiles.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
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
        bool atReservation;  // sent as the name is taken on a FUSE exFAT or FAT mount
    } cases[] = {{true, SIGKILL, false},  {false, SIGINT, false}, {false, SIGTERM, false},
                 {false, SIGPIPE, false}, {false, SIGINT, true},  {false, SIGTERM, true}};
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
            if (c.atReservation) {
                Quirks quirks = fuseFat();
                quirks.beforeRename = [&] { ::raise(c.signal); };
                FileSystemQuirks fat(quirks);
                out.commit(false);
            }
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

// The process's own descriptors named as paths are used where they stand: an input is read from
// its offset (also by the kernel's copy), an output is written at its offset, over nothing that
// lies before it and without cutting what lies after it; neither offset is moved by reading.
TEST(OwnDescriptors, AreReadAndWrittenWhereTheyStand)
{
    TempDir dir;
    const Bytes data = randomBytes(1 << 20, 4);
    Bytes source = {'s', 'k', 'i', 'p'};
    source.insert(source.end(), data.begin(), data.end());
    writeBytes(dir.file("in"), source);
    writeText(dir.file("out"), "0123456789");
    const int input = ::open(dir.file("in").c_str(), O_RDONLY | O_CLOEXEC);
    const int output = ::open(dir.file("out").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);
    ASSERT_EQ(::lseek(input, 4, SEEK_SET), 4);
    ASSERT_EQ(::lseek(output, 3, SEEK_SET), 3);

    InFile in("/dev/fd/" + std::to_string(input));
    EXPECT_EQ(in.size(), static_cast<std::int64_t>(data.size()));
    std::uint8_t first[2];
    in.readAt(0, first, 2);
    EXPECT_EQ(Bytes(first, first + 2), Bytes(data.begin(), data.begin() + 2));
    AtomicOutFile out("/proc/self/fd/" + std::to_string(output));
    EXPECT_EQ(out.kind(), AtomicOutFile::Kind::Stream);
    out.write("ab", 2);
    out.copyFrom(in, 0, static_cast<std::int64_t>(data.size()));
    out.commit(false);

    Bytes expected = {'0', '1', '2', 'a', 'b'};
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(readBytes(dir.file("out")), expected);
    EXPECT_EQ(::lseek(input, 0, SEEK_CUR), 4);
    EXPECT_EQ(::lseek(output, 0, SEEK_CUR), static_cast<off_t>(expected.size()));
    ::close(input);
    ::close(output);

    // A descriptor that is not open is named as the path it was given by.
    const std::string closed = messageOf([&] { InFile("/dev/fd/" + std::to_string(input)); });
    EXPECT_NE(closed.find("«/dev/fd/" + std::to_string(input) + "»"), std::string::npos) << closed;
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

// The fields of a temporary's name: host, machine, boot id, process id, random part.
std::vector<std::string> nameFields(const std::string& name)
{
    std::vector<std::string> fields;
    std::string rest = name.substr(5);  // after ".zef-"
    for (std::size_t cut; (cut = rest.find('_')) != std::string::npos; rest.erase(0, cut + 1))
        fields.push_back(rest.substr(0, cut));
    fields.push_back(rest);
    return fields;
}

std::string nameOf(const std::vector<std::string>& fields)
{
    std::string name = ".zef-" + fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i)
        name += "_" + fields[i];
    return name;
}

// Another id of the same form.
std::string otherId(std::string id)
{
    id[0] = id[0] == 'a' ? 'b' : 'a';
    return id;
}

bool present(const std::string& path)
{
    return std::filesystem::symlink_status(path).type() != std::filesystem::file_type::not_found;
}

// The named temporary a run leaves when SIGKILL ends it.
void leaveKilledRun(const std::string& folder)
{
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        AtomicOutFile out;
        out.create(folder + "/out", false);
        out.write("secret", 6);
        ::raise(SIGKILL);
    }
    ::waitpid(killed, nullptr, 0);
}

struct Leftover {
    const char* what;
    std::string name;
    bool removed = false;
    mode_t mode = 0600;
    enum Kind { File, Link, Folder, Pipe } kind = File;
    bool locked = false;   // another open file holds its lock, as a live run does
    bool foreign = false;  // another user's (where this test may give a file away)
};

// Makes the leftover in `folder`; a link leads to a file of the same kind in `aside`. Returns the
// descriptor that holds its lock, or -1.
int make(const Leftover& c, const std::string& folder, const std::string& aside)
{
    const std::string path = folder + "/" + c.name;
    switch (c.kind) {
    case Leftover::File:
        writeText(path, "secret");
        ::chmod(path.c_str(), c.mode);
        if (c.foreign && ::chown(path.c_str(), 1234, 1234) != 0)
            ADD_FAILURE() << "chown " << path;
        break;
    case Leftover::Link:
        writeText(aside + "/" + c.name, "secret");
        ::chmod((aside + "/" + c.name).c_str(), c.mode);
        std::filesystem::create_symlink(aside + "/" + c.name, path);
        break;
    case Leftover::Folder:
        ::mkdir(path.c_str(), c.mode);
        break;
    case Leftover::Pipe:
        ::mkfifo(path.c_str(), c.mode);
        break;
    }
    if (!c.locked)
        return -1;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << c.what;
    return fd;
}

}  // namespace

// A leftover goes only when everything says that it is this user's and that its run is over: a
// name of the program's in every field, made on this machine; a plain file with the owner and the
// mode of a new temporary; and a lock that nobody holds. A look-alike, a live run's file, another
// machine's on a shared folder, a link, a read-only file: all stay.
TEST(AtomicOutFile, RemovesTheLeftoversOfEndedRunsOnly)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "aside");
    const std::vector<std::string> mine =
        nameFields(std::filesystem::path(temporaryName(dir.path().string())).filename());
    ASSERT_EQ(mine.size(), 5u) << nameOf(mine);
    const std::string &host = mine[0], &machine = mine[1], &boot = mine[2], &pid = mine[3];
    int row = 0;
    auto named = [&](std::vector<std::pair<std::size_t, std::string>> changes) {
        std::vector<std::string> fields = mine;
        fields[4] = "row" + std::to_string(100 + row++);
        for (const auto& [field, value] : changes)
            fields[field] = value;
        return nameOf(fields);
    };
    std::string upper = boot;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    const std::string otherBoot = otherId(boot);
    const Leftover cases[] = {
        {"a run of this boot that has ended", named({}), true},
        // Only a machine with an id can know its own earlier boots.
        {"a run of this machine before it started again", named({{2, otherBoot}}),
         machine != std::string(32, '0')},
        {"a live run", named({}), false, 0600, Leftover::File, true},
        {"this machine's id on another boot, locked: a copy of this machine that runs",
         named({{2, otherBoot}}), false, 0600, Leftover::File, true},
        {"another machine with the same host name", named({{1, otherId(machine)}, {2, otherBoot}})},
        {"a look-alike", ".zef-" + host + "_notes_1_2_x"},
        {"a name without the run's identity", ".zef-abc123"},
        {"a machine id a digit short", named({{1, machine.substr(1)}})},
        {"a boot id in capitals", named({{2, upper}})},
        {"process 0", named({{3, "0"}})},
        {"a process id with a leading zero", named({{3, "0" + pid}})},
        {"a process id with a letter", named({{3, pid + "x"}})},
        {"a random part a letter short", named({{4, "abcde"}})},
        {"a random part with a dash", named({{4, "abc-de"}})},
        {"a field too many", named({}) + "_x"},
        {"a host name with a space", named({{0, host + " x"}})},
        {"a read-only file", named({}), false, 0400},
        {"a file others may read", named({}), false, 0644},
        {"a symbolic link to a file like a leftover", named({}), false, 0600, Leftover::Link},
        {"a folder", named({}), false, 0700, Leftover::Folder},
        {"a named pipe", named({}), false, 0600, Leftover::Pipe},
        {"another user's file", named({}), false, 0600, Leftover::File, false, true},
    };
    leaveKilledRun(dir.path().string());
    const std::vector<std::string> killed = listDir(dir.path());
    ASSERT_EQ(killed.size(), 2u);  // "aside" and the killed run's temporary
    std::vector<int> locks;
    for (const Leftover& c : cases)
        if (!c.foreign || ::geteuid() == 0)
            locks.push_back(make(c, dir.path().string(), dir.file("aside")));

    AtomicOutFile out;
    out.create(dir.file("out"), false);
    EXPECT_FALSE(present(dir.file(killed[0] == "aside" ? killed[1] : killed[0])));
    for (const Leftover& c : cases) {
        if (!c.foreign || ::geteuid() == 0) {
            EXPECT_EQ(present(dir.file(c.name)), !c.removed) << c.what << ": " << c.name;
        }
    }
    EXPECT_EQ(listDir(dir.path() / "aside").size(), 1u);
    for (const int fd : locks)
        if (fd >= 0)
            ::close(fd);
    out.write("new", 3);
    out.commit(false);
    EXPECT_EQ(readBytes(dir.file("out")), (Bytes{'n', 'e', 'w'}));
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

// Where no lock can be had the lock cannot tell a live run from an ended one: every leftover stays,
// and the run's own temporary gets the plain name that no run removes.
TEST(AtomicOutFile, WhereNoLockCanBeTakenNothingIsRemoved)
{
    TempDir dir;
    leaveKilledRun(dir.path().string());
    const std::vector<std::string> leftover = listDir(dir.path());
    ASSERT_EQ(leftover.size(), 1u);
    Quirks quirks;
    quirks.noLocks = true;
    FileSystemQuirks noLocks(quirks);
    AtomicOutFile out;
    out.create(dir.file("out"), false);
    EXPECT_EQ(std::filesystem::path(out.tempPath()).filename().string().size(),
              std::string(".zef-XXXXXX").size())
        << out.tempPath();
    out.write("new", 3);
    out.commit(false);
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{leftover[0], "out"}));
}

namespace {

// Where a child process runs: beside this one, in a PID namespace of its own with its own /proc,
// or as another user who may not see this user's processes.
enum class Place { Process, PidNamespace, OtherUserHidepid };
constexpr int kCannotPlace = 77;

int statusOf(int wstatus)
{
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Runs `body` where `place` says and returns its result; kCannotPlace where this machine does not
// let the test make that place (no right to make namespaces, not root).
int runPlaced(Place place, const std::function<int()>& body)
{
    switch (place) {
    case Place::Process:
        return body();
    case Place::PidNamespace: {
        // As `unshare --pid --fork --mount-proc` does: the first child is process 1 of the new
        // namespace, with a /proc that shows that namespace alone.
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
            return kCannotPlace;
        const pid_t inner = ::fork();
        if (inner < 0)
            return kCannotPlace;
        if (inner == 0) {
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
                ::_exit(kCannotPlace);
            ::_exit(body());
        }
        int wstatus = 0;
        ::waitpid(inner, &wstatus, 0);
        return statusOf(wstatus);
    }
    case Place::OtherUserHidepid:
        // Another user, who may not see this user's processes in /proc.
        if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") != 0 ||
            ::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return kCannotPlace;
        return body();
    }
    return kCannotPlace;
}

pid_t spawn(Place place, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(runPlaced(place, body));
    return child;
}

// Another run making an output in the folder, which clears the leftovers it finds there.
int outputBeside(const std::string& folder)
{
    try {
        AtomicOutFile other;
        other.create(folder + "/other", false);
        other.write("other", 5);
        other.commit(false);
        return 0;
    } catch (const Error&) {
        return 2;
    }
}

struct LiveCase {
    const char* name;
    bool liveInChild;  // the live run in the child and the clearing here, or the other way
    Place place;
};

void PrintTo(const LiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class LiveRun : public testing::TestWithParam<LiveCase> {};

}  // namespace

// A run that is still writing keeps its temporary whoever clears the folder and from wherever: the
// live run in another PID namespace, the clearing one in its own namespace or as another user who
// cannot see the writer in /proc. The live run then finishes its output.
TEST_P(LiveRun, KeepsItsTemporaryAndFinishes)
{
    TempDir dir;
    const std::string folder = dir.path().string(), target = dir.file("live");
    ::chmod(folder.c_str(), 0777);  // another user makes an output there too
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    auto liveRun = [&] {
        AtomicOutFile out;
        out.create(target, false);
        out.write("live", 4);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1)
            return 3;
        try {
            out.commit(false);
        } catch (const Error&) {
            return 1;
        }
        return 0;
    };
    int status = 0;
    if (GetParam().liveInChild) {
        const pid_t child = spawn(GetParam().place, liveRun);
        ::close(ready[1]);
        char byte = 0;
        ::close(go[0]);
        // A child that could not be placed has gone without a word: nobody would read the go.
        if (::read(ready[0], &byte, 1) == 1) {
            EXPECT_EQ(outputBeside(folder), 0);
            (void)!::write(go[1], &byte, 1);
        }
        int wstatus = 0;
        ::waitpid(child, &wstatus, 0);
        status = statusOf(wstatus);
    } else {
        AtomicOutFile out;
        out.create(target, false);
        out.write("live", 4);
        int wstatus = 0;
        ::waitpid(spawn(GetParam().place, [&] { return outputBeside(folder); }), &wstatus, 0);
        status = statusOf(wstatus);
        if (status == 0) {
            EXPECT_NO_THROW(out.commit(false));
        }
    }
    for (const int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);
    if (status == kCannotPlace)
        GTEST_SKIP() << "this machine does not let the test place a run there";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readBytes(target), (Bytes{'l', 'i', 'v', 'e'}));
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"live", "other"}));
}

INSTANTIATE_TEST_SUITE_P(
    AtomicOutFile, LiveRun,
    testing::Values(LiveCase{"InAnotherProcess", true, Place::Process},
                    LiveCase{"InAnotherPidNamespace", true, Place::PidNamespace},
                    LiveCase{"SeenFromAnotherPidNamespace", false, Place::PidNamespace},
                    LiveCase{"SeenByAnotherUserUnderHidepid", false, Place::OtherUserHidepid}),
    [](const testing::TestParamInfo<LiveCase>& c) { return c.param.name; });

// On FUSE mounts of exFAT and FAT neither the no-replace rename nor a hard link can put a new
// output in place; it takes its name with a file of its own at the end instead. An existing
// output is refused all the same, also one that appears while the new one is written.
TEST(AtomicOutFile, NewOutputsOnAStickMountedThroughFuse)
{
    const struct {
        const char* what;
        const char* before;  // what stands at the target before the output is made
        const char* during;  // what is put there while it is written
        bool replace;
        const char* after;
    } cases[] = {
        {"a new output", nullptr, nullptr, false, "new"},
        {"a new output that may replace", nullptr, nullptr, true, "new"},
        {"an existing file", "old", nullptr, false, "old"},
        {"an existing file to replace", "old", nullptr, true, "new"},
        {"a file that appears meanwhile", nullptr, "theirs", false, "theirs"},
    };
    FileSystemQuirks fat(fuseFat());
    for (const auto& c : cases) {
        TempDir dir;
        const std::string target = dir.file("e.v");
        if (c.before)
            writeText(target, c.before);
        const mode_t mask = ::umask(027);
        AtomicOutFile out;
        out.create(target, false);
        out.write("new", 3);
        if (c.during)
            writeText(target, c.during);
        const std::string message = messageOf([&] { out.commit(c.replace); });
        ::umask(mask);
        const bool saved = std::string(c.after) == "new";
        EXPECT_EQ(message,
                  saved ? "" : "Не удалось сохранить файл «" + target + "»: файл уже существует.")
            << c.what;
        const Bytes content = readBytes(target);
        EXPECT_EQ(std::string(content.begin(), content.end()), c.after) << c.what;
        EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"e.v"}) << c.what;
        struct stat st {};
        if (saved && !c.before && ::stat(target.c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 0777, 0640u) << c.what;
        }
    }
}

// Once the name is taken, a failed rename gives it back: nothing stands where nothing stood.
TEST(AtomicOutFile, AFailedRenameOverTheReservationLeavesNothing)
{
    TempDir dir;
    Quirks quirks = fuseFat();
    quirks.failRename = EIO;
    FileSystemQuirks fat(quirks);
    AtomicOutFile out;
    out.create(dir.file("e.v"), false);
    out.write("new", 3);
    EXPECT_EQ(messageOf([&] { out.commit(false); }),
              "Не удалось сохранить файл «" + dir.file("e.v") + "»: ошибка ввода-вывода.");
    EXPECT_TRUE(listDir(dir.path()).empty());
}
