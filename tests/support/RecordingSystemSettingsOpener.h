#pragma once

#include "platform/SystemSettingsOpener.h"

#include <QList>
#include <QSet>

// Records the settings pages it is asked to open; every page but those in `unavailable` can be.
class RecordingSystemSettingsOpener : public SystemSettingsOpener {
public:
    void open(Pane pane) override { opened.append(pane); }
    bool canOpen(Pane pane) const override { return !unavailable.contains(pane); }

    QList<Pane> opened;
    QSet<Pane> unavailable;
};
