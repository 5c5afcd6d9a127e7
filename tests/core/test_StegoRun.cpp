#include "stego/StegoRun.h"

#include "core/Errors.h"
#include "support/JpegMaker.h"
#include "support/ProtectedRuns.h"
#include "support/SoundPictureMaker.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// A hiding as a window sets it up: a 64 x 64 picture (128 x 128 for the protected format, whose
// header alone takes more than the smaller one allows at «Средне»), a text file, the stego file
// still to come, and fields that the run must not touch unless it succeeds.
struct RunFiles {
    TempDir dir;
    std::string container = dir.file("picture.bmp");
    std::string chosen = dir.file("letter.txt");
    std::string stego = dir.file("stego.bmp");
    std::string output = dir.file("out.txt");
    Bytes picture;
    Bytes plain = randomBytes(300, 5);

    explicit RunFiles(int side = 64) : picture(makeBmp(side, side))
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

// The hiding the window would plan with the fields RunFiles::SetUp gives.
stego::HidePlan planOf(const RunFiles& f)
{
    stego::HidePlan plan;
    plan.file = f.chosen;
    plan.container = f.container;
    plan.output = f.stego;
    plan.level = 'm';
    plan.cipher = 'c';
    plan.password = "ключ";
    return plan;
}

// The extraction that names what the header of `s` records, into `output`.
stego::ExtractPlan extractionOf(const TStego& s, const std::string& output)
{
    stego::ExtractPlan plan;
    plan.stego = s.StegoFile.Path;
    plan.output = output;
    plan.level = s.Level;
    plan.cipher = s.Alg;
    plan.password = s.Pass;
    return plan;
}

struct HideRefusal {
    const char* label;
    std::function<void(stego::HidePlan&, RunFiles&)> change;
};

class HideRefused : public testing::TestWithParam<HideRefusal> {};

TEST_P(HideRefused, LeavesTheObjectAndTheFolderAsTheyWere)
{
    RunFiles f;
    TStego s;
    f.SetUp(s);
    stego::HidePlan plan = planOf(f);
    GetParam().change(plan, f);
    const auto fields = FieldsOf(s);
    const auto files = listDir(f.dir.path());
    TCode code;
    Totals totals;
    EXPECT_THROW(stego::HideRun(plan, s, code, totals.progress()), stego::PlanRefused);
    EXPECT_EQ(FieldsOf(s), fields);
    EXPECT_EQ(listDir(f.dir.path()), files);
    EXPECT_EQ(readBytes(f.container), f.picture);
}

INSTANTIATE_TEST_SUITE_P(
    StegoRun, HideRefused,
    testing::Values(
        HideRefusal{"unknown_cipher", [](stego::HidePlan& p, RunFiles&) { p.cipher = 'q'; }},
        HideRefusal{"unknown_level", [](stego::HidePlan& p, RunFiles&) { p.level = 'q'; }},
        HideRefusal{"empty_password", [](stego::HidePlan& p, RunFiles&) { p.password.clear(); }},
        HideRefusal{"password_of_11",
                    [](stego::HidePlan& p, RunFiles&) { p.password = "12345678901"; }},
        HideRefusal{"password_outside_1251",
                    [](stego::HidePlan& p, RunFiles&) { p.password = "日本"; }},
        HideRefusal{"no_stego_path", [](stego::HidePlan& p, RunFiles&) { p.output.clear(); }},
        HideRefusal{"missing_file",
                    [](stego::HidePlan& p, RunFiles& f) { p.file = f.dir.file("none.txt"); }},
        HideRefusal{"missing_container",
                    [](stego::HidePlan& p, RunFiles& f) { p.container = f.dir.file("none.bmp"); }},
        HideRefusal{"container_not_a_picture",
                    [](stego::HidePlan&, RunFiles& f) {
                        f.picture = randomBytes(20000, 9);
                        writeBytes(f.container, f.picture);
                    }},
        HideRefusal{"output_is_the_container",
                    [](stego::HidePlan& p, RunFiles& f) { p.output = f.container; }},
        HideRefusal{"output_is_the_file",
                    [](stego::HidePlan& p, RunFiles& f) { p.output = f.chosen; }},
        HideRefusal{"output_exists",
                    [](stego::HidePlan&, RunFiles& f) { writeBytes(f.stego, {'o'}); }},
        HideRefusal{"file_over_the_capacity",
                    [](stego::HidePlan&, RunFiles& f) { writeBytes(f.chosen, Bytes(1500, 'x')); }},
        // Admitted by the capacity rule ((12342 - 386) / 8 = 1494) but not by the layout: one
        // byte every 7.
        HideRefusal{"medium_overlap",
                    [](stego::HidePlan&, RunFiles& f) { writeBytes(f.chosen, Bytes(1490, 'x')); }},
        HideRefusal{"protected_over_the_capacity",
                    [](stego::HidePlan& p, RunFiles& f) {
                        p.cipher = 'x';
                        writeBytes(f.chosen, Bytes(3000, 'x'));
                    }}),
    [](const testing::TestParamInfo<HideRefusal>& p) { return std::string(p.param.label); });

TEST(StegoRun, ASuccessfulHidingFillsWhatTheWindowsRead)
{
    RunFiles f;
    TStego s;
    f.SetUp(s);
    stego::HidePlan plan = planOf(f);
    plan.cipher = 'w';
    plan.deleteFile = true;
    TCode code;
    Totals totals;
    stego::HideRun(plan, s, code, totals.progress());

    const auto size = static_cast<std::int64_t>(f.picture.size());
    EXPECT_EQ(s.Hidden.Path, f.chosen);
    EXPECT_EQ(s.Hidden.Name, "letter");
    EXPECT_EQ(s.Hidden.Size, 302);
    EXPECT_EQ(s.StegoFile.Name, "stego");
    EXPECT_EQ(s.Container.Size, size);
    EXPECT_EQ(s.StegoFile.Size, size);
    EXPECT_EQ(s.Capacity, stego::AdmittedCapacity(size));
    EXPECT_EQ(s.Level, 'm');
    EXPECT_EQ(s.Alg, 'w');
    EXPECT_FALSE(s.Error);
    EXPECT_EQ(totals.cipher, 300);
    EXPECT_EQ(totals.stego, size + 302);
    // Deleted as asked; nothing else left in the folder but the picture and the stego file.
    EXPECT_EQ(listDir(f.dir.path()), (std::vector<std::string>{"picture.bmp", "stego.bmp"}));

    TStego back;
    back.StegoFile.Path = f.stego;
    ASSERT_TRUE(back.IsStego());
    back.ReadHeader();
    EXPECT_EQ(back.Hidden.Name, "letter");
    back.Hidden.Path = "as the window set it";
    Totals out;
    EXPECT_EQ(stego::ExtractRun(extractionOf(back, f.output), back, code, out.progress()),
              f.output);
    EXPECT_EQ(readBytes(f.output), f.plain);
    EXPECT_EQ(back.Hidden.Path, "as the window set it");
    EXPECT_EQ(back.Hidden.Size, 302);
    EXPECT_EQ(out.stego, 302);
    EXPECT_EQ(out.cipher, 300);
}

// The password is the run's for the run only: a finished run leaves it nowhere it was put, in
// either format; a refused one gives the caller's fields back as they were, and the cipher
// object's copy goes whatever happens.
TEST(StegoRun, APasswordIsGoneWhenTheRunIsOver)
{
    for (char cipher : {'c', 'x'}) {
        SCOPED_TRACE(cipher);
        RunFiles f(cipher == 'x' ? 128 : 64);
        TStego s;
        f.SetUp(s);
        stego::HidePlan plan = planOf(f);
        plan.cipher = cipher;
        TCode code;
        writeBytes(f.stego, {'o'});
        EXPECT_THROW(stego::HideRun(plan, s, code), stego::PlanRefused);
        EXPECT_EQ(s.Pass, "ключ");
        EXPECT_TRUE(code.Pass.empty());
        std::filesystem::remove(f.stego);

        stego::HideRun(plan, s, code);
        EXPECT_TRUE(s.Pass.empty());
        EXPECT_TRUE(code.Pass.empty());

        TStego back;
        back.StegoFile.Path = f.stego;
        stego::ExtractPlan extraction = extractionOf(back, f.output);
        extraction.cipher = cipher;
        extraction.password = "ключ";
        if (cipher != 'x') {
            ASSERT_TRUE(back.IsStego());
            back.ReadHeader();
            extraction = extractionOf(back, f.output);
        }
        stego::ExtractRun(extraction, back, code);
        EXPECT_EQ(readBytes(f.output), f.plain);
        EXPECT_TRUE(back.Pass.empty());
        EXPECT_TRUE(code.Pass.empty());
    }
}

// What the user asked to be rid of goes once the output is in place, and only while it is still
// the file that was read: a file put under its name meanwhile stays, and so does everything when
// the run fails.
TEST(StegoRun, TheProtectedRunDeletesOnlyWhatItReadAndOnlyAfterSuccess)
{
    RunFiles f(128);
    TStego s;
    TCode code;
    stego::HidePlan plan = planOf(f);
    plan.cipher = 'x';
    plan.deleteFile = plan.deleteContainer = true;
    writeBytes(f.stego, {'o'});
    EXPECT_THROW(stego::HideRun(plan, s, code), zef::Refusal);
    EXPECT_TRUE(std::filesystem::exists(f.chosen) && std::filesystem::exists(f.container));
    std::filesystem::remove(f.stego);

    // While the pass runs, the container is moved away and another file takes its name.
    const std::string moved = f.dir.file("moved.bmp");
    bool swapped = false;
    stego::RunProgress progress;
    progress.stego = [&](std::int64_t) {
        if (swapped)
            return;
        std::filesystem::rename(f.container, moved);
        writeBytes(f.container, {'n', 'e', 'w'});
        swapped = true;
    };
    stego::HideRun(plan, s, code, progress);
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(std::filesystem::exists(f.chosen));
    EXPECT_EQ(readBytes(f.container), Bytes({'n', 'e', 'w'}));
    EXPECT_EQ(readBytes(moved), f.picture);

    stego::ExtractPlan extraction;
    extraction.stego = f.stego;
    extraction.output = f.output;
    extraction.cipher = 'x';
    extraction.password = "ключ";
    extraction.deleteStego = true;
    writeBytes(f.output, {'o'});
    EXPECT_THROW(stego::ExtractRun(extraction, s, code), zef::Refusal);
    EXPECT_TRUE(std::filesystem::exists(f.stego));
    extraction.replaceOutput = true;
    EXPECT_EQ(stego::ExtractRun(extraction, s, code), f.output);
    EXPECT_EQ(readBytes(f.output), f.plain);
    EXPECT_FALSE(std::filesystem::exists(f.stego));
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
        TStego s;
        stego::HideRun(planOf(f), s, code);
    }
    TStego s;
    s.StegoFile.Path = f.stego;
    s.ReadHeader();
    s.Hidden.Path = f.output;
    const stego::ExtractPlan named = extractionOf(s, f.output);
    std::string output = f.output;
    GetParam().change(s, f, output);
    stego::ExtractPlan plan = extractionOf(s, output);
    plan.password = named.password;
    const auto fields = FieldsOf(s);
    const auto files = listDir(f.dir.path());
    EXPECT_THROW(stego::ExtractRun(plan, s, code), zef::Refusal);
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
        // A header that records the protected cipher, which the first format never writes.
        ExtractRefusal{"protected_cipher_in_a_header",
                       [](TStego& s, RunFiles&, std::string&) { s.Alg = 'x'; }},
        // A header that records fewer bytes than the wave cipher's key.
        ExtractRefusal{"wave_without_its_key",
                       [](TStego& s, RunFiles&, std::string&) {
                           s.Alg = 'w';
                           s.Hidden.Size = 1;
                       }}),
    [](const testing::TestParamInfo<ExtractRefusal>& p) { return std::string(p.param.label); });

