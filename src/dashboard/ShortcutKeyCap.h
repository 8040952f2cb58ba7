#pragma once

#include <QAbstractButton>

// The key cap of a shortcut row: the shortcut's text in a small rounded box, tinted with the
// platform's accent colour while the row captures keys.
class ShortcutKeyCap : public QAbstractButton {
    Q_OBJECT
public:
    explicit ShortcutKeyCap(QWidget* parent = nullptr);

    bool isRecording() const { return m_recording; }
    void setRecording(bool recording);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_recording = false;
};
