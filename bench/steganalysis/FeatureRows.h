#pragma once

// The feature tools' common end: one row of `width` floats for every file of a list, extracted on
// `threads` threads, written as one binary file of rows in the list's order; the width goes to
// standard output for the caller to read the file back with.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace stegana {

// Reads a list of files, one a line, skipping empty lines.
inline std::vector<std::string> ReadList(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(path + ": cannot be read");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// `features(path)` gives one file's row; a row of another width, or the first failure, stops
// the whole run with its message.
template <typename Features>
void WriteFeatureRows(const std::vector<std::string>& files, std::size_t width, unsigned threads,
                      const std::string& outPath, Features features)
{
    std::vector<float> rows(files.size() * width);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::string failure;
    auto work = [&] {
        for (std::size_t i; !failed && (i = next++) < files.size();) {
            try {
                const std::vector<float> f = features(files[i]);
                if (f.size() != width)
                    throw std::runtime_error(files[i] + ": a row of another width");
                std::copy(f.begin(), f.end(), rows.begin() + static_cast<long>(i * width));
            } catch (const std::exception& e) {
                if (!failed.exchange(true))
                    failure = e.what();
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(1u, threads); ++t)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
    if (failed)
        throw std::runtime_error(failure);
    std::ofstream out(outPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(rows.data()),
              static_cast<std::streamsize>(rows.size() * sizeof(float)));
    if (!out)
        throw std::runtime_error(outPath + ": cannot be written");
    std::cout << width << "\n";
}

}  // namespace stegana
