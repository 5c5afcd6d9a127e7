#pragma once

#include "core/ByteFile.h"
#include "core/Progress.h"

#include <cstdint>
#include <random>
#include <string>

// The cipher object: turns one file into another with one of four ciphers, in either direction.
// Use: set InName, OutName and Pass, call Prepare, then exactly one cipher operation, which reads
// the input to its end, writes the output and closes both files.
class TCode {
public:
    // The order of the cipher lists everywhere in the program: index 0 to 3.
    enum class Cipher { Wave, Caesar, Vigenere, Empty };

    std::string InName;
    std::string OutName;
    // The password as the user typed it (UTF-8). The ciphers combine the file with its
    // Windows-1251 codes, one byte a character.
    std::string Pass;
    // Characters of Pass, set by Prepare.
    std::uint8_t PassLen = 0;
    // May an existing file at OutName be replaced? A refused replacement leaves it untouched.
    bool Replace = false;
    // Told of every input byte read (the wave decoder's two key bytes excepted), in batches.
    zef::Progress OnProgress;

    // Refuses an output that is the input itself, opens the input for reading, starts the output
    // beside OutName and seeds the wave key generator. Throws zef::Error.
    void Prepare();

    void EmptyCode();
    void EmptyDecode();
    void CaesarCode();
    void CaesarDecode();
    void VigenereCode();
    void VigenereDecode();
    void WaveCode();
    void WaveDecode();

    // The enciphering or deciphering operation of a cipher.
    void Run(Cipher cipher, bool encode);

    // Size of the enciphered form of a file of `size` bytes.
    static std::int64_t EncodedSize(Cipher cipher, std::int64_t size);

private:
    void addPassword(bool encode);  // Caesar and Vigenère, which are one transformation

    zef::InFile FIn;
    zef::AtomicOutFile FOut;
    std::string passCodes_;  // Windows-1251 bytes of Pass
    std::mt19937 random_;
};
