/*
 * Opens a URL in the desktop's browser only when isWebAddress accepts it.
 */
#include "platform/linux/DesktopUrlOpener.h"

#include <QDesktopServices>

bool DesktopUrlOpener::open(const QUrl& url)
{
    // The && short-circuits, so a rejected URL returns false without calling QDesktopServices.
    return isWebAddress(url) && QDesktopServices::openUrl(url);
}
