/*
 * Saves and restores a form's window placement and its registered properties as keys in one
 * section of the settings store. setAppStoragePath() fixes the section, restore() reads everything
 * back once, and save() writes it out. m_restored and m_savedSinceRestore tie these together, so
 * that only FormVersion is saved before a restore and saveAtDestruction() skips a second save.
 * Unparsable placement numbers do not stop the restore: the first one is remembered and thrown as
 * SettingsError after all else is done.
 */
#include "FormStorage.h"

#include "AppIniFileStorage.h"
#include "IniInteger.h"
#include "SettingsError.h"
#include "platform/window/WindowSystem.h"

#include <array>
#include <cstdint>

namespace {

// The numbers of a "%d,%d,%d,%d" value; missing or unreadable ones are nullopt.
std::array<std::optional<int32_t>, 4> fourNumbers(const QByteArray &text)
{
    std::array<std::optional<int32_t>, 4> numbers;
    const auto parts = text.split(',');
    // Example: "10, 20,,40,99" gives 10, 20, nullopt and 40; the fifth part is ignored, and an
    // empty part stays nullopt.
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        if (!parts[i].trimmed().isEmpty())
            numbers[i] = parseIniInteger(parts[i].trimmed());
    return numbers;
}

QByteArray joined(int a, int b, int c, int d)
{
    return QByteArray::number(a) + ',' + QByteArray::number(b) + ',' + QByteArray::number(c) + ',' +
           QByteArray::number(d);
}

// Flag bit 1 says where a minimised window goes back to.
WindowSystem::ShowState showStateFor(int32_t showCmd, int32_t flags)
{
    switch (showCmd) {
    case 2: case 6: case 7:
        return (flags & 2) != 0 ? WindowSystem::ShowState::MinimizedRestoresMaximized
                                : WindowSystem::ShowState::Minimized;
    case 3:
        return WindowSystem::ShowState::Maximized;
    default:
        return WindowSystem::ShowState::Normal;
    }
}

} // namespace

FormStorage::FormStorage(AppIniFileStorage &storage, WindowSystem &windowSystem)
    : m_storage(storage), m_windowSystem(windowSystem)
{
}

void FormStorage::setAppStoragePath(const QString &path, const QString &formName)
{
    QString resolved = path;
    // Example: "Forms\%FORM_NAME%\Place" with form "Main" becomes "Forms\Main\Place", giving the
    // section "Forms\Main"; a path with no backslash gives the empty section.
    resolved.replace("%FORM_NAME%", formName, Qt::CaseInsensitive);
    const auto slash = resolved.lastIndexOf('\\');
    m_section = (slash < 0 ? QString() : resolved.left(slash)).toLatin1();
}

std::optional<int32_t> FormStorage::readPlacementInteger(const QByteArray &key, int32_t fallback)
{
    const auto raw = m_storage.readRaw(m_section, key);
    // An absent key gives the fallback. A present one that does not parse gives nullopt, and only
    // the first such value is kept for the error.
    if (!raw)
        return fallback;
    const auto value = parseIniInteger(*raw);
    if (!value && !m_restoreError)
        m_restoreError = "'" + m_storage.readString(m_section, key, QString()).toStdString() +
                         "' не является допустимым целым числом";
    return value;
}

QByteArray FormStorage::resolutionSuffix() const
{
    const QSize desktop = m_windowSystem.virtualDesktopSize();
    return '(' + QByteArray::number(desktop.width()) + 'x' + QByteArray::number(desktop.height()) + ')';
}

QByteArray FormStorage::readPreferringSuffix(const QByteArray &key) const
{
    // The suffixed key holds the last placement saved at this desktop size, and the plain key
    // holds the last one saved at any size.
    if (const auto suffixed = m_storage.readRaw(m_section, key + resolutionSuffix()))
        return *suffixed;
    return m_storage.readRaw(m_section, key).value_or(QByteArray());
}

void FormStorage::restore()
{
    if (m_restored)
        return;
    m_restoreError.reset();
    // A negative FormVersion skips all restoring. An absent one reads as 0, and so does an
    // unparsable one, whose error is thrown at the end.
    if (readPlacementInteger("FormVersion", 0).value_or(0) >= 0) {
        restoreWindow();
        restoreProperties();
    }
    // Marked as restored even when the error is thrown below, so a later save() still writes.
    m_restored = true;
    m_savedSinceRestore = false;
    const QSize frame = m_windowSystem.sizingFrame();
    m_windowSystem.setMaximizedPosition(QPoint(-frame.width(), -frame.height()));
    if (m_restoreError)
        throw SettingsError(*m_restoreError);
}

