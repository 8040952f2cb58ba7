#include "panel/FloatingView.h"

#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "foundation/L10n.h"
#include "foundation/PlainTextLabel.h"
#include "foundation/Settings.h"
#include "foundation/TextInserter.h"
#include "foundation/TranscriptionHistory.h"
#include "panel/FloatingGlassBackgroundView.h"
#include "panel/FloatingPanel.h"
#include "panel/FloatingProgressStyle.h"
#include "panel/FloatingWindowManager.h"
#include "panel/LiveWaveformView.h"
#include "panel/PanelStyle.h"
#include "panel/PulsingDot.h"
#include "panel/RecordingTimer.h"
#include "panel/SymbolImage.h"
#include "panel/SymbolView.h"
#include "panel/WaveformView.h"
#include "platform/CancellationToken.h"
#include "platform/Clock.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using PanelStyle::systemFont;
using PanelStyle::white;

namespace {

// Stage, error, notice and preview texts come from outside: never interpreted as markup.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                  Qt::Alignment alignment = Qt::AlignCenter)
{
    return new PlainTextLabel(text, font, color, parent, alignment);
}

QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// A flat button with a rounded fill, as the card's footer draws them.
QPushButton* makeFooterButton(const QString& title, const QFont& font, const QColor& text, const QColor& fill,
                              QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFont(font);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(32);
    QColor pressed = fill;
    pressed.setAlphaF(qMin(1.0f, fill.alphaF() + 0.15f));
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                       " padding: 0 8px; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(rgba(fill), rgba(text), rgba(pressed)));
    return button;
}

// The small square chevron button of the card.
class ChevronButton : public QAbstractButton {
public:
    ChevronButton(const QString& symbol, QWidget* parent) : QAbstractButton(parent), m_symbol(symbol)
    {
        setFixedSize(24, 24);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Collapse"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(white(isDown() ? 0.25 : 0.15));
        p.drawRoundedRect(QRectF(rect()), 7, 7);
        SymbolImage::paint(p, QRectF(7, 7, 10, 10), m_symbol, white(0.7));
    }

private:
    QString m_symbol;
};

// The error or notice body: the text centred in the body, the symbol centred 32 px above it.
class MessageBody : public QWidget {
public:
    MessageBody(QLabel* text, SymbolView* symbol, QWidget* parent)
        : QWidget(parent), m_text(text), m_symbol(symbol)
    {
        text->setParent(this);
        symbol->setParent(this);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    void relayout()
    {
        const int w = qMax(0, width() - 40);
        const int h = m_text->heightForWidth(w);
        m_text->setGeometry(20, (height() - h) / 2, w, h);
        const QSize s = m_symbol->sizeHint();
        m_symbol->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2 - 32, s.width(),
                              s.height());
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }

private:
    QLabel* m_text;
    SymbolView* m_symbol;
};

// The black tint over the glass, in the view's current shape.
class TintLayer : public QWidget {
public:
    explicit TintLayer(FloatingView* view) : QWidget(view), m_view(view)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const qreal r = qMin(m_view->currentCornerRadius(), qMin(width(), height()) / 2.0);
        shape.addRoundedRect(QRectF(rect()), r, r);
        p.fillPath(shape, PanelStyle::black(0.85));
    }

private:
    FloatingView* m_view;
};

void retire(QPointer<QWidget>& widget)
{
    // Deferred: the widget may be the sender of the signal being handled (a clicked button).
    if (widget) {
        widget->hide();
        widget->deleteLater();
    }
    widget = nullptr;
}

QCoro::Task<void> insertApplied(QPointer<AppState> state, TextInserter* inserter,
                                TranscriptionHistory* history, Clock* clock, QString text)
{
    try {
        co_await cancellableSleep(*clock, 150ms);
        if (!state)
            co_return;
        co_await inserter->insert(text);
        history->save(text, true);
    } catch (const DescribedError& error) {
        history->save(text, false);
        if (state)
            state->setLastError(error.description());
    } catch (const std::exception& error) {
        history->save(text, false);
        if (state)
            state->setLastError(QString::fromUtf8(error.what()));
    }
}

} // namespace

