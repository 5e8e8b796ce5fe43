#pragma once

// The source tree and the build folder the tests were configured from, and a
// reader for the files they hold.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace buildtree
{

inline std::filesystem::path sourcedir()
{
    return ZQ_SOURCE_DIR;
}

inline std::filesystem::path builddir()
{
    return ZQ_BINARY_DIR;
}

inline std::string readfile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first shell block of the README that holds `text`, without its fences;
// empty when there is none.
inline std::string readmeblock(const std::string &text)
{
    const std::string readme = readfile(sourcedir() / "README.md");
    const std::string open = "```sh\n", close = "```\n";
    for (auto at = readme.find(open); at != std::string::npos; at = readme.find(open, at)) {
        at += open.size();
        auto end = readme.find(close, at);
        if (end == std::string::npos) break;
        std::string block = readme.substr(at, end - at);
        if (block.find(text) != std::string::npos) return block;
        at = end + close.size();
    }
    return "";
}

} // namespace buildtree
