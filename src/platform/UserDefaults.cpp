#include "platform/UserDefaults.h"

#include "platform/LimitedRead.h"
#include "platform/Logging.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cmath>
#include <sys/stat.h>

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
    const auto read = LimitedRead::readAll(device, UserDefaults::maxFileBytes);
    if (!read)
        return false;
    const QByteArray& data = *read;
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
    // QSaveFile gives the new file the mode of the one it replaces, which may be another user's
    // world-readable file: the user's own mode is set before the first byte.
    if (auto* file = qobject_cast<QFileDevice*>(&device); file && !PrivateFiles::restrict(*file))
        return false;
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), toJson(it.value()));
    const QByteArray data = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A file the next start would refuse to read is never written: the last one stays.
    if (data.size() > UserDefaults::maxFileBytes) {
        qCWarning(lcSettings, "The preferences would take %lld bytes, more than the %lld they may; not saved",
                  qlonglong(data.size()), qlonglong(UserDefaults::maxFileBytes));
        return false;
    }
    return device.write(data) == data.size();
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
        QString reason;
        const QString aside = PrivateFiles::setAside(filePath, &reason);
        if (!aside.isEmpty()) {
            m_setAsidePath = aside;
            qCWarning(lcSettings, "Unreadable preferences set aside as %s", qPrintable(aside));
        } else {
            m_setAsideFailed = true;
            qCWarning(lcSettings,
                      "Unreadable preferences could not be set aside (%s); they stay in place until a save "
                      "writes over them",
                      qPrintable(reason));
        }
        makePrivate(filePath);
        m_settings = std::make_unique<QSettings>(filePath, jsonFormat());
    }
    // QSettings writes its changes a moment later on its own: that write goes through sync().
    m_settings->installEventFilter(this);
}

UserDefaults::~UserDefaults()
{
    syncPrivately();
}

bool UserDefaults::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_settings.get() && event->type() == QEvent::UpdateRequest) {
        syncPrivately();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void UserDefaults::syncPrivately()
{
    if (!m_settings)
        return;
    // QSettings makes its lock file and a new file with the umask's mode: the user's alone here.
    const mode_t previous = ::umask(S_IRWXG | S_IRWXO);
    m_settings->sync();
    ::umask(previous);
    // QSettings keeps the first error it met: the failure is told once.
    if (m_settings->status() == QSettings::AccessError && !m_saveFailed) {
        m_saveFailed = true;
        qCWarning(lcSettings, "The preferences could not be saved to %s", qPrintable(m_settings->fileName()));
        Q_EMIT saveFailed();
    }
}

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
    syncPrivately();
}

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
}
