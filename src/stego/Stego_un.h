#pragma once

#include "cipher/Code_un.h"
#include "core/Files.h"
#include "core/Progress.h"
#include "core/Secret.h"
#include "stego/StegoCodes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

// One file taking part in a hiding or an extraction.
struct Files {
    std::int64_t Size = 0;  // bytes; for the hidden file, the number of bytes hidden
    bool Del = false;       // delete the file when the operation ends (see TStego::Finish)
    std::string Path;       // full path
    std::string Name;       // short display name (TStego::ShortName)
};

// Where the parts of a stego file lie.
namespace stego {
constexpr std::int64_t MarkerOffset = 6;
constexpr std::int64_t HeaderOffset = 59;
constexpr std::int64_t DataOffset = 450;
constexpr std::int64_t MaxHiddenSize = 99'999'999;  // the size field holds 8 digits
constexpr std::size_t MaxPassLength = 10;
constexpr std::size_t MaxNameLength = 24;
// Every password and name character takes one header character; the rest is fixed.
constexpr std::int64_t FixedHeaderChars = 14;

// The name as the header carries it: Windows-1251, at most 24 characters.
std::string HeaderName(const std::string& name);

// Why `n` hidden bytes cannot lie in a picture of `s` bytes at `layout` (carriers past the end,
// overlapping carriers, an empty file where positions divide by n); nothing when they can.
std::optional<std::string> LayoutRefusal(std::uint8_t layout, std::int64_t s, std::int64_t n);

// The largest n that `layout` can carry in a picture of `s` bytes (0 when none fits).
std::int64_t LayoutCapacity(std::uint8_t layout, std::int64_t s);

// A name from a header made safe to become part of a path: no separators, no "..", no control
// or invisible format characters; never empty.
std::string SafeFileName(const std::string& name);

// Whether `file` carries the marker "STEG" at its place: a stego file of the first format.
bool HasMarker(const zef::InFile& file);
}  // namespace stego

// The stego object: the files of one hiding or one extraction, the level and cipher codes, the
// password, the capacity and the error flag.
//
// Hiding:     set Hidden.Path (the file to hide), Hidden.Name, Container.Path, StegoFile.Path,
//             Level, Alg, Pass; PrepareMake (with the cipher); if !CheckFiles: CopyContainer,
//             WriteHeader, HideFile; Finish("make", chosen file).
// Extracting: ReadHeader (after IsStego); set Hidden.Path (output); PrepareOpen (with the
//             cipher); ExtractFile; Finish("open", ...).
// Outputs appear under their names only when complete; any failure leaves no partial file behind
// and leaves a file that stood at that path unchanged. Every failure throws zef::Error.
class TStego {
public:
    Files Hidden;
    Files Container;
    Files StegoFile;
    char Level = 'e';
    char Alg = 'w';
    bool Error = false;
    zef::Secret Pass;  // UTF-8; recorded in the header as Windows-1251, at most 10 characters
    std::int64_t Capacity = 0;
    // Why CheckFiles set Error, for the message the caller shows.
    std::string ErrorText;
    // May the output (the stego file while hiding, the hidden file while extracting) replace an
    // existing file?
    bool ReplaceOutput = false;

    TStego();
    ~TStego();
    TStego(const TStego&) = delete;
    TStego& operator=(const TStego&) = delete;

    // `cipher`, when given, enciphers the hidden file's bytes as HideFile reads them (Hidden.Size
    // is then the enciphered size) or deciphers them as ExtractFile writes them: no enciphered
    // copy of the file ever exists.
    //
    // Both refuse an output that is one of the inputs or that exists and may not be replaced,
    // unless `paths` says the caller's plan has just refused those already: a run checks each
    // once.
    //
    // PrepareMake reads the files in `opened` where the caller's check has opened them already,
    // and opens the others by their paths.
    enum class PathCheck { Make, DoneByPlan };
    struct Opened {
        zef::InFile hidden, container;
    };
    void PrepareMake(std::optional<CipherStream> cipher = std::nullopt,
                     PathCheck paths = PathCheck::Make, Opened opened = {});
    void PrepareOpen(std::optional<CipherStream> cipher = std::nullopt,
                     PathCheck paths = PathCheck::Make);
    // Ends the operation: closes the files, puts the output in place and deletes what the user
    // asked to delete. `mode` is "make" or "open"; `chosenFile` is the file the user chose to hide
    // (Hidden.Path names the enciphered copy by then).
    void Finish(const std::string& mode, const std::string& chosenFile = {});
    // Closes every file and removes an unfinished output, keeping all fields. Safe at any time.
    void Abandon() noexcept;

    static std::string ShortName(const std::string& path);
    bool CheckFiles();
    bool IsStego();
    // Makes the stego file a copy of the container. The copy is deferred: it is made in the one
    // pass of HideFile (or by Finish when no HideFile follows), together with the header that
    // WriteHeader records and the hidden bytes, so the picture is read and written once. Until
    // then nothing is written; `progress` is told of the copied bytes during that pass.
    void CopyContainer(const zef::Progress& progress = {});
    void WriteHeader();
    void ReadHeader();
    void HideFile(std::uint8_t layout, const zef::Progress& progress = {});
    void ExtractFile(std::uint8_t layout, const zef::Progress& progress = {});

private:
    // implementation state: open inputs, the output being assembled, the pending header
    struct Impl;
    Impl& state();
    std::unique_ptr<Impl> impl_;
};

// The fields of a TStego as they stand when this is made, given back when it goes out of scope
// unless Keep() was called: an operation that fills fields on its way leaves the object as the
// caller set it when it is refused or fails.
class TStegoUndo {
public:
    explicit TStegoUndo(TStego& stego);
    ~TStegoUndo();
    TStegoUndo(const TStegoUndo&) = delete;
    TStegoUndo& operator=(const TStegoUndo&) = delete;
    void Keep() { kept_ = true; }

private:
    using Values = std::tuple<Files, Files, Files, char, char, bool, zef::Secret, std::int64_t,
                              std::string, bool>;

    TStego& stego_;
    Values saved_;
    bool kept_ = false;
};