FloatingView::FloatingView(AppState& appState, PanelContext context, FloatingWindowManager& manager,
                           TranscriptionHistory& history, Clock& clock, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_context(std::move(context)), m_manager(manager),
      m_history(history), m_clock(clock)
{
    setObjectName(QStringLiteral("FloatingView"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(false);
    m_glass = new FloatingGlassBackgroundView(pillCornerRadius, this);
    new TintLayer(this);
    buildPill();
    buildCard();
    m_card->hide();

    AudioRecorder& recorder = m_context.audioRecorder;
    Settings& settings = m_context.settings;
    connect(&appState, &AppState::isRecordingChanged, this, &FloatingView::onRecordingChanged);
    connect(&appState, &AppState::isProcessingChanged, this, &FloatingView::onProcessingChanged);
    connect(&appState, &AppState::partialTranscriptionChanged, this,
            &FloatingView::onPartialTranscriptionChanged);
    connect(&appState, &AppState::processingStageChanged, this, &FloatingView::refresh);
    connect(&appState, &AppState::processingProgressChanged, this, &FloatingView::refresh);
    connect(&appState, &AppState::lastErrorChanged, this, &FloatingView::refresh);
    connect(&appState, &AppState::lastNoticeChanged, this, &FloatingView::refresh);
    connect(&appState, &AppState::recordingStartTimeChanged, this, &FloatingView::refresh);
    connect(&appState, &AppState::recordingModeChanged, this, &FloatingView::refresh);
    connect(&recorder, &AudioRecorder::audioLevelChanged, this, &FloatingView::refreshLevels);
    connect(&recorder, &AudioRecorder::recordingDurationChanged, this, &FloatingView::refreshLevels);
    connect(&recorder, &AudioRecorder::maxLevelDuringRecordingChanged, this, &FloatingView::refreshLevels);
    connect(&settings, &Settings::previewBeforeInsertChanged, this, &FloatingView::refresh);
    connect(&settings, &Settings::transcribeShortcutChanged, this, &FloatingView::refresh);
    connect(&settings, &Settings::translateShortcutChanged, this, &FloatingView::refresh);
    connect(&settings, &Settings::aiRewriteShortcutChanged, this, &FloatingView::refresh);

    resize(pillSize);
    refresh();
}

FloatingView::~FloatingView() = default;

FloatingStatus FloatingView::status() const
{
    FloatingStatus s;
    s.isRecording = m_appState.isRecording();
    s.isProcessing = m_appState.isProcessing();
    s.processingStage = m_appState.processingStage();
    s.processingProgress = m_appState.processingProgress();
    s.partialTranscription = m_appState.partialTranscription();
    s.lastError = m_appState.lastError();
    s.lastNotice = m_appState.lastNotice();
    s.recordingMode = m_appState.recordingMode();
    s.previewBeforeInsert = m_context.settings.previewBeforeInsert();
    s.transcribeShortcut = m_context.settings.transcribeShortcut().displayString();
    return s;
}

// ---- building -------------------------------------------------------------------------------

void FloatingView::buildPill()
{
    m_pill = new QWidget(this);
    auto* grid = new QGridLayout(m_pill);
    grid->setContentsMargins(0, 0, 0, 0);

    // Back layer: the indicator at the left, the chevron at the right.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);
    m_pillIndicatorHost = new QWidget(m_pill);
    m_pillIndicatorHost->setFixedWidth(60);
    auto* hostLayout = new QHBoxLayout(m_pillIndicatorHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setAlignment(Qt::AlignCenter);
    row->addWidget(m_pillIndicatorHost);
    row->addStretch(1);
    m_pillChevron = new SymbolView(QStringLiteral("chevron.up"), 10, white(0.7), m_pill);
    m_pillChevron->setRotation(90);
    row->addWidget(m_pillChevron, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    grid->addLayout(row, 0, 0);

    // Front layer: title and second line in the middle of the whole pill.
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->setAlignment(Qt::AlignCenter);
    m_pillTitle = makeLabel(QString(), systemFont(13, QFont::DemiBold), white(), m_pill);
    m_pillTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pillSubtitle = makeLabel(QString(), systemFont(11), white(0.7), m_pill);
    m_pillSubtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pillTimer = new RecordingTimer(std::nullopt, systemFont(11), white(0.7), m_clock, m_pill);
    m_pillTimer->setAlignment(Qt::AlignCenter);
    lines->addWidget(m_pillTitle, 0, Qt::AlignHCenter);
    lines->addWidget(m_pillSubtitle, 0, Qt::AlignHCenter);
    lines->addWidget(m_pillTimer, 0, Qt::AlignHCenter);
    grid->addLayout(lines, 0, 0, Qt::AlignCenter);

    m_chevronAnimation = new QPropertyAnimation(m_pillChevron, "rotation", this);
    m_chevronAnimation->setDuration(200);
    m_chevronAnimation->setEasingCurve(QEasingCurve::InOutQuad);
}

void FloatingView::buildCard()
{
    m_card = new QWidget(this);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header with its divider.
    m_headerBlock = new QWidget(m_card);
    auto* headerColumn = new QVBoxLayout(m_headerBlock);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 12);
    m_headerIndicatorHost = new QWidget(m_headerBlock);
    m_headerIndicatorHost->setFixedSize(50, 30);
    auto* hostLayout = new QHBoxLayout(m_headerIndicatorHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setAlignment(Qt::AlignCenter);
    header->addWidget(m_headerIndicatorHost);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_headerTitle =
        makeLabel(QString(), systemFont(14, QFont::DemiBold), white(), m_headerBlock, Qt::AlignLeft);
    m_headerSubtitle = makeLabel(QString(), systemFont(11), white(0.7), m_headerBlock, Qt::AlignLeft);
    m_headerTimer = new RecordingTimer(std::nullopt, systemFont(11), white(0.7), m_clock, m_headerBlock);
    texts->addWidget(m_headerTitle);
    texts->addWidget(m_headerSubtitle);
    texts->addWidget(m_headerTimer);
    header->addLayout(texts);
    header->addStretch(1);
    auto* collapse = new ChevronButton(QStringLiteral("chevron.down"), m_headerBlock);
    connect(collapse, &QAbstractButton::clicked, this, &FloatingView::toggleExpanded);
    header->addWidget(collapse, 0, Qt::AlignVCenter);
    headerColumn->addLayout(header);
    auto* divider = new QWidget(m_headerBlock);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, white(0.7 * 0.3));
    divider->setPalette(pal);
    headerColumn->addWidget(divider);
    column->addWidget(m_headerBlock);

    m_bodyHost = new QWidget(m_card);
    m_bodyLayout = new QVBoxLayout(m_bodyHost);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    column->addWidget(m_bodyHost, 1);

    m_flexSpacer = new QWidget(m_card);
    m_flexSpacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_flexSpacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_flexSpacer, 0);

    m_footerHost = new QWidget(m_card);
    auto* footerLayout = new QHBoxLayout(m_footerHost);
    footerLayout->setContentsMargins(16, 0, 16, 16);
    footerLayout->setSpacing(12);
    column->addWidget(m_footerHost);
    m_footerHost->hide();
}

QWidget* FloatingView::makeIndicator(FloatingStatus::Indicator kind, QWidget* parent)
{
    using Indicator = FloatingStatus::Indicator;
    switch (kind) {
    case Indicator::recordingWaveform:
        return new WaveformView(m_context.audioRecorder.audioLevel(), true, WaveformView::Metrics{}, m_clock,
                                parent);
    case Indicator::processingWaveform:
        return new WaveformView(0.0f, true, WaveformView::Metrics{}, m_clock, parent);
    case Indicator::error:
        return new SymbolView(QStringLiteral("exclamationmark.circle.fill"), 20, PanelStyle::orange(),
                              parent);
    case Indicator::notice:
        return new SymbolView(QStringLiteral("info.circle"), 20, white(0.7), parent);
    case Indicator::idle:
        return new SymbolView(QStringLiteral("mic.fill"), 18, white(0.7), parent);
    }
    return nullptr;
}

void FloatingView::replaceIndicator(QWidget* host, QPointer<QWidget>& current,
                                    FloatingStatus::Indicator& currentKind, FloatingStatus::Indicator kind)
{
    if (current && currentKind == kind)
        return;
    retire(current);
    currentKind = kind;
    current = makeIndicator(kind, host);
    host->layout()->addWidget(current);
    current->show();
}

// ---- state ----------------------------------------------------------------------------------

void FloatingView::refresh()
{
    const FloatingStatus s = status();
    refreshPill(s);
    if (m_isExpanded)
        refreshCard(s);
    refreshLevels();
}

void FloatingView::refreshLevels()
{
    const AudioRecorder& recorder = m_context.audioRecorder;
    const float level = recorder.audioLevel();
    if (auto* w = qobject_cast<WaveformView*>(m_pillIndicator.data());
        w && m_pillIndicatorKind == FloatingStatus::Indicator::recordingWaveform)
        w->setAudioLevel(level);
    if (auto* w = qobject_cast<WaveformView*>(m_headerIndicator.data());
        w && m_headerIndicatorKind == FloatingStatus::Indicator::recordingWaveform)
        w->setAudioLevel(level);
    if (m_liveWaveform)
        m_liveWaveform->setAudioLevel(level);
    if (m_noAudioWarning && m_releaseHint) {
        const bool warn = FloatingStatus::showsNoAudioWarning(recorder.recordingDuration(),
                                                              recorder.maxLevelDuringRecording());
        m_noAudioWarning->setVisible(warn);
        m_releaseHint->setVisible(!warn);
    }
}

void FloatingView::refreshPill(const FloatingStatus& s)
{
    replaceIndicator(m_pillIndicatorHost, m_pillIndicator, m_pillIndicatorKind, s.indicator());
    // The title is centred over the whole pill, one line, cut at the tail within the padding.
    const int room = pillSize.width() - 2 * 16;
    m_pillTitle->setText(QFontMetrics(m_pillTitle->font()).elidedText(s.pillTitle(), Qt::ElideRight, room));
    m_pillTitle->setToolTip(s.pillTitle());
    m_pillTimer->setStartTime(m_appState.recordingStartTime());
    m_pillTimer->setVisible(s.isRecording);
    m_pillSubtitle->setText(s.pillSubtitle());
    m_pillSubtitle->setVisible(!s.isRecording && !s.pillSubtitle().isEmpty());
}

void FloatingView::refreshCard(const FloatingStatus& s)
{
    const bool streaming = s.showStreamingText();
    m_headerBlock->setVisible(!streaming);
    replaceIndicator(m_headerIndicatorHost, m_headerIndicator, m_headerIndicatorKind, s.indicator());
    m_headerTitle->setText(s.statusTitle());
    m_headerTimer->setStartTime(m_appState.recordingStartTime());
    m_headerTimer->setVisible(s.isRecording);
    m_headerSubtitle->setText(s.statusSubtitle());
    m_headerSubtitle->setVisible(!s.isRecording);

    CardBody kind = CardBody::idle;
    switch (s.body()) {
    case FloatingStatus::Body::recording:
        kind = streaming ? CardBody::streaming : CardBody::recording;
        break;
    case FloatingStatus::Body::processing:
        kind = CardBody::processing;
        break;
    case FloatingStatus::Body::result:
        switch (s.resultBody()) {
        case FloatingStatus::ResultBody::error:
            kind = CardBody::error;
            break;
        case FloatingStatus::ResultBody::notice:
            kind = CardBody::notice;
            break;
        case FloatingStatus::ResultBody::editor:
            kind = CardBody::editor;
            break;
        }
        break;
    case FloatingStatus::Body::idle:
        kind = CardBody::idle;
        break;
    }
    if (kind != m_cardBodyKind)
        setCardBody(kind, s);
    updateCardBody(s);
    m_flexSpacer->setVisible(!streaming);
    setFooter(s.footer());
}

void FloatingView::setCardBody(CardBody kind, const FloatingStatus& s)
{
    retire(m_body);
    m_cardBodyKind = kind;
    m_liveWaveform = nullptr;
    m_noAudioWarning = nullptr;
    m_releaseHint = nullptr;
    m_streamingText = nullptr;
    m_streamingScroll = nullptr;
    m_progress = nullptr;
    m_stageLabel = nullptr;
    m_processingTextBox = nullptr;
    m_processingText = nullptr;
    m_messageText = nullptr;
    m_editor = nullptr;
    m_idleTranscribe = nullptr;
    m_idleOthers = nullptr;

    auto* body = new QWidget(m_bodyHost);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto makeScroll = [body](QLabel* text, const QMargins& margins) {
        auto* scroll = new QScrollArea(body);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: "
                                             "transparent; }"));
        auto* inner = new QWidget;
        auto* innerLayout = new QVBoxLayout(inner);
        innerLayout->setContentsMargins(margins);
        text->setParent(inner);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        innerLayout->addWidget(text);
        innerLayout->addStretch(1);
        scroll->setWidget(inner);
        return scroll;
    };

    switch (kind) {
    case CardBody::none:
        break;
    case CardBody::recording: {
        column->addStretch(1);
        m_liveWaveform = new LiveWaveformView(m_context.audioRecorder.audioLevel(), s.isRecording,
                                              QList<qreal>(20, 0.1), 2, 2, 32, m_clock, body);
        m_liveWaveform->setFixedHeight(60);
        auto* waveRow = new QHBoxLayout;
        waveRow->setContentsMargins(20, 0, 20, 0);
        waveRow->addWidget(m_liveWaveform);
        column->addLayout(waveRow);
        column->addSpacing(8);
        auto* timer = new RecordingTimer(m_appState.recordingStartTime(), systemFont(36, QFont::Light, true),
                                         white(), m_clock, body);
        timer->setAlignment(Qt::AlignCenter);
        timer->setObjectName(QStringLiteral("bigTimer"));
        column->addWidget(timer);
        column->addSpacing(8);
        auto* warning = new QWidget(body);
        auto* warningRow = new QHBoxLayout(warning);
        warningRow->setContentsMargins(0, 0, 0, 0);
        warningRow->setSpacing(4);
        warningRow->addStretch(1);
        warningRow->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 10,
                                             PanelStyle::orange(), warning));
        warningRow->addWidget(makeLabel(loc(QStringLiteral("No audio detected — check your microphone")),
                                        systemFont(12), PanelStyle::orange(), warning));
        warningRow->addStretch(1);
        m_noAudioWarning = warning;
        column->addWidget(warning);
        m_releaseHint =
            makeLabel(loc(QStringLiteral("Release to transcribe")), systemFont(12), white(0.7), body);
        column->addWidget(m_releaseHint);
        column->addStretch(1);
        break;
    }
    case CardBody::streaming: {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(6);
        row->addWidget(new PulsingDot(PulsingDot::panelLook(), body));
        row->addWidget(
            makeLabel(loc(QStringLiteral("REC")), systemFont(10, QFont::Bold, true), white(0.5), body));
        row->addWidget(new RecordingTimer(m_appState.recordingStartTime(),
                                          systemFont(12, QFont::Medium, true), white(0.5), m_clock, body));
        row->addStretch(1);
        auto* collapse = new ChevronButton(QStringLiteral("chevron.up"), body);
        connect(collapse, &QAbstractButton::clicked, this, &FloatingView::toggleExpanded);
        row->addWidget(collapse);
        column->addLayout(row);
        m_streamingText = makeLabel(QString(), systemFont(13), white(), body, Qt::AlignLeft);
        m_streamingScroll = makeScroll(m_streamingText, QMargins(16, 12, 16, 12));
        column->addWidget(m_streamingScroll, 1);
        break;
    }
    case CardBody::processing: {
        column->setSpacing(16);
        auto* top = new QVBoxLayout;
        top->setContentsMargins(20, 20, 20, 0);
        top->setSpacing(8);
        m_progress = new QProgressBar(body);
        auto* style = new FloatingProgressStyle(white(0.15));
        style->setParent(m_progress);
        m_progress->setStyle(style);
        m_progress->setRange(0, 1000);
        m_progress->setTextVisible(false);
        m_progress->setFixedHeight(FloatingProgressStyle::kBarHeight);
        m_progress->setValue(qRound(s.processingProgress * 1000));
        m_progressAnimation = new QPropertyAnimation(m_progress, "value", m_progress);
        m_progressAnimation->setDuration(200);
        m_progressAnimation->setEasingCurve(QEasingCurve::InOutQuad);
        top->addWidget(m_progress);
        m_stageLabel = makeLabel(QString(), systemFont(12), white(0.7), body);
        top->addWidget(m_stageLabel);
        column->addLayout(top);
        m_processingText = makeLabel(QString(), systemFont(13), white(), body, Qt::AlignLeft);
        auto* scroll = makeScroll(m_processingText, QMargins(20, 0, 20, 0));
        scroll->setMaximumHeight(120);
        m_processingTextBox = scroll;
        column->addWidget(scroll);
        column->addStretch(1);
        break;
    }
    case CardBody::error:
    case CardBody::notice: {
        const bool error = kind == CardBody::error;
        m_messageText = makeLabel(QString(), systemFont(12), white(error ? 0.7 : 0.5), body);
        auto* symbol = error ? new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 24,
                                              PanelStyle::orange(), body)
                             : new SymbolView(QStringLiteral("info.circle"), 24, white(0.7), body);
        column->addWidget(new MessageBody(m_messageText, symbol, body), 1);
        break;
    }
    case CardBody::editor: {
        auto* frame = new QWidget(body);
        auto* frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(16, 12, 16, 0);
        auto* box = new QWidget(frame);
        box->setObjectName(QStringLiteral("editorBox"));
        box->setStyleSheet(
            QStringLiteral("#editorBox { background: %1; border-radius: 10px; }").arg(rgba(white(0.15))));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(8, 8, 8, 8);
        m_editor = new QPlainTextEdit(box);
        m_editor->setFrameShape(QFrame::NoFrame);
        m_editor->setFont(systemFont(13));
        m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white;"
                                               " selection-background-color: %1; }")
                                    .arg(rgba(PanelStyle::accent(0.6))));
        m_editor->viewport()->setAutoFillBackground(false);
        m_editor->viewport()->installEventFilter(this);
        m_editor->setPlainText(s.partialTranscription);
        connect(m_editor.data(), &QPlainTextEdit::textChanged, this, &FloatingView::onEditorChanged);
        boxLayout->addWidget(m_editor);
        frameLayout->addWidget(box);
        column->addWidget(frame, 1);
        break;
    }
    case CardBody::idle: {
        column->addStretch(1);
        auto* mic = new SymbolView(QStringLiteral("mic.fill"), 32, white(0.7), body);
        column->addWidget(mic, 0, Qt::AlignHCenter);
        column->addSpacing(12);
        m_idleTranscribe = makeLabel(QString(), systemFont(13), white(0.7), body);
        column->addWidget(m_idleTranscribe);
        column->addSpacing(12);
        m_idleOthers = makeLabel(QString(), systemFont(11), white(0.5), body);
        column->addWidget(m_idleOthers);
        column->addStretch(1);
        break;
    }
    }
    m_body = body;
    m_bodyLayout->addWidget(body);
    body->show();
}

