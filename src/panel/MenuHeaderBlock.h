#pragma once

#include <QWidget>

class QLabel;

// The menu-bar window's header while not recording: the logo, the product name and the status line.
class MenuHeaderBlock : public QWidget {
    Q_OBJECT
public:
    explicit MenuHeaderBlock(QWidget* parent = nullptr);

    QString statusText() const;
    void setStatusText(const QString& text);

private:
    QLabel* m_status;
};
