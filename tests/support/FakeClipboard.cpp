/*
 * Keeps clipboard and selection contents in memory and logs each call by name, prefixed with
 * "selection " for the selection, so tests can check the order of calls; setItems() replaces
 * contents without logging.
 */
#include "FakeClipboard.h"

void FakeClipboard::note(Mode mode, const QString& operation)
{
    log << (mode == Mode::selection ? QStringLiteral("selection ") + operation : operation);
}

Clipboard::Snapshot FakeClipboard::snapshot(Mode mode)
{
    note(mode, QStringLiteral("snapshot"));
    return store(mode);
}

void FakeClipboard::restore(const Snapshot& snapshot, Mode mode)
{
    note(mode, QStringLiteral("restore"));
    // An empty snapshot restores nothing and reports no change, leaving the current contents in
    // place.
    if (!snapshot.isEmpty()) {
        store(mode) = snapshot;
        changed(mode);
    }
}

void FakeClipboard::clear(Mode mode)
{
    note(mode, QStringLiteral("clear"));
    store(mode).clear();
    changed(mode);
}

void FakeClipboard::setText(const QString& text, Mode mode)
{
    note(mode, QStringLiteral("setText:") + text);
    store(mode) = {textItem(text)};
    changed(mode);
}

void FakeClipboard::setTransientText(const QString& text, Mode mode)
{
    // Logged as setText so tests see the same entry either way; only the stored item carries the
    // transient hint.
    note(mode, QStringLiteral("setText:") + text);
    store(mode) = {transientItem(text)};
    changed(mode);
}

std::optional<QString> FakeClipboard::text(Mode mode)
{
    note(mode, QStringLiteral("text"));
    // Returns the first text/plain format found across all items in order; items without one are
    // skipped, and none at all gives nullopt.
    for (const Item& item : std::as_const(store(mode)))
        for (const auto& [format, bytes] : item)
            if (format == QLatin1String("text/plain"))
                return QString::fromUtf8(bytes);
    return std::nullopt;
}

quint64 FakeClipboard::changeCount(Mode mode)
{
    ++changeCountCalls;
    // Index 0 holds the clipboard's count and 1 the selection's; reading it adds no log entry,
    // only a call count.
    return m_changes[mode == Mode::selection ? 1 : 0];
}

void FakeClipboard::setItems(const Snapshot& items, Mode mode)
{
    store(mode) = items;
    changed(mode);
}

Clipboard::Item FakeClipboard::textItem(const QString& text)
{
    return {{QStringLiteral("text/plain"), text.toUtf8()}};
}

Clipboard::Item FakeClipboard::transientItem(const QString& text)
{
    return textItem(text) << qMakePair(transientHintFormat, transientHintValue);
}
