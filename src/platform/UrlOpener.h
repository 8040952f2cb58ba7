#pragma once

#include <QUrl>

// Opens web addresses in the user's browser. Only http and https addresses are ever opened.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the address was not opened.
    virtual bool open(const QUrl& url) = 0;

    static bool isWebAddress(const QUrl& url);
};
