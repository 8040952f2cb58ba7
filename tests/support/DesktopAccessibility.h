#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

// Turns accessibility on for the desktop, as a screen reader does: GTK and the browsers expose
// their widgets only then.
inline bool enableAccessibility()
{
    QDBusMessage set = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                      QVariant::fromValue(QDBusVariant(true))});
    return QDBusConnection::sessionBus().call(set, QDBus::Block, 10'000).type() == QDBusMessage::ReplyMessage;
}
