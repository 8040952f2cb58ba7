#pragma once

#include <QWidget>

class BlackPillButton;
class PlainTextLabel;
class SummaryRow;
class WizardModel;
struct WizardContext;

// The wizard's last step: it greets the account by its phone number, says how to dictate with the
// transcribe shortcut, sums up the two permissions as the first step last saw them, and offers the
// button that marks setup as complete and hands over to the main window. The button works once.
class ReadyStep : public QWidget {
    Q_OBJECT
public:
    ReadyStep(WizardModel& model, const WizardContext& context, QWidget* parent = nullptr);

    // "一切就绪" without an account record, else "欢迎" and the stored phone number.
    static QString welcomeText(const WizardContext& context);
    // How to dictate with `keys`, and where the account shows: the tray icon when there is a
    // tray, else the main window.
    static QString summaryText(const QString& keys, bool trayAvailable);

    PlainTextLabel* welcome() const { return m_welcome; }
    PlainTextLabel* summary() const { return m_summary; }
    SummaryRow* microphoneRow() const { return m_microphoneRow; }
    SummaryRow* accessibilityRow() const { return m_accessibilityRow; }
    BlackPillButton* finishButton() const { return m_finish; }

Q_SIGNALS:
    // The finish button was pressed (each press; the wizard completes once).
    void finishRequested();

private:
    PlainTextLabel* m_welcome;
    PlainTextLabel* m_summary;
    SummaryRow* m_microphoneRow;
    SummaryRow* m_accessibilityRow;
    BlackPillButton* m_finish;
};
