#include "panel/MenuBarView.h"

#include "foundation/AppState.h"
#include "foundation/AudioRecorder.h"
#include "foundation/KovaLogoMark.h"
#include "foundation/L10n.h"
#include "foundation/PlainTextLabel.h"
#include "foundation/Settings.h"
#include "panel/AudioLevelMeter.h"
#include "panel/FloatingStatus.h"
#include "panel/FloatingWindowManager.h"
#include "panel/MenuButton.h"
#include "panel/PanelStyle.h"
#include "panel/PulsingDot.h"
#include "panel/SymbolView.h"
#include "service/AuthStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

using PanelStyle::secondaryText;
using PanelStyle::systemFont;

namespace {

constexpr int kTextWidth = MenuBarView::kWidth - 24;

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    return new PlainTextLabel(text, font, color, parent);
}

// The text cut after maxLines lines of width, the last one ending in an
// ellipsis when cut.
QString limitLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int consumed = 0;
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const QString part = text.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
        lines << part.trimmed();
    }
    layout.endLayout();
    if (consumed >= text.size())
        return lines.join(QLatin1Char('\n'));
    if (!lines.isEmpty()) {
        const QString rest = text.mid(text.lastIndexOf(lines.last(), consumed));
        lines.last() = QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
    }
    return lines.join(QLatin1Char('\n'));
}

QWidget* divider(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(0, 4, 0, 4);
    auto* line = new QWidget(holder);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, PanelStyle::secondaryText(0.25));
    line->setPalette(pal);
    l->addWidget(line);
    return holder;
}

// The platform's indeterminate progress indicator: a turning arc.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent), m_turn(new QVariantAnimation(this))
    {
        setFixedSize(16, 16);
        m_turn->setStartValue(0.0);
        m_turn->setEndValue(360.0);
        m_turn->setDuration(1000);
        m_turn->setLoopCount(-1);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_angle = v.toReal();
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_turn->start(); }
    void hideEvent(QHideEvent*) override { m_turn->stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn at 0.7 of the full 16 px, as the platform's small indicator scaled
        // down.
        const qreal d = 16 * 0.7;
        const QRectF r((width() - d) / 2 + 1, (height() - d) / 2 + 1, d - 2, d - 2);
        p.setPen(QPen(PanelStyle::secondaryText(0.3), 2));
        p.drawEllipse(r);
        p.setPen(QPen(PanelStyle::secondaryText(), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r, int(-m_angle * 16), 90 * 16);
    }

private:
    QVariantAnimation* m_turn;
    qreal m_angle = 0;
};

// The processing block's bar: a rounded track with an accent fill.
class ProgressTrack : public QWidget {
public:
    explicit ProgressTrack(QWidget* parent) : QWidget(parent), m_anim(new QVariantAnimation(this))
    {
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_anim->setDuration(200);
        m_anim->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_drawn = v.toReal();
            update();
        });
    }
    void setFraction(qreal f)
    {
        f = qBound(0.0, f, 1.0);
        if (qFuzzyCompare(f + 1, m_target + 1))
            return;
        m_target = f;
        m_anim->stop();
        if (!isVisible()) {
            m_drawn = f;
            update();
            return;
        }
        m_anim->setStartValue(m_drawn);
        m_anim->setEndValue(f);
        m_anim->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(PanelStyle::secondaryText(0.2));
        p.drawRoundedRect(QRectF(rect()), 2, 2);
        if (m_drawn > 0) {
            p.setBrush(PanelStyle::accent());
            p.drawRoundedRect(QRectF(0, 0, width() * m_drawn, height()), 2, 2);
        }
    }

private:
    QVariantAnimation* m_anim;
    qreal m_target = 0;
    qreal m_drawn = 0;
};

// A block with a filled background.
QWidget* filledBlock(const QColor& color, QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setAutoFillBackground(true);
    QPalette pal = block->palette();
    pal.setColor(QPalette::Window, color);
    block->setPalette(pal);
    return block;
}

} // namespace

