#pragma once

#include "client/ReceivedText.h"

#include <QByteArray>
#include <QString>

// The bench's text treatments, each one pass over the text.
namespace texttransforms {

// File bytes for the send pane: the bytes up to the first zero byte, with
// every line break made CR LF (CR LF kept, lone CR and lone LF become CR LF).
QByteArray fileBytesToPane(QByteArrayView bytes);

// What a text widget shows for a CR that is not part of a CR LF pair: a
// visible mark, since the widget itself would take the CR as a line break.
inline constexpr char16_t loneCrMark = u'\u240D';

// Pane text (CR LF breaks) to the plain form a text widget holds: each CR LF
// pair becomes LF, a lone CR becomes loneCrMark, a lone LF stays a break.
QString paneToWidget(QString paneText);
// Window text of a received reply into the receive pane's widget form, in
// place and at the same length, in one pass, a piece at a time if need be.
// The receive pane's text is the reply with a CR put before every LF
// (whatever precedes it) and every tab made a space; so every received CR
// stands alone in it. In the widget's form each CR becomes loneCrMark, each
// tab a space, and each LF stays the line break.
void receivedToWidgetInPlace(char16_t *text, qsizetype size);
// The next piece of a received reply in the receive pane's widget form: its
// window text (ReceivedText::readWindowText), then receivedToWidgetInPlace.
qsizetype readReceivedAsWidgetText(const ReceivedText &received, qsizetype &from, char16_t *out, qsizetype room);

// The widget's plain text back to pane text: each paragraph separator or LF
// becomes CR LF, each loneCrMark a CR.
QString widgetToPane(const QString &widgetText);

} // namespace texttransforms
