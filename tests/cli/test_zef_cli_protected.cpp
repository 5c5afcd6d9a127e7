// zef-cli with the protected format (cipher code x), run as a separate program in a folder of
// its own, its password in ZEF_PASSWORD.

#include "support/BmpMaker.h"
#include "support/OpenCount.h"
#include "support/ProtectedRuns.h"
#include "support/SoundPictureMaker.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using zeftest::Bytes;

namespace {

// The outcome of one run of the tool. The status stays -1 unless the child exited by itself, so a
// run ended by a signal can't pass for an expected 0 or 1.
struct Result {
    int status = -1;
    std::string out, err;
};

// Reads the whole file as raw bytes, so comparisons with UTF-8 literals are exact to the byte,
// line ends included.
std::string text(const std::string& path)
{
    const Bytes bytes = zeftest::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A folder with a cover and a file to hide, where the tool is run.
struct Folder {
    // Has to stay above work, whose initialiser calls dir.path(): members are initialised in the
    // order they are declared.
    zeftest::TempDir dir;
    fs::path work = dir.path() / "work";
    Folder()
    {
        fs::create_directory(work);
        // A row is 200 pixels of 3 bytes, 600 bytes, already a multiple of four, so it has no
        // padding. After the 54-byte header come 120 * 600 = 72000 sample bytes; the tests that
        // damage or repaint pictures rely on this layout.
        zeftest::writeBytes(file("cover.bmp"), zeftest::makeBmpOf({.width = 200, .height = 120}));
    }
    std::string file(const std::string& name) const { return (work / name).string(); }

    // Forks, points the child's three standard streams at files, executes the tool in the work
    // folder and waits for it. The arguments are taken by value because argv needs writable
    // strings. An empty password means no ZEF_PASSWORD at all, not an empty one.
    Result run(std::vector<std::string> args, const std::string& password = "пароль") const
    {
        // The captured streams lie beside the work folder, not in it, so the tests that list the
        // work folder see only what they or the tool put there.
        const std::string out = (dir.path() / "stdout").string();
        const std::string err = (dir.path() / "stderr").string();
        const pid_t pid = fork();
        if (pid == 0) {
            // The child leaves with _exit, not exit, so it neither runs the test program's exit
            // handlers nor flushes its copied stdio buffers a second time. Status 127 differs from
            // the 0 and 1 the tests expect of the tool.
            if (chdir(work.c_str()) != 0)
                _exit(127);
            // Opened after chdir, so these paths must be absolute. O_TRUNC matters because each
            // run in a Folder reuses the same two files, and a shorter output would otherwise keep
            // the tail of the previous one.
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // A tool that tries to read standard input gets end of file at once instead of waiting
            // at the terminal of whoever runs the tests.
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            // Runs after the fork, so the test program's own environment is untouched. The removal
            // is needed because the child inherits any ZEF_PASSWORD set where the tests were
            // started.
            if (password.empty())
                unsetenv("ZEF_PASSWORD");
            else
                setenv("ZEF_PASSWORD", password.c_str(), 1);
            // argv holds bare pointers into args, so args must not change from here to execv.
            std::vector<char*> argv{const_cast<char*>(ZEF_CLI_PATH)};
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(ZEF_CLI_PATH, argv.data());
            _exit(127);
        }
        int status = 0;
        // The output files are read only after the child has ended, when what it wrote is
        // complete.
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(out), text(err)};
    }

    // Hides in cover.bmp with level m and cipher x under run's default password, writing
    // stego.bmp. Extra arguments such as --force go at the end.
    Result hide(const std::string& file, std::vector<std::string> more = {}) const
    {
        std::vector<std::string> args = {"hide", "--container", "cover.bmp", "--file",
                                         file,   "--output",    "stego.bmp", "--level",
                                         "m",    "--cipher",    "x"};
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    }
};

// Compared with the whole of stderr, final newline included, so an extra word that told one cause
// from another would fail the tests.
constexpr char notFound[] = "zef-cli: Защищённый файл не найден: неверный пароль, в файле ничего "
                            "не спрятано, или он повреждён\n";

TEST(ZefCliProtected, ExtractsUnderTheStoredNameAndKeepsAnExistingFile)
{
    Folder f;
    zeftest::writeText(f.file("Письмо маме.txt"), "Здравствуй, мама!");
    ASSERT_EQ(f.hide("Письмо маме.txt").status, 0);
    // Frees the stored name while keeping the source, so the file found under that name below can
    // only come from the extraction.
    fs::rename(f.file("Письмо маме.txt"), f.file("original.txt"));

    Result r = f.run({"extract", "--stego", "stego.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "Извлечённый файл: Письмо маме.txt")) << r.err;
    EXPECT_EQ(text(f.file("Письмо маме.txt")), "Здравствуй, мама!");

    // Different contents are needed here: with the original text still in place, a forbidden
    // overwrite would leave the same bytes and go unnoticed.
    zeftest::writeText(f.file("Письмо маме.txt"), "changed");
    r = f.run({"extract", "--stego", "stego.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "--force")) << r.err;
    EXPECT_EQ(text(f.file("Письмо маме.txt")), "changed");
    r = f.run({"extract", "--stego", "stego.bmp", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text(f.file("Письмо маме.txt")), "Здравствуй, мама!");
}

// A hiding opens its cover once, in either format: the check and the pass read the one open
// file, so what was checked is what is hidden in, and a PNG is decoded for the check and for the
// pass alone.
TEST(ZefCliProtected, AHidingOpensItsCoverOnce)
{
    Folder f;
    const zeftest::PngKind kind{.width = 200, .height = 120};
    zeftest::writeBytes(f.file("cover.png"),
                        zeftest::makePngWithChunks(kind, zeftest::pngSamples(kind, 11)));
    zeftest::writeText(f.file("note.txt"), "записка");
    // Each case has its own output name, so none meets a file left by the case before it.
    const struct {
        const char *cover, *cipher, *output;
    } cases[] = {{"cover.bmp", "c", "first.bmp"},
                 {"cover.bmp", "x", "protected.bmp"},
                 {"cover.png", "x", "protected.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cover) + " " + c.cipher);
        // Created after the cover is written and before the tool starts, so the test's own writing
        // of the cover is not in the count.
        zeftest::OpenCount opens(f.file(c.cover));
        const Result r = f.run({"hide", "--container", c.cover, "--file", "note.txt", "--output",
                                c.output, "--level", "e", "--cipher", c.cipher});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(opens.opens(), 1);
    }
}

TEST(ZefCliProtected, AStoredNameBecomesAPlainNameInTheCurrentFolder)
{
    // The control characters 0x01 and 0x1B are dropped from the first name, giving az.txt. The
    // second loses its dots, the one before the extension too, giving hiddentxt. The z and the dot
    // after the escapes also end them, since a hex escape takes every hex digit that follows.
    const std::pair<const char*, const char*> cases[] = {
        {"a\x01z\x1B.txt", "az.txt"},
        {"..hidden..txt", "hiddentxt"},
    };
    for (const auto& [stored, written] : cases) {
        // A new folder for each case, so a file extracted in one can't satisfy the check of the
        // next.
        Folder f;
        zeftest::writeText(f.file(stored), "text");
        ASSERT_EQ(f.hide(stored).status, 0);
        fs::remove(f.file(stored));
        const Result r = f.run({"extract", "--stego", "stego.bmp"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(text(f.file(written)), "text") << stored;
    }
}

// A wrong password on a real stego file and the right password on an untouched cover must give the
// same status and the same text, so the answer doesn't tell whether anything is hidden.
TEST(ZefCliProtected, WrongPasswordAndABarePictureGetTheOneRefusal)
{
    Folder f;
    zeftest::writeText(f.file("secret.txt"), "secret");
    ASSERT_EQ(f.hide("secret.txt").status, 0);
    fs::remove(f.file("secret.txt"));
    // Taken once the fixture is complete; comparing the listing after each refusal also catches
    // partial or temporary files left in the work folder.
    const auto before = zeftest::listDir(f.work);
    for (const auto& [stego, password] :
         {std::pair{"stego.bmp", "не тот"}, std::pair{"cover.bmp", "пароль"}}) {
        const Result r = f.run({"extract", "--stego", stego}, password);
        EXPECT_EQ(r.status, 1) << stego;
        EXPECT_EQ(r.err, notFound) << stego;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(zeftest::listDir(f.work), before);
    }
}

// A file the first version hid is still read, its name and size shown with the password; damaged
// or cut, it gets the one refusal and nothing is written.
TEST(ZefCliProtected, AFirstVersionFileIsStillRead)
{
    Folder f;
    const zeftest::Bytes secret = zeftest::randomBytes(3000, 8);
    zeftest::writeBytes(f.file("старое.bin"), secret);
    zeftest::hideVersionOne(f.file("cover.bmp"), f.file("старое.bin"), f.file("v1.bmp"), "пароль");
    fs::remove(f.file("старое.bin"));
    // The empty last argument removes ZEF_PASSWORD, so the password can come only from the option.
    Result r = f.run({"info", "v1.bmp", "--password", "пароль"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Защищённый файл: старое.bin\nРазмер файла: 3000 байт\n")) << r.out;
    r = f.run({"extract", "--stego", "v1.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(zeftest::readBytes(f.file("старое.bin")), secret);
    fs::remove(f.file("старое.bin"));

    zeftest::Bytes damaged = zeftest::readBytes(f.file("v1.bmp"));
    // Starts past the 54-byte header, so the picture still opens as a BMP and the failure comes
    // from the hidden data. Only the lowest bit is flipped, in every 97th byte: 743 bytes of a
    // 72054-byte picture.
    for (std::size_t at = 54; at < damaged.size(); at += 97)
        damaged[at] ^= 1;
    zeftest::writeBytes(f.file("damaged.bmp"), damaged);
    zeftest::Bytes cut = zeftest::readBytes(f.file("v1.bmp"));
    // 3000 bytes are the last five rows of 600 bytes; the header still promises 120 rows.
    cut.resize(cut.size() - 3000);
    zeftest::writeBytes(f.file("cut.bmp"), cut);
    const auto before = zeftest::listDir(f.work);
    for (const char* stego : {"damaged.bmp", "cut.bmp"}) {
        r = f.run({"extract", "--stego", stego});
        EXPECT_EQ(r.status, 1) << stego;
        EXPECT_EQ(r.err, notFound) << stego;
        EXPECT_EQ(zeftest::listDir(f.work), before) << stego;
    }
}

TEST(ZefCliProtected, InfoShowsTheHiddenFileOnlyWithThePassword)
{
    Folder f;
    zeftest::writeBytes(f.file("данные.bin"), zeftest::randomBytes(777));
    ASSERT_EQ(f.hide("данные.bin").status, 0);
    // The right password is in ZEF_PASSWORD here, yet info must answer as for an ordinary picture:
    // the variable alone doesn't make it show the hidden file.
    Result r = f.run({"info", "stego.bmp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Это не стего-файл")) << r.out;
    EXPECT_FALSE(contains(r.out, "данные")) << r.out;
    r = f.run({"info", "stego.bmp", "--password", "пароль"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Защищённый файл: данные.bin\nРазмер файла: 777 байт\n")) << r.out;
    // The environment still holds the right password, so the refusal also shows that the option
    // wins over the variable.
    r = f.run({"info", "stego.bmp", "--password", "другой"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, notFound);
    // The JSON line has the same facts and ends the same way, without half a line.
    r = f.run({"info", "--json", "stego.bmp", "--password", "пароль"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    // The match runs through the closing brace and the newline, so a line cut short after the size
    // would fail.
    EXPECT_TRUE(contains(r.out, ", \"format\": 2, \"name\": \"данные.bin\", \"size\": 777}\n"))
        << r.out;
    r = f.run({"info", "--json", "stego.bmp", "--password", "другой"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, notFound);
    // Nothing may be printed before the password has proved right, or a reader of the JSON would
    // get an unfinished object.
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// A cover a third black is risky: it takes --force. One all white has no sample that may change,
// and --force makes no room in it; nor does it for a file over the capacity.
TEST(ZefCliProtected, ARiskyCoverNeedsForceAndAFullOneIsRefused)
{
    Folder f;
    zeftest::Bytes risky = zeftest::makeBmpOf({.width = 200, .height = 120});
    // Blackens the first 70 pixels of each stored row, 210 of its 600 bytes, which is 35 percent
    // of the picture. The offset needs no padding term because the rows have none.
    for (std::size_t row = 0; row < 120; ++row)
        std::fill_n(risky.begin() + 54 + static_cast<std::ptrdiff_t>(row * 600), 70 * 3, 0);
    zeftest::writeBytes(f.file("cover.bmp"), risky);
    zeftest::writeText(f.file("note.txt"), "note");
    Result r = f.hide("note.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "--force")) << r.err;
    EXPECT_FALSE(fs::exists(f.file("stego.bmp")));
    r = f.hide("note.txt", {"--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Removed so that the file count at the end shows whether a later refusal left an output
    // behind.
    fs::remove(f.file("stego.bmp"));

    // Random bytes don't compress, so the file needs about 160000 bits while the picture has 72000
    // samples.
    zeftest::writeBytes(f.file("big.bin"), zeftest::randomBytes(20000));
    r = f.hide("big.bin", {"--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "не помещается")) << r.err;

    zeftest::Bytes white = zeftest::makeBmpOf({.width = 200, .height = 120});
    std::fill(white.begin() + 54, white.end(), 255);
    zeftest::writeBytes(f.file("cover.bmp"), white);
    r = f.hide("note.txt", {"--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "нельзя менять")) << r.err;
    // The message must not offer --force, since here it was given and changes nothing.
    EXPECT_FALSE(contains(r.err, "--force")) << r.err;
    // The three are cover.bmp, note.txt and big.bin, so neither refused hiding left a stego.bmp or
    // a temporary file.
    EXPECT_EQ(zeftest::listDir(f.work.string()).size(), 3u);
}

TEST(ZefCliProtected, EncodeAndDecodeWithCipherX)
{
    Folder f;
    zeftest::writeBytes(f.file("plain.bin"), zeftest::randomBytes(100000));
    ASSERT_EQ(
        f.run({"encode", "--cipher", "x", "--input", "plain.bin", "--output", "sealed"}).status, 0);
    // The wrong password goes first, while no file named out exists, so the check below shows that
    // a refused decoding leaves no output. The same name is then free for the successful run.
    Result r = f.run({"decode", "--cipher", "x", "--input", "sealed", "--output", "out"}, "нет");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(f.file("out")));
    r = f.run({"decode", "--cipher", "x", "--input", "sealed", "--output", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(zeftest::readBytes(f.file("out")), zeftest::readBytes(f.file("plain.bin")));
}

TEST(ZefCliProtected, TheFirstFormatIsFoundWithoutLevelAndCipherAndCheckedWithThem)
{
    Folder f;
    zeftest::writeText(f.file("note.txt"), "note");
    ASSERT_EQ(f.run({"hide", "--container", "cover.bmp", "--file", "note.txt", "--output",
                     "stego.bmp", "--level", "m", "--cipher", "c", "--password", "abc"})
                  .status,
              0);
    // Neither level nor cipher is given, so the tool has to find both from the picture.
    // ZEF_PASSWORD holds another password throughout this test, so abc must come from the option.
    Result r = f.run({"extract", "--stego", "stego.bmp", "--output", "a.txt", "--password", "abc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text(f.file("a.txt")), "note");
    // The file was hidden with cipher c, so naming w must be refused even though the search
    // without options succeeds. Then b.txt must not exist, and the matching run below takes the
    // same name.
    r = f.run({"extract", "--stego", "stego.bmp", "--output", "b.txt", "--password", "abc",
               "--cipher", "w"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(f.file("b.txt")));
    r = f.run({"extract", "--stego", "stego.bmp", "--output", "b.txt", "--password", "abc",
               "--level", "m", "--cipher", "c"});
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
