#include "UrlOpener.h"

#include <QDesktopServices>

namespace {

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override { return isWebAddress(url) && QDesktopServices::openUrl(url); }
};

UrlOpener* g_opener = nullptr;

} // namespace

bool UrlOpener::isWebAddress(const QUrl& url)
{
    const auto scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

UrlOpener& UrlOpener::shared()
{
    static DesktopUrlOpener desktop;
    return g_opener ? *g_opener : desktop;
}

void UrlOpener::setShared(UrlOpener* opener)
{
    g_opener = opener;
}