void FloatingView::updateCardBody(const FloatingStatus& s)
{
    if (m_streamingText && m_streamingText->text() != s.partialTranscription) {
        m_streamingText->setText(s.partialTranscription);
        // Keep the newest text in view.
        QPointer<QScrollArea> scroll = m_streamingScroll;
        QTimer::singleShot(0, this, [scroll] {
            if (scroll)
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        });
    }
    if (m_progress) {
        const int target = qRound(qBound(0.0, s.processingProgress, 1.0) * 1000);
        if (m_progressAnimation->endValue().toInt() != target ||
            m_progressAnimation->state() != QAbstractAnimation::Running) {
            if (m_progress->value() != target) {
                m_progressAnimation->stop();
                m_progressAnimation->setStartValue(m_progress->value());
                m_progressAnimation->setEndValue(target);
                if (isVisible())
                    m_progressAnimation->start();
                else
                    m_progress->setValue(target);
            }
        }
        m_stageLabel->setText(s.processingStage);
        m_processingText->setText(s.partialTranscription);
        m_processingTextBox->setVisible(!s.partialTranscription.isEmpty());
    }
    if (m_liveWaveform)
        m_liveWaveform->setActive(s.isRecording);
    if (m_messageText) {
        const QString text = m_cardBodyKind == CardBody::error ? s.lastError.value_or(QString())
                                                               : s.lastNotice.value_or(QString());
        if (m_messageText->text() != text) {
            m_messageText->setText(text);
            if (auto* body = dynamic_cast<MessageBody*>(m_messageText->parentWidget()))
                body->relayout();
        }
    }
    if (m_editor && m_editor->toPlainText() != s.partialTranscription) {
        m_updatingEditor = true;
        m_editor->setPlainText(s.partialTranscription);
        m_editor->moveCursor(QTextCursor::End);
        m_updatingEditor = false;
    }
    if (m_idleTranscribe) {
        const Settings& settings = m_context.settings;
        m_idleTranscribe->setText(settings.transcribeShortcut().displayString() + QLatin1Char(' ') +
                                  loc(QStringLiteral("Transcribe")));
        m_idleOthers->setText(settings.translateShortcut().displayString() + QLatin1Char(' ') +
                              loc(QStringLiteral("Translate")) + QStringLiteral("  ") +
                              settings.aiRewriteShortcut().displayString() + QLatin1Char(' ') +
                              loc(QStringLiteral("AI Rewrite")));
    }
}

