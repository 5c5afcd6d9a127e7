// Outputs and leftovers on a real USB-stick file system: an exFAT or FAT image mounted through FUSE
// as a desktop mounts a stick, with zef-cli run into it as a user runs it. Where the tools are
// missing or this machine does not allow the mount (no /dev/fuse, no loop devices, no right to
// use them) every test skips itself.

#include "core/Errors.h"
#include "core/Files.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace zeftest;

namespace {

constexpr long kFuseMagic = 0x65735546;

struct Kind {
    const char* name;
    const char* format;  // makes the file system in the image '$image'
    const char* mount;   // mounts '$source' on '$mountpoint'
    bool blockDevice;    // the mounting program wants a block device when run as root
};

const Kind kKinds[] = {
    {"Exfat", "mkfs.exfat '$image'", "mount.exfat-fuse '$source' '$mountpoint'", true},
    {"Fat", "mkfs.fat '$image'", "fusefat -o rw+ '$source' '$mountpoint'", false},
};

std::string replaced(std::string text, const std::string& name, const std::string& value)
{
    for (std::size_t at; (at = text.find(name)) != std::string::npos;)
        text.replace(at, name.size(), value);
    return text;
}

// A command of the system's tools, quietly; the programs that make and mount file systems live in
// the administrator's folders, which a user's PATH may lack.
bool quietly(const std::string& command)
{
    const std::string line =
        "PATH=\"$PATH:/usr/sbin:/sbin\" " + command + " >/dev/null 2>&1 </dev/null";
    return std::system(line.c_str()) == 0;
}

std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(("PATH=\"$PATH:/usr/sbin:/sbin\" " + command).c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        ::pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

bool fuseMounted(const std::string& folder)
{
    struct statfs st {};
    return ::statfs(folder.c_str(), &st) == 0 && st.f_type == kFuseMagic;
}

// The image, its loop device where one is needed, and the mount; undone in reverse. Its folder is
// removed only once nothing is mounted there, so that a mount that stays busy is never emptied.
class Mount {
public:
    explicit Mount(const Kind& kind)
    {
        std::string pattern = (fs::temp_directory_path() / "zef-stick-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            why_ = "cannot make a folder for the image";
            return;
        }
        folder_ = pattern;
        image_ = folder_ + "/stick.img";
        mountpoint_ = folder_ + "/stick";
        fs::create_directory(mountpoint_);
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "/dev/fuse is missing or closed to this user";
            return;
        }
        if (!quietly("truncate -s 64M '" + image_ + "'") ||
            !quietly(replaced(kind.format, "$image", image_))) {
            why_ = std::string("cannot make the file system: ") + kind.format;
            return;
        }
        std::string source = image_;
        if (kind.blockDevice && ::geteuid() == 0) {
            loop_ = output("losetup -f --show '" + image_ + "'");
            if (loop_.rfind("/dev/", 0) != 0) {
                why_ = "no loop device";
                loop_.clear();
                return;
            }
            source = loop_;
        }
        const std::string mount =
            replaced(replaced(kind.mount, "$source", source), "$mountpoint", mountpoint_);
        if (!quietly(mount) || !fuseMounted(mountpoint_)) {
            why_ = "cannot mount: " + mount;
            return;
        }
        mounted_ = true;
    }
    ~Mount()
    {
        const std::string at = "'" + mountpoint_ + "'";
        if (mounted_ && !quietly("fusermount3 -u " + at) && !quietly("umount " + at))
            quietly("fusermount3 -uz " + at + " || umount -l " + at);
        if (!loop_.empty())
            quietly("losetup -d '" + loop_ + "'");
        std::error_code ec;
        if (!folder_.empty() && !fuseMounted(mountpoint_))
            fs::remove_all(folder_, ec);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& folder() const { return mountpoint_; }
    std::string file(const std::string& name) const { return mountpoint_ + "/" + name; }
    // Beside the mount, for what the tool prints.
    std::string aside(const std::string& name) const { return folder_ + "/" + name; }

private:
    std::string folder_, image_, mountpoint_, loop_, why_;
    bool mounted_ = false;
};

// A child process that is ended, whatever the test meets, before the mount is undone.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    int wait()
    {
        int wstatus = 0;
        ::waitpid(pid_, &wstatus, 0);
        pid_ = -1;
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }

private:
    pid_t pid_;
};

struct Result {
    int status = -1;
    std::string err;
};

// zef-cli run in `folder`, as a user runs it there.
Result zefCli(const std::vector<std::string>& args, const std::string& folder,
              const std::string& errors)
{
    std::vector<std::string> store{ZEF_CLI_PATH};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err < 0 || ::dup2(err, 2) < 0 || ::chdir(folder.c_str()) != 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    Result r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    const Bytes text = readBytes(errors);
    r.err.assign(text.begin(), text.end());
    return r;
}

std::string textOf(const std::string& path)
{
    const Bytes bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class FuseMount : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        mount_ = std::make_unique<Mount>(GetParam());
        if (!mount_->mounted())
            GTEST_SKIP() << mount_->why();
    }
    void TearDown() override { mount_.reset(); }

