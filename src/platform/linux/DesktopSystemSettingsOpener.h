#pragma once

#include "platform/SystemSettingsOpener.h"

#include <QList>
#include <QStringList>

// Opens the matching page of the running desktop's own settings program, found through
// $XDG_CURRENT_DESKTOP. The program is started directly with fixed arguments, never through a
// shell. A desktop (or a page) without a known counterpart opens nothing.
class DesktopSystemSettingsOpener final : public SystemSettingsOpener {
public:
    struct Command {
        QString program;
        QStringList arguments;
        bool operator==(const Command&) const = default;
    };

    void open(Pane pane) override;

    // The commands that open a page on a desktop ($XDG_CURRENT_DESKTOP), in order of preference;
    // the first whose program is installed is used.
    static QList<Command> commandsFor(Pane pane, const QString& currentDesktop);
};
