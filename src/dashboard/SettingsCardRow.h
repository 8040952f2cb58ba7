#pragma once

#include <QWidget>

class QLabel;

// A labelled row inside a card: a small secondary caption over its content, 6 px apart.
class SettingsCardRow : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of content.
    SettingsCardRow(const QString& label, QWidget* content, QWidget* parent = nullptr);

    QString label() const;
    QWidget* content() const { return m_content; }

private:
    QLabel* m_label;
    QWidget* m_content;
};
