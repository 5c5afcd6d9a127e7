/*
 * Searches the running process's memory for masked secrets and carries out the exchange by which a
 * test asks a child process for such a search. ScannedRun starts the program with two pipe ends
 * named in ZEF_TEST_SCAN; answerScan, inside that program, sends "ran" and the exit status, reads
 * the masked secrets until the pipe closes, calls scanOwnMemory and sends the findings back as
 * lines. The test calls ran() before scan(), since both read the same pipe and the status line
 * comes first. Closing the sending end in scan() is what tells the child that the list is
 * complete.
 */
#include "support/MemoryScan.h"

#include <sodium.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace zeftest {

namespace {

const char hexDigits[] = "0123456789abcdef";

// Two digits for each byte, high half first: 0x3A becomes "3a". The result holds no tab or
// newline, so it can stand as a field in toLine's text.
std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += hexDigits[b >> 4];
        text += hexDigits[b & 15];
    }
    return text;
}

// Takes the digits in pairs, the reverse of hex(); a single digit left at the end is ignored.
std::vector<std::uint8_t> unhex(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// One line of /proc/self/maps: the half-open range [begin, end) and the name, which stays empty
// for an anonymous mapping.
struct Mapping {
    std::uintptr_t begin = 0, end = 0;
    std::string name;
};

// The readable mappings; the kernel's own pages for the clock (vvar) cannot be read through
// /proc/self/mem.
std::vector<Mapping> readableMappings()
{
    std::vector<Mapping> mappings;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode;
        // Read to the end of the line and not as a word, because a file's path may contain spaces.
        std::getline(fields >> std::ws, name);
        if (perms.empty() || perms[0] != 'r' || name == "[vvar]" || name == "[vsyscall]")
            continue;
        // The range is two hexadecimal numbers without 0x, such as 1000-3000, hence the explicit
        // base 16 below.
        const std::size_t dash = range.find('-');
        const Mapping m{std::stoull(range.substr(0, dash), nullptr, 16),
                        std::stoull(range.substr(dash + 1), nullptr, 16), name};
        // Only a sanitizer reserves terabytes, which reading would fill with zero pages.
        if (m.end - m.begin <= (std::uintptr_t{1} << 32))
            mappings.push_back(m);
    }
    return mappings;
}

// The scan's own window onto memory, mapped apart so that it can be left out of the scan: it
// holds copies of what was read.
class Window {
public:
    // 4 MiB, or 4194304 bytes; a larger mapping is read in several overlapping pieces.
    static constexpr std::size_t size = 4 << 20;
    Window()
        : data_(static_cast<std::uint8_t*>(
              ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {
        // mmap tells failure by MAP_FAILED, which is not a null pointer.
        if (data_ == MAP_FAILED)
            throw std::runtime_error("no memory for the scan's window");
    }
    ~Window()
    {
        // The window still holds the last piece of memory read, possibly with a secret in it, so
        // it is wiped before it is given back.
        sodium_memzero(data_, size);
        ::munmap(data_, size);
    }
    // A copy would unmap the same pages a second time.
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    std::uint8_t* data() const { return data_; }
    // Looks for the window's address inside the range instead of comparing starts, since the
    // kernel may list neighbouring anonymous mappings as one.
    bool covers(const Mapping& m) const
    {
        const auto at = reinterpret_cast<std::uintptr_t>(data_);
        return m.begin <= at && at < m.end;
    }

private:
    std::uint8_t* data_;
};

// For each secret, memchr leaps to the next byte equal to the secret's first one, and standsAt
// then compares the rest. `address` is where block[0] lies in the process, so a hit at offset 10
// is reported as address + 10.
void scanBlock(const std::uint8_t* block, std::size_t length, std::uintptr_t address,
               const Mapping& mapping, const std::vector<MaskedSecret>& secrets,
               std::vector<Finding>& found)
{
    for (const MaskedSecret& secret : secrets) {
        // A longer secret cannot fit, and the subtraction for `last` would wrap around.
        if (secret.size() > length)
            continue;
        const std::uint8_t first = secret.first();
        // The last place where the whole secret still fits: offset 84 for 16 bytes in a block of
        // 100.
        const std::uint8_t* const last = block + (length - secret.size());
        for (const std::uint8_t* at = block; at <= last; ++at) {
            at = static_cast<const std::uint8_t*>(
                std::memchr(at, first, static_cast<std::size_t>(last - at) + 1));
            if (at == nullptr)
                break;
            if (secret.standsAt(at))
                found.push_back({secret.name(), mapping.name,
                                 address + static_cast<std::uintptr_t>(at - block)});
        }
    }
}

// A pipe may take less than was offered, so the loop goes on from what was written. An error ends
// it without telling the caller.
void writeAll(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put <= 0)
            return;
        done += static_cast<std::size_t>(put);
    }
}

