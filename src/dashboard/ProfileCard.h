#pragma once

#include <QWidget>

class PlainTextLabel;

// The account page's profile card: "登录手机号" over the phone number, on a soft brand gradient
// with a brand outline and shadow.
class ProfileCard : public QWidget {
    Q_OBJECT
public:
    explicit ProfileCard(QWidget* parent = nullptr);

    // The phone as the account record holds it; "-" without a record.
    void setPhone(const QString& phone);
    QString phone() const;
    PlainTextLabel* phoneLabel() const { return m_phone; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlainTextLabel* m_phone;
};
