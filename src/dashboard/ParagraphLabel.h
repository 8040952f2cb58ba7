#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

// A wrapped paragraph of plain text with extra space between its lines, as tall as its text needs
// at its width (it is never cut off). The text is never read as markup.
class ParagraphLabel : public QWidget {
    Q_OBJECT
public:
    ParagraphLabel(const QString& text, const QFont& font, const QColor& color, qreal extraLineSpacing,
                   QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    qreal m_extraLineSpacing;
};
