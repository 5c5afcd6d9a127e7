#include "stego/Plan.h"

#include "core/Errors.h"
#include "stego/StegoRun.h"
#include "support/PlanCases.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using zeftest::Bytes;
using zeftest::makeBmp;
using zeftest::TempDir;
using zeftest::writeBytes;

namespace {

class PlanRefusals : public testing::TestWithParam<zeftest::PlanCase> {};

// Each refusal of the row, in order, with its words; and the run refuses with the first of them
// or goes ahead when there is none.
TEST_P(PlanRefusals, ComeInTheRunsOrderWithTheirWords)
{
    TempDir dir;
    const zeftest::PlanFiles files = zeftest::MakePlanFiles(dir.path().string());
    const stego::HidePlan plan = zeftest::PlanFor(GetParam(), files);
    const auto expected = GetParam().expected(files);

    const auto refusals = stego::HideRefusals(plan);
    ASSERT_EQ(refusals.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(refusals[i].check, expected[i].check) << i;
        EXPECT_EQ(refusals[i].message, expected[i].message) << i;
    }

    TStego stego;
    TCode code;
    if (expected.empty()) {
        EXPECT_NO_THROW(stego::HideRun(plan, stego, code));
        return;
    }
    try {
        stego::HideRun(plan, stego, code);
        ADD_FAILURE() << "the run went ahead";
    } catch (const stego::PlanRefused& refused) {
        EXPECT_EQ(refused.refusal().check, expected.front().check);
        EXPECT_EQ(refused.what(), expected.front().message);
    }
}

// Checked before its password is asked for, a plan is told every refusal but the password's own,
// in the same order and words; the password's come from the run that takes the files the check
// opened, which then goes ahead as the plain run does.
TEST_P(PlanRefusals, BeforeThePasswordAllButItsOwn)
{
    TempDir dir;
    const zeftest::PlanFiles files = zeftest::MakePlanFiles(dir.path().string());
    const stego::HidePlan plan = zeftest::PlanFor(GetParam(), files);
    std::vector<zeftest::ExpectedRefusal> expected = GetParam().expected(files);
    std::erase_if(expected, [](const auto& r) { return r.check == stego::Check::Password; });

    stego::HideInputs inputs;
    const auto refusals = stego::HideRefusals(plan, &inputs, stego::Password::ToBeAsked);
    ASSERT_EQ(refusals.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(refusals[i].check, expected[i].check) << i;
        EXPECT_EQ(refusals[i].message, expected[i].message) << i;
    }
    if (!refusals.empty())
        return;
    const auto all = GetParam().expected(files);
    TStego stego;
    TCode code;
    try {
        stego::HideRun(plan, std::move(inputs), stego, code);
        EXPECT_TRUE(all.empty()) << "the run went ahead";
    } catch (const stego::PlanRefused& refused) {
        ASSERT_FALSE(all.empty()) << refused.what();
        EXPECT_EQ(refused.refusal().check, stego::Check::Password);
        EXPECT_EQ(refused.what(), all.front().message);
    }
}

// A run given files that no check passed does not go ahead.
TEST(HideRun, RefusesFilesNoCheckPassed)
{
    TempDir dir;
    const zeftest::PlanFiles files = zeftest::MakePlanFiles(dir.path().string());
    stego::HidePlan plan = zeftest::PlanFor(zeftest::PlanCases().front(), files);
    TStego stego;
    TCode code;
    EXPECT_THROW(stego::HideRun(plan, stego::HideInputs{}, stego, code), zef::Error);
    EXPECT_FALSE(std::filesystem::exists(files.output));
}

INSTANTIATE_TEST_SUITE_P(Plan, PlanRefusals, testing::ValuesIn(zeftest::PlanCases()),
                         [](const auto& p) { return zeftest::TestName(p.param); });

// The protected format has no cipher of the four and takes any password up to 1024 characters,
// counted as characters, not bytes.
TEST(HideRefusals, TheProtectedFormatAsksOnlyForItsPasswordsLength)
{
    TempDir dir;
    const zeftest::PlanFiles files = zeftest::MakePlanFiles(dir.path().string());
    stego::HidePlan plan;
    plan.file = files.file;
    plan.container = files.protectedCover;
    plan.output = dir.file("out.bmp");
    plan.cipher = 'x';
    std::string longest;
    for (int i = 0; i < 1024; ++i)
        longest += "ж";
    const struct {
        std::string password;
        bool refused;
    } cases[] = {{"", true}, {"密码 · ключ long", false}, {longest, false}, {longest + "x", true}};
    for (const auto& c : cases) {
        plan.password = c.password;
        const auto refusals = stego::HideRefusals(plan);
        SCOPED_TRACE(c.password.size());
        ASSERT_EQ(refusals.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(refusals.front().check, stego::Check::Password);
        }
    }
}

// What the capacity says fits is hidden; one byte more is refused for its size, at every level,
// with a cipher that adds nothing, with the wave cipher's key and with the protected cipher, in
// pictures from one that takes nothing to one of some size.
TEST(HideCapacity, FitsExactlyAndOneMoreIsRefused)
{
    TempDir dir;
    const std::string container = dir.file("cover.bmp");
    const std::string file = dir.file("letter.txt");
    for (const auto& [width, height] :
         {std::pair{4, 4}, {6, 6}, {7, 5}, {16, 16}, {30, 30}, {40, 30}, {64, 64}}) {
        writeBytes(container, makeBmp(width, height));
        const auto size = static_cast<std::int64_t>(makeBmp(width, height).size());
        for (char level : {'e', 'm', 'h'})
            for (char cipher : {'n', 'w', 'x'}) {
                SCOPED_TRACE(std::to_string(size) + " " + level + cipher);
                stego::HidePlan plan;
                plan.file = file;
                plan.container = container;
                plan.output = dir.file("out.bmp");
                plan.level = level;
                plan.cipher = cipher;
                plan.password = "k";
                const std::int64_t capacity = stego::HideCapacity(plan);
                if (capacity >= 0) {
                    writeBytes(file, Bytes(static_cast<std::size_t>(capacity), 'x'));
                    const auto fits = stego::HideRefusals(plan);
                    EXPECT_TRUE(fits.empty()) << fits.front().message;
                }
                writeBytes(file, Bytes(static_cast<std::size_t>(capacity + 1), 'x'));
                const auto over = stego::HideRefusals(plan);
                ASSERT_EQ(over.size(), 1u);
                EXPECT_EQ(over.front().check, stego::Check::Size) << over.front().message;
            }
    }
}

TEST(HideCapacity, TakesTheWaveKeyAndTheHeaderIntoAccount)
{
    // 822 bytes: 46 at the first level, 44 with the wave cipher's two key bytes.
    EXPECT_EQ(stego::HideCapacity(822, 'e', 'c'), 46);
    EXPECT_EQ(stego::HideCapacity(822, 'e', 'w'), 44);
    // Room for the header and an empty file only: nothing is left for the wave cipher's key.
    EXPECT_EQ(stego::HideCapacity(450, 'e', 'n'), 0);
    EXPECT_EQ(stego::HideCapacity(450, 'e', 'w'), -1);
    // A short password and name leave room for the header where the longest would not.
    EXPECT_EQ(stego::HideCapacity(420, 'e', 'n', 2), 0);
    EXPECT_EQ(stego::HideCapacity(420, 'e', 'n'), -1);
    EXPECT_EQ(stego::HideCapacity(822, 'x', 'n'), -1);
    EXPECT_EQ(stego::HideCapacity(822, 'e', 'x'), -1);
}

TEST(ExtractRefusals, TheThreeComparisonsFirstThenTheOutput)
{
    TempDir dir;
    TStego header;
    header.StegoFile.Path = dir.file("stego.bmp");
    writeBytes(header.StegoFile.Path, makeBmp(16, 16));
    header.Alg = 'c';
    header.Level = 'm';
    header.Pass = "ключ";
    stego::ExtractPlan plan;
    plan.stego = header.StegoFile.Path;
    plan.output = header.StegoFile.Path;
    plan.cipher = 'v';
    plan.level = 'h';
    plan.password = "КЛЮЧ";
    const auto refusals = stego::ExtractRefusals(plan, header);
    std::vector<stego::Check> checks;
    for (const auto& r : refusals)
        checks.push_back(r.check);
    EXPECT_EQ(checks, (std::vector<stego::Check>{stego::Check::Cipher, stego::Check::Password,
                                                 stego::Check::Level, stego::Check::SameFile,
                                                 stego::Check::OutputExists}));
    EXPECT_EQ(refusals[0].message, "Алгоритм кодирования выбран неверно!");
    EXPECT_EQ(refusals[1].message, "Пароль не верен!");
    EXPECT_EQ(refusals[2].message, "Стего-алгоритм выбран неверно!");

    plan.cipher = 'c';
    plan.level = 'm';
    plan.password = "ключ";
    plan.output = dir.file("out.txt");
    EXPECT_TRUE(stego::ExtractRefusals(plan, header).empty());
}

}  // namespace
