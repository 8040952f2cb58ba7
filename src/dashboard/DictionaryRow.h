#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>

// One word of the custom word list: a quote mark, the word as stored (plain text) and a delete
// button that is always there, brighter with a grey circle while the pointer is over the row.
class DictionaryRow : public QWidget {
    Q_OBJECT
public:
    DictionaryRow(const QString& word, std::function<void()> onDelete, QWidget* parent = nullptr);

    QString word() const { return m_word; }
    bool isHovered() const { return m_hover; }
    QAbstractButton* deleteButton() const { return m_delete; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The cross in a 22 × 22 frame; its circle and full strength only while the row is hovered.
    class DeleteButton : public QAbstractButton {
    public:
        explicit DeleteButton(DictionaryRow* row);
        QSize sizeHint() const override { return {22, 22}; }

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        DictionaryRow* m_row;
    };

    void setHover(bool hover);

    QString m_word;
    bool m_hover = false;
    DeleteButton* m_delete;
};
