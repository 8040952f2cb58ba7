#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class PlainTextLabel;
class QPushButton;

// The four shortcuts on the shortcut test page: each action's name and keys, two to a line, and
// under them a note for each shortcut that takes a key of the input method or that another
// program holds, with a button that sets a shortcut that takes nothing. The page fills it.
class ShortcutOverview : public QWidget {
    Q_OBJECT
public:
    struct Line {
        QString name;
        QString keys;
        std::optional<QString> note;
        bool warning = false; // the shortcut does nothing: the note in red
        // The keys the button sets, as shown; none: no button.
        std::optional<QString> offer;
    };
    static constexpr int lineCount = 4;

    explicit ShortcutOverview(QWidget* parent = nullptr);

    // Lines beyond lineCount are ignored.
    void setLines(const QList<Line>& lines);

    QString keysText(int line) const;
    // The line's note as shown after its name; empty while it has none.
    QString noteText(int line) const;
    bool isWarning(int line) const;
    // Null while the line offers nothing.
    QPushButton* offerButton(int line) const;

Q_SIGNALS:
    // The button of that line was pressed.
    void offerAccepted(int line);

private:
    struct Widgets {
        PlainTextLabel* name;
        PlainTextLabel* keys;
        QWidget* noteRow;
        PlainTextLabel* note;
        QPushButton* offer;
        QString noteText;
        bool warning = false;
    };
    QList<Widgets> m_lines;
};
