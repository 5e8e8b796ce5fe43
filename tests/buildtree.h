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

} // namespace buildtree