void FloatingView::setFooter(FloatingStatus::Footer kind)
{
    if (kind == m_footerKind && (m_footer || kind == FloatingStatus::Footer::none))
        return;
    retire(m_footer);
    m_footerKind = kind;
    if (kind == FloatingStatus::Footer::none) {
        m_footerHost->hide();
        return;
    }
    auto* footer = new QWidget(m_footerHost);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (kind == FloatingStatus::Footer::cancel) {
        auto* cancel = makeFooterButton(loc(QStringLiteral("Cancel")), systemFont(12, QFont::Medium),
                                        white(0.7), white(0.15), footer);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        connect(cancel, &QPushButton::clicked, this, [this] {
            if (m_context.cancelRecording)
                m_context.cancelRecording();
        });
        row->addWidget(cancel, 1);
    } else {
        auto* apply = makeFooterButton(loc(QStringLiteral("Apply")), systemFont(12, QFont::DemiBold), white(),
                                       PanelStyle::accent(), footer);
        apply->setObjectName(QStringLiteral("applyButton"));
        connect(apply, &QPushButton::clicked, this, &FloatingView::applyText);
        row->addWidget(apply, 1);
        auto* discard = makeFooterButton(loc(QStringLiteral("Discard")), systemFont(12, QFont::Medium),
                                         white(0.7), white(0.15), footer);
        discard->setObjectName(QStringLiteral("discardButton"));
        discard->setFixedWidth(80);
        connect(discard, &QPushButton::clicked, this, &FloatingView::discardText);
        row->addWidget(discard);
    }
    m_footer = footer;
    m_footerHost->layout()->addWidget(footer);
    footer->show();
    m_footerHost->show();
}