// The table: codes and indices are inverse, and every level selects its own layout.
TEST(StegoCodes, CodesIndicesAndLayoutsAgree)
{
    for (int i = 0; i < static_cast<int>(stego::Ciphers.size()); ++i)
        EXPECT_EQ(stego::CipherIndex(stego::CipherCode(i)), i);
    for (int i = 0; i < stego::PlainCipherCount; ++i)
        EXPECT_EQ(stego::CipherOf(stego::CipherCode(i)), stego::Ciphers[i].cipher);
    for (int i = 0; i < static_cast<int>(stego::Levels.size()); ++i) {
        EXPECT_EQ(stego::LevelIndex(stego::LevelCode(i)), i);
        EXPECT_EQ(stego::LayoutText(stego::LayoutOf(stego::LevelCode(i))),
                  stego::LevelText(stego::LevelCode(i)));
    }
    EXPECT_EQ(stego::LevelFinishedText('h'), "Тяжело");
    EXPECT_EQ(stego::CipherIndex('x'), 4);
    EXPECT_EQ(stego::CipherCode(4), 'x');
    EXPECT_EQ(stego::FormatOf('x'), stego::ProtectedFormat);
    EXPECT_EQ(stego::FormatOf('c'), stego::PlainFormat);
    EXPECT_EQ(stego::FormatOf('?'), 0);
    EXPECT_EQ(stego::CipherOf('x'), std::nullopt);
    // A first-format header that records 'x' records no cipher of its format.
    EXPECT_EQ(stego::CipherTextOrCode('x'), "неизвестен (код 120)");
    EXPECT_EQ(stego::CipherCode(5), '\0');
    EXPECT_EQ(stego::LayoutOf('x'), 0);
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

namespace {

struct ProtectedCover {
    const char* name;
    std::function<zeftest::Bytes()> make;
};

}  // namespace

// The windows' bars are sized by the container's file and filled by what the run reports: a
// protected run in every kind of container reports exactly that size, so they end full.
TEST(StegoRun, AProtectedRunReportsTheContainersWholeSize)
{
    const ProtectedCover covers[] = {
        {"picture.bmp", [] { return zeftest::makeBmp(300, 200); }},
        {"picture.png",
         [] {
             const zeftest::PngKind kind{2, 8, false, 300, 200};
             return zeftest::pngFile(zeftest::encodePng(kind, zeftest::pngSamples(kind)));
         }},
        {"sound.wav",
         [] {
             zeftest::Bytes samples(4 * 40000);
             std::uint32_t x = 1;
             for (auto& b : samples)
                 b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
             return zeftest::makeWav({16, 0, 2, false, 1, 40000}, samples);
         }},
        {"picture.jpg",
         [] {
             zeftest::JpegKind kind;
             kind.width = 640;
             kind.height = 480;
             return zeftest::makeJpeg(kind);
         }},
    };
    for (const ProtectedCover& c : covers) {
        SCOPED_TRACE(c.name);
        zeftest::TempDir dir;
        const std::string cover = dir.file(c.name);
        zeftest::writeBytes(cover, c.make());
        zeftest::writeText(dir.file("letter.txt"), std::string(200, 'a'));
        const std::string stegoFile =
            dir.file(std::string("stego") + std::filesystem::path(c.name).extension().string());
        TStego s;
        TCode code;
        Totals hiding;
        stego::HideRun(zeftest::protectedPlan(cover, dir.file("letter.txt"), stegoFile, "пароль"),
                       s, code, hiding.progress());
        EXPECT_EQ(hiding.stego, static_cast<std::int64_t>(std::filesystem::file_size(cover)));

        stego::ExtractPlan back;
        back.stego = stegoFile;
        back.output = dir.file("out.txt");
        back.cipher = 'x';
        back.password = "пароль";
        Totals extraction;
        TStego unused;
        stego::ExtractRun(std::move(back), unused, code, extraction.progress());
        EXPECT_EQ(extraction.stego,
                  static_cast<std::int64_t>(std::filesystem::file_size(stegoFile)));
        EXPECT_EQ(readBytes(dir.file("out.txt")), zeftest::readBytes(dir.file("letter.txt")));
    }
}
