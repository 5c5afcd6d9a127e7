// The values of --password taken out of the arguments before the parser copies them: which are
// taken, what the parser is handed instead, and that nothing of them stays where they stood.

#include "cli/CommandLinePasswords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> taken;   // what --password's function gets, in order
    std::vector<std::string> parsed;  // the arguments the parser is handed, the stand-in as "*"
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class Taking : public testing::TestWithParam<Case> {};

TEST_P(Taking, HandsTheParserAStandInAndWipesTheValue)
{
    const Case& c = GetParam();
    std::vector<std::string> storage = c.args;
    std::vector<char*> argv{const_cast<char*>("zef-cli")};
    for (std::string& a : storage)
        argv.push_back(a.data());
    zefcli::CommandLinePasswords passwords(static_cast<int>(argv.size()), argv.data());

    const std::string standIn = zefcli::CommandLinePasswords::StandIn;
    std::vector<std::string> parsed, taken;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        std::string arg = argv[i];
        if (const std::size_t at = arg.find(standIn); at != std::string::npos) {
            taken.push_back(std::string(passwords.take(standIn).view()));
            arg.replace(at, standIn.size(), "*");
        }
        parsed.push_back(arg);
    }
    EXPECT_EQ(parsed, c.parsed);
    EXPECT_EQ(taken, c.taken);
    // Where each taken value stood in the arguments, only zeros are left.
    for (const std::string& stood : storage)
        for (const std::string& value : c.taken)
            EXPECT_EQ(stood.find(value), std::string::npos) << stood;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Taking,
    testing::Values(
        Case{"separate",
             {"info", "a.png", "--password", "тайна"},
             {"тайна"},
             {"info", "a.png", "--password", "*"}},
        Case{"joined",
             {"info", "--password=тайна", "a.png"},
             {"тайна"},
             {"info", "--password=*", "a.png"}},
        Case{"empty_joined_takes_the_next",
             {"info", "--password=", "тайна"},
             {"тайна"},
             {"info", "--password=", "*"}},
        Case{"nothing_after", {"info", "a.png", "--password"}, {}, {"info", "a.png", "--password"}},
        // The parser tells a name of an option given as the value; the help asks for
        // --password=-abc for a password that starts with "-".
        Case{"an_option_after",
             {"info", "--password", "--json"},
             {},
             {"info", "--password", "--json"}},
        Case{"after_the_end_of_options",
             {"info", "--", "--password=тайна"},
             {},
             {"info", "--", "--password=тайна"}},
        Case{"the_password_file_is_no_password",
             {"info", "--password-file", "p.txt"},
             {},
             {"info", "--password-file", "p.txt"}}),
    [](const auto& p) { return std::string(p.param.name); });

// A value the parser hands over that is no stand-in is the password itself.
TEST(CommandLinePasswords, AValueNotTakenIsThePasswordItself)
{
    char arg0[] = "zef-cli";
    char* argv[] = {arg0};
    zefcli::CommandLinePasswords passwords(1, argv);
    EXPECT_EQ(passwords.take("-abc"), "-abc");
}

}  // namespace
