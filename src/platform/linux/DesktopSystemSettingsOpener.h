#pragma once

#include "platform/SystemSettingsOpener.h"

#include <QList>
#include <QStringList>

// Opens the matching page of the running desktop's own settings program, found through
// $XDG_CURRENT_DESKTOP; the sound pages fall back to a volume control found on PATH, on any
// desktop. The program is started by its absolute path with fixed arguments, never through a
// shell. A desktop (or a page) without an installed counterpart opens nothing, and says so in the
// log.
class DesktopSystemSettingsOpener final : public SystemSettingsOpener {
public:
    struct Command {
        QString program;
        QStringList arguments;
        bool operator==(const Command&) const = default;
    };

    void open(Pane pane) override;
    bool canOpen(Pane pane) const override;

    // The commands that open a page on a desktop ($XDG_CURRENT_DESKTOP), in order of preference;
    // the first whose program is on PATH is used.
    static QList<Command> commandsFor(Pane pane, const QString& currentDesktop);
};
