// What a command of zef-cli leaves in its memory once it is done, found as an attacker with a
// debugger would find it: the tool scans itself (zef-cli-scanned) for the password, the keys the
// run derived, the start of its key streams and the key of its seal's state, on success and on
// refusal alike.

#include "protect/FileSeal.h"
#include "support/BmpMaker.h"
#include "support/JpegMaker.h"
#include "support/MemoryScan.h"
#include "support/ProtectedRuns.h"
#include "support/ProtectedSecrets.h"
#include "support/SoundPictureMaker.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using zeftest::MaskedSecret;

// A password of this run alone, so that nothing else in memory matches it by chance.
std::string freshPassword(const char* prefix)
{
    // Twelve bytes give 24 hex digits, 96 random bits. The low half of each byte comes first, so
    // 0x3A becomes "a3"; the order doesn't matter, as the password is only compared with itself.
    // The shift binds tighter than the mask.
    std::uint8_t random[12];
    randombytes_buf(random, sizeof random);
    std::string password = prefix;
    for (const std::uint8_t b : random)
        for (const int shift : {0, 4})
            password += "0123456789abcdef"[b >> shift & 15];
    return password;
}

// The ways a password reaches the tool. Each leaves its first copy in a different place: the
// environment block, a buffer read from a file, an argument of its own, or the tail of a longer
// argument.
enum class Source { Environment, File, Argument, JoinedArgument };
// Picks how the test derives the secrets to look for: from a picture or from a sealed file.
enum class Holds { Picture, SealedFile };

// One command to run and scan. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct Row {
    const char* name;
    std::vector<std::string> args;
    Source source;
    bool wrongPassword;  // the command is given another password than the files were made with
    int status;
    Holds holds;
    // Read after the run, so it may be a file the command itself writes, as out.bmp is for hide.
    const char* secretsOf;  // the file whose keys the run derived
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// GoogleTest builds a new fixture for each row, so each has its own folder and its own two
// passwords, and no output of one row stands in the way of another.
class Secrets : public testing::TestWithParam<Row> {
protected:
    zeftest::TempDir dir;
    // The two prefixes differ and hold non-ASCII letters, so the password also passes through the
    // tool as multi-byte UTF-8.
    const std::string password = freshPassword("Пароль-");
    const std::string wrong = freshPassword("Другой-");

    // The files every row may take: a cover, a file, and that file hidden and enciphered under
    // the password; a PNG too, which a reader keeps the lowest bits of.
    void SetUp() override
    {
        zeftest::writeBytes(dir.file("cover.bmp"),
                            zeftest::makeBmpOf({.width = 200, .height = 120}));
        const zeftest::PngKind png{.width = 200, .height = 120};
        zeftest::writeBytes(dir.file("cover.png"),
                            zeftest::makePngWithChunks(png, zeftest::pngShades(png)));
        zeftest::writeBytes(dir.file("cover.jpg"),
                            zeftest::makeJpeg({.width = 256, .height = 256, .quality = 90}));
        zeftest::writeText(dir.file("secret.txt"), "Встреча в четверг.");
        // The inputs are made by calling the library in the test program, not by running the tool,
        // so the scanned process handles the secrets of its own command alone.
        for (const char* kind : {"bmp", "png", "jpg"})
            zeftest::hideProtected(dir.file(std::string("cover.") + kind), dir.file("secret.txt"),
                                   dir.file(std::string("stego.") + kind), password);
        protect::SealFile(dir.file("secret.txt"), dir.file("sealed.zef"), password, false);
    }

