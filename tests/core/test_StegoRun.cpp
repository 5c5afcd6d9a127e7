/*
 * Checks that a hiding or extraction run either succeeds completely or changes nothing. RunFiles
 * prepares a folder and a TStego as a window would; each refusal case then spoils one setup, and
 * the fields and folder listing are compared before and after the throw. The success test runs the
 * opposite path, hiding and then extracting with a new object that knows just the stego path. The
 * last tests check the tables that link codes, indices, texts and layouts.
 */
#include "stego/StegoRun.h"

#include "core/Errors.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

using zeftest::Bytes;
using zeftest::listDir;
using zeftest::makeBmp;
using zeftest::randomBytes;
using zeftest::readBytes;
using zeftest::TempDir;
using zeftest::writeBytes;

namespace {

// Every field a window may read, as values.
auto FieldsOf(const TStego& s)
{
    // make_tuple copies the values, so the result is a snapshot that later changes to the object
    // do not reach. A field missing from these tuples is not compared by the refusal tests.
    auto files = [](const Files& f) { return std::make_tuple(f.Size, f.Del, f.Path, f.Name); };
    return std::make_tuple(files(s.Hidden), files(s.Container), files(s.StegoFile), s.Level, s.Alg,
                           s.Error, s.Pass, s.Capacity, s.ErrorText, s.ReplaceOutput);
}

// A hiding as a window sets it up: a 64 x 64 picture, a text file, the stego file still to come,
// and fields that the run must not touch unless it succeeds.
struct RunFiles {
    // Declared first because the paths below are built from it during initialisation.
    TempDir dir;
    std::string container = dir.file("picture.bmp");
    std::string chosen = dir.file("letter.txt");
    std::string stego = dir.file("stego.bmp");
    std::string output = dir.file("out.txt");
    Bytes picture = makeBmp(64, 64);
    Bytes plain = randomBytes(300, 5);

    // Creates just the picture and the letter. The stego and output paths are names without files,
    // since a run refuses an output that exists.
    RunFiles()
    {
        writeBytes(container, picture);
        writeBytes(chosen, plain);
    }

