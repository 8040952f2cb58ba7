/*
 * Holds three values shared by the window's pages. Each setter stores the value and emits its
 * change signal only when the value differs, so listeners never get a repeated value.
 */
#include "dashboard/DashboardState.h"

DashboardState::DashboardState(bool hasAccessibility, QObject* parent)
    : QObject(parent), m_hasAccessibility(hasAccessibility)
{}

void DashboardState::setHasAccessibility(bool value)
{
    if (value == m_hasAccessibility)
        return;
    m_hasAccessibility = value;
    Q_EMIT hasAccessibilityChanged(value);
}

void DashboardState::setNewWord(const QString& value)
{
    if (value == m_newWord)
        return;
    m_newWord = value;
    Q_EMIT newWordChanged(value);
}

void DashboardState::setShowReportSheet(bool value)
{
    if (value == m_showReportSheet)
        return;
    m_showReportSheet = value;
    Q_EMIT showReportSheetChanged(value);
}
