#pragma once

#include "platform/SystemSettingsOpener.h"

#include <QList>

// Records the settings pages it is asked to open.
class RecordingSystemSettingsOpener : public SystemSettingsOpener {
public:
    void open(Pane pane) override { opened.append(pane); }

    QList<Pane> opened;
};
