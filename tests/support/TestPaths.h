#pragma once

#include <string>

// Where the build put the programs and modules under test.
namespace testpaths {

inline std::string binDir() { return QB_TEST_BIN_DIR; }
inline std::string bin(const std::string &name) { return binDir() + "/" + name; }
inline std::string sourceDir() { return QB_TEST_SOURCE_DIR; }

} // namespace testpaths
