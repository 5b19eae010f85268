/*
 * Points QB_RECORDER_LOG at calls.log in a fresh TempDir and clears the other three QB_RECORDER_
 * variables, so settings left by an earlier test don't carry over. The destructor unsets all four.
 * calls() reads the log back one line per entry, and a log that was never written gives an empty
 * list. The environment is process-wide, so two live instances share these variables.
 */
#pragma once

#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Sets up the recording stand-in module's environment for a test and reads
// back the calls it recorded.
class RecorderLog {
public:
    RecorderLog()
    {
        ::setenv("QB_RECORDER_LOG", m_dir.file("calls.log").c_str(), 1);
        ::unsetenv("QB_RECORDER_OMIT");
        ::unsetenv("QB_RECORDER_FAIL");
        ::unsetenv("QB_RECORDER_RESULT");
    }
    ~RecorderLog()
    {
        for (const char *name : {"QB_RECORDER_LOG", "QB_RECORDER_OMIT", "QB_RECORDER_FAIL", "QB_RECORDER_RESULT"})
            ::unsetenv(name);
    }
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_dir.file("calls.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string path() const { return m_dir.file("calls.log").string(); }

private:
    TempDir m_dir;
};