MenuBarView::MenuBarView(AppState& appState, FloatingWindowManager& floatingWindowManager,
                         AuthStore& authStore, Actions actions, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_manager(floatingWindowManager),
      m_context(floatingWindowManager.context()), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("MenuBarView"));
    build();

    for (auto signal : {&AppState::isRecordingChanged, &AppState::isProcessingChanged}) {
        connect(&appState, signal, this, &MenuBarView::refresh);
    }
    connect(&appState, &AppState::processingStageChanged, this, &MenuBarView::refresh);
    connect(&appState, &AppState::processingProgressChanged, this, &MenuBarView::refresh);
    connect(&appState, &AppState::partialTranscriptionChanged, this, &MenuBarView::refresh);
    connect(&appState, &AppState::lastErrorChanged, this, &MenuBarView::refresh);
    connect(&appState, &AppState::lastNoticeChanged, this, &MenuBarView::refresh);
    AudioRecorder& recorder = m_context.audioRecorder;
    connect(&recorder, &AudioRecorder::audioLevelChanged, this, &MenuBarView::refreshRecorder);
    connect(&recorder, &AudioRecorder::peakLevelChanged, this, &MenuBarView::refreshRecorder);
    connect(&recorder, &AudioRecorder::recordingDurationChanged, this, &MenuBarView::refreshRecorder);
    Settings& settings = m_context.settings;
    connect(&settings, &Settings::showFloatingWindowChanged, this, &MenuBarView::refresh);
    connect(&settings, &Settings::transcribeShortcutChanged, this, &MenuBarView::refresh);
    connect(&settings, &Settings::translateShortcutChanged, this, &MenuBarView::refresh);
    connect(&settings, &Settings::aiRewriteShortcutChanged, this, &MenuBarView::refresh);
    connect(&floatingWindowManager, &FloatingWindowManager::isVisibleChanged, this, &MenuBarView::refresh);
    connect(&authStore, &AuthStore::userChanged, this, &MenuBarView::refresh);
    connect(&authStore, &AuthStore::loginStateDidChange, this, &MenuBarView::refresh, Qt::QueuedConnection);

    refresh();
}

MenuBarView::~MenuBarView() = default;

QString MenuBarView::statusText(bool isProcessing)
{
    return isProcessing ? loc(QStringLiteral("Processing...")) : loc(QStringLiteral("Ready"));
}

bool MenuBarView::showsLongRecordingNote(double recordingDuration)
{
    return recordingDuration > 300.0;
}

MenuBarView::MessageLine MenuBarView::messageLine(const std::optional<QString>& lastError,
                                                  const std::optional<QString>& lastNotice)
{
    if (lastError)
        return MessageLine::error;
    if (lastNotice)
        return MessageLine::notice;
    return MessageLine::none;
}

std::optional<QString> MenuBarView::panelToggleTitle(bool showFloatingWindow, bool isVisible)
{
    if (!showFloatingWindow)
        return std::nullopt;
    return isVisible ? loc(QStringLiteral("Hide Floating Window"))
                     : loc(QStringLiteral("Show Floating Window"));
}

