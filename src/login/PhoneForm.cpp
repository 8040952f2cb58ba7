/*
 * Builds the phone step's column of padded rows and keeps it in step with LoginModel. Edits flow
 * to setPhone, the button calls submitPhone, and every changed signal rewrites the field, error
 * line and button from the model. The field takes the keyboard back only while the model is on the
 * phone step.
 */
#include "login/PhoneForm.h"

#include "foundation/L10n.h"
#include "foundation/Theme.h"
#include "login/LoginModel.h"
#include "login/LoginPrimaryButton.h"
#include "login/LoginStyle.h"
#include "login/SegmentedNumberField.h"

#include <QLabel>
#include <QVBoxLayout>

using LoginStyle::addRow;
using LoginStyle::makeLabel;

PhoneForm::PhoneForm(LoginModel& model, Clock& clock, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 28);
    layout->setSpacing(14);
    addRow(layout, makeLabel(loc(QStringLiteral("手机号")), 11, QFont::Medium, Theme::textSecondary(), this));
    // Eleven boxes in groups of 3, 4 and 4, so the wider gaps fall after the third and seventh
    // digits.
    m_phoneField = new SegmentedNumberField(clock, 11, {3, 4, 4}, this);
    m_phoneField->setObjectName(QStringLiteral("phoneField"));
    // A number pasted from a contact card comes with its country code and separators.
    m_phoneField->setEntryRule(&LoginModel::phoneDigits);
    // Passing the field's minimum width lets its row widen past the side padding when the boxes
    // need more room.
    addRow(layout, m_phoneField, m_phoneField->minimumWidth());
    m_error = LoginStyle::makeErrorLine(this);
    m_error->setObjectName(QStringLiteral("phoneError"));
    addRow(layout, m_error);
    m_sendButton = new LoginPrimaryButton(this);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    addRow(layout, m_sendButton);
    QLabel* note = makeLabel(loc(QStringLiteral("登录即表示同意服务条款与隐私政策。")), 10, QFont::Normal,
                             Theme::textTertiary(), this);
    note->setAlignment(Qt::AlignHCenter);
    note->setWordWrap(true);
    note->setContentsMargins(0, 4, 0, 0);
    addRow(layout, note);

    connect(m_phoneField, &SegmentedNumberField::textChanged, &m_model, &LoginModel::setPhone);
    connect(m_sendButton, &QAbstractButton::clicked, &m_model, &LoginModel::submitPhone);
    connect(&m_model, &LoginModel::changed, this, &PhoneForm::onModelChanged);
    // Called once so the widgets show the model's state before any change arrives.
    onModelChanged();
}

void PhoneForm::onModelChanged()
{
    m_phoneField->setText(m_model.phone());
    m_error->setText(m_model.error());
    m_error->setVisible(!m_model.error().isEmpty());
    m_sendButton->setText(m_model.sendButtonLabel());
    m_sendButton->setEnabled(m_model.canSend());
    if (m_model.step() == LoginModel::Step::phone)
        m_phoneField->keepFocus();
}
