#pragma once

// Looks through a process's own memory for secrets after a run, as an attacker with a debugger or
// a core dump would: every readable mapping, read through /proc/self/mem. The secrets are held
// masked (XOR with a random mask) and compared on the fly, so that what the scan holds is never a
// copy it could find.
//
// zef-cli sets itself non-dumpable, so no other process may read its memory: the scan runs in the
// tool itself. tests/cli builds zef-cli-scanned, the tool with a main that, after the command,
// answers a ScannedRun of the test: it tells the run has ended, takes the secrets the test
// computed from the files the run left, scans, and tells what it found.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zeftest {

class MaskedSecret {
public:
    // The caller wipes its own copy of `secret` once this is made.
    MaskedSecret(std::string name, std::span<const std::uint8_t> secret);
    MaskedSecret(std::string name, std::string_view secret);

    const std::string& name() const { return name_; }
    std::size_t size() const { return masked_.size(); }
    // Whether the secret stands in [at, at + size()).
    bool standsAt(const std::uint8_t* at) const;
    std::uint8_t first() const { return masked_[0] ^ mask_[0]; }

    // As it travels to a scanning process: a line of text, still masked.
    std::string toLine() const;
    static MaskedSecret fromLine(std::string_view line);

private:
    MaskedSecret() = default;
    std::string name_;
    std::vector<std::uint8_t> masked_, mask_;
};

// A secret and its first and last 16 bytes: a freed block of memory keeps what it held, but the
// allocator writes its own pointers over the first 16 bytes.
void addWithHalves(std::vector<MaskedSecret>& secrets, const std::string& name,
                   std::span<const std::uint8_t> secret);

// A password as the program may hold it, with its halves: its UTF-8 bytes, the UTF-16 of a Qt
// string and the UTF-32 of its characters counted one by one.
std::vector<MaskedSecret> passwordForms(const std::string& name, std::string_view utf8);

struct Finding {
    std::string secret;   // its name
    std::string mapping;  // "[stack]", "[heap]", a file's path, or "" for an anonymous mapping
    std::uintptr_t address = 0;
};

// Every place in this process's readable memory where one of `secrets` stands. Mappings over
// 4 GiB are passed over: only a sanitizer's shadow and allocator reserve so much.
std::vector<Finding> scanOwnMemory(const std::vector<MaskedSecret>& secrets);

// Whether the scan sees the whole heap: AddressSanitizer keeps it inside the terabytes it
// reserves, and keeps freed blocks aside besides, so a scan there proves nothing.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool scanSeesTheHeap = false;
#else
inline constexpr bool scanSeesTheHeap = true;
#endif

// One line per finding, for a test's failure message.
std::string describe(const std::vector<Finding>& findings);

// The scanning side of a ScannedRun, called by zef-cli-scanned once the command has returned:
// nothing unless ZEF_TEST_SCAN names the two descriptors of a ScannedRun.
void answerScan(int status);

// A program run in `folder` that scans its memory once its command is done.
class ScannedRun {
public:
    ScannedRun(const std::string& program, std::vector<std::string> args, const std::string& folder,
               std::vector<std::pair<std::string, std::string>> environment = {});
    ~ScannedRun();
    ScannedRun(const ScannedRun&) = delete;
    ScannedRun& operator=(const ScannedRun&) = delete;

    // Waits until the command is done; false when the program ended without answering.
    bool ran();
    // The command's exit status, as the program reported it after its command.
    int status() const { return status_; }
    std::string err() const;
    // Sends the secrets, collects what the scan found and lets the program end.
    std::vector<Finding> scan(const std::vector<MaskedSecret>& secrets);

private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    int status_ = -1;
    std::string folder_;
};

}  // namespace zeftest
