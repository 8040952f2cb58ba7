/*
 * Builds lineCount fixed lines once. Each action's name and keys go into a two-column grid, and
 * each line gets its own note row with a button below the grid, hidden until a note is given.
 * setLines refills the texts and visibility from plain data. The getters read back what is shown,
 * and return empty or null for an index out of range or a hidden part.
 */
#include "wizard/ShortcutOverview.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"
#include "wizard/RoundedPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

ShortcutOverview::ShortcutOverview(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new RoundedPanel(8, Theme::cardBg(), Theme::border(), this);
    outer->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);
    // Two actions to a line, so the four fit under the test without scrolling.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    column->addLayout(grid);
    for (int i = 0; i < lineCount; ++i) {
        Widgets line{};
        line.name = new PlainTextLabel(QString(), UiStyle::systemFont(11, QFont::Medium),
                                       Theme::textPrimary(), panel);
        line.keys = new PlainTextLabel(QString(), UiStyle::systemFont(11, QFont::Medium, /*monospaced=*/true),
                                       Theme::textSecondary(), panel);
        // The object names carry the line index, so each label and button can be found by name.
        line.keys->setObjectName(QStringLiteral("overviewKeys%1").arg(i));
        const int row = i / 2;
        const int cell = (i % 2) * 3; // name, keys, a gap before the next pair
        grid->addWidget(line.name, row, cell);
        grid->addWidget(line.keys, row, cell + 1, Qt::AlignRight);
        if (i % 2 == 0)
            grid->setColumnMinimumWidth(cell + 2, 16);
        // The keys columns take the spare width, so with right alignment the keys sit against the
        // gap or the edge.
        grid->setColumnStretch(cell + 1, 1);

        line.noteRow = new QWidget(panel);
        auto* noteLayout = new QHBoxLayout(line.noteRow);
        noteLayout->setContentsMargins(0, 0, 0, 0);
        noteLayout->setSpacing(8);
        line.note =
            new PlainTextLabel(QString(), UiStyle::systemFont(10), Theme::textTertiary(), line.noteRow);
        line.note->setObjectName(QStringLiteral("overviewNote%1").arg(i));
        line.note->setWordWrap(true);
        line.offer = new QPushButton(line.noteRow);
        line.offer->setObjectName(QStringLiteral("overviewOffer%1").arg(i));
        line.offer->setFont(UiStyle::systemFont(10));
        // The lambda captures i, so the signal names the line whose button was pressed.
        connect(line.offer, &QPushButton::clicked, this, [this, i] { Q_EMIT offerAccepted(i); });
        noteLayout->addWidget(line.note, 1);
        noteLayout->addWidget(line.offer, 0, Qt::AlignVCenter);
        line.noteRow->hide();
        column->addWidget(line.noteRow);
        m_lines << line;
    }
}

void ShortcutOverview::setLines(const QList<Line>& lines)
{
    for (int i = 0; i < m_lines.size(); ++i) {
        Widgets& widgets = m_lines[i];
        // A missing entry becomes an empty Line, which clears the texts and hides the note row and
        // the button.
        const Line line = i < lines.size() ? lines[i] : Line{};
        widgets.name->setText(line.name);
        widgets.keys->setText(line.keys);
        widgets.noteText = line.note.value_or(QString());
        // A line counts as a warning only when it has a note.
        widgets.warning = line.note && line.warning;
        // Under the four, a note names its action.
        widgets.note->setText(line.name + QStringLiteral(" — ") + widgets.noteText);
        widgets.note->setColor(widgets.warning ? Theme::statusRed() : Theme::textTertiary());
        widgets.offer->setText(line.offer ? loc(QStringLiteral("Use")) + QLatin1Char(' ') + *line.offer
                                          : QString());
        widgets.offer->setVisible(line.offer.has_value());
        widgets.noteRow->setVisible(line.note.has_value());
    }
}

QString ShortcutOverview::keysText(int line) const
{
    return line >= 0 && line < m_lines.size() ? m_lines[line].keys->text() : QString();
}

QString ShortcutOverview::noteText(int line) const
{
    if (line < 0 || line >= m_lines.size() || m_lines[line].noteRow->isHidden())
        return {};
    return m_lines[line].noteText;
}

bool ShortcutOverview::isWarning(int line) const
{
    return line >= 0 && line < m_lines.size() && m_lines[line].warning;
}

QPushButton* ShortcutOverview::offerButton(int line) const
{
    // The button counts as offered only while both it and its note row are shown.
    if (line < 0 || line >= m_lines.size() || m_lines[line].noteRow->isHidden() ||
        m_lines[line].offer->isHidden())
        return nullptr;
    return m_lines[line].offer;
}
