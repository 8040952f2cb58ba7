#include "platform/linux/DesktopSystemSettingsOpener.h"

#include "platform/Logging.h"

#include <QProcess>
#include <QStandardPaths>
#include <optional>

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

// The volume control PulseAudio and PipeWire desktops share, on its input devices tab (the mixer
// Xfce's sound plug-in opens), then the Qt one of LXQt.
QList<Command> soundControls()
{
    return {{QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}},
            {QStringLiteral("pavucontrol-qt"), {}}};
}

QList<Command> xfce(Pane pane)
{
    // Xfce has no privacy page of its own; its sound settings are the volume control or its mixer.
    switch (pane) {
    case Pane::accessibility:
        return {{QStringLiteral("xfce4-accessibility-settings"), {}}};
    case Pane::keyboard:
        return {{QStringLiteral("xfce4-keyboard-settings"), {}}};
    case Pane::microphone:
    case Pane::soundInput:
        return soundControls() << Command{QStringLiteral("xfce4-mixer"), {}};
    }
    return {};
}

QList<Command> desktopCommands(Pane pane, const QString& currentDesktop)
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

// The first command whose program is on PATH, with that program's absolute path.
std::optional<Command> installed(Pane pane)
{
    for (const Command& command :
         DesktopSystemSettingsOpener::commandsFor(pane, qEnvironmentVariable("XDG_CURRENT_DESKTOP"))) {
        const QString executable = QStandardPaths::findExecutable(command.program);
        if (!executable.isEmpty())
            return Command{executable, command.arguments};
    }
    return std::nullopt;
}
} // namespace

QList<Command> DesktopSystemSettingsOpener::commandsFor(Pane pane, const QString& currentDesktop)
{
    QList<Command> commands = desktopCommands(pane, currentDesktop);
    // Any desktop (openbox, a tiling window manager, or a known one without its settings
    // program) can still have a volume control for the sound pages.
    if (pane == Pane::microphone || pane == Pane::soundInput) {
        for (const Command& command : soundControls())
            if (!commands.contains(command))
                commands << command;
    }
    return commands;
}

bool DesktopSystemSettingsOpener::canOpen(Pane pane) const
{
    return installed(pane).has_value();
}

void DesktopSystemSettingsOpener::open(Pane pane)
{
    const std::optional<Command> command = installed(pane);
    if (!command) {
        qCWarning(lcApp, "No settings program for this page is installed on this desktop (%s)",
                  qPrintable(qEnvironmentVariable("XDG_CURRENT_DESKTOP", QStringLiteral("none"))));
        return;
    }
    // No shell: the absolute path and fixed arguments.
    if (!QProcess::startDetached(command->program, command->arguments))
        qCWarning(lcApp, "Could not start the settings program %s", qPrintable(command->program));
}
