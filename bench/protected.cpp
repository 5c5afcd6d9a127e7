// The protected format's first version, hidden as the program hid it before the second took its
// place, for the benchmark's pairs (make bench): the second version's hiding is measured against
// it on the same picture and file.
//
//   zef-bench-protected hide1 CONTAINER FILE OUTPUT PASSWORD
//
// As the first version's run did: the container opened once and decoded to its last sample (the
// check a plan made of it), then the one writing pass. Exits with 1 and the reason when the
// hiding is refused.

#include "carrier/Containers.h"
#include "core/Errors.h"
#include "core/Files.h"
#include "protect/Versions.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 6 || std::string(argv[1]) != "hide1") {
        std::fprintf(stderr, "usage: %s hide1 CONTAINER FILE OUTPUT PASSWORD\n", argv[0]);
        return 2;
    }
    try {
        const auto cover = carrier::Open(argv[2]);
        carrier::ReadThrough(*cover);
        const zef::InFile file(argv[3]);
        const std::string name = std::filesystem::path(argv[3]).filename().string();
        protect::detail::HideVersionOne(*cover, {file, name, argv[5], 'e', argv[4], true, argv[2]});
    } catch (const zef::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
