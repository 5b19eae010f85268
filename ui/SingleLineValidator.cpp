/*
 * Limits input to window text, then cuts it at the first line break, keeping the cursor where the
 * limited text puts it.
 */
#include "SingleLineValidator.h"

#include "client/WindowText.h"

namespace {

qsizetype firstLineBreak(const QString &text, qsizetype from = 0)
{
    for (qsizetype i = from; i < text.size(); ++i)
        if (text[i] == u'\r' || text[i] == u'\n')
            return i;
    return -1;
}

} // namespace

QValidator::State SingleLineValidator::validate(QString &input, int &pos) const
{
    // The text before and after pos is converted separately, so pos can be reset to the converted
    // head's length.
    const QString head = windowtext::fromOperator(input.left(pos));
    input = head + windowtext::fromOperator(input.mid(pos));
    pos = static_cast<int>(head.size());
    const qsizetype cut = firstLineBreak(input);
    if (cut < 0)
        return Acceptable;
    // A break before pos means the text between them is dropped and the cursor moves back to the
    // break.
    if (cut < pos) {
        input.remove(cut, pos - cut);
        pos = static_cast<int>(cut);
    }
    const qsizetype rest = firstLineBreak(input, pos);
    if (rest >= 0)
        input.truncate(rest);
    return Acceptable;
}
