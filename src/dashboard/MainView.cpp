#include "dashboard/MainView.h"

#include "dashboard/AccessibilityBanner.h"
#include "dashboard/AccountPage.h"
#include "dashboard/DashboardState.h"
#include "dashboard/DictionaryPage.h"
#include "dashboard/HomePage.h"
#include "dashboard/HowtoPage.h"
#include "dashboard/SettingsPage.h"
#include "dashboard/SidebarItem.h"
#include "dashboard/UsagePage.h"
#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Clock.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"
#include "platform/SystemSettingsOpener.h"
#include "service/AuthStore.h"
#include "service/KovaAPI.h"
#include "ui/Hairline.h"
#include "ui/KovaLogoMark.h"
#include "ui/PlainTextLabel.h"
#include "ui/UiStyle.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
constexpr std::chrono::milliseconds kPageFade{250};

void setBackground(QWidget* widget, const QColor& color)
{
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

// The new page comes in with a short fade; no effect is left behind. The fade is of the scroll
// area's viewport, not of the page: an effect draws what it covers off screen first, and a page
// can be far taller than what is in sight (a word list of thousands of rows). A fade still running
// is replaced.
void fadeIn(QWidget* viewport)
{
    const QString name = QStringLiteral("pageFade");
    if (auto* running = viewport->findChild<QVariantAnimation*>(name, Qt::FindDirectChildrenOnly))
        running->stop(); // deleted when stopped
    auto* effect = new QGraphicsOpacityEffect(viewport);
    effect->setOpacity(0);
    viewport->setGraphicsEffect(effect); // deletes an earlier one
    auto* fade = new QVariantAnimation(viewport);
    fade->setObjectName(name);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(int(kPageFade.count()));
    fade->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(fade, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& v) { effect->setOpacity(v.toReal()); });
    QObject::connect(fade, &QVariantAnimation::finished, effect,
                     [viewport] { viewport->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
} // namespace

MainView::PageFactory MainView::defaultPageFactory(DashboardPage page)
{
    // One line per page.
    switch (page) {
    case DashboardPage::home:
        return [](const DashboardContext& context, DashboardState& state) {
            return new HomePage(context, state);
        };

    case DashboardPage::howto:
        return [this](const DashboardContext& context, DashboardState&) {
            auto* page = new HowtoPage(context.settings);
            connect(page, &HowtoPage::wizardRequested, this, &MainView::wizardRequested);
            return page;
        };

    case DashboardPage::account:
        return [this](const DashboardContext& context, DashboardState& state) {
            auto* page = new AccountPage(context, state);
            connect(page, &AccountPage::signOutRequested, this, &MainView::signOutRequested);
            return page;
        };

    case DashboardPage::usage:
        return [](const DashboardContext& context, DashboardState&) { return new UsagePage(context.api); };

    case DashboardPage::dictionary:
        return [](const DashboardContext& context, DashboardState& state) {
            return new DictionaryPage(context, state);
        };

    case DashboardPage::settings:
        return [](const DashboardContext& context, DashboardState& state) {
            return new SettingsPage(context, state);
        };
    }
    return {};
}

MainView::MainView(DashboardContext context, QWidget* parent)
    : QWidget(parent), m_context(std::move(context)),
      m_state(new DashboardState(m_context.accessibilityTrust.isTrusted(), this))
{
    setObjectName(QStringLiteral("mainView"));
    setFixedSize(fixedSize);
    setBackground(this, Theme::bg());
    // The window's tint: selections and highlights inside it are drawn in the brand colour.
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, Theme::brand());
    setPalette(pal);

    for (DashboardPage page : allDashboardPages())
        m_factories[page] = defaultPageFactory(page);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildSidebar());
    layout->addWidget(new Hairline(Qt::Vertical, Theme::border(), this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pageContainer"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The container is no control: Tab goes from a page's last control to its first, not to a
    // nameless, unmarked stop in between. Focus moving through the page still scrolls it.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackground(m_scroll->viewport(), Theme::bg());
    layout->addWidget(m_scroll, 1);

    connect(m_state, &DashboardState::hasAccessibilityChanged, this, &MainView::updateTrust);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &MainView::onApplicationStateChanged);
    connect(&m_context.authStore, &AuthStore::loginStateDidChange, this, &MainView::updateRefreshTimer);

    showPage();
    updateTrust();
}

MainView::~MainView()
{
    // The page goes before the window's state it may refer to (children go in the order built).
    delete m_pageWidget.data();
}

QWidget* MainView::buildSidebar()
{
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    setBackground(sidebar, Theme::cardBgAlt());
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* header = new QWidget(sidebar);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(14, 18, 14, 16);
    headerLayout->setSpacing(10);
    headerLayout->addWidget(new KovaLogoMark(28, header), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new PlainTextLabel(QStringLiteral("声笺"), UiStyle::systemFont(13, QFont::DemiBold),
                                        Theme::textPrimary(), header));
    m_status = new PlainTextLabel(statusText(m_state->hasAccessibility()), UiStyle::systemFont(10),
                                  Theme::textSecondary(), header);
    m_status->setObjectName(QStringLiteral("sidebarStatus"));
    texts->addWidget(m_status);
    headerLayout->addLayout(texts, 1);
    column->addWidget(header);

    const auto groups = dashboardSidebarGroups();
    for (qsizetype g = 0; g < groups.size(); ++g) {
        if (g > 0)
            column->addSpacing(12); // groups after the first stand a little apart
        auto* group = new QVBoxLayout;
        group->setContentsMargins(8, 0, 8, 0);
        group->setSpacing(4);
        for (DashboardPage page : groups[g]) {
            auto* item = new SidebarItem(page, sidebar);
            item->setSelected(page == m_page);
            connect(item, &SidebarItem::clicked, this, [this, page] { selectPage(page); });
            connect(item, &SidebarItem::stepRequested, this,
                    [this, page](int step) { focusNeighbour(page, step); });
            m_items[page] = item;
            group->addWidget(item);
        }
        column->addLayout(group);
    }
    column->addStretch(1);
    return sidebar;
}

void MainView::setPageFactory(DashboardPage page, PageFactory factory)
{
    m_factories[page] = std::move(factory);
    if (page == m_page)
        showPage();
}

AccessibilityBanner* MainView::banner() const
{
    return m_banner;
}

SidebarItem* MainView::sidebarItem(DashboardPage page) const
{
    const auto it = m_items.find(page);
    return it == m_items.end() ? nullptr : it->second;
}

QString MainView::statusText(bool hasAccessibility)
{
    return loc(hasAccessibility ? QStringLiteral("就绪") : QStringLiteral("权限未开启"));
}

QString MainView::statusText() const
{
    return m_status->text();
}

void MainView::selectPage(DashboardPage page)
{
    if (page == m_page)
        return;
    m_page = page;
    for (auto& [p, item] : m_items)
        item->setSelected(p == page);
    showPage();
    fadeIn(m_scroll->viewport());
}

void MainView::focusNeighbour(DashboardPage from, int step)
{
    // Through every group, top to bottom; the ends do not wrap round.
    const QList<DashboardPage> pages = allDashboardPages();
    const qsizetype to = pages.indexOf(from) + step;
    if (to < 0 || to >= pages.size())
        return;
    if (SidebarItem* item = sidebarItem(pages.at(to))) {
        // The ring shows, as after Tab.
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
        item->setFocus(Qt::OtherFocusReason);
    }
}

void MainView::showPage()
{
    // A new content widget: the old page and everything it held go with the old one.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("pageContent"));
    m_contentLayout = new QVBoxLayout(content);
    m_contentLayout->setContentsMargins(24, 24, 24, 24);
    m_contentLayout->setSpacing(16);
    m_banner = nullptr;
    m_pageWidget = nullptr;

    if (const PageFactory& factory = m_factories[m_page]) {
        if (QWidget* page = factory(m_context, *m_state)) {
            m_pageWidget = page;
            m_contentLayout->addWidget(page);
        }
    }
    m_contentLayout->addStretch(1);
    m_scroll->setWidget(content); // deletes the previous content
    content->show();
    updateTrust();
}

void MainView::updateTrust()
{
    const bool trusted = m_state->hasAccessibility();
    m_status->setText(statusText(trusted));
    if (trusted && m_banner) {
        delete m_banner.data();
    } else if (!trusted && !m_banner && m_contentLayout) {
        // On X11 the display's extensions decide, not a setting: where nothing opens, say so.
        const bool canOpen = m_context.systemSettingsOpener.canOpenLink(
            SystemSettingsOpener::link(SystemSettingsOpener::Pane::accessibility));
        m_banner = new AccessibilityBanner(
            canOpen
                ? std::nullopt
                : std::optional<QString>(loc(QStringLiteral(
                      "Text insertion needs the display's XTEST and XInput 2 extensions; no desktop setting "
                      "turns them on. Where they are missing, start an X11 session that offers both."))));
        connect(m_banner, &AccessibilityBanner::grantAccessRequested, this,
                &MainView::openAccessibilitySettings);
        m_contentLayout->insertWidget(0, m_banner);
        m_banner->show();
    }
}

void MainView::openAccessibilitySettings()
{
    m_context.systemSettingsOpener.openLink(
        SystemSettingsOpener::link(SystemSettingsOpener::Pane::accessibility));
}

void MainView::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive)
        return;
    m_state->setHasAccessibility(m_context.accessibilityTrust.isTrusted());
    m_context.api.refreshAccountInBackground();
}

