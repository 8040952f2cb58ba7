#include "chat/ChatWindow.h"

#include "chat/ChatWindowView.h"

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
    setWindowTitle(ChatWindowView::title);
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
    // Closing goes through the controller, which fades the window out and forgets it.
    e->ignore();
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
