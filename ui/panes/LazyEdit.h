#pragma once

#include <QTextCursor>

class QTextDocument;

// One edit of a document (one undo step, one layout pass), begun only when
// its first change is made: a check that finds nothing to change leaves no
// trace in the undo history.
class LazyEdit {
public:
    explicit LazyEdit(QTextDocument &document);
    ~LazyEdit();
    LazyEdit(const LazyEdit &) = delete;
    LazyEdit &operator=(const LazyEdit &) = delete;

    // The cursor to change the document with; the edit begins at the first call.
    QTextCursor &cursor();
    bool begun() const { return m_begun; }

private:
    QTextCursor m_cursor;
    bool m_begun = false;
};
