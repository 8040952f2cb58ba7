#pragma once

#include <QLabel>

// A label whose text is shown as it is, never interpreted as markup: every text that comes from
// outside (the service, the clipboard, a file, the user) goes through it.
class PlainTextLabel : public QLabel {
    Q_OBJECT
public:
    PlainTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr,
                   Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
    explicit PlainTextLabel(const QString& text = {}, QWidget* parent = nullptr);

    // The text's colour.
    void setColor(const QColor& color);
};
