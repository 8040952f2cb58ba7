/*
 * A single table, in sidebar order, maps each DashboardPage to its raw value, title text and
 * symbol name. Every lookup walks the table linearly. Parsing a raw value compares it exactly and
 * gives nullopt for anything not in the table.
 */
#include "dashboard/DashboardPage.h"

#include "foundation/L10n.h"

#include <array>

namespace {
struct PageInfo {
    DashboardPage page;
    const char* raw;
    const char* title; // UTF-8
    const char* symbol;
};
constexpr std::array<PageInfo, 6> kPages{{
    {DashboardPage::home, "home", "首页", "house"},
    {DashboardPage::howto, "howto", "用法", "keyboard"},
    {DashboardPage::account, "account", "账号", "person.crop.circle"},
    {DashboardPage::usage, "usage", "用量", "chart.bar"},
    {DashboardPage::dictionary, "dictionary", "词典", "book"},
    {DashboardPage::settings, "settings", "设置", "gearshape"},
}};

const PageInfo& info(DashboardPage page)
{
    for (const PageInfo& i : kPages) {
        if (i.page == page)
            return i;
    }
    // A value not found in the table falls back to the first entry, home, instead of failing.
    return kPages.front();
}
} // namespace

QList<DashboardPage> allDashboardPages()
{
    QList<DashboardPage> pages;
    for (const PageInfo& i : kPages)
        pages << i.page;
    return pages;
}

QString rawValue(DashboardPage page)
{
    return QString::fromLatin1(info(page).raw);
}

std::optional<DashboardPage> dashboardPageFromRawValue(const QString& raw)
{
    for (const PageInfo& i : kPages) {
        if (raw == QLatin1String(i.raw))
            return i.page;
    }
    return std::nullopt;
}

QString dashboardPageTitle(DashboardPage page)
{
    // The UTF-8 title is decoded and then passed through loc() before display.
    return loc(QString::fromUtf8(info(page).title));
}

QString dashboardPageSymbol(DashboardPage page)
{
    return QString::fromLatin1(info(page).symbol);
}

QList<QList<DashboardPage>> dashboardSidebarGroups()
{
    using P = DashboardPage;
    // The groups are listed apart from the table; each page appears in exactly one group.
    return {{P::home, P::howto}, {P::account, P::usage, P::dictionary}, {P::settings}};
}
