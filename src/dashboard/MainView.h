#pragma once

#include "dashboard/DashboardContext.h"
#include "dashboard/DashboardPage.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

class AccessibilityBanner;
class DashboardState;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SidebarItem;
class Timer;

// The main window's content, a fixed 760 × 620: a 180 px sidebar (logo, product name, trust
// status, one row per page in three groups), a 1 px divider, and a scrolling container that shows
// the selected page under the Accessibility banner (only while the program lacks trust). Each
// page is built anew by its factory whenever it is selected; the window's own state
// (DashboardState) stays. While shown it keeps the account fresh: one refresh when it appears,
// one every 60 s while it stays up, one whenever the program becomes active (which also reads
// the trust again).
class MainView : public QWidget {
    Q_OBJECT
public:
    // Builds one page's content for the container.
    using PageFactory = std::function<QWidget*(const DashboardContext& context, DashboardState& state)>;

    explicit MainView(DashboardContext context, QWidget* parent = nullptr);
    ~MainView() override;

    static constexpr QSize fixedSize{760, 620};
    static constexpr int sidebarWidth = 180;
    static constexpr std::chrono::seconds refreshInterval{60};

    // Replaces one page's factory; the page shown is built again with it.
    void setPageFactory(DashboardPage page, PageFactory factory);

    DashboardPage page() const { return m_page; }
    // As a click on the page's sidebar row: the page shown already stays as it is.
    void selectPage(DashboardPage page);

    DashboardState& state() const { return *m_state; }
    const DashboardContext& context() const { return m_context; }
    // The content of the page shown, null when its page has no content.
    QWidget* pageWidget() const { return m_pageWidget; }
    AccessibilityBanner* banner() const;
    SidebarItem* sidebarItem(DashboardPage page) const;
    QString statusText() const;
    static QString statusText(bool hasAccessibility);

Q_SIGNALS:
    // The how-to page asked for the setup wizard.
    void wizardRequested();
    // The account page asked to sign out: the account store forgets the account, this window
    // closes (it may go with it) and the sign-in opens.
    void signOutRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The page each sidebar row shows; what the page asks of other windows comes out as this
    // view's signal.
    PageFactory defaultPageFactory(DashboardPage page);
    QWidget* buildSidebar();
    void showPage();
    // Up or Down on a sidebar row: the keyboard goes to the row above or below.
    void focusNeighbour(DashboardPage from, int step);
    void updateTrust();
    void onApplicationStateChanged(Qt::ApplicationState state);
    void openAccessibilitySettings();
    void updateRefreshTimer();
    QCoro::Task<void> updateWhenKeyringAnswers();

    DashboardContext m_context;
    DashboardState* m_state;
    DashboardPage m_page = DashboardPage::home;
    std::map<DashboardPage, PageFactory> m_factories;
    std::unique_ptr<Timer> m_refreshTimer;
    bool m_onScreen = false;
    bool m_awaitingKeyring = false;

    QLabel* m_status = nullptr;
    std::map<DashboardPage, SidebarItem*> m_items;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QPointer<AccessibilityBanner> m_banner;
    QPointer<QWidget> m_pageWidget;
};
