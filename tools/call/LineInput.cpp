#include "LineInput.h"

#include <cstdio>
#include <histedit.h>
#include <unistd.h>

namespace {

char *prompt(EditLine *) { return const_cast<char *>("quorbelin-call> "); }

bool isBlank(const std::string &line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

} // namespace

LineInput::LineInput()
{
    if (!::isatty(STDIN_FILENO))
        return;
    m_editor = ::el_init("quorbelin-call", stdin, stderr, stderr);
    m_history = ::history_init();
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
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') {
        if (line.size() < maxLineBytes)
            line += static_cast<char>(c);
        else
            tooLong = true;
    }
    return c != EOF || !line.empty() || tooLong;
}

bool LineInput::nextTyped(std::string &line, bool &tooLong)
{
    int count = 0;
    const char *typed = ::el_gets(m_editor, &count);
    if (!typed || count <= 0)
        return false;
    line.assign(typed, static_cast<size_t>(count));
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (line.size() > maxLineBytes) {
        line.resize(maxLineBytes);
        tooLong = true;
    }
    if (!isBlank(line)) {
        HistEvent event;
        ::history(m_history, &event, H_ENTER, line.c_str());
    }
    return true;
}
