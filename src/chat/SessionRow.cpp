/*
 * Builds one sidebar row as a button holding a one-line title over a time line, with a delete
 * button that shows only while the row is hovered, and gives screen readers a matching interface.
 * The first row built installs an accessibility factory that answers for SessionRow objects with a
 * button offering a press and a delete action. The setters change the title, time and mark in
 * place, keeping the accessible name and description in step. The static helpers build the two
 * lines the same way for rows and for probes that measure texts, so a computed height matches a
 * built one.
 */
#include "chat/SessionRow.h"

#include "chat/ChatButton.h"
#include "chat/ChatStyle.h"
#include "chat/ElidedTextView.h"
#include "foundation/L10n.h"
#include "ui/PlainTextLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The delete button shows only under the pointer, where a screen reader does not look: the row
// offers the deletion as an action of its own, beside the press that shows the conversation.
class SessionRowAccessible final : public QAccessibleWidget {
public:
    explicit SessionRowAccessible(SessionRow* row) : QAccessibleWidget(row, QAccessible::Button) {}

    // The press comes first, then the deletion.
    QStringList actionNames() const override { return {pressAction(), SessionRow::deleteActionName()}; }
    // The delete name already comes through loc, so it is returned as it is; any other action gets
    // the base class's wording.
    QString localizedActionName(const QString& action) const override
    {
        return action == SessionRow::deleteActionName() ? action
                                                        : QAccessibleWidget::localizedActionName(action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& action) override
    {
        // The cast holds because the factory makes this interface only for SessionRow widgets.
        auto* row = static_cast<SessionRow*>(widget());
        if (action == pressAction()) {
            // Shows the press and emits clicked, as a real click does.
            row->animateClick();
        } else if (action == SessionRow::deleteActionName()) {
            // Once the call has returned, as a click would: the deletion drops this row.
            QMetaObject::invokeMethod(
                row,
                [row = QPointer<SessionRow>(row)] {
                    // The row can be dropped before the queued call runs, and then nothing is
                    // emitted.
                    if (row)
                        Q_EMIT row->deleteRequested();
                },
                Qt::QueuedConnection);
        }
    }
};

// Returns null for every other class, so Qt goes on to its other interfaces.
QAccessibleInterface* sessionRowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("SessionRow") && object && object->isWidgetType())
        return new SessionRowAccessible(static_cast<SessionRow*>(object));
    return nullptr;
}

} // namespace

SessionRow::SessionRow(const QUuid& id, const QString& title, bool isActive, const QString& time,
                       QWidget* parent)
    : QAbstractButton(parent), m_id(id), m_active(isActive)
{
    // A function-local static, so the factory is installed once per process, before any row's
    // interface is asked for.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(sessionRowAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setAttribute(Qt::WA_Hover);
    // Rows never take keyboard focus; screen readers reach them through their actions.
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    // The same padding that heightFor counts, so an estimated height equals a laid-out one.
    row->setContentsMargins(10, verticalPadding, 10, verticalPadding);
    row->setSpacing(0);
    auto* text = new QVBoxLayout;
    text->setSpacing(lineGap);
    m_title = makeTitleView(this);
    // Presses on the texts reach the row itself, and the pointer does not leave the row over them.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->addWidget(m_title);
    m_time = makeTimeLabel(time, this);
    m_time->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->addWidget(m_time);
    // Stretch 1 lets the texts take the free width and keeps the delete button at the right edge.
    row->addLayout(text, 1);
    row->addSpacing(4);
    m_delete = new ChatButton(QStringLiteral("xmark"), 9, ChatStyle::white(0.5), QString(), QFont(), this);
    m_delete->setBackground(ChatStyle::white(0.1), 0, true);
    m_delete->setFrameSize(QSize(18, 18));
    m_delete->setToolTip(deleteActionName());
    connect(m_delete, &ChatButton::clicked, this, &SessionRow::deleteRequested);
    // Shown only by setHovered.
    m_delete->hide();
    // Aligned to the top, beside the title line.
    row->addWidget(m_delete, 0, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_title->setText(title);
    setAccessibleName(accessibleNameFor(title));
    // Says when it changed.
    setAccessibleDescription(time);
}

QFont SessionRow::titleFont()
{
    return ChatStyle::font(12, QFont::Medium);
}

ElidedTextView* SessionRow::makeTitleView(QWidget* parent)
{
    // The title as stored, on one line.
    return new ElidedTextView(titleFont(), ChatStyle::white(0.92), 1, parent);
}

PlainTextLabel* SessionRow::makeTimeLabel(const QString& time, QWidget* parent)
{
    return new PlainTextLabel(time, ChatStyle::font(10), ChatStyle::white(0.4), parent);
}

// For example, a 17 px title and a 13 px time give 8 + 17 + 3 + 13 + 8 = 49.
int SessionRow::heightFor(int titleHeight, int timeHeight)
{
    return verticalPadding + titleHeight + lineGap + timeHeight + verticalPadding;
}

QString SessionRow::accessibleNameFor(const QString& title)
{
    // The title as shown; a conversation without one is still named.
    return title.trimmed().isEmpty() ? loc(QStringLiteral("对话")) : title;
}

QString SessionRow::deleteActionName()
{
    return loc(QStringLiteral("删除对话"));
}

void SessionRow::setTitle(const QString& title)
{
    // An unchanged title returns early, so the accessible name is not set again.
    if (m_title->text() == title)
        return;
    m_title->setText(title);
    setAccessibleName(accessibleNameFor(title));
}

void SessionRow::setTime(const QString& time)
{
    if (m_time->text() == time)
        return;
    m_time->setText(time);
    setAccessibleDescription(time);
}

void SessionRow::setActive(bool active)
{
    // Repaints only when the mark actually changes.
    if (m_active == active)
        return;
    m_active = active;
    update();
}

QSize SessionRow::sizeHint() const
{
    const QSize hint = layout()->sizeHint();
    // The width is capped at 200; the height is the layout's, meaning the padding plus both lines.
    return QSize(qMin(hint.width(), 200), hint.height());
}

QSize SessionRow::minimumSizeHint() const
{
    return QSize(60, layout()->minimumSize().height());
}

// Called by enter and leave events, and by the list for a row that moved under the pointer or away
// from it.
void SessionRow::setHovered(bool hover)
{
    if (m_hover == hover)
        return;
    m_hover = hover;
    m_delete->setVisible(hover);
    update();
}

void SessionRow::enterEvent(QEnterEvent* e)
{
    QAbstractButton::enterEvent(e);
    setHovered(true);
}

void SessionRow::leaveEvent(QEvent* e)
{
    QAbstractButton::leaveEvent(e);
    setHovered(false);
}

void SessionRow::paintEvent(QPaintEvent*)
{
    // Active wins over hover (0.10 against 0.05); with neither, nothing is painted and the row
    // stays transparent.
    const qreal opacity = m_active ? 0.10 : m_hover ? 0.05 : 0.0;
    if (opacity <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ChatStyle::white(opacity));
    p.drawRoundedRect(QRectF(rect()), 7, 7);
}
