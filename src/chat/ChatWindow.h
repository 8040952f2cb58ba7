#pragma once

#include <QWidget>

// The chat's window: frameless, floating above other windows, kept out of the taskbar, dark and
// rounded. Esc (when nothing inside took it), Control+W and Control+. ask to close it, as does the
// window manager's own close; the controller decides.
class ChatWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 18;

    explicit ChatWindow(QWidget* content);

Q_SIGNALS:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};
