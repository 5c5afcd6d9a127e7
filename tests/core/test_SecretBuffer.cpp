// Secrets in pages of their own: locked while the system allows it, still usable when it does not,
// and wiped wherever they were when they go.

#include "core/Secret.h"
#include "core/SecretBuffer.h"
#include "support/BmpMaker.h"
#include "support/ProtectedRuns.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fstream>
#include <string>

namespace {

// The memory this process has locked, in kB, as the kernel counts it.
long lockedKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmLck:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// From here on the kernel refuses every lock, as it refuses an ordinary user past RLIMIT_MEMLOCK
// (which root is never): mlock and mlock2 fail with EPERM. False when the filter cannot be set.
bool refuseEveryLock()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mlock, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mlock2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// AddressSanitizer puts an mlock of its own in the system's place, which locks nothing and says
// it did.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool locksAreTheSystems = false;
#else
constexpr bool locksAreTheSystems = true;
#endif

bool allZero(const std::uint8_t* bytes, std::size_t size)
{
    return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
}

TEST(SecretBuffer, IsLockedWhileItLivesWhereTheLimitAllows)
{
    if (!locksAreTheSystems)
        GTEST_SKIP() << "the sanitizer's mlock locks nothing";
    rlimit limit{};
    ::getrlimit(RLIMIT_MEMLOCK, &limit);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < (1 << 20))
        GTEST_SKIP() << "RLIMIT_MEMLOCK is " << limit.rlim_cur << " bytes here";
    const long before = lockedKilobytes();
    {
        zef::SecretBuffer key(32);
        EXPECT_TRUE(key.locked());
        EXPECT_GE(lockedKilobytes(), before + 4);
        EXPECT_TRUE(allZero(key.data(), key.size()));
    }
    EXPECT_EQ(lockedKilobytes(), before);
}

// Where no lock is had, secrets are still zeroed and wiped, and a hiding and an extraction go as
// anywhere else: a refused lock is no error. Run in a child, which keeps the filter.
int runsWithoutLocks()
{
    if (!refuseEveryLock())
        return 3;
    zef::SecretBuffer key(32);
    if (key.locked() || !allZero(key.data(), key.size()))
        return 1;
    zeftest::TempDir dir;
    zeftest::writeBytes(dir.file("cover.bmp"), zeftest::makeBmpOf({.width = 64, .height = 64}));
    zeftest::writeText(dir.file("letter.txt"), "Без блокировки памяти.");
    zeftest::hideProtected(dir.file("cover.bmp"), dir.file("letter.txt"), dir.file("stego.bmp"),
                           "пароль");
    zeftest::extractProtected(dir.file("stego.bmp"), "пароль", dir.file("out.txt"));
    const zeftest::Bytes out = zeftest::readBytes(dir.file("out.txt"));
    return std::string(out.begin(), out.end()) == "Без блокировки памяти." ? 0 : 2;
}

TEST(SecretBuffer, ARefusedLockIsNoError)
{
    if (!locksAreTheSystems)
        GTEST_SKIP() << "the sanitizer's mlock is not refused by the kernel";
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(runsWithoutLocks());
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "no seccomp filter can be set here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: locked or not zero; 2: the file came back otherwise";
}

// A password that arrives as a string leaves nothing in it; one that grows past its first page
// keeps every character; a copy is a second secret; one moved from is empty.
TEST(Secret, KeepsItsTextAndLeavesNoneBehind)
{
    std::string typed(100, 'p');
    const char* const buffer = typed.data();
    const std::size_t room = typed.capacity();
    const zef::Secret taken(std::move(typed));
    EXPECT_EQ(taken, std::string(100, 'p'));
    EXPECT_TRUE(allZero(reinterpret_cast<const std::uint8_t*>(buffer), room));

    zef::Secret grown;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        grown.push_back(c);
        expected += c;
    }
    EXPECT_EQ(grown, expected);
    grown.erase_front(3);
    grown.pop_back();
    EXPECT_EQ(grown, expected.substr(3, expected.size() - 4));

    zef::Secret copy = taken;
    zef::Secret moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved, taken);
    moved.wipe();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(taken, std::string(100, 'p'));
}

}  // namespace
