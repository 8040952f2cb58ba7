/*
 * Builds the home page as one column: the warning banner, a readiness block (status pill,
 * headline, shortcut hint), then a caption over two stat tiles side by side. The constructor fills
 * each part once and then ties it to its source. The hint follows the settings' shortcut signals,
 * the pill follows DashboardState's accessibility flag, and the banner and tiles follow
 * AuthStore's user. Both tiles come from one number, the account's total characters; the minutes
 * are that total divided by charactersPerMinute. The banner's action signal comes back to
 * onBannerAction, which opens a client download address.
 */
#include "dashboard/HomePage.h"

#include "dashboard/AnimatedStatTile.h"
#include "dashboard/DashboardState.h"
#include "dashboard/HeadlineHero.h"
#include "dashboard/ParagraphLabel.h"
#include "dashboard/SectionLabel.h"
#include "dashboard/StatusPill.h"
#include "dashboard/WarningBanner.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/Theme.h"
#include "platform/UrlOpener.h"
#include "service/AuthStore.h"
#include "service/ClientUpdatePresenter.h"
#include "service/KovaAPI.h"
#include "ui/UiStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using UiStyle::systemFont;

HomePage::HomePage(const DashboardContext& context, DashboardState& state, QWidget* parent)
    : QWidget(parent), m_context(context)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    m_banner = new WarningBanner(this);
    connect(m_banner, &WarningBanner::actionRequested, this, &HomePage::onBannerAction);
    column->addWidget(m_banner);

    auto* readiness = new QVBoxLayout;
    readiness->setSpacing(14);
    m_pill = new StatusPill(QString(), Theme::brand(), this);
    readiness->addWidget(m_pill, 0, Qt::AlignLeft);
    m_headline = new HeadlineHero(this);
    readiness->addWidget(m_headline);
    m_hint = new ParagraphLabel(QString(), systemFont(13), Theme::textSecondary(), 3, this);
    readiness->addWidget(m_hint);
    column->addLayout(readiness);

    column->addWidget(new SectionLabel(loc(QStringLiteral("累计")), this));
    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    // Each tile gets the shared clock and a static formatter passed as a function pointer, so
    // formatCharacters and formatMinutes decide the text the tiles show.
    m_characters =
        new AnimatedStatTile(context.clock, &HomePage::formatCharacters, loc(QStringLiteral("累计转写字数")),
                             QStringLiteral("doc.text.magnifyingglass"), this);
    m_minutes =
        new AnimatedStatTile(context.clock, &HomePage::formatMinutes, loc(QStringLiteral("估算节省时间")),
                             QStringLiteral("clock.arrow.circlepath"), this);
    // Both tiles have stretch 1, so they split the row's width equally.
    stats->addWidget(m_characters, 1);
    stats->addWidget(m_minutes, 1);
    column->addLayout(stats);

    // One lambda serves three uses: it is called once now and again on either settings signal, so
    // a changed shortcut or renamed keys reach the hint.
    auto updateHint = [this] {
        m_hint->setText(hint(m_context.settings.shortcutText(m_context.settings.transcribeShortcut())));
    };
    updateHint();
    connect(&m_context.settings, &Settings::transcribeShortcutChanged, this, updateHint);
    connect(&m_context.settings, &Settings::shortcutNamesChanged, this, updateHint);
    // Each refresh runs once before its signal is connected, so the page shows the current state
    // at once instead of waiting for the first change.
    refreshTrust(state.hasAccessibility());
    connect(&state, &DashboardState::hasAccessibilityChanged, this, &HomePage::refreshTrust);
    refreshAccount();
    connect(&m_context.authStore, &AuthStore::userChanged, this, &HomePage::refreshAccount);
}

QString HomePage::hintText() const
{
    return m_hint->text();
}

QString HomePage::formatCharacters(qint64 count)
{
    // Up to 9999 the count shows as digits; 12345 becomes 1.2345, printed "1.2 万" by %.1f, and
    // 99999 prints "10.0 万".
    if (count <= 9999)
        return QString::number(count);
    return QString::asprintf("%.1f", double(count) / 10000.0) + QStringLiteral(" 万");
}

QString HomePage::formatMinutes(qint64 minutes)
{
    // 45 gives "45 分钟", 135 gives "2 小时 15 分", and exactly 60 gives "1 小时 0 分".
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" 分钟");
    return QString::number(minutes / 60) + QStringLiteral(" 小时 ") + QString::number(minutes % 60) +
           QStringLiteral(" 分");
}

QString HomePage::hint(const QString& shortcut)
{
    // Both places take the key names; the names are put in as they are.
    return loc(QStringLiteral("按 %@ 开始说、再按 %@ 结束。整理过的、带标点的文字直接出现在光标处。"))
        .replace(QStringLiteral("%@"), shortcut);
}

void HomePage::refreshTrust(bool trusted)
{
    // One flag sets both the text and the dot colour: brand colour when trusted, orange while
    // waiting.
    m_pill->setText(trusted ? loc(QStringLiteral("就绪")) : loc(QStringLiteral("等待授权")));
    m_pill->setDotColor(trusted ? Theme::brand() : Theme::statusOrange());
}

void HomePage::refreshAccount()
{
    const auto& user = m_context.authStore.user();
    // With no user, or a user without a warnings list, the banner gets an empty list.
    m_banner->setWarnings(user && user->warnings ? *user->warnings : QStringList());
    // Signed out or with no total, both tiles go to 0. The minutes use integer division, so 149
    // characters at 50 per minute give 2, and anything under 50 gives 0.
    const qint64 characters = user ? user->totalChars.value_or(0) : 0;
    m_characters->setValue(characters);
    m_minutes->setValue(characters / charactersPerMinute);
}

void HomePage::onBannerAction(const QString& code)
{
    // Codes other than the client update are ignored.
    if (code != QLatin1String("client_update_available"))
        return;
    const auto& user = m_context.authStore.user();
    // An empty address counts as missing (the download page instead), and only web addresses open.
    const QUrl address = ClientUpdatePresenter::downloadAddress(user ? user->clientDownloadURL : std::nullopt,
                                                                m_context.api.webURL());
    // An address that is not a web address is dropped without any message.
    if (UrlOpener::isWebAddress(address))
        m_context.urlOpener.open(address);
}
