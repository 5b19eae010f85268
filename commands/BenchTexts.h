/*
 * Holds the bench's Russian texts: the message-box caption, the not-loaded and load-failure
 * messages, and the result suffixes for report lines. Each is an inline QString, built once and
 * shared by every file that includes it.
 */
#pragma once

#include <QString>

// The bench's fixed texts.
namespace benchtexts {

inline const QString informationCaption = QStringLiteral("Информация");
inline const QString notLoaded = QStringLiteral("Библиотека Quorbelin.dll не подключена");
inline const QString loadFailure = QStringLiteral(
    "Не удается подключить библиотеку Quorbelin.dll\r\n\r\n"
    "Необходимо зарегистрировать данную dll в реестре\r\nWindows при помощи утилиты regsvr32");

// The leading two spaces keep the suffix apart from the time text that CommandHandlers::report
// puts in front of it.
inline const QString connectOk = QStringLiteral("  Client.Connect - успешно");
inline const QString connectFailed = QStringLiteral("  Client.Connect - ошибка");
inline const QString disconnectDone = QStringLiteral("  Client.Disconnect - выполнено");
inline const QString writeOk = QStringLiteral("  Client.WriteString - успешно");
inline const QString writeFailed = QStringLiteral("  Client.WriteString - ошибка");
inline const QString readOk = QStringLiteral("  Client.ReadString - успешно");
inline const QString readFailed = QStringLiteral("  Client.ReadString - ошибка");

} // namespace benchtexts
