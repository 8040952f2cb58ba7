/*
 * Holds the report's text, contact, busy state and error, and renders them into a ReportForm after
 * every change. Submit sends the report as a detached coroutine. A failed send puts its message on
 * the error line. A successful one replaces the form with ReportSuccess and resizes the dialog.
 * Closing, by button or by Escape, only emits closeRequested and leaves the closing to whoever
 * listens.
 */
#include "dashboard/ReportSheet.h"

#include "dashboard/PlainTextEditor.h"
#include "dashboard/ReportForm.h"
#include "dashboard/ReportSuccess.h"
#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "foundation/Theme.h"
#include "platform/GuardedTask.h"
#include "platform/Logging.h"
#include "service/EnhancementService.h"
#include "service/KovaAPI.h"

#include <QShowEvent>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
// Example: a description that counts 3 enables Submit, but pressing it shows the too-short error
// instead of sending.
constexpr int kMinimumToEnable = 2;
constexpr int kMinimumToSend = 5;
} // namespace

ReportSheet::ReportSheet(Settings& settings, KovaAPI& api, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_api(api)
{
    // Blocks input to the parent window while the sheet is open.
    setWindowModality(Qt::WindowModal);
    // The sheet opens with the keyboard on itself, not in the description: its placeholder (the
    // example with the user's shortcut) stays visible until the user starts on the description.
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(loc(QStringLiteral("报告问题")));
    setFixedSize(width, formHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bg());
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // "%@" in the example is replaced by the user's transcribe shortcut, written as the settings
    // render it.
    const QString placeholder =
        loc(QStringLiteral("例如：按 %@ 录音 5 秒后没有出文字，再按一次也没反应。重启 声笺 之后又正常了。"))
            .replace(QStringLiteral("%@"), m_settings.shortcutText(m_settings.transcribeShortcut()));
    m_form = new ReportForm(placeholder, this);
    layout->addWidget(m_form);
    connect(m_form, &ReportForm::contentEdited, this, [this](const QString& text) {
        m_content = text;
        render();
    });
    connect(m_form, &ReportForm::contactEdited, this, [this](const QString& text) {
        m_contact = text;
        render();
    });
    connect(m_form, &ReportForm::descriptionEditingChanged, this, &ReportSheet::setDescriptionEditing);
    connect(m_form, &ReportForm::submitRequested, this, &ReportSheet::submit);
    connect(m_form, &ReportForm::closeRequested, this, &ReportSheet::requestClose);
    // The first render sets the counter, the Submit label and Submit's enabled state before the
    // sheet is shown.
    render();
}

qsizetype ReportSheet::characterCount(const QString& text)
{
    return EnhancementService::characterCount(text);
}

bool ReportSheet::canSubmit(const QString& content, bool busy)
{
    // Counted after trimming, so whitespace alone never enables Submit.
    return !busy && characterCount(content.trimmed()) >= kMinimumToEnable;
}

QJsonObject ReportSheet::requestBody(const QString& content, const QString& contact)
{
    QJsonObject body{{QStringLiteral("content"), content.trimmed()}};
    const QString trimmedContact = contact.trimmed();
    // Example: a contact of "  " leaves the body with only "content".
    if (!trimmedContact.isEmpty())
        body.insert(QStringLiteral("contact"), trimmedContact);
    return body;
}

void ReportSheet::submit()
{
    // One report per press however fast they come: presses queued before the first one took
    // effect, and presses while a request is still out, send nothing more.
    if (m_busy || m_done)
        return;
    // The minimum of 5 is checked here, not on the button, which is enabled from 2.
    if (characterCount(m_content.trimmed()) < kMinimumToSend) {
        m_error = loc(QStringLiteral("内容太短，至少 5 个字"));
        render();
        return;
    }
    // Setting busy first blocks further presses and disables Cancel; the old error is cleared so
    // it does not stay up during the send.
    m_busy = true;
    m_error.reset();
    render();
    // detach starts the send without waiting, so submit returns at once.
    detach(send(requestBody(m_content, m_contact)), lcDashboard, "Sending the report");
}

QCoro::Task<void> ReportSheet::send(QJsonObject body)
{
    // A sheet closed meanwhile takes no result.
    const std::optional<QString> failure = co_await whileAlive(this, post(m_api, body));
    // After a failure m_done stays false and the form remains, so Submit can be pressed again.
    // Busy is cleared in both cases before rendering.
    if (failure) {
        m_error = failure;
    } else {
        m_done = true;
    }
    m_busy = false;
    render();
}

QCoro::Task<std::optional<QString>> ReportSheet::post(KovaAPI& api, QJsonObject body)
{
    std::optional<QString> failure;
    try {
        // Any exception from the request becomes a message. Handlers are tried in order, so the
        // Unauthorized one is checked before the general KovaAPIError one.
        co_await api.postJSON(QStringLiteral("/api/me/report"), body, 60s, true);
    } catch (const KovaAPI::Unauthorized&) {
        failure = loc(QStringLiteral("登录已过期，请重新登录后重试"));
    } catch (const KovaAPIError& error) {
        // Non-HTTP errors keep their own description. An HTTP error whose body names the daily
        // limit gets the limit message; any other shows the body after the failure prefix.
        if (error.kind() != KovaAPIError::Kind::httpError)
            failure = error.description();
        else if (error.body().contains(QLatin1String("report_daily_limit_reached")))
            failure = loc(QStringLiteral("今日反馈次数已达上限（5 条 / 天）"));
        else
            failure = loc(QStringLiteral("提交失败：")) + error.body();
    } catch (const DescribedError& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        // An unknown exception still yields a set failure, so the send counts as failed and the
        // form stays.
        failure = QString();
    }
    co_return failure;
}

void ReportSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show made by the program, not one coming from the window system, moves the focus onto
    // the dialog.
    if (!event->spontaneous())
        setFocus(Qt::OtherFocusReason);
}

void ReportSheet::reject()
{
    // Escape and other rejections do not close the dialog here; like the buttons, they ask through
    // closeRequested.
    requestClose();
}

void ReportSheet::requestClose()
{
    Q_EMIT closeRequested();
}

void ReportSheet::setDescriptionEditing(bool editing)
{
    m_descriptionIsEditing = editing;
    render();
}

void ReportSheet::render()
{
    // The swap happens once. m_form is null afterwards, so later renders skip both blocks and only
    // emit stateChanged.
    if (m_done && m_form) {
        delete m_form;
        m_form = nullptr;
        m_success = new ReportSuccess(this);
        layout()->addWidget(m_success);
        connect(m_success, &ReportSuccess::closeRequested, this, &ReportSheet::requestClose);
        setFixedSize(width, successHeight);
    }
    if (m_form) {
        ReportForm::State state;
        state.busy = m_busy;
        state.canSubmit = canSubmit(m_content, m_busy);
        // The placeholder shows only on an empty description that is not being edited, so focusing
        // the editor hides it one event-loop turn later.
        state.showsPlaceholder = m_content.isEmpty() && !m_descriptionIsEditing;
        // The counter counts the untrimmed text, while canSubmit counts the trimmed text.
        state.counter = QString::number(characterCount(m_content)) + QStringLiteral(" / 2000");
        state.error = m_error;
        m_form->setState(state);
    }
    Q_EMIT stateChanged();
}
