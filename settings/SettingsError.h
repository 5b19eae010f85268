#pragma once

#include <stdexcept>
#include <string>

// A settings file that cannot be read; the message names the file and the
// system's reason.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
