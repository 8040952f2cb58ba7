#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

// The program's user defaults: a QSettings file in a typed JSON format (bool, string, number and
// bytes keep their type) under $XDG_CONFIG_HOME/Talvori/. Main thread only.
class UserDefaults {
public:
    // The file of the running user: $XDG_CONFIG_HOME/Talvori/Talvori.json.
    static QString defaultFilePath();

    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Typed reads: the fallback when the key is missing or holds another type.
    bool boolValue(const QString& key, bool fallback = false) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    QByteArray dataValue(const QString& key) const;
    double doubleValue(const QString& key, double fallback = 0) const;

    // Writes pending changes to the file now.
    void sync();
    QString filePath() const;

private:
    std::unique_ptr<QSettings> m_settings;
};
