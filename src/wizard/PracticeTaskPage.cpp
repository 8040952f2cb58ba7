/*
 * Stacks a task-number chip, the title, a flow row, a content widget from the caller, a passed
 * badge and a footer in one column. The flow row is rebuilt from the flow callback whenever the
 * shortcut settings signal, and it keeps its slot just below the title. On every model change,
 * justCompleted decides whether the badge or the footer shows. The page reparents the content
 * widget and so takes it over.
 */
#include "wizard/PracticeTaskPage.h"

#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"
#include "wizard/FlowRow.h"
#include "wizard/WizardModel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
// The style sheet needs a CSS colour string: the colour (10, 20, 30) with alpha 0.12 gives
// "rgba(10, 20, 30, 0.12)".
QString rgba(const QColor& color, qreal alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alpha);
}
} // namespace

PracticeTaskPage::PracticeTaskPage(WizardModel& model, Settings& settings, int taskIndex,
                                   const QString& title, std::function<QList<FlowStep>()> flow,
                                   const QString& footer, QWidget* content, QWidget* parent)
    : QWidget(parent), m_model(model), m_taskIndex(taskIndex), m_flow(std::move(flow)),
      m_layout(new QVBoxLayout(this)), m_content(content)
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);

    m_chip =
        new PlainTextLabel(loc(QStringLiteral("任务")) + QLatin1Char(' ') + QString::number(taskIndex + 1) +
                               QStringLiteral(" / ") + QString::number(WizardModel::practiceTaskCount),
                           UiStyle::systemFont(10, QFont::DemiBold), Theme::brand(), this);
    // arg fills %1 with the tinted background and %2 with the solid brand text colour.
    m_chip->setStyleSheet(
        QStringLiteral("QLabel { color: %2; background: %1; border-radius: 8px; padding: 2px 8px; }")
            .arg(rgba(Theme::brand(), 0.12), Theme::brand().name()));
    // The fixed policy keeps the chip as wide as its text, so it sits centred instead of spanning
    // the column.
    m_chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_layout->addWidget(m_chip, 0, Qt::AlignHCenter);

    m_title = new PlainTextLabel(title, UiStyle::systemFont(20, QFont::Bold), Theme::textPrimary(), this,
                                 Qt::AlignCenter);
    m_layout->addWidget(m_title);

    // Content may be passed without a parent, as buildPage does; setParent makes this page its
    // owner.
    m_content->setParent(this);
    m_layout->addWidget(m_content);

    m_badge = new QWidget(this);
    auto* badgeRow = new QHBoxLayout(m_badge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(6);
    badgeRow->addStretch();
    badgeRow->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 12, Theme::brand(), m_badge));
    badgeRow->addWidget(new PlainTextLabel(
        loc(QStringLiteral("通过！")), UiStyle::systemFont(12, QFont::DemiBold), Theme::brand(), m_badge));
    badgeRow->addStretch();
    m_layout->addWidget(m_badge);
    m_footer =
        new PlainTextLabel(footer, UiStyle::systemFont(10), Theme::textTertiary(), this, Qt::AlignCenter);
    m_layout->addWidget(m_footer);
    m_layout->addStretch();

    // This runs after the title is in the layout, because the first build inserts the row relative
    // to m_title.
    rebuildFlowRow();
    // The row shows the shortcuts as they are: a change made elsewhere shows at once.
    connect(&settings, &Settings::shortcutsDidChange, this, &PracticeTaskPage::rebuildFlowRow);
    connect(&settings, &Settings::shortcutNamesChanged, this, &PracticeTaskPage::rebuildFlowRow);
    connect(&m_model, &WizardModel::changed, this, &PracticeTaskPage::refresh);
    refresh();
}

QString PracticeTaskPage::chipText() const
{
    return m_chip->text();
}

QString PracticeTaskPage::titleText() const
{
    return m_title->text();
}

bool PracticeTaskPage::showsBadge() const
{
    return !m_badge->isHidden();
}

void PracticeTaskPage::rebuildFlowRow()
{
    const QList<FlowStep> steps = m_flow ? m_flow() : QList<FlowStep>{};
    // An unchanged step list keeps the existing row, so signals that change nothing visible do not
    // recreate it.
    if (m_flowRow && m_flowRow->steps() == steps)
        return;
    auto* row = new FlowRow(steps, this);
    if (m_flowRow) {
        // The layout hands back the old row's item: ours to delete, with the old row.
        delete m_layout->replaceWidget(m_flowRow, row);
        delete m_flowRow;
    } else {
        // The chip is at 0 and the title at 1, so the row lands at 2, between the title and the
        // content.
        m_layout->insertWidget(m_layout->indexOf(m_title) + 1, row);
    }
    m_flowRow = row;
    // An explicit show is needed because a child added after its parent is visible stays hidden.
    m_flowRow->show();
}

void PracticeTaskPage::refresh()
{
    // Every task page reads the model's single justCompleted flag.
    const bool passed = m_model.justCompleted();
    m_badge->setVisible(passed);
    m_footer->setVisible(!passed);
}
