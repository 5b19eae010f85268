#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// What the tools' program tests share: running quorbelin-call and waiting
// (bounded) for a file to show a text.
namespace toolruns {

bool contains(const std::string &text, const std::string &part);
std::string readFile(const std::filesystem::path &path);
// Waits until the file holds text, or limit passes; true when it did.
bool waitForText(const std::filesystem::path &path, const std::string &text,
                 std::chrono::seconds limit = std::chrono::seconds(10));
// Runs quorbelin-call OPTIONS PROGID STATEMENTS; its exit code, and what it
// printed on both streams in output.
int runCall(const std::vector<std::string> &options, const std::string &progId,
            const std::vector<std::string> &statements, std::string &output);

} // namespace toolruns
