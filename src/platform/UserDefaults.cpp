#include "platform/UserDefaults.h"

#include "platform/Logging.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cmath>

namespace {

const QString kBytesTag = QStringLiteral("$bytes");

QJsonValue toJson(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QByteArray:
        return QJsonObject{{kBytesTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    default:
        return QJsonValue::fromVariant(value);
    }
}

QVariant fromJson(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        double whole;
        if (std::modf(d, &whole) == 0.0 && std::abs(d) < 9007199254740992.0)
            return QVariant::fromValue<qlonglong>(static_cast<qlonglong>(d));
        return d;
    }
    if (value.isObject()) {
        const auto object = value.toObject();
        if (object.size() == 1 && object.contains(kBytesTag))
            return QByteArray::fromBase64(object.value(kBytesTag).toString().toLatin1());
    }
    return value.toVariant();
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const auto data = device.readAll();
    if (data.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const auto object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), toJson(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    static const auto format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

} // namespace

QString UserDefaults::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Talvori/Talvori.json");
}

namespace {

// The account's phone number and the dictated texts live in this file: it and its folder are the
// user's alone. QSettings replaces the file keeping the mode it finds.
void makePrivate(const QString& filePath)
{
    QString error;
    if (!PrivateFiles::makeFolder(QFileInfo(filePath).absolutePath(), &error) ||
        !PrivateFiles::makeFile(filePath, &error))
        qCWarning(lcSettings, "%s", qPrintable(error));
}

} // namespace

UserDefaults::UserDefaults(const QString& filePath)
{
    makePrivate(filePath);
    m_settings = std::make_unique<QSettings>(filePath, jsonFormat());
    if (m_settings->status() == QSettings::FormatError) {
        // Keep the unreadable file for the user instead of writing over it.
        m_settings.reset();
        const auto aside =
            filePath + QStringLiteral(".unreadable-") + QString::number(QDateTime::currentSecsSinceEpoch());
        QFile file(filePath);
        if (file.rename(aside))
            qCWarning(lcSettings, "Unreadable preferences set aside as %s", qPrintable(aside));
        else
            qCWarning(lcSettings,
                      "Unreadable preferences could not be set aside as %s (%s); they stay in place until a "
                      "save writes over them",
                      qPrintable(aside), qPrintable(file.errorString()));
        makePrivate(filePath);
        m_settings = std::make_unique<QSettings>(filePath, jsonFormat());
    }
}

UserDefaults::~UserDefaults() = default;

bool UserDefaults::contains(const QString& key) const
{
    return m_settings->contains(key);
}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const
{
    return m_settings->value(key, fallback);
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
}

void UserDefaults::remove(const QString& key)
{
    m_settings->remove(key);
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const
{
    const auto v = value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

QString UserDefaults::stringValue(const QString& key, const QString& fallback) const
{
    const auto v = value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

QByteArray UserDefaults::dataValue(const QString& key) const
{
    const auto v = value(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

double UserDefaults::doubleValue(const QString& key, double fallback) const
{
    const auto v = value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return v.toDouble();
    default:
        return fallback;
    }
}

void UserDefaults::sync()
{
    m_settings->sync();
}

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
}
