#pragma once

#include <QObject>
#include <QString>

// The main window's own state, shared by its pages and kept across page switches (a page is
// built anew each time it is shown). It lives as long as the window.
class DashboardState : public QObject {
    Q_OBJECT
public:
    explicit DashboardState(bool hasAccessibility, QObject* parent = nullptr);

    // The trust read when the window was built and again whenever the program becomes active.
    bool hasAccessibility() const { return m_hasAccessibility; }
    void setHasAccessibility(bool value);

    // The dictionary page's input field.
    QString newWord() const { return m_newWord; }
    void setNewWord(const QString& value);

    // The account page's feedback report sheet is up.
    bool showReportSheet() const { return m_showReportSheet; }
    void setShowReportSheet(bool value);

Q_SIGNALS:
    void hasAccessibilityChanged(bool value);
    void newWordChanged(const QString& value);
    void showReportSheetChanged(bool value);

private:
    bool m_hasAccessibility;
    QString m_newWord;
    bool m_showReportSheet = false;
};
