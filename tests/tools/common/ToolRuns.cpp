/*
 * Helpers shared by the tools' program tests. contains and readFile are thin wrappers, and
 * waitForText polls a file against a deadline. runCall builds the command line quorbelin-call
 * OPTIONS PROGID STATEMENTS and runs it through runProgram with a 60-second bound.
 */
#include "ToolRuns.h"

#include "support/HostProcess.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <thread>

namespace toolruns {

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string readFile(const std::filesystem::path &path) { return testfiles::read(path); }

bool waitForText(const std::filesystem::path &path, const std::string &text, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (contains(readFile(path), text))
            return true;
        // The whole file is read again each round, so text that arrived in several writes is still
        // found. The 10 s default gives about 200 rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int runCall(const std::vector<std::string> &options, const std::string &progId,
            const std::vector<std::string> &statements, std::string &output)
{
    std::vector<std::string> argv = {testpaths::bin("quorbelin-call")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(progId);
    argv.insert(argv.end(), statements.begin(), statements.end());
    output.clear();
    return runProgram(argv, output, 60);
}

} // namespace toolruns