void MainView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window restored from the dock or taskbar was never gone.
    if (event->spontaneous())
        return;
    m_context.api.refreshAccountInBackground();
    m_onScreen = true;
    updateRefreshTimer();
}

void MainView::updateRefreshTimer()
{
    // The minute's refresh runs while the window is on screen and somebody is signed in: signed
    // out there is no account to refresh, and nothing wakes the program for it.
    if (!m_onScreen || !m_context.authStore.isSignedIn()) {
        m_refreshTimer.reset();
        // The keyring may not have said yet whether a token is there (at start-up): asked again
        // once it has.
        if (m_onScreen && !m_awaitingKeyring && m_context.authStore.isKeyringPending()) {
            m_awaitingKeyring = true;
            detach(updateWhenKeyringAnswers(), lcDashboard, "Waiting for the keyring");
        }
        return;
    }
    if (m_refreshTimer)
        return;
    m_refreshTimer = m_context.clock.repeating(refreshInterval, this,
                                               [this] { m_context.api.refreshAccountInBackground(); });
}

QCoro::Task<void> MainView::updateWhenKeyringAnswers()
{
    // A cancelled wait (the program is quitting) or a view gone meanwhile ends the task here.
    co_await whileAlive(this, m_context.authStore.secretWhenKnown());
    m_awaitingKeyring = false;
    updateRefreshTimer();
}

void MainView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    m_onScreen = false;
    m_refreshTimer.reset();
}
