#pragma once

#include <filesystem>
#include <string>

// Small file helpers for tests.
namespace testfiles {

// The whole file's bytes; empty when it cannot be read.
std::string read(const std::filesystem::path &path);

} // namespace testfiles