void MenuBarView::build()
{
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // 280 px wide, as tall as the content.
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addSpacerItem(new QSpacerItem(kWidth, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));

    // 1. Recording block.
    m_recordingBlock = filledBlock(PanelStyle::red(), this);
    {
        auto* l = new QVBoxLayout(m_recordingBlock);
        l->setContentsMargins(12, 10, 12, 10);
        l->setSpacing(8);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        PulsingDot::Look look;
        look.color = Qt::white;
        look.diameter = 10;
        look.restingOpacity = 0.6;
        look.pulsingOpacity = 1.0;
        look.restingScale = 0.8;
        look.pulsingScale = 1.2;
        look.halfPeriodMs = 500;
        row->addWidget(new PulsingDot(look, m_recordingBlock));
        row->addWidget(makeLabel(loc(QStringLiteral("Recording")), systemFont(13, QFont::DemiBold), Qt::white,
                                 m_recordingBlock));
        row->addStretch(1);
        m_duration = makeLabel(QString(), systemFont(13, QFont::Medium, true), Qt::white, m_recordingBlock);
        row->addWidget(m_duration);
        l->addLayout(row);
        m_meter = new AudioLevelMeter(0, 0, 20, Qt::white, PanelStyle::white(0.2), PanelStyle::yellow(),
                                      m_recordingBlock);
        l->addWidget(m_meter);
        auto* hint = makeLabel(loc(QStringLiteral("Release to transcribe")), systemFont(11),
                               PanelStyle::white(0.8), m_recordingBlock);
        hint->setAlignment(Qt::AlignHCenter);
        l->addWidget(hint);
        m_longNote = new QWidget(m_recordingBlock);
        auto* note = new QHBoxLayout(m_longNote);
        note->setContentsMargins(0, 0, 0, 0);
        note->setSpacing(4);
        note->addStretch(1);
        note->addWidget(
            new SymbolView(QStringLiteral("info.circle.fill"), 10, PanelStyle::white(0.7), m_longNote));
        note->addWidget(makeLabel(loc(QStringLiteral("Long recording - may take longer to process")),
                                  systemFont(10), PanelStyle::white(0.7), m_longNote));
        note->addStretch(1);
        l->addWidget(m_longNote);
    }
    column->addWidget(m_recordingBlock);

    // 2. Header.
    m_header = new QWidget(this);
    {
        auto* row = new QHBoxLayout(m_header);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        row->addWidget(new KovaLogoMark(32, m_header));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // The product name is the same in every language.
        texts->addWidget(makeLabel(QStringLiteral("声笺"), systemFont(13, QFont::Bold),
                                   PanelStyle::primaryText(), m_header));
        m_statusLabel = makeLabel(QString(), systemFont(11), secondaryText(), m_header);
        texts->addWidget(m_statusLabel);
        row->addLayout(texts);
        row->addStretch(1);
    }
    column->addWidget(m_header);

    // 3. Processing block.
    m_processingBlock = new QWidget(this);
    {
        auto* l = new QVBoxLayout(m_processingBlock);
        l->setContentsMargins(12, 8, 12, 8);
        l->setSpacing(8);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new Spinner(m_processingBlock));
        m_stage =
            makeLabel(QString(), systemFont(11, QFont::Medium), PanelStyle::primaryText(), m_processingBlock);
        row->addWidget(m_stage);
        row->addStretch(1);
        m_percent =
            makeLabel(QString(), systemFont(10, QFont::Normal, true), secondaryText(), m_processingBlock);
        row->addWidget(m_percent);
        l->addLayout(row);
        m_progressBar = new ProgressTrack(m_processingBlock);
        l->addWidget(m_progressBar);
        m_previewBox = new QWidget(m_processingBlock);
        m_previewBox->setObjectName(QStringLiteral("previewBox"));
        QColor fill = secondaryText(0.08);
        m_previewBox->setStyleSheet(QStringLiteral("#previewBox { background: rgba(%1,%2,%3,%4); "
                                                   "border-radius: 6px; }")
                                        .arg(fill.red())
                                        .arg(fill.green())
                                        .arg(fill.blue())
                                        .arg(fill.alpha()));
        auto* box = new QVBoxLayout(m_previewBox);
        box->setContentsMargins(8, 8, 8, 8);
        box->setSpacing(4);
        box->addWidget(
            makeLabel(loc(QStringLiteral("Preview:")), systemFont(10), secondaryText(), m_previewBox));
        m_previewText = makeLabel(QString(), systemFont(11), PanelStyle::primaryText(), m_previewBox);
        box->addWidget(m_previewText);
        l->addWidget(m_previewBox);
    }
    column->addWidget(m_processingBlock);

    // 4. Account block.
    m_accountBlock = new QWidget(this);
    {
        auto* outer = new QVBoxLayout(m_accountBlock);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        outer->addWidget(divider(m_accountBlock));
        auto* inner = new QVBoxLayout;
        inner->setContentsMargins(12, 6, 12, 6);
        inner->setSpacing(8);
        inner->addWidget(makeLabel(loc(QStringLiteral("我的账号")).toUpper(), systemFont(10, QFont::Medium),
                                   secondaryText(0.7), m_accountBlock));
        auto* identity = new QHBoxLayout;
        identity->setSpacing(8);
        identity->addWidget(
            new SymbolView(QStringLiteral("person.crop.circle.fill"), 22, secondaryText(), m_accountBlock));
        m_phone = makeLabel(QString(), systemFont(12, QFont::Medium, true), PanelStyle::primaryText(),
                            m_accountBlock);
        identity->addWidget(m_phone);
        identity->addStretch(1);
        inner->addLayout(identity);
        outer->addLayout(inner);
    }
    column->addWidget(m_accountBlock);

    // 5. Shortcuts.
    column->addWidget(divider(this));
    {
        auto* block = new QWidget(this);
        auto* l = new QVBoxLayout(block);
        l->setContentsMargins(0, 6, 0, 6);
        l->setSpacing(4);
        auto* title = makeLabel(loc(QStringLiteral("Shortcuts")).toUpper(), systemFont(10, QFont::Medium),
                                secondaryText(0.7), block);
        title->setContentsMargins(12, 0, 12, 2);
        l->addWidget(title);
        for (const char* action : {"Transcribe", "Translate", "AI Rewrite"}) {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(12, 3, 12, 3);
            auto* name =
                makeLabel(loc(QString::fromLatin1(action)), systemFont(12), PanelStyle::primaryText(), block);
            auto* keys = makeLabel(QString(), systemFont(11, QFont::Medium, true), secondaryText(), block);
            row->addWidget(name);
            row->addStretch(1);
            row->addWidget(keys);
            l->addLayout(row);
            m_shortcutRows.append(std::make_pair(name, keys));
        }
        column->addWidget(block);
    }

    // 6. Message line.
    m_messageBlock = new QWidget(this);
    {
        auto* outer = new QVBoxLayout(m_messageBlock);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        outer->addWidget(divider(m_messageBlock));
        auto* row = new QHBoxLayout;
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(6);
        m_messageSymbol = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 11,
                                         PanelStyle::orange(), m_messageBlock);
        row->addWidget(m_messageSymbol, 0, Qt::AlignTop);
        m_messageText = makeLabel(QString(), systemFont(11), secondaryText(), m_messageBlock);
        row->addWidget(m_messageText, 1);
        outer->addLayout(row);
    }
    column->addWidget(m_messageBlock);

    // 7, 8. Commands.
    column->addWidget(divider(this));
    m_panelToggle = new MenuButton(
        QString(), std::nullopt, [this] { togglePanel(); }, this);
    column->addWidget(m_panelToggle);
    m_history = new MenuButton(
        loc(QStringLiteral("Recent Transcriptions")), std::nullopt,
        [this] {
            if (m_actions.showHistory)
                m_actions.showHistory();
        },
        this);
    column->addWidget(m_history);
    // Key hints in this desktop's spelling: Control plays the Command key's part here.
    m_settings = new MenuButton(
        loc(QStringLiteral("Settings...")), QStringLiteral("Ctrl+,"),
        [this] {
            if (m_actions.showSettings)
                m_actions.showSettings();
        },
        this);
    column->addWidget(m_settings);
    m_account = new MenuButton(
        QString(), std::nullopt,
        [this] {
            const bool signedIn = m_actions.isSignedIn && m_actions.isSignedIn();
            if (signedIn && m_actions.signOut)
                m_actions.signOut();
            else if (!signedIn && m_actions.signIn)
                m_actions.signIn();
            refresh();
        },
        this);
    column->addWidget(m_account);
    m_quit = new MenuButton(
        loc(QStringLiteral("Quit Talvori")), QStringLiteral("Ctrl+Q"),
        [this] {
            if (m_actions.quit)
                m_actions.quit();
        },
        this);
    column->addWidget(m_quit);

    // 9. Bottom margin.
    column->addSpacing(4);
}

