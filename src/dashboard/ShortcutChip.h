#pragma once

#include "ui/PlainTextLabel.h"

// A shortcut's key names in one piece, as a small key chip: monospaced, on the alternate card
// colour with a thin border. The text is shown as given (a display string is never split).
class ShortcutChip : public PlainTextLabel {
    Q_OBJECT
public:
    explicit ShortcutChip(const QString& keys, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
