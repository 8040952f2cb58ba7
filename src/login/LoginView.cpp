#include "login/LoginView.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "login/CodeForm.h"
#include "login/LoginHeader.h"
#include "login/LoginModel.h"
#include "login/LoginStyle.h"
#include "login/PhoneForm.h"
#include "service/AuthStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

LoginView::LoginView(Clock& clock, KovaAPI& api, AuthStore& authStore, QWidget* parent)
    : QWidget(parent), m_authStore(authStore), m_model(new LoginModel(clock, api, authStore, this))
{
    setMinimumWidth(LoginStyle::viewWidth);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addStretch(1);

    outer->addWidget(new LoginHeader(*m_model, this));

    // Without a keyring a sign-in cannot be kept, and with one that cannot be opened the sign-in it
    // holds is not seen: said before the user starts, not after.
    m_keyringNotice = LoginStyle::makeLabel(QString(), 11, QFont::Normal, Theme::statusRed(), this);
    m_keyringNotice->setAlignment(Qt::AlignHCenter);
    m_keyringNotice->setWordWrap(true);
    m_keyringNotice->setContentsMargins(0, 0, 0, 12);
    m_keyringNotice->setObjectName(QStringLiteral("keyringNotice"));
    auto* noticeRow = new QHBoxLayout;
    noticeRow->setContentsMargins(LoginStyle::formPadding, 0, LoginStyle::formPadding, 0);
    noticeRow->addWidget(m_keyringNotice);
    outer->addLayout(noticeRow);
    updateKeyringNotice();
    connect(&authStore, &AuthStore::keyringAbsentChanged, this, &LoginView::updateKeyringNotice);
    connect(&authStore, &AuthStore::keyringUnreadableChanged, this, &LoginView::updateKeyringNotice);

    m_phoneForm = new PhoneForm(*m_model, clock, this);
    outer->addWidget(m_phoneForm);
    m_codeForm = new CodeForm(*m_model, clock, this);
    outer->addWidget(m_codeForm);
    outer->addStretch(1);

    connect(m_model, &LoginModel::stepChanged, this, &LoginView::onStepChanged);
    connect(m_model, &LoginModel::loginDidSucceed, this, &LoginView::loginDidSucceed);
    onStepChanged();
}

LoginView::~LoginView() = default;

void LoginView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::bg());
}

void LoginView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again after it was hidden or minimised: the countdown went on meanwhile.
    m_model->setOnScreen(true);
}

void LoginView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Nothing ticks for a window nobody sees; the deadline stands.
    m_model->setOnScreen(false);
}

void LoginView::onStepChanged()
{
    // Before the forms hear of the change (stepChanged comes before changed), so that the form
    // of the new step is on screen when it takes the keyboard.
    const bool phoneStep = m_model->step() == LoginModel::Step::phone;
    m_phoneForm->setVisible(phoneStep);
    m_codeForm->setVisible(!phoneStep);
}

void LoginView::updateKeyringNotice()
{
    if (m_authStore.isKeyringAbsent())
        m_keyringNotice->setText(AuthStoreError(AuthStoreError::Kind::noKeyring).description());
    else if (m_authStore.isKeyringUnreadable())
        m_keyringNotice->setText(
            loc(QStringLiteral("The keyring could not be opened. Start or unlock it, or sign in again.")));
    m_keyringNotice->setVisible(m_authStore.isKeyringAbsent() || m_authStore.isKeyringUnreadable());
}
