#pragma once

#include <cstddef>
#include <cstdint>

namespace zef {

// Bytes of a secret (a key, a password, a cipher's state, a deciphered chunk) in pages of their
// own, locked in memory where the system allows so that they never reach the swap, kept out of
// core dumps, and wiped with sodium_memzero when they go, however the code that held them ends.
// Moved, never copied: a copy is a second secret that someone must remember to wipe.
//
// Locking is tried once for each buffer. It fails when the locked memory of the process would
// pass RLIMIT_MEMLOCK (64 KiB on some systems); the bytes are then only wiped, which is all that
// can be done without privileges, and no error.
class SecretBuffer {
public:
    SecretBuffer() noexcept = default;
    // `size` zero bytes; throws std::bad_alloc when no pages can be had.
    explicit SecretBuffer(std::size_t size);
    ~SecretBuffer() { release(); }
    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // Whether the system agreed to keep these pages in memory.
    bool locked() const noexcept { return locked_; }
    // Zeroes every byte and keeps the buffer.
    void wipe() noexcept;

private:
    void release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // whole pages
    bool locked_ = false;
};

// Wipes the stack below the caller's frame, where the functions it has called left their locals:
// ours, and libsodium's own (its vector code keeps key words and blocks of key stream in locals it
// does not wipe). A run that held keys calls it once it is back in its own frame, on every path.
void wipeDeadStack() noexcept;

// Calls wipeDeadStack when it goes: the first line of a function whose callees hold keys.
class WipesDeadStack {
public:
    WipesDeadStack() = default;
    ~WipesDeadStack() { wipeDeadStack(); }
    WipesDeadStack(const WipesDeadStack&) = delete;
    WipesDeadStack& operator=(const WipesDeadStack&) = delete;
};

}  // namespace zef
