#pragma once

#include <cstddef>
#include <functional>
#include <string>

typedef struct editline EditLine;
typedef struct history History;

// The lines quorbelin-call reads from standard input. At a terminal they are
// typed with line editing and a history of the session's lines (libedit,
// drawn on standard error so standard output keeps only results), after a
// prompt; anywhere else they are read as they come, a block at a time.
// beforeWait runs before each read of standard input that may wait (each
// prompt, each block), so whoever feeds the lines has every result first.
class LineInput {
public:
    explicit LineInput(std::function<void()> beforeWait = {});
    ~LineInput();
    LineInput(const LineInput &) = delete;
    LineInput &operator=(const LineInput &) = delete;

    bool atTerminal() const { return m_editor != nullptr; }
    // The next line without its line break, at most maxLineBytes of it
    // (tooLong tells that more was cut off); false at the end of the input.
    bool next(std::string &line, bool &tooLong);

    static constexpr size_t maxLineBytes = 1024 * 1024;
    static constexpr int historyLines = 1000;
    static constexpr size_t blockBytes = 64 * 1024;

private:
    bool nextTyped(std::string &line, bool &tooLong);
    // Reads the next block of standard input; false at its end (or on a
    // read error).
    bool readBlock();

    std::function<void()> m_beforeWait;
    std::string m_block; // read and not yet taken
    size_t m_taken = 0;
    bool m_ended = false;

    EditLine *m_editor = nullptr;
    History *m_history = nullptr;
};
