#pragma once

#include "CallRunner.h"

#include <string>

class CallWatch;
class ResultOutput;

// Runs quorbelin-call's statements on one object and gives a line for each
// (for people or as JSON) to the output; automation errors go to standard
// error, the statement and the error shown with their control characters
// escaped, after the results before them. Keeps the exit status: 0 while
// every call succeeds, 1 once a method failed (see CallOutcome), 2 once
// anything ended in an error; 2 stays 2 whatever comes after, and a failed
// method after an error leaves it 2. Results that cannot be written to
// standard output (a full disk, a closed descriptor) are an error too: the
// calls stop at the first statement after the failed write.
class CallSession {
public:
    enum Status { AllSucceeded = 0, CallFailed = 1, Trouble = 2 };

    // The watch is told when each call starts and ends.
    CallSession(automation::DispatchObject &object, bool json, ResultOutput &output, CallWatch &watch)
        : m_runner(object), m_json(json), m_output(output), m_watch(watch)
    {
    }

    // Runs one statement; false when it ended in an automation error or
    // its result could not be written.
    bool run(const CallStatement &statement);
    // Reports a statement that could not run (it did not parse, say).
    void trouble(const std::string &statement, const std::string &error);
    // Runs the statements on standard input, one a line (see LineInput);
    // stops at the first error unless it is a terminal. The results held
    // are written before each wait for a line.
    void runFromInput();
    // Writes the results still held; the exit status.
    int finish();

    int status() const { return m_status; }

private:
    // False, once said on standard error, when standard output has failed.
    bool outputWritten();
    // Writes the results held (before a wait for input, before a message on
    // standard error, at the end); false, once said, when standard output
    // has failed.
    bool flushResults();

    CallRunner m_runner;
    bool m_json;
    ResultOutput &m_output;
    CallWatch &m_watch;
    int m_status = AllSucceeded;
    bool m_outputLost = false;
};
