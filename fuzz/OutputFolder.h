#pragma once

// Where a harness writes its outputs: one folder in the system's temporary folder for the whole
// process, made at the first input and removed with what is in it when the process ends by exit()
// (libFuzzer does so after its runs, the replay after its corpus). A crash leaves it, beside the
// crash's own report.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

class OutputFolder {
public:
    OutputFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zef-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~OutputFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline const std::string& outputFolder()
{
    static const OutputFolder folder;
    return folder.path();
}

}  // namespace fuzz
