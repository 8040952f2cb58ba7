/*
 * Builds a strip that is almost entirely one button without chrome, holding a spinner and a title,
 * with a wrapping red error label below it. setState is the only place that switches between idle
 * and loading: it disables the button, shows the spinner, swaps the title and copies it into the
 * accessible name, and shows or hides the error. Clicks are passed on as loadMoreRequested.
 */
#include "dashboard/UsageLoadMoreStrip.h"

#include "dashboard/ActivityIndicator.h"
#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using UiStyle::systemFont;

namespace {
// A button without chrome of its own: its label is the content laid out inside it.
class PlainButton : public QAbstractButton {
public:
    explicit PlainButton(QWidget* parent) : QAbstractButton(parent)
    {
        // Labels inside derive their text role from this: their own text colour, not the button
        // text's.
        setBackgroundRole(QPalette::Window);
    }
    // The size comes from the layout installed on the button, so it grows to fit its spinner and
    // title; with no layout there is no preferred size.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Paints nothing, so only the strip's fill and the button's child widgets are seen.
    void paintEvent(QPaintEvent*) override {}
};
} // namespace

UsageLoadMoreStrip::UsageLoadMoreStrip(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    m_button = new PlainButton(this);
    m_button->setObjectName(QStringLiteral("loadMoreButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* label = new QHBoxLayout(m_button);
    label->setContentsMargins(0, 12, 0, 12);
    label->setSpacing(6);
    label->addStretch();
    m_spinner = new ActivityIndicator(12, m_button);
    label->addWidget(m_spinner);
    m_title = new PlainTextLabel(QString(), systemFont(12, QFont::Medium), Theme::textPrimary(), m_button);
    label->addWidget(m_title);
    label->addStretch();
    column->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this, &UsageLoadMoreStrip::loadMoreRequested);

    m_error = new PlainTextLabel(QString(), systemFont(11), Theme::statusRed(), this, Qt::AlignCenter);
    m_error->setObjectName(QStringLiteral("loadMoreError"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(12, 0, 12, 6);
    column->addWidget(m_error);

    setState(false, std::nullopt);
}

void UsageLoadMoreStrip::setState(bool loadingMore, const std::optional<QString>& error)
{
    // A disabled button ignores clicks, so no second request can start while a page is loading.
    m_button->setEnabled(!loadingMore);
    m_spinner->setVisible(loadingMore);
    m_title->setText(loadingMore ? loc(QStringLiteral("加载中…")) : loc(QStringLiteral("加载更多")));
    // The label is laid out inside the button; screen readers take a button's name from the button.
    m_button->setAccessibleName(m_title->text());
    m_error->setText(error.value_or(QString()));
    // Visibility follows has_value, not emptiness: an error with an empty message still shows the
    // label.
    m_error->setVisible(error.has_value());
}

QString UsageLoadMoreStrip::buttonText() const
{
    return m_title->text();
}

QString UsageLoadMoreStrip::errorText() const
{
    // isVisibleTo judges visibility relative to the strip, so the text is reported even while the
    // strip itself is not on screen.
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

void UsageLoadMoreStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), UiStyle::withAlpha(Theme::bg(), 0.5));
}
