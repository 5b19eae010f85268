/*
 * Runs the main form in-process for the UI tests. open() registers the chosen component class
 * under the client's name and then builds TMainForm over the fixture's client, a temporary
 * settings directory and a scripted file chooser. Tests then show the form, act on it, and read
 * its panes, the dialogs the watcher caught and the recorder's calls. closeAll() tears the form
 * down, and TearDown calls it again.
 */
#pragma once

#include "ModalWatcher.h"
#include "client/Client.h"
#include "platform/automation-host/Apartment.h"
#include "support/RecorderLog.h"
#include "support/ScopedRegistry.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "ui/FileChooser.h"
#include "ui/MainUnit.h"
#include "ui/panes/TextPane.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Answers the file-open dialog from a script of the test's.
class ScriptedChooser : public FileChooser {
public:
    // Empty means the dialog was cancelled.
    std::optional<QString> answer;
    QStringList offeredLastFiles;
    std::optional<QString> chooseFile(QWidget *, const QString &lastFile) override
    {
        // Each offer is recorded, so tests can check which last file the dialog was reopened at.
        offeredLastFiles << lastFile;
        return answer;
    }
};

// The main window in-process, with a class registry, settings directory and
// file chooser of the test's own.
class FormFixture : public ::testing::Test {
protected:
    // None registers no class, so the form's component load fails at start-up.
    enum class Component { None, Real, Recorder };

    void open(Component component)
    {
        if (component == Component::Real)
            registry.add("Quorbelin.Client", testpaths::bin("Quorbelin.so"));
        if (component == Component::Recorder)
            registry.add("Quorbelin.Client", testpaths::bin("qbtest_recorder.so"));
        form = std::make_unique<TMainForm>(client, TMainForm::Options{settingsDir(), &chooser});
    }
    void showAndWait()
    {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void closeAll()
    {
        // The form is null after a first call, so the TearDown call that follows a test's own
        // closeAll does nothing.
        if (!form)
            return;
        // The form is closed, then the client is released, and only then is the form destroyed.
        form->close();
        client.release();
        form.reset();
    }
    void TearDown() override { closeAll(); }

    QString settingsDir() const { return QString::fromStdString(dir.path().string()); }
    QStringList reportLines() const
    {
        // The pane breaks lines with CRLF, and a final break leaves an empty last piece, which is
        // dropped below.
        QStringList lines = form->ReportMemo->paneText().split("\r\n");
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    automation::ApartmentScope apartment;
    ScopedRegistry registry;
    RecorderLog recorder;
    TempDir dir;
    ScriptedChooser chooser;
    ModalWatcher dialogs;
    Client client;
    // Declared last, so it is destroyed before the client, the watcher and the directory.
    std::unique_ptr<TMainForm> form;
};