// Reads one line; false at the end.
bool readLine(int fd, std::string& line)
{
    line.clear();
    // Reading byte by byte takes nothing beyond the newline, so the next call on this descriptor
    // starts at the next line.
    char c;
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n')
            return true;
        line += c;
    }
    // Text cut off by the end of the stream still counts as a line.
    return !line.empty();
}

}  // namespace

MaskedSecret::MaskedSecret(std::string name, std::span<const std::uint8_t> secret)
    : name_(std::move(name)), masked_(secret.size()), mask_(secret.size())
{
    if (secret.size() < 16)
        throw std::invalid_argument("a secret of fewer than 16 bytes would be found by chance");
    // The mask is drawn anew for each secret and is as long as it. A byte 0x41 under the mask byte
    // 0x5C is kept as 0x1D.
    randombytes_buf(mask_.data(), mask_.size());
    for (std::size_t i = 0; i < secret.size(); ++i)
        masked_[i] = secret[i] ^ mask_[i];
}

MaskedSecret::MaskedSecret(std::string name, std::string_view secret)
    : MaskedSecret(std::move(name),
                   std::span(reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size()))
{
}

// Masks the memory's byte instead of unmasking the secret's, so the secret is not put together
// anywhere. The caller sees to it that size() bytes can be read from `at`.
bool MaskedSecret::standsAt(const std::uint8_t* at) const
{
    for (std::size_t i = 0; i < masked_.size(); ++i)
        if ((at[i] ^ mask_[i]) != masked_[i])
            return false;
    return true;
}

// Name, masked bytes and mask, separated by tabs. The name must contain neither a tab nor a
// newline, or fromLine would cut the line in the wrong place.
std::string MaskedSecret::toLine() const
{
    return name_ + '\t' + hex(masked_) + '\t' + hex(mask_);
}

// Takes over the mask that came with the line; the private default constructor draws no new one
// and does not check the length again.
MaskedSecret MaskedSecret::fromLine(std::string_view line)
{
    const std::size_t tab1 = line.find('\t'), tab2 = line.rfind('\t');
    MaskedSecret secret;
    secret.name_ = std::string(line.substr(0, tab1));
    secret.masked_ = unhex(line.substr(tab1 + 1, tab2 - tab1 - 1));
    secret.mask_ = unhex(line.substr(tab2 + 1));
    return secret;
}

void addWithHalves(std::vector<MaskedSecret>& secrets, const std::string& name,
                   std::span<const std::uint8_t> secret)
{
    secrets.emplace_back(name, secret);
    // Below 32 bytes the two pieces would overlap. At 32 they are exactly the halves; at 64 they
    // are bytes 0 to 15 and 48 to 63.
    if (secret.size() < 32)
        return;
    secrets.emplace_back(name + " (first 16 bytes)", secret.first(16));
    secrets.emplace_back(name + " (last 16 bytes)", secret.last(16));
}

