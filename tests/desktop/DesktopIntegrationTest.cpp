/*
 * Checks what constructing a DesktopIntegration does to the running application. Stock toolkit
 * texts in a file dialog and a line edit's menu must come out Russian for an English-locale user.
 * The application's names and version must match the desktop entry and icons in the source tree.
 * The C library's character set must become UTF-8 under any starting locale. Each test makes its
 * own DesktopIntegration.
 */
#include "app/DesktopIntegration.h"
#include "support/TestPaths.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <clocale>
#include <langinfo.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// A stock text is Russian when it has Cyrillic letters and no Latin ones
// (the mnemonic '&' and a shortcut after a tab aside).
bool isRussian(QString text)
{
    // Example: "&Копировать\tCtrl+C" becomes "Копировать", so the Latin shortcut does not count
    // against it.
    text = text.section('\t', 0, 0).remove('&');
    // Both tests are needed, so a text with no letters at all, such as "...", does not pass as
    // Russian.
    return text.contains(QRegularExpression("\\p{Cyrillic}")) && !text.contains(QRegularExpression("[A-Za-z]"));
}

QStringList fileDialogTexts()
{
    QFileDialog dialog;
    // The toolkit's own dialog is forced so that its buttons and labels exist as child widgets
    // that can be read.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList texts;
    for (const auto *button : dialog.findChildren<QAbstractButton *>())
        texts << button->text() << button->toolTip();
    for (const auto *label : dialog.findChildren<QLabel *>())
        texts << label->text();
    // Buttons without a text or tooltip add empty strings, which are dropped here.
    texts.removeAll(QString());
    return texts;
}

QStringList lineEditMenuTexts()
{
    QLineEdit edit;
    // The caller owns the menu that createStandardContextMenu returns, so unique_ptr deletes it.
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const auto *action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    return texts;
}

TEST(DesktopIntegrationTest, FileDialogAndContextMenuSpeakRussianForAnEnglishSpeakingUser)
{
    // With the system locale English, any Russian found can only come from DesktopIntegration.
    ASSERT_EQ(QLocale::system().language(), QLocale::English) << "the test's main sets an English locale";
    DesktopIntegration desktop;

    const QStringList dialog = fileDialogTexts();
    // Button texts are matched as stored, mnemonic '&' included.
    for (const char *expected : {"&Открыть", "Отмена", "Перейти к:"})
        EXPECT_TRUE(dialog.contains(QString::fromUtf8(expected))) << expected << " in " << dialog.join(" | ").toStdString();
    const QStringList menu = lineEditMenuTexts();
    EXPECT_TRUE(menu.contains(QString::fromUtf8("&Копировать\tCtrl+C"))) << menu.join(" | ").toStdString();
    for (const QString &text : dialog + menu)
        EXPECT_TRUE(isRussian(text)) << text.toStdString();
}

TEST(DesktopIntegrationTest, NamesMatchTheDesktopEntryAndItsIcons)
{
    DesktopIntegration desktop;
    const QString name = QGuiApplication::desktopFileName();
    EXPECT_EQ(name, "quorbelin-test");
    EXPECT_EQ(QCoreApplication::applicationName(), name) << "X11 takes the window's class from it";
    EXPECT_EQ(QCoreApplication::applicationVersion(), QB_TEST_PROJECT_VERSION);

    const QString app = QString::fromStdString(testpaths::sourceDir()) + "/app/";
    QFile entry(app + name + ".desktop");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << entry.fileName().toStdString();
    const QByteArray text = entry.readAll();
    // The trailing newline makes each value end there, so a longer value such as a name with
    // arguments would not match.
    for (const QString &line : {"Exec=" + name, "Icon=" + name, "StartupWMClass=" + name})
        EXPECT_TRUE(text.contains((line + '\n').toUtf8())) << line.toStdString();
    for (const QString &icon : {"icons/" + name + ".svg", "icons/" + name + ".png"})
        EXPECT_TRUE(QFile::exists(app + icon)) << icon.toStdString();
}

// Started in the POSIX locale, or in a locale of another character set, the
// bench takes UTF-8 for the C library's character category, as the toolkit
// does for its text; the other categories and a UTF-8 locale stay as given.
TEST(DesktopIntegrationTest, TheCharacterSetIsUtf8WhateverTheLocale)
{
    // The name is copied because setlocale's returned string may be overwritten by the next call.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    struct Case {
        const char *given;   // LC_ALL at the start
        const char *ctype;   // LC_CTYPE after
    };
    for (const Case &c : {Case{"C", "C.UTF-8"}, Case{"POSIX", "C.UTF-8"}, Case{"C.UTF-8", "C.UTF-8"}}) {
        ASSERT_NE(std::setlocale(LC_ALL, c.given), nullptr) << c.given;
        // These five categories must be left as given; only LC_CTYPE may change.
        const auto others = [] {
            std::string names;
            for (int category : {LC_NUMERIC, LC_TIME, LC_COLLATE, LC_MONETARY, LC_MESSAGES})
                names += std::string(std::setlocale(category, nullptr)) + ' ';
            return names;
        };
        const std::string othersBefore = others();
        DesktopIntegration desktop;
        EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8") << c.given;
        EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), c.ctype) << c.given;
        EXPECT_EQ(others(), othersBefore) << c.given;
    }
    // Restores the exact locale found, so later tests run as before.
    std::setlocale(LC_ALL, before.c_str());
}

} // namespace
