#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

// The pages of the main window, in sidebar order. The raw values are exact: another letter case
// names no page.
enum class DashboardPage { home, howto, account, usage, dictionary, settings };

QList<DashboardPage> allDashboardPages();
QString rawValue(DashboardPage page);
std::optional<DashboardPage> dashboardPageFromRawValue(const QString& raw);
// The sidebar's title (through loc(), which shows these Chinese texts as written) and symbol.
QString dashboardPageTitle(DashboardPage page);
QString dashboardPageSymbol(DashboardPage page);
// The sidebar's groups, top to bottom; they have no captions, only space between them.
QList<QList<DashboardPage>> dashboardSidebarGroups();

Q_DECLARE_METATYPE(DashboardPage)
