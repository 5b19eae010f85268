#pragma once

#include "CallRunner.h"

#include <string>

// Runs quorbelin-call's statements on one object and prints a line for
// each (for people or as JSON) on standard output; automation errors go to
// standard error, the statement and the error shown with their control
// characters escaped. Keeps the exit status: 0 while every call succeeds,
// 1 once a method failed (see CallOutcome), 2 once anything ended in an
// error. Results that cannot be written to standard output (a full disk, a
// closed descriptor) are an error too: the calls stop there.
class CallSession {
public:
    enum Status { AllSucceeded = 0, CallFailed = 1, Trouble = 2 };

    CallSession(automation::DispatchObject &object, bool json) : m_runner(object), m_json(json) {}

    // Runs one statement; false when it ended in an automation error.
    bool run(const CallStatement &statement);
    // Reports a statement that could not run (it did not parse, say).
    void trouble(const std::string &statement, const std::string &error);
    // Runs the statements on standard input, one a line (see LineInput);
    // stops at the first error unless it is a terminal.
    void runFromInput();

    int status() const { return m_status; }

private:
    // False, once said on standard error, when standard output has failed.
    bool outputWritten();

    CallRunner m_runner;
    bool m_json;
    int m_status = AllSucceeded;
    bool m_outputLost = false;
};
