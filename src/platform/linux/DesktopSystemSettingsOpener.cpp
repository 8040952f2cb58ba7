#include "platform/linux/DesktopSystemSettingsOpener.h"

#include <QProcess>
#include <QStandardPaths>

namespace {
using Pane = SystemSettingsOpener::Pane;
using Command = DesktopSystemSettingsOpener::Command;

QList<Command> gnome(Pane pane)
{
    const auto panel = [pane]() -> QString {
        switch (pane) {
        case Pane::accessibility:
            return QStringLiteral("universal-access");
        case Pane::microphone:
            return QStringLiteral("microphone");
        case Pane::soundInput:
            return QStringLiteral("sound");
        case Pane::keyboard:
            return QStringLiteral("keyboard");
        }
        return {};
    }();
    return {{QStringLiteral("gnome-control-center"), {panel}}};
}

QList<Command> kde(Pane pane)
{
    const auto module = [pane]() -> QString {
        switch (pane) {
        case Pane::accessibility:
            return QStringLiteral("kcm_access");
        case Pane::microphone:
        case Pane::soundInput:
            return QStringLiteral("kcm_pulseaudio");
        case Pane::keyboard:
            return QStringLiteral("kcm_keyboard");
        }
        return {};
    }();
    return {{QStringLiteral("systemsettings"), {module}}, {QStringLiteral("systemsettings5"), {module}}};
}

QList<Command> cinnamon(Pane pane)
{
    const auto module = [pane]() -> QString {
        switch (pane) {
        case Pane::accessibility:
            return QStringLiteral("universal-access");
        case Pane::microphone:
        case Pane::soundInput:
            return QStringLiteral("sound");
        case Pane::keyboard:
            return QStringLiteral("keyboard");
        }
        return {};
    }();
    return {{QStringLiteral("cinnamon-settings"), {module}}};
}

QList<Command> xfce(Pane pane)
{
    // Xfce has no sound or privacy page of its own.
    switch (pane) {
    case Pane::accessibility:
        return {{QStringLiteral("xfce4-accessibility-settings"), {}}};
    case Pane::keyboard:
        return {{QStringLiteral("xfce4-keyboard-settings"), {}}};
    case Pane::microphone:
    case Pane::soundInput:
        return {};
    }
    return {};
}
} // namespace

QList<Command> DesktopSystemSettingsOpener::commandsFor(Pane pane, const QString& currentDesktop)
{
    // A colon-separated list, most specific first ("ubuntu:GNOME").
    for (const QString& desktop : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString name = desktop.trimmed().toUpper();
        if (name == QLatin1String("GNOME") || name == QLatin1String("UNITY"))
            return gnome(pane);
        if (name == QLatin1String("KDE"))
            return kde(pane);
        if (name == QLatin1String("X-CINNAMON") || name == QLatin1String("CINNAMON"))
            return cinnamon(pane);
        if (name == QLatin1String("XFCE"))
            return xfce(pane);
    }
    return {};
}

void DesktopSystemSettingsOpener::open(Pane pane)
{
    for (const Command& command : commandsFor(pane, qEnvironmentVariable("XDG_CURRENT_DESKTOP"))) {
        const QString executable = QStandardPaths::findExecutable(command.program);
        if (executable.isEmpty())
            continue;
        QProcess::startDetached(executable, command.arguments);
        return;
    }
}
