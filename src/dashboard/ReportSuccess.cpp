/*
 * Builds the confirmation that follows an accepted report. A centred column holds a brand-coloured
 * checkmark, a title and a secondary line, set between two stretches so they sit at mid-height,
 * with the Close button below them. Clicking Close only emits closeRequested; the widget never
 * hides or closes itself.
 */
#include "dashboard/ReportSuccess.h"

#include "dashboard/InkButtonStyle.h"
#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QPushButton>
#include <QVBoxLayout>

using UiStyle::systemFont;

ReportSuccess::ReportSuccess(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    // The 18 px bottom margin keeps the Close button off the bottom edge of the sheet.
    column->setContentsMargins(0, 0, 0, 18);
    column->setSpacing(14);
    column->addStretch();
    column->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 40, Theme::brand(), this), 0,
                      Qt::AlignHCenter);
    column->addWidget(new PlainTextLabel(loc(QStringLiteral("已提交")), systemFont(15, QFont::DemiBold),
                                         Theme::textPrimary(), this, Qt::AlignCenter));
    column->addWidget(new PlainTextLabel(loc(QStringLiteral("收到了，会尽快查看并处理。")), systemFont(12),
                                         Theme::textSecondary(), this, Qt::AlignCenter));
    column->addStretch();
    m_close = new QPushButton(loc(QStringLiteral("关闭")), this);
    m_close->setObjectName(QStringLiteral("successCloseButton"));
    m_close->setFont(systemFont(12, QFont::DemiBold));
    InkButtonStyle::apply(m_close);
    // The label's own padding comes on top of the ink button's.
    m_close->setStyleSheet(m_close->styleSheet() + QStringLiteral("QPushButton { padding: 12px 32px; }"));
    column->addWidget(m_close, 0, Qt::AlignHCenter);
    connect(m_close, &QPushButton::clicked, this, &ReportSuccess::closeRequested);
}
