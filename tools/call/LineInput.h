#pragma once

#include <cstddef>
#include <string>

typedef struct editline EditLine;
typedef struct history History;

// The lines quorbelin-call reads from standard input. At a terminal they are
// typed with line editing and a history of the session's lines (libedit,
// drawn on standard error so standard output keeps only results), after a
// prompt; anywhere else they are read as they come.
class LineInput {
public:
    LineInput();
    ~LineInput();
    LineInput(const LineInput &) = delete;
    LineInput &operator=(const LineInput &) = delete;

    bool atTerminal() const { return m_editor != nullptr; }
    // The next line without its line break, at most maxLineBytes of it
    // (tooLong tells that more was cut off); false at the end of the input.
    bool next(std::string &line, bool &tooLong);

    static constexpr size_t maxLineBytes = 1024 * 1024;
    static constexpr int historyLines = 1000;

private:
    bool nextTyped(std::string &line, bool &tooLong);

    EditLine *m_editor = nullptr;
    History *m_history = nullptr;
};
