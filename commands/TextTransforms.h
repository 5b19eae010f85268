#pragma once

#include <QByteArray>
#include <QString>

// The bench's text treatments, each one pass over the text.
namespace texttransforms {

// Received text for the receive pane: every LF gets a CR in front of it
// (whatever precedes it), then every tab becomes one space.
QString receivedToPane(const QString &received);

// File bytes for the send pane: the bytes up to the first zero byte, with
// every line break made CR LF (CR LF kept, lone CR and lone LF become CR LF).
QByteArray fileBytesToPane(QByteArrayView bytes);

// Pane text (CR LF breaks) to the plain form a text widget holds (LF), and
// back. A CR not followed by LF is kept.
QString paneToWidget(QString paneText);
QString widgetToPane(const QString &widgetText);

} // namespace texttransforms