    // Completes the row's arguments with the password. An environment row gets nothing here, since
    // the test passes ZEF_PASSWORD to the run separately. A file row also writes pass.txt, so this
    // must be called before the tool starts.
    std::vector<std::string> argsOf(const Row& row, const std::string& given)
    {
        std::vector<std::string> args = row.args;
        if (row.source == Source::File) {
            // The newline is not part of the password: the rows that read it from a file expect
            // status 0 on files made without it.
            zeftest::writeText(dir.file("pass.txt"), given + "\n");
            args.insert(args.end(), {"--password-file", "pass.txt"});
        } else if (row.source == Source::Argument) {
            args.insert(args.end(), {"--password", given});
        } else if (row.source == Source::JoinedArgument) {
            // One argument, so the password begins in the middle of a string; wiping only separate
            // password arguments would miss it.
            args.push_back("--password=" + given);
        }
        return args;
    }
};

TEST_P(Secrets, NoneStayInMemoryAfterTheCommand)
{
    if (!zeftest::scanSeesTheHeap)
        GTEST_SKIP() << "the sanitizer keeps the heap where the scan does not look";
    const Row& row = GetParam();
    // The password the tool was really given, wrong or not. It is what the scan looks for, because
    // a refused run also derives keys from what it was handed.
    const std::string& given = row.wrongPassword ? wrong : password;
    std::vector<std::pair<std::string, std::string>> environment;
    if (row.source == Source::Environment)
        environment.emplace_back("ZEF_PASSWORD", given);
    zeftest::ScannedRun run(ZEF_CLI_SCANNED_PATH, argsOf(row, given), dir.path().string(),
                            environment);
    ASSERT_TRUE(run.ran()) << run.err();
    // An EXPECT, not an ASSERT, so the memory is still scanned when the status is wrong.
    EXPECT_EQ(run.status(), row.status) << run.err();
    const std::string file = dir.file(row.secretsOf);
    // Worked out only now, because hide and encode create the file the keys belong to during the
    // run.
    const std::vector<MaskedSecret> secrets = row.holds == Holds::Picture
                                                  ? zeftest::versionOneSecrets(file, given)
                                                  : zeftest::sealedFileSecrets(file, given);
    // Any match fails the row, and the message describes the findings beside the tool's own
    // stderr.
    const auto found = run.scan(secrets);
    EXPECT_TRUE(found.empty()) << zeftest::describe(found) << run.err();
}

// The file names are relative to the fixture's folder, which is handed to the run. No list here
// carries a password; argsOf or the environment adds it.
const std::vector<std::string> hideArgs = {"hide",       "--container", "cover.bmp", "--file",
                                           "secret.txt", "--output",    "out.bmp",   "--level",
                                           "m",          "--cipher",    "x"};
const std::vector<std::string> extractArgs = {"extract", "--stego", "stego.bmp", "--output",
                                              "got.txt"};
const std::vector<std::string> infoArgs = {"info", "stego.bmp"};
const std::vector<std::string> encodeArgs = {"encode",     "--cipher", "x",      "--input",
                                             "secret.txt", "--output", "out.zef"};
const std::vector<std::string> decodeArgs = {"decode",     "--cipher", "x",      "--input",
                                             "sealed.zef", "--output", "got.txt"};
const std::vector<std::string> hidePngArgs = {"hide",       "--container", "cover.png", "--file",
                                              "secret.txt", "--output",    "out.png",   "--level",
                                              "e",          "--cipher",    "x"};
const std::vector<std::string> extractPngArgs = {"extract", "--stego", "stego.png", "--output",
                                                 "got.txt"};
const std::vector<std::string> hideJpegArgs = {"hide",       "--container", "cover.jpg", "--file",
                                               "secret.txt", "--output",    "out.jpg",   "--level",
                                               "e",          "--cipher",    "x"};
const std::vector<std::string> extractJpegArgs = {"extract", "--stego", "stego.jpg", "--output",
                                                  "got.txt"};
// The stored name (secret.txt) is read under the password, and only then found to be taken.
const std::vector<std::string> extractOverStoredArgs = {"extract", "--stego", "stego.bmp"};

