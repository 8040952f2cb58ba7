#include "platform/linux/QtClipboard.h"

#include "platform/linux/X11TransientSelectionFilter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {
// Selection-protocol targets that Qt lists beside the data formats of another program's
// clipboard; they describe the transfer, not the content, and must not be copied back.
bool isProtocolTarget(const QString& format)
{
    static const QStringList targets{QStringLiteral("TARGETS"),         QStringLiteral("MULTIPLE"),
                                     QStringLiteral("TIMESTAMP"),       QStringLiteral("SAVE_TARGETS"),
                                     QStringLiteral("DELETE"),          QStringLiteral("INSERT_SELECTION"),
                                     QStringLiteral("INSERT_PROPERTY"), QStringLiteral("CLIPBOARD_MANAGER")};
    return targets.contains(format);
}

// Text targets whose bytes follow from the text itself, so they need not be asked of the other
// program (each ask is a round trip to it on this thread, right before the paste): the same text
// in UTF-8, and COMPOUND_TEXT, which for Latin-1 text (tab and the printable characters) is that
// text in Latin-1. Qt answers UTF8_STRING, STRING and TEXT from the text by
// itself.
std::optional<QByteArray> derivedFromText(const QString& format, const QString& text)
{
    // Toolkits end the lines of these targets each their own way (GTK with CR LF): ask for them.
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return std::nullopt;
    if (format == QLatin1String("text/plain;charset=utf-8"))
        return text.toUtf8();
    if (format == QLatin1String("COMPOUND_TEXT")) {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (!(u == u'\t' || (u >= 0x20 && u < 0x7f) || (u >= 0xa0 && u <= 0xff)))
                return std::nullopt;
        }
        return text.toLatin1();
    }
    return std::nullopt;
}

QClipboard::Mode qtMode(Clipboard::Mode mode)
{
    return mode == Clipboard::Mode::selection ? QClipboard::Selection : QClipboard::Clipboard;
}

int indexOf(Clipboard::Mode mode)
{
    return mode == Clipboard::Mode::selection ? 1 : 0;
}

} // namespace

QtClipboard::QtClipboard()
{
    m_display = X11::openDisplay();
    int error = 0;
    if (!m_display || !XFixesQueryExtension(m_display, &m_fixesEvent, &error)) {
        X11::closeDisplay(m_display);
        m_display = nullptr;
        return;
    }
    int major = 0, minor = 0;
    XFixesQueryVersion(m_display, &major, &minor);
    m_clipboardAtom = XInternAtom(m_display, "CLIPBOARD", False);
    const unsigned long events = XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask;
    const Window root = DefaultRootWindow(m_display);
    XFixesSelectSelectionInput(m_display, root, m_clipboardAtom, events);
    XFixesSelectSelectionInput(m_display, root, XA_PRIMARY, events);
    XFlush(m_display);
    if (const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        m_requests = std::make_unique<X11TransientSelectionFilter>(x11->connection());
}

QtClipboard::~QtClipboard()
{
    m_requests.reset();
    X11::closeDisplay(m_display);
}

void QtClipboard::readOwnerChanges()
{
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event); // others, such as keyboard mapping notices, are dropped
        if (event.type != m_fixesEvent + XFixesSelectionNotify)
            continue;
        const auto* notify = reinterpret_cast<const XFixesSelectionNotifyEvent*>(&event);
        const int index = notify->selection == XA_PRIMARY ? 1 : 0;
        ++m_changes[index];
        m_lastChange[index] = OwnerChange{notify->owner, notify->timestamp};
    }
}

quint64 QtClipboard::changeCount(Mode mode)
{
    const int index = indexOf(mode);
    if (!m_display)
        return ++m_changes[index];
    // Every owner change the server made before it answers this sync is in our queue after it.
    XSync(m_display, False);
    readOwnerChanges();
    return m_changes[index];
}

Clipboard::Snapshot QtClipboard::snapshot(Mode mode)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(qtMode(mode));
    if (!data)
        return {};
    const QStringList formats = data->formats();
    const QString textFormat = QStringLiteral("text/plain");
    QByteArray textBytes;
    std::optional<QString> text; // only when its bytes are well-formed UTF-8
    if (formats.contains(textFormat)) {
        textBytes = data->data(textFormat);
        const QString decoded = QString::fromUtf8(textBytes);
        if (!textBytes.isNull() && decoded.toUtf8() == textBytes)
            text = decoded;
    }
    Item item;
    for (const QString& format : formats) {
        if (isProtocolTarget(format))
            continue;
        if (format == textFormat) {
            if (!textBytes.isNull())
                item.append({format, textBytes});
            continue;
        }
        if (text)
            if (std::optional<QByteArray> derived = derivedFromText(format, *text)) {
                item.append({format, *derived});
                continue;
            }
        const QByteArray bytes = data->data(format);
        if (!bytes.isNull())
            item.append({format, bytes});
    }
    if (item.isEmpty())
        return {};
    return {item};
}

void QtClipboard::restore(const Snapshot& snapshot, Mode mode)
{
    if (snapshot.isEmpty())
        return;
    auto* data = new QMimeData;
    // One item is all X11 has; later items only add formats the first lacks.
    for (const Item& item : snapshot)
        for (const auto& [format, bytes] : item)
            if (!data->hasFormat(format))
                data->setData(format, bytes);
    QGuiApplication::clipboard()->setMimeData(data, qtMode(mode));
}

void QtClipboard::clear(Mode mode)
{
    QGuiApplication::clipboard()->clear(qtMode(mode));
}

void QtClipboard::setText(const QString& text, Mode mode)
{
    QGuiApplication::clipboard()->setText(text, qtMode(mode));
}

void QtClipboard::setTransientText(const QString& text, Mode mode)
{
    // The hint and the text come in one ownership of the selection: no watcher sees the text
    // without it.
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(transientHintFormat, transientHintValue);
    const bool judged = m_display && m_requests;
    if (judged) {
        readOwnerChanges(); // what came before is not ours
        m_lastChange[indexOf(mode)].reset();
    }
    QGuiApplication::clipboard()->setMimeData(data, qtMode(mode));
    if (!judged)
        return;
    // Qt has waited for the server to make it the owner; the change is in our queue once the
    // server answers this, and the text is for the window that has the focus now.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    readOwnerChanges();
    const std::optional<OwnerChange> taken = m_lastChange[indexOf(mode)];
    if (!taken || taken->owner == None)
        return; // Qt could not take it, or its window went at once
    if (focus == PointerRoot)
        focus = None;
    m_requests->hold(mode == Mode::selection ? XA_PRIMARY : m_clipboardAtom, data, taken->owner, taken->time,
                     focus);
}

std::optional<QString> QtClipboard::text(Mode mode)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(qtMode(mode));
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}
