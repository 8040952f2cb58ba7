#pragma once

#include "platform/UrlOpener.h"

// The desktop's browser, through QDesktopServices.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};
