#pragma once

#include "cipher/Wave.h"
#include "core/Files.h"
#include "core/Progress.h"
#include "core/Secret.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

class CipherStream;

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
    zef::Secret Pass;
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

    // Wipes Pass and what Prepare or Stream made of it, once a run is over.
    void ForgetPassword();

    // Size of the enciphered form of a file of `size` bytes.
    static std::int64_t EncodedSize(Cipher cipher, std::int64_t size);

    // The cipher over Pass as a stream in memory, for a pass that reads or writes the files
    // itself; files and OutName play no part. Enciphering draws a new wave key. Throws
    // zef::Refusal for a password the cipher cannot use.
    CipherStream Stream(Cipher cipher, bool encode);

private:
    void run(CipherStream stream);

    zef::InFile FIn;
    zef::AtomicOutFile FOut;
    zef::Secret passCodes_;  // Windows-1251 bytes of Pass
    std::mt19937 random_;
};

// One cipher applied in place to the bytes of a file in order, block by block: every cipher works
// byte by byte, so a block's bytes depend only on their position in the file. The enciphered form
// may begin with a lead of its own (the wave key) that the plain file lacks.
class CipherStream {
public:
    // `passCodes`: the password's Windows-1251 bytes; `key`: the wave key while enciphering.
    CipherStream(TCode::Cipher cipher, bool encode, std::string_view passCodes,
                 zef::wave::Key key = {});

    bool Encoding() const { return encode_; }
    // Bytes of the lead: 2 for the wave cipher, 0 for the others.
    std::size_t LeadSize() const { return cipher_ == TCode::Cipher::Wave ? 2 : 0; }
    // Enciphering: the lead to write before the first enciphered byte.
    void WriteLead(std::uint8_t* lead) const;
    // Deciphering: the lead read from the front of the enciphered file.
    void ReadLead(const std::uint8_t* lead);
    // Turns the next `len` bytes of the file (the lead not counted) in place and reports them.
    void Apply(std::uint8_t* bytes, std::size_t len);
    // Counts the next `len` bytes as turned and reports them, and returns what turns them: any
    // part of them, on any thread, in any order, while this stream lives.
    zef::AtomicOutFile::Finish Defer(std::size_t len);

    // Told of every byte Apply turns.
    zef::Progress OnProgress;

private:
    // Turns `len` bytes in place, bytes[0] being the file's byte at `position`; changes nothing
    // else, so the two threads may turn different bytes at once.
    void turn(std::uint64_t position, std::uint8_t* bytes, std::size_t len) const;
    void advance(std::size_t len);

    TCode::Cipher cipher_;
    bool encode_;
    zef::wave::Key key_;
    std::uint64_t position_ = 1;  // of the next byte in the file, counted from 1
    zef::SecretBuffer keys_;      // the password repeated, a chunk and one period long
    std::size_t period_ = 1;
};
