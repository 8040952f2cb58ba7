#pragma once

#include "platform/CancellationToken.h"

#include <QCoroTask>
#include <QString>

class KovaAPI;
class Settings;

// Clean-up of a transcript by the service's language model, with the custom word list as hints.
class EnhancementService {
public:
    EnhancementService(Settings& settings, KovaAPI& api) : m_settings(settings), m_api(api) {}

    // With enhancement off, the text unchanged; a trimmed text under 3 characters, trimmed;
    // otherwise the service's text without bracketed spans, trimmed. Failures throw, never fall
    // back to the input.
    QCoro::Task<QString> enhance(QString text, CancellationToken token = CancellationToken::none());

    // Characters as the user sees them (one Chinese character or one emoji counts one).
    static qsizetype characterCount(const QString& text);
    // Removes every "[...]" span, left to right, without nesting.
    static QString removeBracketedSpans(const QString& text);

private:
    Settings& m_settings;
    KovaAPI& m_api;
};