// ---- observers of automatic expansion ---------------------------------------------------------

void FloatingView::onRecordingChanged(bool isRecording)
{
    if (isRecording && !m_isExpanded && m_context.settings.previewBeforeInsert())
        toggleExpanded();
    refresh();
}

void FloatingView::onPartialTranscriptionChanged(const QString& text)
{
    if (m_appState.isRecording() && !text.isEmpty() && !m_isExpanded &&
        m_context.settings.previewBeforeInsert())
        toggleExpanded();
    refresh();
}

void FloatingView::onProcessingChanged(bool isProcessing)
{
    if (!isProcessing && !m_appState.partialTranscription().isEmpty() &&
        m_context.settings.previewBeforeInsert()) {
        // Let the user click into the editor and type.
        m_manager.makeKeyable(true);
        if (!m_isExpanded)
            toggleExpanded();
    }
    refresh();
}

void FloatingView::onEditorChanged()
{
    if (m_updatingEditor || !m_editor)
        return;
    m_appState.setPartialTranscription(m_editor->toPlainText());
}

// ---- actions --------------------------------------------------------------------------------

void FloatingView::toggleExpanded()
{
    const bool e = m_isExpanded;
    if (FloatingPanel* panel = m_manager.panel())
        panel->animateResize(e ? pillSize : expandedSize, m_context.settings.floatingWindowPosition());
    m_isExpanded = !e;
    m_pill->setVisible(!m_isExpanded);
    m_card->setVisible(m_isExpanded);
    if (auto* glass = qobject_cast<FloatingGlassBackgroundView*>(m_glass))
        glass->setCornerRadius(currentCornerRadius());
    if (m_isExpanded) {
        refreshCard(status());
    } else {
        // The card's body is built afresh the next time it shows.
        retire(m_body);
        m_cardBodyKind = CardBody::none;
        retire(m_footer);
        m_footerKind = FloatingStatus::Footer::none;
        m_footerHost->hide();
    }
    refreshLevels();
    update();
    Q_EMIT expandedChanged(m_isExpanded);
}

