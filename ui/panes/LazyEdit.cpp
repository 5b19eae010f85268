/*
 * Opens the cursor's edit block on first use, and closes it on destruction only if it was opened.
 */
#include "LazyEdit.h"

LazyEdit::LazyEdit(QTextDocument &document) : m_cursor(&document) {}

LazyEdit::~LazyEdit()
{
    if (m_begun)
        m_cursor.endEditBlock();
}

QTextCursor &LazyEdit::cursor()
{
    if (!m_begun) {
        m_cursor.beginEditBlock();
        m_begun = true;
    }
    return m_cursor;
}