void MenuBarView::refresh()
{
    const bool recording = m_appState.isRecording();
    const bool processing = m_appState.isProcessing();
    m_recordingBlock->setVisible(recording);
    m_header->setVisible(!recording);
    m_statusLabel->setText(statusText(processing));

    m_processingBlock->setVisible(processing);
    m_stage->setText(m_appState.processingStage());
    m_percent->setText(FloatingStatus::percentText(m_appState.processingProgress()));
    static_cast<ProgressTrack*>(m_progressBar)->setFraction(m_appState.processingProgress());
    const QString preview = m_appState.partialTranscription();
    m_previewBox->setVisible(!preview.isEmpty());
    m_previewText->setText(limitLines(preview, m_previewText->font(), kTextWidth - 16, 4));

    const bool signedIn = m_actions.isSignedIn && m_actions.isSignedIn();
    m_accountBlock->setVisible(signedIn);
    const auto phone = m_actions.phone ? m_actions.phone() : std::nullopt;
    m_phone->setText(phone ? *phone : loc(QStringLiteral("未登录")));

    const Settings& settings = m_context.settings;
    const ShortcutConfig shortcuts[] = {settings.transcribeShortcut(), settings.translateShortcut(),
                                        settings.aiRewriteShortcut()};
    for (int i = 0; i < m_shortcutRows.size(); ++i)
        m_shortcutRows[i].second->setText(shortcuts[i].displayString());

    m_messageLine = messageLine(m_appState.lastError(), m_appState.lastNotice());
    m_messageBlock->setVisible(m_messageLine != MessageLine::none);
    if (m_messageLine == MessageLine::error) {
        m_messageSymbol->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
        m_messageSymbol->setColor(PanelStyle::orange());
        m_messageText->setText(
            limitLines(*m_appState.lastError(), m_messageText->font(), kTextWidth - 20, 2));
    } else if (m_messageLine == MessageLine::notice) {
        m_messageSymbol->setSymbol(QStringLiteral("info.circle"));
        m_messageSymbol->setColor(secondaryText());
        m_messageText->setText(
            limitLines(*m_appState.lastNotice(), m_messageText->font(), kTextWidth - 20, 2));
    }

    const auto toggle = panelToggleTitle(settings.showFloatingWindow(), m_manager.isVisible());
    m_panelToggle->setVisible(toggle.has_value());
    m_panelToggle->setText(toggle.value_or(QString()));
    m_account->setText(signedIn ? loc(QStringLiteral("退出登录")) : loc(QStringLiteral("登录")));

    refreshRecorder();
    if (QLayout* l = layout())
        l->activate();
    adjustSize();
}

