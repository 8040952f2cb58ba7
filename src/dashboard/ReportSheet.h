#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QPointer>
#include <optional>

class KovaAPI;
class QCloseEvent;
class ReportForm;
class ReportSuccess;
class Settings;

// The feedback report sheet: a window-modal dialog over the main window in which the user
// describes a problem, may leave a contact, and sends both to the service as one report. It never
// dismisses itself: closing it (the close button, Cancel, Close, Escape, the window's close box)
// asks the presenter through closeRequested(). After a report was accepted it shows a short confirmation
// until it is closed. Open it with open(), never exec().
class ReportSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 460;
    static constexpr int formHeight = 460;
    static constexpr int successHeight = 240;

    // The report goes to the service through `api`.
    ReportSheet(Settings& settings, KovaAPI& api, QWidget* parent = nullptr);

    // The sheet's state.
    const QString& content() const { return m_content; }
    const QString& contact() const { return m_contact; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    bool isDone() const { return m_done; }
    bool isDescriptionEditing() const { return m_descriptionIsEditing; }

    // The form while no report was accepted, else null; the confirmation after.
    ReportForm* form() const { return m_form; }
    ReportSuccess* success() const { return m_success; }

    // Sends the report unless one is being sent: refuses a description of fewer than 5 characters,
    // then posts the trimmed texts; the outcome shows in the sheet when it comes.
    void submit();

    // A description can be submitted at all (Submit is enabled): 2 characters or more, trimmed.
    static bool canSubmit(const QString& content, bool busy);
    // User-perceived characters.
    static qsizetype characterCount(const QString& text);
    // The request body: the trimmed description, and the trimmed contact when there is one.
    static QJsonObject requestBody(const QString& content, const QString& contact);

public Q_SLOTS:
    // Escape and the window's close box ask the presenter instead of closing the sheet.
    void reject() override;

Q_SIGNALS:
    void stateChanged();
    // The user asked to close the sheet; the presenter closes it.
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> send(QJsonObject body);
    // Posts the report; the text to show when it failed.
    static QCoro::Task<std::optional<QString>> post(KovaAPI& api, QJsonObject body);
    void requestClose();
    void setDescriptionEditing(bool editing);
    void render();

    Settings& m_settings;
    KovaAPI& m_api;
    QString m_content;
    QString m_contact;
    bool m_busy = false;
    std::optional<QString> m_error;
    bool m_done = false;
    bool m_descriptionIsEditing = false;

    ReportForm* m_form = nullptr;
    ReportSuccess* m_success = nullptr;
};
