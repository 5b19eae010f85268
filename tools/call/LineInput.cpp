/*
 * Reads statements one line at a time from standard input: with editline editing and history at a
 * terminal, and with plain block reads otherwise. The beforeWait callback runs before every read
 * that may block, so held results are written before the tool waits. Both paths strip the line
 * break, cut lines longer than maxLineBytes and report the cut through tooLong.
 */
#include "LineInput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <histedit.h>
#include <unistd.h>

namespace {

char *prompt(EditLine *) { return const_cast<char *>("quorbelin-call> "); }

bool isBlank(const std::string &line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

} // namespace

LineInput::LineInput(std::function<void()> beforeWait) : m_beforeWait(std::move(beforeWait))
{
    // Line editing is set up only for a terminal; otherwise m_editor stays null and next reads
    // blocks.
    if (!::isatty(STDIN_FILENO))
        return;
    m_editor = ::el_init("quorbelin-call", stdin, stderr, stderr);
    m_history = ::history_init();
    // If either part fails to start, both are released, so m_editor and m_history are either both
    // set or both null.
    if (!m_editor || !m_history) { // no terminal editing after all: plain lines
        if (m_editor)
            ::el_end(m_editor);
        if (m_history)
            ::history_end(m_history);
        m_editor = nullptr;
        m_history = nullptr;
        return;
    }
    HistEvent event;
    ::history(m_history, &event, H_SETSIZE, historyLines);
    ::history(m_history, &event, H_SETUNIQUE, 1);
    ::el_set(m_editor, EL_EDITOR, "emacs");
    ::el_set(m_editor, EL_BIND, "^R", "em-inc-search-prev", nullptr); // as in a shell
    ::el_set(m_editor, EL_SIGNAL, 1);
    ::el_set(m_editor, EL_PROMPT, prompt);
    ::el_set(m_editor, EL_HIST, history, m_history);
}

LineInput::~LineInput()
{
    if (m_editor)
        ::el_end(m_editor);
    if (m_history)
        ::history_end(m_history);
}

bool LineInput::next(std::string &line, bool &tooLong)
{
    line.clear();
    tooLong = false;
    if (m_editor)
        return nextTyped(line, tooLong);
    for (;;) {
        // At the end of input a last line without a line break is still returned, so "A\nB" gives
        // A, then B, and then false.
        if (m_taken == m_block.size() && !readBlock())
            return !line.empty() || tooLong;
        const char *from = m_block.data() + m_taken;
        const size_t left = m_block.size() - m_taken;
        const char *end = static_cast<const char *>(std::memchr(from, '\n', left));
        const size_t length = end ? static_cast<size_t>(end - from) : left;
        // Bytes past maxLineBytes are consumed and dropped up to the line break, so an overlong
        // line is skipped whole and the next line starts clean.
        const size_t kept = std::min(length, maxLineBytes - line.size());
        line.append(from, kept);
        tooLong = tooLong || kept < length;
        // The line break is consumed but not kept.
        m_taken += end ? length + 1 : length;
        if (end)
            return true;
    }
}

bool LineInput::readBlock()
{
    if (m_ended)
        return false;
    if (m_beforeWait)
        m_beforeWait();
    m_block.resize(blockBytes);
    ssize_t n = -1;
    do
        n = ::read(STDIN_FILENO, m_block.data(), m_block.size());
    while (n < 0 && errno == EINTR);
    m_block.resize(n > 0 ? static_cast<size_t>(n) : 0);
    m_taken = 0;
    // m_ended keeps later calls from reading again once the input has ended.
    m_ended = n <= 0; // a read error ends the input as its end does
    return !m_ended;
}

bool LineInput::nextTyped(std::string &line, bool &tooLong)
{
    if (m_beforeWait)
        m_beforeWait();
    int count = 0;
    const char *typed = ::el_gets(m_editor, &count);
    // A null line or no characters from el_gets is taken as the end of input.
    if (!typed || count <= 0)
        return false;
    line.assign(typed, static_cast<size_t>(count));
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (line.size() > maxLineBytes) {
        line.resize(maxLineBytes);
        tooLong = true;
    }
    // Blank lines are kept out of the history.
    if (!isBlank(line)) {
        HistEvent event;
        ::history(m_history, &event, H_ENTER, line.c_str());
    }
    return true;
}
