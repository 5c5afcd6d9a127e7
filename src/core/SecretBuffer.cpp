#include "core/SecretBuffer.h"

#include <sodium.h>

#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <utility>

namespace zef {

namespace {

std::size_t wholePages(std::size_t size)
{
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

// Deeper than any run goes below the frame that wipes: Argon2's blocks, the carriers' batches and
// the visitors' arrays take a few tens of kilobytes.
constexpr std::size_t deadStackBytes = 256 * 1024;

// libsodium's vector code leaves key words and key stream in the vector registers, and code that
// runs later saves registers on the stack: a scan of zef-cli found the key of a seal's state
// written there again after the stack had been wiped, and no more once the registers were cleared.
void wipeVectorRegisters() noexcept
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f")) {
        __asm__ __volatile__("vzeroall\n\t"
                             "vpxord %%zmm16, %%zmm16, %%zmm16\n\t"
                             "vpxord %%zmm17, %%zmm17, %%zmm17\n\t"
                             "vpxord %%zmm18, %%zmm18, %%zmm18\n\t"
                             "vpxord %%zmm19, %%zmm19, %%zmm19\n\t"
                             "vpxord %%zmm20, %%zmm20, %%zmm20\n\t"
                             "vpxord %%zmm21, %%zmm21, %%zmm21\n\t"
                             "vpxord %%zmm22, %%zmm22, %%zmm22\n\t"
                             "vpxord %%zmm23, %%zmm23, %%zmm23\n\t"
                             "vpxord %%zmm24, %%zmm24, %%zmm24\n\t"
                             "vpxord %%zmm25, %%zmm25, %%zmm25\n\t"
                             "vpxord %%zmm26, %%zmm26, %%zmm26\n\t"
                             "vpxord %%zmm27, %%zmm27, %%zmm27\n\t"
                             "vpxord %%zmm28, %%zmm28, %%zmm28\n\t"
                             "vpxord %%zmm29, %%zmm29, %%zmm29\n\t"
                             "vpxord %%zmm30, %%zmm30, %%zmm30\n\t"
                             "vpxord %%zmm31, %%zmm31, %%zmm31" ::
                                 : "memory");
    } else if (__builtin_cpu_supports("avx")) {
        __asm__ __volatile__("vzeroall" ::: "memory");
    } else {
        __asm__ __volatile__("pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\t"
                             "pxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
                             "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
                             "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
                             "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\t"
                             "pxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
                             "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\t"
                             "pxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15" ::
                                 : "memory");
    }
#endif
}

}  // namespace

SecretBuffer::SecretBuffer(std::size_t size) : size_(size), mapped_(wholePages(size))
{
    if (size == 0)
        return;
    // Pages of their own: a lock is per page and does not nest, so a secret sharing a page with
    // anything else would be unlocked when that thing went.
    void* pages =
        ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        size_ = mapped_ = 0;
        throw std::bad_alloc();
    }
    data_ = static_cast<std::uint8_t*>(pages);
    // sodium_mlock also keeps the pages out of a core dump, even where the lock is refused.
    locked_ = sodium_mlock(data_, mapped_) == 0;
}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)), locked_(std::exchange(other.locked_, false))
{
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        locked_ = std::exchange(other.locked_, false);
    }
    return *this;
}

void SecretBuffer::wipe() noexcept
{
    if (data_ != nullptr)
        sodium_memzero(data_, mapped_);
}

void SecretBuffer::release() noexcept
{
    if (data_ == nullptr)
        return;
    // sodium_munlock wipes before it unlocks.
    if (locked_)
        sodium_munlock(data_, mapped_);
    else
        sodium_memzero(data_, mapped_);
    ::munmap(data_, mapped_);
    data_ = nullptr;
    size_ = mapped_ = 0;
    locked_ = false;
}

[[gnu::noinline]] void wipeDeadStack() noexcept
{
    unsigned char dead[deadStackBytes];
    sodium_memzero(dead, sizeof dead);
    // The array must be taken as used, or the wiping could be dropped with it.
    __asm__ __volatile__("" : : "r"(dead) : "memory");
    wipeVectorRegisters();
}

}  // namespace zef
