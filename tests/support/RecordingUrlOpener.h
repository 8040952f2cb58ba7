#pragma once

#include "platform/UrlOpener.h"

#include <QList>

// Records the addresses the program asks to open instead of launching a browser.
class RecordingUrlOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};
