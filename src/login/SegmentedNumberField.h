#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class Clock;
class QLineEdit;
class Timer;

// Digit entry drawn as one box per digit over an invisible line edit that takes the keyboard.
// Accepts ASCII digits only, never holds more than `length` of them, and keeps the keyboard while
// it is shown. submitted() fires after every edit that leaves the field full (also a keystroke
// into an already full field), so receivers must tolerate repeated calls.
class SegmentedNumberField : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    SegmentedNumberField(Clock& clock, int length, QList<int> groupSizes = {}, QWidget* parent = nullptr);
    ~SegmentedNumberField() override;

    QString text() const { return m_text; }
    // Shown at once; the hidden line edit is brought in line as well.
    void setText(const QString& text);

    int length() const { return m_length; }
    const QList<int>& groupSizes() const { return m_groupSizes; }

    // Reads what was typed or pasted before the field keeps its digits (a phone number's country
    // code goes, say); the field still keeps ASCII digits only, at most `length`.
    using EntryRule = std::function<QString(const QString& entered)>;
    void setEntryRule(EntryRule rule) { m_entryRule = std::move(rule); }

    // The line edit that holds the keyboard focus; the boxes mirror its digits.
    QLineEdit* lineEdit() const;

    // Takes the keyboard back when the window's focus is elsewhere; called on every update of the
    // hosting view.
    void keepFocus();

    // Layout of the boxes, in this widget's coordinates.
    QRectF cellRect(int index) const;
    // Box index with the drawn caret, or -1 when the field is full.
    int caretIndex() const;

    // ASCII digits of raw, in order, cut after maxLength.
    static QString filterDigits(const QString& raw, int maxLength);
    // Width of the blank behind box `index`: wider between two groups.
    static int gapAfter(int index, const QList<int>& groupSizes);
    static int boxWidth(int length) { return length < 10 ? 42 : 32; }
    static constexpr int boxHeight = 46;
    static int rowWidth(int length, const QList<int>& groupSizes);

Q_SIGNALS:
    void textChanged(const QString& text);
    void submitted();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onEdited(const QString& raw);
    void grabFocus();
    bool hasFocusInWindow() const;

    Clock& m_clock;
    const int m_length;
    const QList<int> m_groupSizes;
    QString m_text;
    EntryRule m_entryRule;
    class InvisibleCaretTextField* m_field = nullptr;
    class CellsRow* m_cells = nullptr;
    std::unique_ptr<Timer> m_refocus;
    friend class CellsRow;
};