void FormStorage::restoreWindow()
{
    WindowPlacement placement = m_windowSystem.placement();
    placement.flags = readPlacementInteger("Flags", placement.flags).value_or(placement.flags);
    // A density that does not read is as unknown as another one: the stored
    // rectangle may be in other pixels.
    const std::optional<int32_t> dpi = readPlacementInteger("PixelsPerInch", m_windowSystem.logicalDpi());
    const int32_t showCmd = readPlacementInteger("ShowCmd", 0).value_or(0);
    // An absent density reads as the current one, so the rectangle is restored. An unparsable one
    // is nullopt and never matches, while the show state below still applies.
    if (dpi == m_windowSystem.logicalDpi())
        restorePlacement(placement);
    m_windowSystem.setInitialShowState(showStateFor(showCmd, placement.flags));
}

void FormStorage::restorePlacement(WindowPlacement placement)
{
    const QByteArray minMax = readPreferringSuffix("MinMaxPos");
    const QByteArray norm = readPreferringSuffix("NormPos");
    if (minMax.isEmpty() && norm.isEmpty())
        return;

    const auto mm = fourNumbers(minMax);
    placement.minPosition = QPoint(mm[0].value_or(0), mm[1].value_or(0));
    placement.maxPosition = QPoint(mm[2].value_or(0), mm[3].value_or(0));
    // Stored numbers reach the 32-bit limits: the rectangle is worked out in
    // 64 bits and refused when it does not fit back.
    const auto n = fourNumbers(norm);
    const WindowPlacement::Rect current = placement.normal;
    const int64_t left = n[0].value_or(current.left);
    const int64_t top = n[1].value_or(current.top);
    // A missing right or bottom keeps the current size: a current span of 100 to 500 with a stored
    // left of 50 gives a right of 450.
    const int64_t right = n[2] ? *n[2] : left + (int64_t{current.right} - current.left);
    const int64_t bottom = n[3] ? *n[3] : top + (int64_t{current.bottom} - current.top);
    // left and top come from 32-bit values, so only right and bottom can pass the limit; an empty
    // or inverted rectangle is refused as well.
    if (right > INT32_MAX || bottom > INT32_MAX || left >= right || top >= bottom)
        return;
    placement.normal = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                        static_cast<int>(bottom)};
    // Both corners must lie on a monitor; right and bottom are exclusive, hence the minus one.
    if (m_windowSystem.isOnMonitor(QPoint(placement.normal.left, placement.normal.top)) &&
        m_windowSystem.isOnMonitor(QPoint(placement.normal.right - 1, placement.normal.bottom - 1)))
        m_windowSystem.setPlacement(placement);
}

void FormStorage::restoreProperties()
{
    for (const auto &prop : m_props) {
        const auto raw = m_storage.readRaw(m_section, prop.key);
        if (!raw)
            continue;
        // Text goes through readString() for the code-page decoding. An integer that does not
        // parse is skipped without an error, unlike a placement value.
        if (prop.kind == StoredProperty::Kind::Text) {
            prop.writeText(m_storage.readString(m_section, prop.key, QString()));
            continue;
        }
        if (const auto value = parseIniInteger(*raw))
            prop.writeInteger(*value);
    }
}

void FormStorage::write(const QByteArray &key, int32_t value) { m_storage.writeInteger(m_section, key, value); }

void FormStorage::write(const QByteArray &key, const QByteArray &value)
{
    m_storage.writeString(m_section, key, QString::fromLatin1(value));
}

void FormStorage::save()
{
    // FormVersion is written even before a restore, the rest only after one, so defaults never
    // overwrite what is stored.
    write("FormVersion", 0);
    if (!m_restored)
        return;
    if (m_windowSystem.allowsWindowPlacement()) // else the stored place is kept as it was
        savePlacement();
    for (const auto &prop : m_props) {
        if (prop.kind == StoredProperty::Kind::Text)
            m_storage.writeString(m_section, prop.key, prop.readText());
        else
            write(prop.key, prop.readInteger());
    }
    m_savedSinceRestore = true;
}

void FormStorage::savePlacement()
{
    WindowPlacement placement = m_windowSystem.placement();
    // A minimised application is saved with show command 2, which restores as minimised.
    if (m_windowSystem.isApplicationMinimized())
        placement.showCmd = 2;
    write("ShowCmd", placement.showCmd);
    write("Flags", placement.flags);
    write("PixelsPerInch", m_windowSystem.logicalDpi());
    const QByteArray minMax = joined(placement.minPosition.x(), placement.minPosition.y(), placement.maxPosition.x(),
                                     placement.maxPosition.y());
    // Both keys get the value, so a desktop size with no key of its own falls back to this one.
    write("MinMaxPos" + resolutionSuffix(), minMax);
    write("MinMaxPos", minMax);
    const auto &r = placement.normal;
    const QByteArray norm = joined(r.left, r.top, r.right, r.bottom);
    write("NormPos" + resolutionSuffix(), norm);
    write("NormPos", norm);
}

void FormStorage::saveAtDestruction()
{
    if (!m_savedSinceRestore)
        save();
}
