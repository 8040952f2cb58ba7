#include "platform/linux/MessageBoxAlertPresenter.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <algorithm>

namespace {
// The narrowest alert: a box sized to a short title alone is too narrow for the window manager
// to show that title in its title bar.
constexpr int kMinWidth = 360;
// What a title bar takes beside its title: the window's icon, its buttons and their margins.
constexpr int kTitleBarChrome = 140;

// QMessageBox sizes itself to its texts and nothing else: a spanning spacer in its grid makes it
// at least as wide as its window title needs. Added last, as the box builds its grid anew when its
// icon or texts are set.
void keepTitleWhole(QMessageBox& box, const QString& title)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont titleFont = box.font();
    titleFont.setBold(true); // title bars set the title in bold
    const int width = std::max(kMinWidth, QFontMetrics(titleFont).horizontalAdvance(title) + kTitleBarChrome);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// Carries the answer out of the box: the button's index, or -1 when the box went away unanswered
// (its parent window was destroyed), so the awaiting caller always resumes.
class AnswerRelay : public QObject {
    Q_OBJECT
public:
    void settle(int index)
    {
        if (m_settled)
            return;
        m_settled = true;
        Q_EMIT answered(index);
    }

Q_SIGNALS:
    void answered(int index);

private:
    bool m_settled = false;
};
} // namespace

MessageBoxAlertPresenter::MessageBoxAlertPresenter(ParentProvider parentProvider)
    : m_parentProvider(std::move(parentProvider))
{
    if (!m_parentProvider)
        m_parentProvider = [] { return QApplication::activeWindow(); };
}

QCoro::Task<int> MessageBoxAlertPresenter::present(AlertRequest request)
{
    QWidget* parent = m_parentProvider();
    QPointer<QMessageBox> box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    switch (request.style) {
    case AlertRequest::Style::Informational:
        box->setIcon(QMessageBox::Information);
        break;
    case AlertRequest::Style::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case AlertRequest::Style::Critical:
        box->setIcon(QMessageBox::Critical);
        break;
    }
    box->setWindowTitle(request.title);
    box->setText(request.title);
    box->setInformativeText(request.text);
    box->setTextFormat(Qt::PlainText);

    QStringList titles = request.buttons;
    if (titles.isEmpty())
        titles << QStringLiteral("OK");
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < titles.size(); ++i) {
        const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        buttons << box->addButton(titles.at(i), role);
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    // Escape and the window's close button answer with the last button, as a "later" or
    // "cancel" choice would.
    box->setEscapeButton(buttons.last());

    // QMessageBox resets its window flags when its modality is set: the flag comes after.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (request.floating)
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);

    keepTitleWhole(*box, request.title);

    AnswerRelay relay;
    QObject::connect(box.data(), &QDialog::finished, &relay, [&relay, box, buttons] {
        relay.settle(buttons.indexOf(box->clickedButton()));
        box->deleteLater();
    });
    QObject::connect(box.data(), &QObject::destroyed, &relay, [&relay] { relay.settle(-1); });

    if (parent)
        box->open(); // window-modal over the parent
    else
        box->show(); // open() would make it modal to nothing at all
    box->raise();
    box->activateWindow();
    co_return co_await qCoro(&relay, &AnswerRelay::answered);
}

#include "MessageBoxAlertPresenter.moc"
