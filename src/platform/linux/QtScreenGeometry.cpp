/*
 * Lists Qt's screens with their full and available geometry, in the order QGuiApplication gives
 * them; the primary index refers to that same order.
 */
#include "platform/linux/QtScreenGeometry.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

QPoint QtScreenGeometry::cursorPosition() const
{
    return QCursor::pos();
}

QList<ScreenGeometry::Screen> QtScreenGeometry::screens() const
{
    QList<Screen> result;
    for (const QScreen* screen : QGuiApplication::screens())
        result.append(Screen{screen->geometry(), screen->availableGeometry()});
    return result;
}

std::optional<int> QtScreenGeometry::primaryScreenIndex() const
{
    const int index = QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen());
    // indexOf gives -1 when there is no primary screen or it is not in the list.
    if (index < 0)
        return std::nullopt;
    return index;
}
