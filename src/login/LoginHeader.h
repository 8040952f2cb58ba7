#pragma once

#include <QWidget>

class LoginModel;
class QLabel;

// The top of the login window: logo, product name and tagline, then the step's title, and in the
// code step the number the code went to.
class LoginHeader : public QWidget {
    Q_OBJECT
public:
    explicit LoginHeader(LoginModel& model, QWidget* parent = nullptr);

private:
    void onModelChanged();

    LoginModel& m_model;
    QLabel* m_title;
    QLabel* m_sentTo;
};
