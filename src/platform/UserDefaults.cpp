#include "platform/UserDefaults.h"

#include "platform/LimitedRead.h"
#include "platform/Logging.h"
#include "platform/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cmath>
#include <optional>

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

// The preferences in `data`, or nothing when it is no JSON object. An empty file holds none.
std::optional<QVariantMap> decode(const QByteArray& data)
{
    QVariantMap map;
    if (data.trimmed().isEmpty())
        return map;
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const auto object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return map;
}

QByteArray encode(const QVariantMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), toJson(it.value()));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace

QString UserDefaults::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Talvori/Talvori.json");
}

namespace {

// The account's phone number and the dictated texts live in this file: it and its folder are the
// user's alone, already before the first save.
void makePrivate(const QString& filePath)
{
    QString error;
    if (!PrivateFiles::makeFolder(QFileInfo(filePath).absolutePath(), &error) ||
        !PrivateFiles::makeFile(filePath, &error))
        qCWarning(lcSettings, "%s", qPrintable(error));
}

} // namespace

UserDefaults::UserDefaults(const QString& filePath) : m_filePath(QFileInfo(filePath).absoluteFilePath())
{
    makePrivate(m_filePath);
    load();
}

UserDefaults::~UserDefaults()
{
    save();
}

void UserDefaults::load()
{
    // Nothing there, or a link to nothing: no preferences yet (a save replaces the link).
    if (!QFileInfo::exists(m_filePath))
        return;
    QString reason;
    QFile file(m_filePath);
    std::optional<QVariantMap> values;
    if (!PrivateFiles::openForReading(file, &reason)) {
        // A named pipe or a device is never read as preferences.
    } else if (const auto read = LimitedRead::readAll(file, maxFileBytes); !read) {
        reason = QStringLiteral("more than %1 bytes").arg(maxFileBytes);
    } else if (values = decode(*read); !values) {
        reason = QStringLiteral("no JSON object");
    }
    file.close();
    if (values) {
        m_values = std::move(*values);
        return;
    }
    qCWarning(lcSettings, "The preferences file cannot be read: %s", qPrintable(reason));
    // Keep the unreadable file for the user instead of writing over it.
    const QString aside = PrivateFiles::setAside(m_filePath, &reason);
    if (!aside.isEmpty()) {
        m_setAsidePath = aside;
        qCWarning(lcSettings, "Unreadable preferences set aside as %s", qPrintable(aside));
    } else {
        m_setAsideFailed = true;
        qCWarning(lcSettings,
                  "Unreadable preferences could not be set aside (%s); they stay in place until a save "
                  "replaces them",
                  qPrintable(reason));
    }
    makePrivate(m_filePath);
}

void UserDefaults::scheduleSave()
{
    m_unsaved = true;
    if (m_saveQueued)
        return;
    m_saveQueued = true;
    // A burst of changes is saved once, on the next turn of the event loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_saveQueued = false;
            save();
        },
        Qt::QueuedConnection);
}

void UserDefaults::save()
{
    if (!m_unsaved)
        return;
    const QByteArray data = encode(m_values);
    QString reason;
    bool saved = false;
    // A file the next start would refuse to read is never written: the last one stays.
    if (data.size() > maxFileBytes) {
        reason = QStringLiteral("the preferences would take %1 bytes, more than the %2 they may")
                     .arg(data.size())
                     .arg(maxFileBytes);
    } else {
        // A new private file takes the place of what is at the path: a link there is replaced, and
        // what it points to is neither written nor given another mode.
        saved = PrivateFiles::replaceFile(
            m_filePath,
            [&](QIODevice& file) {
                if (file.write(data) == data.size())
                    return true;
                reason = file.errorString();
                return false;
            },
            &reason);
    }
    if (saved) {
        m_unsaved = false;
        m_saveFailed = false;
        return;
    }
    // Told at the first failure after a start or after a save that went through, not at each retry.
    if (m_saveFailed)
        return;
    m_saveFailed = true;
    qCWarning(lcSettings, "The preferences could not be saved: %s", qPrintable(reason));
    Q_EMIT saveFailed();
}

bool UserDefaults::contains(const QString& key) const
{
    return m_values.contains(key);
}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const
{
    return m_values.value(key, fallback);
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    m_values.insert(key, value);
    scheduleSave();
}

void UserDefaults::remove(const QString& key)
{
    if (m_values.remove(key) > 0)
        scheduleSave();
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
    save();
}

QString UserDefaults::filePath() const
{
    return m_filePath;
}
