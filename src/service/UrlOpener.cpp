/*
 * Checks that an address is a valid http or https one with a host before the desktop opens it.
 */
#include "service/UrlOpener.h"

#include <QDesktopServices>

bool UrlOpener::isWebAddress(const QUrl& url)
{
    const auto scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool DesktopUrlOpener::open(const QUrl& url)
{
    // A refused address never reaches QDesktopServices and is reported as not opened.
    return isWebAddress(url) && QDesktopServices::openUrl(url);
}
