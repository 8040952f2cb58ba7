/*
 * Builds the last step from a snapshot. The greeting and dictation hint come from the account, the
 * settings and the tray, and the two permission rows come from the model as it stands at
 * construction; nothing is updated afterwards. Each press of the finish button is passed on as
 * finishRequested.
 */
#include "wizard/ReadyStep.h"

#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/Theme.h"
#include "service/AuthStore.h"
#include "ui/Hairline.h"
#include "ui/PlainTextLabel.h"
#include "ui/SettingsCard.h"
#include "ui/UiStyle.h"
#include "wizard/BlackPillButton.h"
#include "wizard/SummaryRow.h"
#include "wizard/WizardContext.h"
#include "wizard/WizardModel.h"

#include <QSystemTrayIcon>
#include <QVBoxLayout>

QString ReadyStep::welcomeText(const WizardContext& context)
{
    const auto& user = context.authStore.user();
    // Without a user record there is no phone number to show, so the greeting falls back to the
    // ready text.
    if (!user)
        return loc(QStringLiteral("一切就绪"));
    return loc(QStringLiteral("欢迎")) + QLatin1Char(' ') + user->phone;
}

QString ReadyStep::summaryText(const QString& keys, bool trayAvailable)
{
    // Without a tray there is no icon to point at: the main window shows the same.
    const QString where = trayAvailable ? loc(QStringLiteral("菜单栏右上角点图标可以随时查看账号和用量。"))
                                        : loc(QStringLiteral("账号和用量可以随时在主窗口里查看。"));
    // Every %@ in the sentence is replaced by the same keys, so both presses name the transcribe
    // shortcut; the tray or window sentence is appended straight after.
    return loc(QStringLiteral("现在就可以在任何输入框按一下 %@ 说话，说完再按一下 %@ 自动转写。"))
               .replace(QStringLiteral("%@"), keys) +
           where;
}

ReadyStep::ReadyStep(WizardModel& model, const WizardContext& context, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    // The phone number comes from the account: shown as it is, never as markup.
    m_welcome = new PlainTextLabel(welcomeText(context), UiStyle::systemFont(22, QFont::Bold),
                                   Theme::textPrimary(), this);
    header->addWidget(m_welcome);
    m_summary =
        new PlainTextLabel(summaryText(context.settings.shortcutText(context.settings.transcribeShortcut()),
                                       QSystemTrayIcon::isSystemTrayAvailable()),
                           UiStyle::systemFont(13), Theme::textSecondary(), this);
    m_summary->setWordWrap(true);
    header->addWidget(m_summary);
    layout->addLayout(header);

    // Turns a held flag into the row's state text through loc; the flag itself is also passed to
    // each row.
    const auto state = [](bool held) {
        return loc(held ? QStringLiteral("Granted") : QStringLiteral("Not granted"));
    };
    auto* card = new SettingsCard(this);
    m_microphoneRow = new SummaryRow(loc(QStringLiteral("Microphone")), state(model.hasMicPermission()),
                                     model.hasMicPermission(), card);
    m_accessibilityRow = new SummaryRow(loc(QStringLiteral("Accessibility")), state(model.hasAccessibility()),
                                        model.hasAccessibility(), card);
    card->addWidget(m_microphoneRow);
    card->addWidget(new Hairline(Qt::Horizontal, Theme::border(), card));
    card->addWidget(m_accessibilityRow);
    layout->addWidget(card);

    m_finish = new BlackPillButton(loc(QStringLiteral("开始使用 声笺")), this);
    // Expanding makes the button span the column's width while it keeps its own height.
    m_finish->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* finishBox = new QVBoxLayout;
    finishBox->setContentsMargins(0, 6, 0, 6);
    finishBox->addWidget(m_finish);
    layout->addLayout(finishBox);
    // The stretch takes the spare height, which keeps the content at the top of the step.
    layout->addStretch();

    // Signal to signal: each click re-emits finishRequested, and the receiver decides whether to
    // act on it.
    connect(m_finish, &QPushButton::clicked, this, &ReadyStep::finishRequested);
}
