#pragma once

#include <QWidget>
#include <optional>

class PlainTextEditor;
class PlainTextLabel;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

// The report sheet's form: the title with a close button, the description editor with its
// placeholder and character counter, the contact field, the error line and Cancel / Submit.
// It shows the sheet's state and reports what the user does; it decides nothing itself.
class ReportForm : public QWidget {
    Q_OBJECT
public:
    // `placeholder` is shown over the empty description while it is not being edited.
    ReportForm(const QString& placeholder, QWidget* parent = nullptr);

    struct State {
        bool busy = false;
        bool canSubmit = false;
        bool showsPlaceholder = true;
        QString counter;
        std::optional<QString> error;
    };
    void setState(const State& state);

    PlainTextEditor* editor() const { return m_editor; }
    QLineEdit* contactField() const { return m_contact; }
    QAbstractButton* closeButton() const { return m_close; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* submitButton() const { return m_submit; }
    QString counterText() const;
    // The error line, empty while none is shown.
    QString errorText() const;
    PlainTextLabel* errorLabel() const { return m_error; }
    bool showsPlaceholder() const;
    QString placeholderText() const;

Q_SIGNALS:
    void contentEdited(const QString& text);
    void contactEdited(const QString& text);
    void descriptionEditingChanged(bool editing);
    void submitRequested();
    void closeRequested();

private:
    PlainTextEditor* m_editor;
    QLabel* m_placeholder;
    PlainTextLabel* m_counter;
    QLineEdit* m_contact;
    PlainTextLabel* m_error;
    QAbstractButton* m_close;
    QPushButton* m_cancel;
    QPushButton* m_submit;
};
