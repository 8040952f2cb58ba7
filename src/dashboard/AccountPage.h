#pragma once

#include "dashboard/DashboardContext.h"

#include <QPointer>
#include <QWidget>

class DashboardState;
class PlainTextLabel;
class QAbstractButton;
class QPushButton;
class ReportSheet;

// The account page: the signed-in phone number, the web account centre (opened signed in), the
// feedback report (while an account record is loaded) and logging out. It presents the report
// sheet while the window's showReportSheet flag is up.
class AccountPage : public QWidget {
    Q_OBJECT
public:
    AccountPage(const DashboardContext& context, DashboardState& state, QWidget* parent = nullptr);
    ~AccountPage() override;

    QString phoneText() const;
    bool showsFeedback() const;
    QAbstractButton* webAccountButton() const { return m_webAccount; }
    QPushButton* reportButton() const { return m_report; }
    QAbstractButton* logOutButton() const { return m_logOut; }
    // The report sheet while it is presented, else null.
    ReportSheet* reportSheet() const;

Q_SIGNALS:
    // The log-out button was pressed: the account should sign out, which closes the window this
    // page lives in.
    void signOutRequested();

private:
    void refresh();
    void presentReportSheet(bool shown);

    DashboardContext m_context;
    DashboardState& m_state;
    PlainTextLabel* m_phone;
    QAbstractButton* m_webAccount;
    QWidget* m_feedbackLabel;
    QWidget* m_feedbackCard;
    QPushButton* m_report;
    QAbstractButton* m_logOut;
    QPointer<ReportSheet> m_sheet;
};
