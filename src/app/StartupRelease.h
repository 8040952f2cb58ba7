#pragma once

#include <QObject>

class QCoreApplication;

// Lets the start-up work that main() holds back (AfterFirstWindow) run once the program's first
// window is on screen, or a little later when no window shows (a tray icon only), and at the
// latest when this object goes.
class StartupRelease : public QObject {
    Q_OBJECT
public:
    explicit StartupRelease(QCoreApplication& app, QObject* parent = nullptr);
    // Lets whatever is still held run.
    ~StartupRelease() override;

    // From now on waits for the first window, when work is held; else does nothing.
    void watch();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void release();

    QCoreApplication& m_app;
};
