/*
 * Stacks the header, a body area, a flexible spacer and the footer in one column. refresh rebuilds
 * a FloatingStatus, maps it to a Body, and switches the stacked layout to that body, creating the
 * body widget on first use. It then refreshes the current body. Header and footer signals, plus
 * the signals of some bodies, are forwarded as the card's own.
 */
#include "panel/FloatingCard.h"

#include "foundation/AppState.h"
#include "panel/CardFooter.h"
#include "panel/CardHeader.h"
#include "panel/EditorCardBody.h"
#include "panel/IdleCardBody.h"
#include "panel/MessageCardBody.h"
#include "panel/ProcessingCardBody.h"
#include "panel/RecordingCardBody.h"
#include "panel/StreamingCardBody.h"

#include <QStackedLayout>
#include <QVBoxLayout>

FloatingCard::FloatingCard(const AppState& state, const Settings& settings, const AudioRecorder& recorder,
                           Clock& clock, std::function<bool()> canOpenSoundSettings, QWidget* parent)
    : QWidget(parent), m_state(state), m_settings(settings), m_recorder(recorder), m_clock(clock),
      m_canOpenSoundSettings(std::move(canOpenSoundSettings)),
      m_header(new CardHeader(state, settings, recorder, clock, this)), m_bodies(new QStackedLayout),
      m_flexSpacer(new QWidget(this)), m_footer(new CardFooter(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addLayout(m_bodies, 1);
    // While the header shows, the spacer and the stretched body stack share the spare height.
    m_flexSpacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Mouse events pass through the spacer to whatever lies beneath it.
    m_flexSpacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_flexSpacer, 0);
    column->addWidget(m_footer);

    connect(m_header, &CardHeader::collapseRequested, this, &FloatingCard::collapseRequested);
    connect(m_footer, &CardFooter::cancelRequested, this, &FloatingCard::cancelRequested);
    connect(m_footer, &CardFooter::applyRequested, this, &FloatingCard::applyRequested);
    connect(m_footer, &CardFooter::discardRequested, this, &FloatingCard::discardRequested);
}

FloatingCard::Body FloatingCard::bodyFor(const FloatingStatus& s)
{
    switch (s.body()) {
    case FloatingStatus::Body::recording:
        // A recording with live text gets the streaming body instead of the plain recording one.
        return s.showStreamingText() ? Body::streaming : Body::recording;
    case FloatingStatus::Body::processing:
        return Body::processing;
    case FloatingStatus::Body::result:
        switch (s.resultBody()) {
        case FloatingStatus::ResultBody::error:
            return Body::error;
        case FloatingStatus::ResultBody::notice:
            return Body::notice;
        case FloatingStatus::ResultBody::editor:
            return Body::editor;
        }
        // Any ResultBody value not listed falls through to idle.
        break;
    case FloatingStatus::Body::idle:
        break;
    }
    return Body::idle;
}

QWidget* FloatingCard::bodyWidget(Body body)
{
    // Built on first use; each body is added to the stack once.
    const auto add = [this](auto*& slot, auto make) {
        if (!slot) {
            slot = make();
            m_bodies->addWidget(slot);
        }
        return slot;
    };
    switch (body) {
    case Body::none:
        return nullptr;
    case Body::recording:
        return add(m_recording,
                   [this] { return new RecordingCardBody(m_state, m_settings, m_recorder, m_clock); });
    case Body::streaming:
        return add(m_streaming, [this] {
            auto* streaming = new StreamingCardBody(m_state, m_clock);
            connect(streaming, &StreamingCardBody::collapseRequested, this, &FloatingCard::collapseRequested);
            return streaming;
        });
    case Body::processing:
        return add(m_processing, [this] { return new ProcessingCardBody(m_state); });
    case Body::error:
        return add(m_error, [this] {
            auto* error = new MessageCardBody(MessageCardBody::Kind::error, m_state, m_canOpenSoundSettings);
            connect(error, &MessageCardBody::soundSettingsRequested, this,
                    &FloatingCard::soundSettingsRequested);
            return error;
        });
    case Body::notice:
        return add(m_notice,
                   [this] { return new MessageCardBody(MessageCardBody::Kind::notice, m_state, {}); });
    case Body::editor:
        return add(m_editor, [this] {
            auto* editor = new EditorCardBody(m_state);
            connect(editor, &EditorCardBody::edited, this, &FloatingCard::editorEdited);
            connect(editor, &EditorCardBody::pressed, this, &FloatingCard::editorPressed);
            return editor;
        });
    case Body::idle:
        return add(m_idle, [this] { return new IdleCardBody(m_settings); });
    }
    return nullptr;
}

void FloatingCard::refresh()
{
    const FloatingStatus s(m_state, m_settings);
    const bool streaming = s.showStreamingText();
    // The streaming body has its own collapse signal, used while the header is hidden.
    m_header->setVisible(!streaming);
    m_header->refresh();
    const Body body = bodyFor(s);
    // The stack's current widget changes only when the body does, so a kept body is not reselected
    // on every refresh.
    if (body != m_body) {
        m_body = body;
        m_bodies->setCurrentWidget(bodyWidget(body));
    }
    // This runs on every call, not only after a switch. It relies on m_body's widget already
    // existing, which holds because m_body is set only beside bodyWidget above.
    refreshBody();
    // Hiding the spacer while streaming lets the body take all the spare height.
    m_flexSpacer->setVisible(!streaming);
    m_footer->setKind(s.footer());
}

void FloatingCard::refreshBody()
{
    switch (m_body) {
    case Body::none:
        break;
    case Body::recording:
        m_recording->refresh();
        break;
    case Body::streaming:
        m_streaming->refresh();
        break;
    case Body::processing:
        m_processing->refresh();
        break;
    case Body::error:
        m_error->refresh();
        break;
    case Body::notice:
        m_notice->refresh();
        break;
    case Body::editor:
        m_editor->refresh();
        break;
    case Body::idle:
        m_idle->refresh();
        break;
    }
}

void FloatingCard::refreshLevels()
{
    m_header->refreshLevels();
    // Only the recording body takes levels; the streaming body is left untouched.
    if (m_body == Body::recording)
        m_recording->refreshLevels();
}

FloatingStatus::Footer FloatingCard::footer() const
{
    return m_footer->kind();
}

QString FloatingCard::titleText() const
{
    // isHidden reflects only the header's own flag, which refresh sets to hidden while streaming.
    return m_header->isHidden() ? QString() : m_header->titleText();
}

QString FloatingCard::secondLineText() const
{
    return m_header->isHidden() ? QString() : m_header->secondLineText();
}

QPlainTextEdit* FloatingCard::editor() const
{
    // Returns null whenever another body is on top, even if the editor body was built earlier.
    return m_body == Body::editor ? m_editor->editor() : nullptr;
}