// The password needs at least 16 bytes in UTF-8, or MaskedSecret throws. Eight Cyrillic letters
// take 16, 16 and 32 bytes in the three encodings, so only the last gets its halves: five forms in
// all.
std::vector<MaskedSecret> passwordForms(const std::string& name, std::string_view utf8)
{
    std::vector<MaskedSecret> forms;
    addWithHalves(forms, name,
                  std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()));
    // UTF-16 as a QString holds it, UTF-32 as QString::toUcs4 gives it; the passwords of these
    // tests are in the first plane.
    std::vector<std::uint8_t> utf16, utf32;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells the length of the sequence; the text must be valid UTF-8 with no
        // sequence of four bytes.
        const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : 3;
        // The lead byte's payload, to which each following byte adds six bits. For D0 BA: 0x10,
        // then 0x10 << 6 | 0x3A, which is 0x43A.
        std::uint32_t code = length == 1 ? byte : length == 2 ? byte & 0x1F : byte & 0x0F;
        for (int k = 1; k < length; ++k)
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        // Low byte first, as on a little-endian machine: 0x43A gives 3A 04 in UTF-16 and 3A 04 00
        // 00 in UTF-32.
        for (int shift = 0; shift < 32; shift += 8) {
            if (shift < 16)
                utf16.push_back(static_cast<std::uint8_t>(code >> shift));
            utf32.push_back(static_cast<std::uint8_t>(code >> shift));
        }
        i += static_cast<std::size_t>(length);
    }
    addWithHalves(forms, name + " (UTF-16)", utf16);
    addWithHalves(forms, name + " (UTF-32)", utf32);
    sodium_memzero(utf16.data(), utf16.size());
    sodium_memzero(utf32.data(), utf32.size());
    return forms;
}

std::vector<Finding> scanOwnMemory(const std::vector<MaskedSecret>& secrets)
{
    std::size_t longest = 0;
    for (const MaskedSecret& s : secrets)
        longest = std::max(longest, s.size());
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        throw std::runtime_error("cannot open /proc/self/mem");
    Window window;
    std::vector<Finding> found;
    for (const Mapping& mapping : readableMappings()) {
        if (window.covers(mapping))
            continue;
        // Consecutive reads overlap by the longest secret less a byte, so that one lying across
        // the border of two is seen whole in the second.
        for (std::uintptr_t at = mapping.begin; at < mapping.end;) {
            const std::size_t length = std::min<std::uintptr_t>(Window::size, mapping.end - at);
            const ssize_t got = ::pread(mem, window.data(), length, static_cast<off_t>(at));
            // A part that cannot be read ends this mapping; the scan goes on with the next.
            if (got <= 0)
                break;
            scanBlock(window.data(), static_cast<std::size_t>(got), at, mapping, secrets, found);
            // Stops at the mapping's end, or when a read is so short that stepping back by the
            // overlap would leave little or no progress. With a longest secret of 32 bytes, a full
            // window advances by 4194304 - 31 = 4194273.
            if (at + static_cast<std::uintptr_t>(got) >= mapping.end ||
                static_cast<std::size_t>(got) <= longest)
                break;
            at += static_cast<std::uintptr_t>(got) - (longest - 1);
        }
    }
    ::close(mem);
    // A secret lying in both reads of an overlap is told once.
    std::sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) {
        // Equal address and name must become neighbours, because std::unique compares neighbours
        // only.
        return std::tie(a.address, a.secret) < std::tie(b.address, b.secret);
    });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const Finding& a, const Finding& b) {
                                return a.address == b.address && a.secret == b.secret;
                            }),
                found.end());
    return found;
}

std::string describe(const std::vector<Finding>& findings)
{
    std::ostringstream text;
    for (const Finding& f : findings)
        text << f.secret << " at 0x" << std::hex << f.address << std::dec << " in "
             << (f.mapping.empty() ? "an anonymous mapping" : f.mapping) << '\n';
    return text.str();
}

