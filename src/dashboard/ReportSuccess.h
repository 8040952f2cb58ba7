#pragma once

#include <QWidget>

class QPushButton;

// The report sheet after a report was accepted: a checkmark, "已提交" and a Close button.
class ReportSuccess : public QWidget {
    Q_OBJECT
public:
    explicit ReportSuccess(QWidget* parent = nullptr);

    QPushButton* closeButton() const { return m_close; }

Q_SIGNALS:
    void closeRequested();

private:
    QPushButton* m_close;
};
