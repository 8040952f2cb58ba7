#pragma once

#include <QWidget>

class QLabel;

// The menu-bar window's account block while signed in: a divider, "我的账号" and the account's
// phone number (or "未登录" without a cached record).
class MenuAccountBlock : public QWidget {
    Q_OBJECT
public:
    explicit MenuAccountBlock(QWidget* parent = nullptr);

    QString phoneText() const;
    void setPhoneText(const QString& text);

private:
    QLabel* m_phone;
};
