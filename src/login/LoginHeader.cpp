/*
 * Builds the top of the login window. The logo, name and tagline are fixed at construction. Two
 * labels follow the model: the title switches with the step, and the sent-to line is shown only in
 * the code step. onModelChanged runs once here and then on every changed signal.
 */
#include "login/LoginHeader.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "login/LoginModel.h"
#include "login/LoginStyle.h"
#include "ui/KovaLogoMark.h"

#include <QLabel>
#include <QVBoxLayout>

using LoginStyle::makeLabel;

LoginHeader::LoginHeader(LoginModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* header = new QVBoxLayout(this);
    header->setSpacing(10);
    header->setContentsMargins(0, 0, 0, 0);
    auto* logo = new QVBoxLayout;
    logo->setSpacing(6);
    logo->setContentsMargins(0, 30, 0, 0);
    logo->addWidget(new KovaLogoMark(56, this), 0, Qt::AlignHCenter);
    logo->addWidget(makeLabel(QStringLiteral("声笺"), 14, QFont::DemiBold, Theme::textPrimary(), this), 0,
                    Qt::AlignHCenter);
    logo->addWidget(makeLabel(loc(QStringLiteral("让输入像呼吸一样无感")), 11, QFont::Normal,
                              Theme::textTertiary(), this),
                    0, Qt::AlignHCenter);
    header->addLayout(logo);
    m_title = makeLabel(QString(), 20, QFont::DemiBold, LoginStyle::primaryLabel(), this);
    m_title->setObjectName(QStringLiteral("title"));
    header->addWidget(m_title, 0, Qt::AlignHCenter);
    m_sentTo = makeLabel(QString(), 12, QFont::Normal, LoginStyle::secondaryLabel(), this);
    // This bottom margin is the gap below the header in the code step; when the label is hidden,
    // the gap goes with it.
    m_sentTo->setContentsMargins(0, 0, 0, 20);
    m_sentTo->setObjectName(QStringLiteral("sentTo"));
    header->addWidget(m_sentTo, 0, Qt::AlignHCenter);

    connect(&m_model, &LoginModel::changed, this, &LoginHeader::onModelChanged);
    onModelChanged();
}

void LoginHeader::onModelChanged()
{
    const bool phoneStep = m_model.step() == LoginModel::Step::phone;
    m_title->setText(phoneStep ? loc(QStringLiteral("登录 声笺")) : loc(QStringLiteral("输入验证码")));
    m_sentTo->setVisible(!phoneStep);
    // The text is set even while the label is hidden, so it is already right when the code step
    // shows it. The stored number has no country code, so "+86" is added here.
    m_sentTo->setText(loc(QStringLiteral("验证码已发送至")) + QStringLiteral(" +86 ") + m_model.phone());
}