// A row with the wrong password expects status 1. So does extract_over_the_stored_name, although
// its password is right: SetUp leaves secret.txt in the folder, and without --output the
// extraction wants that name. Hiding rows take their secrets from the output, reading rows from
// the stego file they were given.
INSTANTIATE_TEST_SUITE_P(
    VersionOne, Secrets,
    testing::Values(
        Row{"hide", hideArgs, Source::Environment, false, 0, Holds::Picture, "out.bmp"},
        Row{"extract", extractArgs, Source::File, false, 0, Holds::Picture, "stego.bmp"},
        Row{"extract_wrong_password", extractArgs, Source::Environment, true, 1, Holds::Picture,
            "stego.bmp"},
        Row{"extract_over_the_stored_name", extractOverStoredArgs, Source::Environment, false, 1,
            Holds::Picture, "stego.bmp"},
        Row{"info_password_file", infoArgs, Source::File, false, 0, Holds::Picture, "stego.bmp"},
        Row{"info_password", infoArgs, Source::Argument, false, 0, Holds::Picture, "stego.bmp"},
        Row{"info_wrong_password", infoArgs, Source::Argument, true, 1, Holds::Picture,
            "stego.bmp"},
        Row{"info_password_joined", infoArgs, Source::JoinedArgument, false, 0, Holds::Picture,
            "stego.bmp"},
        Row{"hide_in_png", hidePngArgs, Source::Environment, false, 0, Holds::Picture, "out.png"},
        Row{"extract_from_png", extractPngArgs, Source::File, false, 0, Holds::Picture,
            "stego.png"},
        Row{"hide_in_jpeg", hideJpegArgs, Source::Environment, false, 0, Holds::Picture, "out.jpg"},
        Row{"extract_from_jpeg", extractJpegArgs, Source::File, false, 0, Holds::Picture,
            "stego.jpg"}),
    [](const auto& p) { return std::string(p.param.name); });

// Encode is checked against the keys of the file it has just written, decode against those of
// sealed.zef, which SetUp made. With the wrong password the keys are derived from that password
// and the same file.
INSTANTIATE_TEST_SUITE_P(SealedFile, Secrets,
                         testing::Values(Row{"encode", encodeArgs, Source::Environment, false, 0,
                                             Holds::SealedFile, "out.zef"},
                                         Row{"decode", decodeArgs, Source::File, false, 0,
                                             Holds::SealedFile, "sealed.zef"},
                                         Row{"decode_wrong_password", decodeArgs,
                                             Source::Environment, true, 1, Holds::SealedFile,
                                             "sealed.zef"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The scan itself finds what is there, wherever it lies, and nothing once it is wiped: without
// this, a scan that saw nothing would pass every run above.
TEST(MemoryScan, FindsASecretUntilItIsWiped)
{
    if (!zeftest::scanSeesTheHeap)
        GTEST_SKIP() << "the sanitizer keeps the heap where the scan does not look";
    std::vector<std::uint8_t> key(32);
    // Random contents make a second, accidental match of 32 bytes practically impossible, so the
    // count below can be exact.
    randombytes_buf(key.data(), key.size());
    const std::vector<MaskedSecret> secrets{MaskedSecret("key", std::span(key))};
    std::vector<zeftest::Finding> found = zeftest::scanOwnMemory(secrets);
    // Exactly one match is allowed, so the list of secrets must not itself be found as a copy of
    // the key.
    ASSERT_EQ(found.size(), 1u) << zeftest::describe(found);
    // Checks that the match is the key's own buffer and not some other copy.
    EXPECT_EQ(found[0].address, reinterpret_cast<std::uintptr_t>(key.data()));
    // Unlike a plain memset, whose result nobody reads, this wipe is not one the compiler may
    // drop. The buffer stays allocated, so the second scan tests the wiping and not the freeing of
    // memory.
    sodium_memzero(key.data(), key.size());
    found = zeftest::scanOwnMemory(secrets);
    EXPECT_TRUE(found.empty()) << zeftest::describe(found);
}

}  // namespace