void MenuBarView::refreshRecorder()
{
    const AudioRecorder& recorder = m_context.audioRecorder;
    m_duration->setText(recorder.formattedDuration());
    m_meter->setLevels(recorder.audioLevel(), recorder.peakLevel());
    const bool note = showsLongRecordingNote(recorder.recordingDuration());
    if (note != m_longNote->isVisibleTo(m_recordingBlock)) {
        m_longNote->setVisible(note);
        adjustSize();
    }
}

void MenuBarView::togglePanel()
{
    // Shows the panel whatever the dictation state, idle included.
    if (m_manager.isVisible())
        m_manager.hide();
    else
        m_manager.show(m_appState);
}

void MenuBarView::showEvent(QShowEvent*)
{
    refresh();
    runRefresh();
}

void MenuBarView::runRefresh()
{
    if (!m_actions.isSignedIn || !m_actions.isSignedIn())
        return;
    if (m_hasRefreshed)
        m_refreshToken.cancel();
    m_refreshToken = CancellationToken();
    m_hasRefreshed = true;
    if (m_actions.refreshAccount)
        m_actions.refreshAccount(m_refreshToken);
}

// ---- what is shown
// ----------------------------------------------------------------------------

bool MenuBarView::showsRecordingBlock() const
{
    return m_recordingBlock->isVisibleTo(this);
}

bool MenuBarView::showsHeader() const
{
    return m_header->isVisibleTo(this);
}

bool MenuBarView::showsProcessingBlock() const
{
    return m_processingBlock->isVisibleTo(this);
}

bool MenuBarView::showsPreview() const
{
    return showsProcessingBlock() && m_previewBox->isVisibleTo(m_processingBlock);
}

bool MenuBarView::showsAccount() const
{
    return m_accountBlock->isVisibleTo(this);
}

QString MenuBarView::accountText() const
{
    return m_phone->text();
}

QString MenuBarView::headerStatusText() const
{
    return m_statusLabel->text();
}

QString MenuBarView::durationText() const
{
    return m_duration->text();
}

QString MenuBarView::percentText() const
{
    return m_percent->text();
}

QString MenuBarView::previewText() const
{
    return m_previewText->text();
}

bool MenuBarView::showsLongRecording() const
{
    return showsRecordingBlock() && m_longNote->isVisibleTo(m_recordingBlock);
}

MenuBarView::MessageLine MenuBarView::shownMessageLine() const
{
    return m_messageBlock->isVisibleTo(this) ? m_messageLine : MessageLine::none;
}

QString MenuBarView::messageText() const
{
    return m_messageText->text();
}

QList<std::pair<QString, QString>> MenuBarView::commands() const
{
    QList<std::pair<QString, QString>> rows;
    for (MenuButton* b : {m_panelToggle, m_history, m_settings, m_account, m_quit}) {
        if (b->isVisibleTo(this))
            rows.append({b->title(), b->shortcut().value_or(QString())});
    }
    return rows;
}

QList<std::pair<QString, QString>> MenuBarView::shortcutRows() const
{
    QList<std::pair<QString, QString>> rows;
    for (const auto& [name, keys] : m_shortcutRows)
        rows.append({name->text(), keys->text()});
    return rows;
}

bool MenuBarView::clickCommand(const QString& title)
{
    for (MenuButton* b : {m_panelToggle, m_history, m_settings, m_account, m_quit}) {
        if (b->isVisibleTo(this) && b->title() == title) {
            b->click();
            return true;
        }
    }
    return false;
}
