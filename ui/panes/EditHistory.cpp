/*
 * Maps undo-step counts to runs of pane-made steps, so that undo and redo take such a run together
 * with the operator's edit it follows.
 */
#include "EditHistory.h"

#include <QPlainTextEdit>

EditHistory::EditHistory(QPlainTextEdit &editor) : m_editor(editor)
{
    // The redo steps are dropped when a new edit follows an undo: runs noted
    // among them no longer name the steps they did.
    QObject::connect(editor.document(), &QTextDocument::redoAvailable, &editor, [this](bool available) {
        if (!available)
            forgetAbove(m_editor.document()->availableUndoSteps());
    });
}

void EditHistory::noteFollowing(int before, int after)
{
    forgetAbove(before);
    m_following.insert(after, before);
}

void EditHistory::startNewStep() { m_editor.document()->setModified(false); }

void EditHistory::undo()
{
    const int top = m_editor.document()->availableUndoSteps();
    m_editor.undo();
    // Example: with (5 -> 4) noted, an undo at 5 leaves 4, which equals the noted value, so step 4
    // is undone too.
    if (m_following.contains(top) && m_editor.document()->availableUndoSteps() == m_following.value(top))
        m_editor.undo();
}

void EditHistory::redo()
{
    m_editor.redo();
    const int now = m_editor.document()->availableUndoSteps();
    // Example: a redo from 3 to 4 finds a run noted as following 4, so it redoes once more, to 5.
    for (auto it = m_following.cbegin(); it != m_following.cend(); ++it)
        if (it.value() == now) {
            m_editor.redo();
            break;
        }
}

void EditHistory::clear() { m_following.clear(); }

void EditHistory::forgetAbove(int steps)
{
    // upperBound keeps only the keys up to `steps`, dropping the runs whose steps no longer exist.
    m_following.erase(m_following.upperBound(steps), m_following.end());
}
