#pragma once

#include "panel/FloatingStatus.h"

#include <QWidget>

// The floating card's footer: Cancel while recording, Apply and Discard while a preview waits,
// nothing otherwise (then the footer hides). The buttons take no keyboard focus.
class CardFooter : public QWidget {
    Q_OBJECT
public:
    explicit CardFooter(QWidget* parent = nullptr);

    FloatingStatus::Footer kind() const { return m_kind; }
    void setKind(FloatingStatus::Footer kind);

Q_SIGNALS:
    void cancelRequested();
    void applyRequested();
    void discardRequested();

private:
    FloatingStatus::Footer m_kind = FloatingStatus::Footer::none;
    QWidget* m_cancelRow;
    QWidget* m_applyRow;
};
