#pragma once

#include <QMap>

class QPlainTextEdit;

// The operator's undo and redo in a pane, over the document's own history.
// What the pane changes after an edit of the operator's to keep its rules
// (the re-cut of its blocks, a character the code page cannot hold made '?')
// is an undo step of its own, made after the edit's step has closed: it is
// noted here as following that step, and undone and redone together with
// it, so that Ctrl+Z undoes what the operator did, whole, in one press. A
// run of typing is one step until the caret moves (startNewStep).
class EditHistory {
public:
    explicit EditHistory(QPlainTextEdit &editor);

    // The document's undo steps from `before` (exclusive) to `after`
    // (inclusive) follow the step at `before`. A single step counts as any
    // run does: the document records one for a change at the text's very
    // start, where it notes no caret move before it (a soft break taken out
    // there).
    void noteFollowing(int before, int after);
    // The operator's next edit starts an undo step of its own, however it
    // comes: the document joins typing to the step before only while it
    // counts itself modified since it was last marked unmodified, so this
    // marks it so (nothing else reads that mark).
    void startNewStep();
    void undo();
    void redo();
    // Forgets what was noted: the document's history was emptied.
    void clear();

private:
    void forgetAbove(int steps);

    QPlainTextEdit &m_editor;
    QMap<int, int> m_following; // the last step of a following run -> the step it follows
};