void answerScan(int status)
{
    const char* fds = std::getenv("ZEF_TEST_SCAN");
    if (fds == nullptr)
        return;
    int in = -1, out = -1;
    if (std::sscanf(fds, "%d,%d", &in, &out) != 2)
        return;
    // Sent before any secret is read, since the test waits for it in ran() and computes the
    // secrets afterwards.
    writeAll(out, "ran " + std::to_string(status) + "\n");
    std::vector<MaskedSecret> secrets;
    // Ends when the test's side closes its end of the pipe, in scan() or in the destructor.
    for (std::string line; readLine(in, line);)
        secrets.push_back(MaskedSecret::fromLine(line));
    // The address travels in decimal, as scan() reads it back with std::stoull in base 10.
    for (const Finding& f : scanOwnMemory(secrets))
        writeAll(out, f.secret + '\t' + f.mapping + '\t' + std::to_string(f.address) + '\n');
    ::close(out);
}

ScannedRun::ScannedRun(const std::string& program, std::vector<std::string> args,
                       const std::string& folder,
                       std::vector<std::pair<std::string, std::string>> environment)
    : folder_(folder)
{
    // `down` carries the secrets to the child and `up` the answers back; in both, index 0 is for
    // reading and 1 for writing.
    int down[2], up[2];
    if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipes for a scanned run");
    pid_ = ::fork();
    if (pid_ == 0) {
        // The two ends the child keeps lose O_CLOEXEC by being duplicated.
        const int in = ::dup(down[0]), out = ::dup(up[1]);
        // No terminal: a password the run would ask for is a refusal, not a wait.
        ::setsid();
        // _exit leaves without running the exit handlers or flushing the streams copied from the
        // test process.
        if (::chdir(folder.c_str()) != 0)
            ::_exit(127);
        // Opened after chdir, so both files land in `folder`, where err() looks for "stderr".
        const int o = ::open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int n = ::open("/dev/null", O_RDONLY);
        ::dup2(n, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::unsetenv("ZEF_PASSWORD");
        // Set after ZEF_PASSWORD is removed, so a test can still supply one. ZEF_TEST_SCAN comes
        // last and wins over an entry of that name.
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::setenv("ZEF_TEST_SCAN", (std::to_string(in) + "," + std::to_string(out)).c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(down[0]);
    ::close(up[1]);
    // The child's ends are closed here by now; if the test kept the writing end of `up`, reading
    // fromChild_ would not end when the child does.
    toChild_ = down[1];
    fromChild_ = up[0];
}

// Both pipes are closed before the wait: a child still reading secrets then sees the end of them
// instead of leaving waitpid blocked. After scan() just fromChild_ is left to close.
ScannedRun::~ScannedRun()
{
    if (toChild_ >= 0)
        ::close(toChild_);
    if (fromChild_ >= 0)
        ::close(fromChild_);
    if (pid_ > 0) {
        int ignored = 0;
        ::waitpid(pid_, &ignored, 0);
    }
}

// Reads the first line of the answer: "ran 3" sets the status to 3. On false, status_ keeps its
// earlier value, -1 at first.
bool ScannedRun::ran()
{
    std::string line;
    if (!readLine(fromChild_, line) || line.rfind("ran ", 0) != 0)
        return false;
    status_ = std::stoi(line.substr(4));
    return true;
}

std::string ScannedRun::err() const
{
    std::ifstream in(folder_ + "/stderr");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// For one call per run: it closes the sending end and reads the answers until the child closes its
// own, then collects the child.
std::vector<Finding> ScannedRun::scan(const std::vector<MaskedSecret>& secrets)
{
    for (const MaskedSecret& s : secrets)
        writeAll(toChild_, s.toLine() + '\n');
    ::close(toChild_);
    // Keeps the destructor from closing the descriptor again, as the -1 in pid_ below keeps it
    // from waiting twice.
    toChild_ = -1;
    std::vector<Finding> found;
    for (std::string line; readLine(fromChild_, line);) {
        const std::size_t tab1 = line.find('\t'), tab2 = line.rfind('\t');
        found.push_back({line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1),
                         std::stoull(line.substr(tab2 + 1))});
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return found;
}

}  // namespace zeftest
