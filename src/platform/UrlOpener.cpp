/*
 * Accepts only valid http or https URLs with a host, the scheme compared case-insensitively.
 */
#include "platform/UrlOpener.h"

bool UrlOpener::isWebAddress(const QUrl& url)
{
    const auto scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}
