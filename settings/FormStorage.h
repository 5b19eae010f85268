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
// show; nothing is written to the file here. A stored value that does not
// read is skipped as if it were absent and every other value is restored,
// the placement included, unless the bad value is the density
// ("PixelsPerInch"): a placement stored at an unknown density is not applied,
// as one stored at another density is not (an absent density counts as the
// current one). The error is raised once the restore is done. The restore
// still counts, so the next save writes the whole set: the bad value is
// replaced, and every value that was applied is written back (a placement
// not applied gives way to the window's own, as at another density).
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
    // The key's integer; the fallback when it is absent; nullopt when it does
    // not read (the restore's error is then noted).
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
