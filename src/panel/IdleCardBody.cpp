/*
 * Lays out the idle card body as a centred column: a microphone symbol over two labels. The
 * constructor leaves both labels empty; refresh() fills them with the settings' current shortcut
 * texts and the localized action names. Each refresh reads the settings anew and keeps no copy, so
 * a changed shortcut shows only after the next refresh().
 */
#include "panel/IdleCardBody.h"

#include "foundation/L10n.h"
#include "foundation/Settings.h"
#include "ui/PlainTextLabel.h"
#include "ui/SymbolView.h"
#include "ui/UiStyle.h"

#include <QVBoxLayout>

using UiStyle::systemFont;
using UiStyle::white;

IdleCardBody::IdleCardBody(const Settings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings),
      m_transcribe(new PlainTextLabel(QString(), systemFont(13), white(0.7), this, Qt::AlignCenter)),
      m_others(new PlainTextLabel(QString(), systemFont(11), white(0.5), this, Qt::AlignCenter))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The equal stretches here and at the end centre the group vertically in whatever height the
    // card gives.
    column->addStretch(1);
    column->addWidget(new SymbolView(QStringLiteral("mic.fill"), 32, white(0.7), this), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(m_transcribe);
    column->addSpacing(12);
    column->addWidget(m_others);
    column->addStretch(1);
}

void IdleCardBody::refresh()
{
    m_transcribe->setText(m_settings.shortcutText(m_settings.transcribeShortcut()) + QLatin1Char(' ') +
                          loc(QStringLiteral("Transcribe")));
    // Translate and AI Rewrite share one line, each pair being shortcut, space and name, with two
    // spaces between the pairs.
    m_others->setText(m_settings.shortcutText(m_settings.translateShortcut()) + QLatin1Char(' ') +
                      loc(QStringLiteral("Translate")) + QStringLiteral("  ") +
                      m_settings.shortcutText(m_settings.aiRewriteShortcut()) + QLatin1Char(' ') +
                      loc(QStringLiteral("AI Rewrite")));
}
