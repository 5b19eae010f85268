#pragma once

#include "StoredProperty.h"
#include "platform/window/WindowPlacement.h"

#include <QList>
#include <QString>
#include <optional>
#include <string>

class AppIniFileStorage;
class WindowSystem;

// The form-state store: which of the window's values belong in the settings
// store and under which keys, restored at the window's first showing and
// saved at an allowed close request (and at destruction when no save has
// followed the restore). Errors are raised as SettingsError for the window to
// show; nothing is written to the file here. A stored placement integer that
// does not read costs the placement and show state of that run, not the
// properties: the restore still counts, and the next save replaces the bad
// value.
class FormStorage {
public: // API
    FormStorage(AppIniFileStorage &storage, WindowSystem &windowSystem);

    // "%FORM_NAME%" in the path is the window's name; the text before the
    // last backslash of path + key is the section.
    void setAppStoragePath(const QString &path, const QString &formName);
    void setStoredProps(QList<StoredProperty> props) { m_props = std::move(props); }

    void restore();               // at the first showing
    void save();                  // at an allowed close request
    void saveAtDestruction();     // saves unless a save followed the restore

private: // steps
    // The key's integer, the fallback when absent, nullopt (and the restore's
    // error noted) when it does not read.
    std::optional<int32_t> readPlacementInteger(const QByteArray &key, int32_t fallback);
    void restoreWindow();
    void restorePlacement(WindowPlacement placement);
    void restoreProperties();
    void savePlacement();
    QByteArray readPreferringSuffix(const QByteArray &key) const;
    QByteArray resolutionSuffix() const;
    void write(const QByteArray &key, int32_t value);
    void write(const QByteArray &key, const QByteArray &value);

private: // state
    AppIniFileStorage &m_storage;
    WindowSystem &m_windowSystem;
    QByteArray m_section = "MainForm";
    QList<StoredProperty> m_props;
    bool m_restored = false;
    bool m_savedSinceRestore = false;
    std::optional<std::string> m_restoreError;
};
