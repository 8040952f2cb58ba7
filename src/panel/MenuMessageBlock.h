#pragma once

#include <QWidget>

class QLabel;
class SymbolView;

// The menu-bar window's message line: a divider, then the last error (orange triangle) or notice
// (info circle), cut after two lines.
class MenuMessageBlock : public QWidget {
    Q_OBJECT
public:
    // textWidth: the width the message wraps in.
    explicit MenuMessageBlock(int textWidth, QWidget* parent = nullptr);

    void showError(const QString& text);
    void showNotice(const QString& text);
    QString text() const;

private:
    void setText(const QString& text);

    int m_textWidth;
    SymbolView* m_symbol;
    QLabel* m_text;
};
