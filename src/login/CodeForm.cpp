/*
 * Builds the code step of the login window as a column of rows and keeps it in step with
 * LoginModel. The constructor wires each widget's action straight to a model slot. The model's
 * changed signal drives onModelChanged, which copies the code, the error, the labels and the
 * enabled states back into the widgets, so the model holds all the state.
 */
#include "login/CodeForm.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "login/LoginLinkButton.h"
#include "login/LoginModel.h"
#include "login/LoginPrimaryButton.h"
#include "login/LoginStyle.h"
#include "login/SegmentedNumberField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using LoginStyle::addRow;
using LoginStyle::makeLabel;

CodeForm::CodeForm(LoginModel& model, Clock& clock, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 28);
    layout->setSpacing(14);
    addRow(layout,
           makeLabel(loc(QStringLiteral("6 位验证码")), 11, QFont::Medium, Theme::textSecondary(), this));
    m_codeField = new SegmentedNumberField(clock, 6, {}, this);
    m_codeField->setObjectName(QStringLiteral("codeField"));
    addRow(layout, m_codeField, m_codeField->minimumWidth());
    m_error = LoginStyle::makeErrorLine(this);
    m_error->setObjectName(QStringLiteral("codeError"));
    addRow(layout, m_error);
    m_loginButton = new LoginPrimaryButton(this);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    addRow(layout, m_loginButton);
    auto* links = new QWidget(this);
    auto* linksRow = new QHBoxLayout(links);
    linksRow->setContentsMargins(0, 0, 0, 0);
    m_backLink = new LoginLinkButton(links);
    m_backLink->setObjectName(QStringLiteral("backLink"));
    m_backLink->setText(QStringLiteral("← ") + loc(QStringLiteral("改手机号")));
    m_backLink->setColour(Theme::textSecondary());
    linksRow->addWidget(m_backLink, 0, Qt::AlignVCenter);
    linksRow->addStretch(1);
    m_resendLink = new LoginLinkButton(links);
    m_resendLink->setObjectName(QStringLiteral("resendLink"));
    linksRow->addWidget(m_resendLink, 0, Qt::AlignVCenter);
    addRow(layout, links);

    // Each typed digit goes to the model, which emits changed and comes back here through
    // onModelChanged. setCode returns early on an unchanged value, so this round trip does not
    // loop.
    connect(m_codeField, &SegmentedNumberField::textChanged, &m_model, &LoginModel::setCode);
    // The sixth digit submits without a click.
    connect(m_codeField, &SegmentedNumberField::submitted, &m_model, &LoginModel::submitCode);
    connect(m_loginButton, &QAbstractButton::clicked, &m_model, &LoginModel::submitCode);
    // Resend reuses the phone step's request: submitPhone checks the stored number again and, when
    // the request succeeds, restarts the countdown.
    connect(m_resendLink, &QAbstractButton::clicked, &m_model, &LoginModel::submitPhone);
    connect(m_backLink, &QAbstractButton::clicked, &m_model, &LoginModel::goBackToPhone);
    connect(&m_model, &LoginModel::changed, this, &CodeForm::onModelChanged);
    // Runs once now, so the widgets show the model's state before any signal arrives.
    onModelChanged();
}

void CodeForm::onModelChanged()
{
    m_codeField->setText(m_model.code());
    m_error->setText(m_model.error());
    m_error->setVisible(!m_model.error().isEmpty());
    m_loginButton->setText(m_model.loginButtonLabel());
    m_loginButton->setEnabled(m_model.canLogIn());
    m_resendLink->setText(m_model.resendLabel());
    // The label's width changes with the countdown number and sizeHint depends on the text, so the
    // layout is told to ask for it again.
    m_resendLink->updateGeometry();
    const bool canResend = m_model.canResend();
    m_resendLink->setEnabled(canResend);
    m_resendLink->setColour(canResend ? Theme::textSecondary() : Theme::textTertiary());
    // Focus is pulled back to the code field only in the code step, so a change seen while the
    // phone form shows does not take the keyboard.
    if (m_model.step() == LoginModel::Step::code)
        m_codeField->keepFocus();
}
