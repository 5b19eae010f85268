/*
 * Reads a whole file in binary mode by streaming its buffer into a string. A file that cannot be
 * opened yields empty text.
 */
#include "TestFiles.h"

#include <fstream>
#include <sstream>

namespace testfiles {

std::string read(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testfiles
