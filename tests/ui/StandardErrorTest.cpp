/*
 * Tests two helpers. applicationTitle turns a path into a title: the file name up to its first
 * period, with its first letter kept and the rest lowered. dialogText adds a period after the last
 * character only when that character's code is above the period's.
 */
#include "ui/StandardError.h"

#include <gtest/gtest.h>

namespace {

TEST(StandardError, TitleIsTheFileNameUpToItsFirstPeriodWithLaterLettersLowered)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/opt/bench/quorbelin-test", "quorbelin-test"},
        {"/x/Project1.exe", "Project1"},
        {"/x/TEST.APP.exe", "Test"},
        {"/x/.hidden", ""},
        {"/x/ÄBC", "Äbc"},
    };
    for (const auto &[path, title] : cases)
        EXPECT_EQ(standarderror::applicationTitle(QString::fromUtf8(path)), QString::fromUtf8(title)) << path;
}

TEST(StandardError, PeriodIsAddedAfterACharacterAboveThePeriod)
{
    const std::pair<QString, QString> cases[] = {
        {"Нет файла", "Нет файла."}, {"done.", "done."}, {"what?", "what?."}, {"a,", "a,"},
        {"a-", "a-"}, {"x)", "x)"}, {"", ""}, {"end/", "end/."}, {"9", "9."},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(standarderror::dialogText(in), out) << in.toStdString();
}

} // namespace