    // The name, size and capacity are deliberately not the true ones, so a run that fills them in
    // before failing shows up in the comparison.
    void SetUp(TStego& s) const
    {
        s.Hidden.Path = chosen;
        s.Hidden.Name = "set by the window";
        s.Hidden.Size = 123;
        s.Container.Path = container;
        s.StegoFile.Path = stego;
        s.StegoFile.Name = "old name";
        s.Level = 'm';
        s.Alg = 'c';
        s.Pass = "ключ";
        s.Capacity = 7;
    }
};

struct Totals {
    std::int64_t cipher = 0;
    std::int64_t stego = 0;
    // The callbacks add up increments and hold a pointer to this object, so it must outlive the
    // run.
    stego::RunProgress progress()
    {
        return {[this](std::int64_t by) { cipher += by; },
                [this](std::int64_t by) { stego += by; }};
    }
};

struct HideRefusal {
    // Becomes part of the test's name, so it may hold just letters, digits and underscores and
    // must be unique in its list.
    const char* label;
    std::function<void(TStego&, RunFiles&)> change;
};

class HideRefused : public testing::TestWithParam<HideRefusal> {};

TEST_P(HideRefused, LeavesTheObjectAndTheFolderAsTheyWere)
{
    RunFiles f;
    TStego s;
    f.SetUp(s);
    // The spoiling step comes before the snapshots, so that its own changes to fields and files
    // are not taken for the run's.
    GetParam().change(s, f);
    const auto fields = FieldsOf(s);
    const auto files = listDir(f.dir.path());
    TCode code;
    Totals totals;
    EXPECT_THROW(stego::HideRun(s, code, s.Hidden.Path, totals.progress()), zef::Refusal);
    EXPECT_EQ(FieldsOf(s), fields);
    EXPECT_EQ(listDir(f.dir.path()), files);
    // The listing shows names alone, so the container's content is compared separately.
    EXPECT_EQ(readBytes(f.container), f.picture);
}

// The picture is 54 + 64 * 64 * 3 = 12342 bytes, which admits 1494. The 1500-byte file therefore
// fails the capacity rule, while the 1490-byte one gets past it.
INSTANTIATE_TEST_SUITE_P(
    StegoRun, HideRefused,
    testing::Values(
        HideRefusal{"unknown_cipher", [](TStego& s, RunFiles&) { s.Alg = 'x'; }},
        HideRefusal{"unknown_level", [](TStego& s, RunFiles&) { s.Level = 'q'; }},
        HideRefusal{"empty_password", [](TStego& s, RunFiles&) { s.Pass.clear(); }},
        HideRefusal{"password_of_11", [](TStego& s, RunFiles&) { s.Pass = "12345678901"; }},
        HideRefusal{"password_outside_1251", [](TStego& s, RunFiles&) { s.Pass = "日本"; }},
        HideRefusal{"no_stego_path", [](TStego& s, RunFiles&) { s.StegoFile.Path.clear(); }},
        HideRefusal{"missing_file",
                    [](TStego& s, RunFiles& f) { s.Hidden.Path = f.dir.file("none.txt"); }},
        HideRefusal{"missing_container",
                    [](TStego& s, RunFiles& f) { s.Container.Path = f.dir.file("none.bmp"); }},
        HideRefusal{"container_not_a_picture",
                    [](TStego&, RunFiles& f) {
                        // The expected picture is replaced along with the file, because the test
                        // finally compares the container with it.
                        f.picture = randomBytes(20000, 9);
                        writeBytes(f.container, f.picture);
                    }},
        HideRefusal{"output_is_the_container",
                    [](TStego& s, RunFiles& f) { s.StegoFile.Path = f.container; }},
        HideRefusal{"output_is_the_file",
                    [](TStego& s, RunFiles& f) { s.StegoFile.Path = f.chosen; }},
        HideRefusal{"output_exists", [](TStego&, RunFiles& f) { writeBytes(f.stego, {'o'}); }},
        HideRefusal{"file_over_the_capacity",
                    [](TStego&, RunFiles& f) { writeBytes(f.chosen, Bytes(1500, 'x')); }},
        // Admitted by the capacity rule ((12342 - 386) / 8 = 1494) but not by the layout: one
        // byte every 7.
        HideRefusal{"medium_overlap",
                    [](TStego&, RunFiles& f) { writeBytes(f.chosen, Bytes(1490, 'x')); }}),
    [](const testing::TestParamInfo<HideRefusal>& p) { return std::string(p.param.label); });

TEST(StegoRun, ASuccessfulHidingFillsWhatTheWindowsRead)
{
    RunFiles f;
    TStego s;
    f.SetUp(s);
    // This cipher is chosen because it stores more than the file itself, which makes the sizes
    // below tell the stages apart.
    s.Alg = 'w';
    s.Hidden.Del = true;
    TCode code;
    Totals totals;
    stego::HideRun(s, code, f.chosen, totals.progress());

    const auto size = static_cast<std::int64_t>(f.picture.size());
    EXPECT_EQ(s.Hidden.Path, f.chosen);
    EXPECT_EQ(s.Hidden.Name, "letter");
    // The 300 bytes of the letter and 2 that the wave cipher adds.
    EXPECT_EQ(s.Hidden.Size, 302);
    EXPECT_EQ(s.StegoFile.Name, "stego");
    EXPECT_EQ(s.Container.Size, size);
    EXPECT_EQ(s.StegoFile.Size, size);
    EXPECT_EQ(s.Capacity, stego::AdmittedCapacity(size));
    EXPECT_FALSE(s.Error);
    // The two stages count different things: the cipher the 300 bytes of the letter, the stego
    // stage the whole picture and the 302 bytes put into it, 12342 + 302 = 12644.
    EXPECT_EQ(totals.cipher, 300);
    EXPECT_EQ(totals.stego, size + 302);
    // Deleted as asked; nothing else left in the folder but the picture and the stego file.
    EXPECT_EQ(listDir(f.dir.path()), (std::vector<std::string>{"picture.bmp", "stego.bmp"}));

    // A new object, so the name, size and cipher used for extraction have to come from the stego
    // file through ReadHeader.
    TStego back;
    back.StegoFile.Path = f.stego;
    ASSERT_TRUE(back.IsStego());
    back.ReadHeader();
    EXPECT_EQ(back.Hidden.Name, "letter");
    // The output path is passed to the run separately, so this field must come through unchanged.
    back.Hidden.Path = "as the window set it";
    Totals out;
    stego::ExtractRun(back, code, f.output, out.progress());
    EXPECT_EQ(readBytes(f.output), f.plain);
    EXPECT_EQ(back.Hidden.Path, "as the window set it");
    EXPECT_EQ(back.Hidden.Size, 302);
    // The mirror of the hiding: 302 bytes are taken from the picture, and 300 are left after
    // deciphering.
    EXPECT_EQ(out.stego, 302);
    EXPECT_EQ(out.cipher, 300);
}

struct ExtractRefusal {
    const char* label;
    std::function<void(TStego&, RunFiles&, std::string& output)> change;
};

class ExtractRefused : public testing::TestWithParam<ExtractRefusal> {};

TEST_P(ExtractRefused, LeavesTheObjectAndTheFolderAsTheyWere)
{
    RunFiles f;
    TCode code;
    {
        // This object ends with the block, so the extraction cannot lean on fields left over from
        // hiding. The empty braces give a run without progress callbacks.
        TStego s;
        f.SetUp(s);
        stego::HideRun(s, code, f.chosen, {});
    }
    TStego s;
    s.StegoFile.Path = f.stego;
    s.ReadHeader();
    s.Hidden.Path = f.output;
    std::string output = f.output;
    // Runs after the header is read, so a case can override what the header said, and before the
    // snapshots are taken.
    GetParam().change(s, f, output);
    const auto fields = FieldsOf(s);
    const auto files = listDir(f.dir.path());
    EXPECT_THROW(stego::ExtractRun(s, code, output, {}), zef::Refusal);
    EXPECT_EQ(FieldsOf(s), fields);
    EXPECT_EQ(listDir(f.dir.path()), files);
}

INSTANTIATE_TEST_SUITE_P(
    StegoRun, ExtractRefused,
    testing::Values(
        ExtractRefusal{"no_output", [](TStego&, RunFiles&, std::string& o) { o.clear(); }},
        ExtractRefusal{"output_is_the_stego_file",
                       [](TStego&, RunFiles& f, std::string& o) { o = f.stego; }},
        ExtractRefusal{"output_exists",
                       [](TStego&, RunFiles& f, std::string&) { writeBytes(f.output, {'o'}); }},
        ExtractRefusal{"unknown_cipher", [](TStego& s, RunFiles&, std::string&) { s.Alg = '?'; }},
        // A header that records fewer bytes than the wave cipher's key.
        ExtractRefusal{"wave_without_its_key",
                       [](TStego& s, RunFiles&, std::string&) {
                           // The hiding used another cipher. The wave cipher needs 2 bytes of its
                           // own, so a recorded size of 1 is too small.
                           s.Alg = 'w';
                           s.Hidden.Size = 1;
                       }}),
    [](const testing::TestParamInfo<ExtractRefusal>& p) { return std::string(p.param.label); });

// The table: codes and indices are inverse, and every level selects its own layout.
TEST(StegoCodes, CodesIndicesAndLayoutsAgree)
{
    for (int i = 0; i < static_cast<int>(stego::Ciphers.size()); ++i) {
        // Going from index to code and back also proves the codes distinct, since a shared code
        // would return the same index twice.
        EXPECT_EQ(stego::CipherIndex(stego::CipherCode(i)), i);
        EXPECT_EQ(stego::CipherOf(stego::CipherCode(i)), stego::Ciphers[i].cipher);
    }
    for (int i = 0; i < static_cast<int>(stego::Levels.size()); ++i) {
        EXPECT_EQ(stego::LevelIndex(stego::LevelCode(i)), i);
        // Fails if a level's code leads to the layout of another level.
        EXPECT_EQ(stego::LayoutText(stego::LayoutOf(stego::LevelCode(i))),
                  stego::LevelText(stego::LevelCode(i)));
    }
    EXPECT_EQ(stego::LevelFinishedText('h'), "Тяжело");
    // Unknown codes and indices do not throw; each lookup has its own value for not found: -1, a
    // null character, 0 or an empty text.
    EXPECT_EQ(stego::CipherIndex('x'), -1);
    EXPECT_EQ(stego::CipherCode(4), '\0');
    EXPECT_EQ(stego::LayoutOf('x'), 0);
    EXPECT_EQ(stego::CipherText('x'), "");
}

TEST(StegoCodes, CapacityRulesTruncateTowardZero)
{
    // The rule is (size - 386) / 8 in integers. For 300 that is -86 / 8 = -10, where rounding down
    // would give -11, and for 1000 it is 614 / 8 = 76.
    const std::pair<std::int64_t, std::int64_t> admitted[] = {{1000, 76}, {300, -10}, {386, 0}};
    for (const auto& [size, capacity] : admitted)
        EXPECT_EQ(stego::AdmittedCapacity(size), capacity) << size;
}

}  // namespace
