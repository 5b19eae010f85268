#pragma once

#include <string>

// What a system error number means, in the words the operator reads: the
// common failures of connections and resources, and every failure that
// reading, opening, replacing and checking a file can end in (the file
// owners in platform/io, the trust rule), in Russian, from the table in
// SystemErrorText.cpp; any other in the system's own words. Every message to
// the operator that carries a system reason takes it from here.
namespace systemerror {

// UTF-8, lower case, no final period, e.g. "хост отказал в подключении".
std::string text(int error);

} // namespace systemerror
