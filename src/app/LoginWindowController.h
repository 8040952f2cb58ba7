#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>

class HostWindow;
class LoginView;
class QWidget;
class ScreenGeometry;

// Owns the login window. A visible login window is brought to the front; otherwise a new one is
// built. A successful login (the view's loginDidSucceed()) closes it.
class LoginWindowController : public QObject {
    Q_OBJECT
public:
    // Builds the login view.
    using LoginViewFactory = std::function<LoginView*()>;

    // The controller the application installed.
    static LoginWindowController& shared();
    explicit LoginWindowController(ScreenGeometry& screens, QObject* parent = nullptr);
    ~LoginWindowController() override;

    void setLoginViewFactory(LoginViewFactory factory) { m_loginViewFactory = std::move(factory); }

    // The last login window built while it exists; null once it has been closed.
    QWidget* window() const;
    void show();

    static constexpr QSize contentSize{480, 440};

Q_SIGNALS:
    // The login window is about to come to the front (new or already open): windows that float
    // above others step down while it shows.
    void windowComingToFront(QWidget* window);

private:
    void onLoginDidSucceed();

    ScreenGeometry& m_screens;
    LoginViewFactory m_loginViewFactory;
    QPointer<HostWindow> m_window;
};
