#include "chat/ChatWindow.h"

#include "chat/ChatWindowView.h"
#include "foundation/L10n.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainterPath>
#include <QRegion>
#include <QShortcut>
#include <QVBoxLayout>

ChatWindow::ChatWindow(QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ChatWindow"));
    setWindowTitle(loc(ChatWindowView::title));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Control plays the part of Command here. Shift with W is another shortcut and does not close.
    for (const auto& keys : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Period)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &ChatWindow::closeRequested);
    }
}

void ChatWindow::setStaysOnTop(bool on)
{
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    // Changing the flag hides a shown window (it is made anew); show it again as it was.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown)
        show();
}

void ChatWindow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        Q_EMIT closeRequested();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ChatWindow::closeEvent(QCloseEvent* e)
{
    // The user closing the window (through the window manager) goes through the controller,
    // which fades the window out and forgets it. Any other close, such as the program closing
    // its windows as it ends, is never refused; the controller still forgets the window.
    if (e->spontaneous())
        e->ignore();
    else
        e->accept();
    Q_EMIT closeRequested();
}

void ChatWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Without a compositing manager the transparent corners would show as black squares; the
    // window's shape keeps them out.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}