void FloatingView::applyText()
{
    const QString text = m_appState.partialTranscription();
    m_appState.setPartialTranscription(QString());
    // The paste must reach the window the user came from.
    m_manager.resignKeyAndActivatePreviousApp();
    // Runs to its end even if this view goes away: it holds the state object, not the view.
    insertApplied(QPointer<AppState>(&m_appState), &m_context.textInserter, &m_history, &m_clock, text);
}

void FloatingView::discardText()
{
    m_appState.setPartialTranscription(QString());
    m_appState.setLastError(std::nullopt);
    m_appState.setLastNotice(std::nullopt);
}

// ---- what is shown ----------------------------------------------------------------------------

QString FloatingView::pillTitleText() const
{
    return m_pillTitle->text();
}

QString FloatingView::pillSecondLineText() const
{
    if (!m_pillTimer->isHidden())
        return m_pillTimer->text();
    return m_pillSubtitle->isHidden() ? QString() : m_pillSubtitle->text();
}

QString FloatingView::cardTitleText() const
{
    return m_headerBlock->isHidden() ? QString() : m_headerTitle->text();
}

QString FloatingView::cardSecondLineText() const
{
    if (m_headerBlock->isHidden())
        return QString();
    return m_headerTimer->isHidden() ? m_headerSubtitle->text() : m_headerTimer->text();
}

