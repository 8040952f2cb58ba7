#pragma once

#include <QAbstractButton>

// The small square collapse button of the floating card: a chevron symbol on a rounded, faintly
// white square that brightens while pressed.
class ChevronButton : public QAbstractButton {
    Q_OBJECT
public:
    ChevronButton(const QString& symbol, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
};
