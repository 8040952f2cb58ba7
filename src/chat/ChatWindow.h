#pragma once

#include <QWidget>

// The chat's window: frameless, floating above other windows, kept out of the taskbar, dark and
// rounded. Esc (when nothing inside took it), Control+W and Control+. ask to close it, as does the
// window manager's own close; the controller decides. A close that does not come from the user
// (the program ending) is never refused.
class ChatWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 18;

    explicit ChatWindow(QWidget* content);

    // Whether the window floats above other windows (it does unless another window of ours must
    // show in front of it).
    void setStaysOnTop(bool on);

Q_SIGNALS:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};