qreal FloatingView::chevronRotation() const
{
    return m_chevronAnimation->state() == QAbstractAnimation::Running
               ? m_chevronAnimation->endValue().toReal()
               : m_pillChevron->rotation();
}

// ---- painting and input -------------------------------------------------------------------------

void FloatingView::paintEvent(QPaintEvent*)
{
    // The glass and the tint are child layers; nothing of the view's own shows.
}

void FloatingView::resizeEvent(QResizeEvent*)
{
    const QRect r = rect();
    m_glass->setGeometry(r);
    for (QObject* child : children()) {
        if (auto* w = qobject_cast<QWidget*>(child))
            w->setGeometry(r);
    }
}

void FloatingView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressGlobal = e->globalPosition().toPoint();
    m_pressWindowPos = window()->pos();
}

void FloatingView::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pressed)
        return;
    const QPoint delta = e->globalPosition().toPoint() - m_pressGlobal;
    if (!m_dragging && delta.manhattanLength() >= 4)
        m_dragging = true;
    // The panel is movable by its background; a standalone view is not moved.
    if (m_dragging && window() != this)
        window()->move(m_pressWindowPos + delta);
}

void FloatingView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    m_pressed = false;
    if (!m_dragging && rect().contains(e->position().toPoint()))
        toggleExpanded();
    m_dragging = false;
}

void FloatingView::enterEvent(QEnterEvent*)
{
    setHovering(true);
}

void FloatingView::leaveEvent(QEvent*)
{
    setHovering(false);
}

void FloatingView::setHovering(bool hovering)
{
    if (hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    m_chevronAnimation->stop();
    m_chevronAnimation->setStartValue(m_pillChevron->rotation());
    m_chevronAnimation->setEndValue(hovering ? 0.0 : 90.0);
    m_chevronAnimation->start();
}

bool FloatingView::eventFilter(QObject* watched, QEvent* event)
{
    // A click into the editor gives the (keyable) panel the keyboard focus.
    if (m_editor && watched == m_editor->viewport() && event->type() == QEvent::MouseButtonPress) {
        if (FloatingPanel* panel = m_manager.panel())
            panel->becomeKey();
        m_editor->setFocus(Qt::MouseFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

QPlainTextEdit* FloatingView::editor() const
{
    return m_editor;
}
