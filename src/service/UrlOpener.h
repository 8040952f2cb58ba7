#pragma once

#include <QUrl>

// Opens web addresses in the user's browser. Only http and https addresses are ever opened.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the address was not opened.
    virtual bool open(const QUrl& url) = 0;

    static bool isWebAddress(const QUrl& url);

    // The desktop's opener, unless another was installed (tests record instead of launching).
    static UrlOpener& shared();
    static void setShared(UrlOpener* opener);
};