    Result run(const std::vector<std::string>& args)
    {
        return zefCli(args, mount_->folder(), mount_->aside("stderr"));
    }

    std::unique_ptr<Mount> mount_;
};

void PrintTo(const Kind& kind, std::ostream* os)
{
    *os << kind.name;
}

}  // namespace

// The three commands that make new files, run into the stick: each makes a new output, refuses to
// replace it without --force and replaces it with; nothing else is left in the folder.
TEST_P(FuseMount, EveryCommandSavesANewOutputAndRefusesAnExistingOne)
{
    const Mount& m = *mount_;
    writeText(m.file("letter.c"), "hello");
    writeBytes(m.file("cover.bmp"), makeBmp(64, 64));
    const std::vector<std::string> encode = {"encode",  "--cipher", "c",        "--password", "abc",
                                             "--input", "letter.c", "--output", "e.v"};
    const std::vector<std::string> hide = {
        "hide",    "--container", "cover.bmp", "--file", "letter.c",   "--output", "s.bmp",
        "--level", "m",           "--cipher",  "v",      "--password", "abc"};
    const std::vector<std::string> extract = {"extract",  "--stego", "s.bmp",      "--level", "m",
                                              "--cipher", "v",       "--password", "abc"};
    for (const auto& [args, output] :
         {std::pair{encode, std::string("e.v")}, std::pair{hide, std::string("s.bmp")},
          std::pair{extract, std::string("letter.txt")}}) {
        const Result made = run(args);
        EXPECT_EQ(made.status, 0) << args[0] << ": " << made.err;
        ASSERT_TRUE(fs::exists(m.file(output))) << args[0] << ": " << made.err;
        const std::string saved = textOf(m.file(output));
        const Result refused = run(args);
        EXPECT_EQ(refused.status, 1) << args[0];
        EXPECT_NE(refused.err.find("«" + output + "» уже существует"), std::string::npos)
            << args[0] << ": " << refused.err;
        EXPECT_EQ(textOf(m.file(output)), saved) << args[0];
        std::vector<std::string> forced = args;
        forced.push_back("--force");
        EXPECT_EQ(run(forced).status, 0) << args[0];
    }
    EXPECT_EQ(textOf(m.file("letter.txt")), "hello");
    EXPECT_EQ(listDir(m.folder()),
              (std::vector<std::string>{"cover.bmp", "e.v", "letter.c", "letter.txt", "s.bmp"}));
}

// A killed run's temporary goes with the next output on the stick; a live run's and a look-alike
// stay, and the live run then finishes.
TEST_P(FuseMount, OnlyAnEndedRunsTemporaryIsRemoved)
{
    const Mount& m = *mount_;
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        zef::AtomicOutFile out(m.file("killed"));
        out.write("secret", 6);
        ::raise(SIGKILL);
    }
    ::waitpid(killed, nullptr, 0);
    const std::vector<std::string> leftover = listDir(m.folder());
    ASSERT_EQ(leftover.size(), 1u);

    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string lookAlike = ".zef-" + std::string(host) + "_notes_1_2_x";
    writeText(m.file(lookAlike), "notes");
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        zef::AtomicOutFile out(m.file("live"));
        out.write("live", 4);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1)
            ::_exit(3);
        try {
            out.commit(false);
        } catch (const zef::Error&) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    Child live(pid);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_NO_THROW({
        zef::AtomicOutFile out(m.file("next"));
        out.write("next", 4);
        out.commit(false);
    });
    EXPECT_FALSE(fs::exists(m.file(leftover[0])));
    EXPECT_TRUE(fs::exists(m.file(lookAlike)));
    EXPECT_EQ(::write(go[1], &byte, 1), 1);
    EXPECT_EQ(live.wait(), 0);
    for (const int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);
    EXPECT_EQ(textOf(m.file("live")), "live");
    EXPECT_EQ(listDir(m.folder()), (std::vector<std::string>{lookAlike, "live", "next"}));
}

INSTANTIATE_TEST_SUITE_P(Stick, FuseMount, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& kind) { return kind.param.name; });
