#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// One value the form-state store keeps: its key ("Member_Property") and how
// to read it from and apply it to its control.
struct StoredProperty {
    enum class Kind { Text, Integer };

    QByteArray key;
    Kind kind = Kind::Integer;
    std::function<QString()> readText;
    std::function<void(const QString &)> writeText;
    std::function<int32_t()> readInteger;
    std::function<void(int32_t)> writeInteger;

    static StoredProperty text(QByteArray key, std::function<QString()> get, std::function<void(const QString &)> set)
    {
        return {std::move(key), Kind::Text, std::move(get), std::move(set), nullptr, nullptr};
    }
    static StoredProperty integer(QByteArray key, std::function<int32_t()> get, std::function<void(int32_t)> set)
    {
        return {std::move(key), Kind::Integer, nullptr, nullptr, std::move(get), std::move(set)};
    }
};
