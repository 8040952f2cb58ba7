/*
 * Walks a JSON text through a sliding window over the device. readMore appends pieces and drops
 * the front already read, has() reads until a byte is present, and expect, nextElement and
 * nextMember move m_pos past white space and punctuation. Values are measured by scanning bytes
 * and then given to Qt's parser on their own, so Qt still checks what they hold. Errors carry the
 * offset from the start of the text. m_open records, for each container entered, whether a comma
 * must come before its next item.
 */
#include "service/JsonListReader.h"

#include "service/JSONError.h"

#include <QIODevice>
#include <QJsonArray>
#include <cstring>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Parses a text that Qt reads only as an object or an array.
QJsonDocument parse(QByteArrayView text)
{
    // fromRawData wraps the view's bytes without copying them.
    QJsonParseError error;
    QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()), &error);
    if (error.error != QJsonParseError::NoError)
        throw JSONError::notJSON(error);
    return document;
}

} // namespace

JsonListReader::JsonListReader(QIODevice& source, qint64 maxBytes) : m_source(source), m_maxBytes(maxBytes) {}

void JsonListReader::fail(QJsonParseError::ParseError error) const
{
    QJsonParseError e;
    e.error = error;
    // The offset is the bytes dropped from the window plus the cursor, capped at int's largest
    // value because QJsonParseError holds an int.
    e.offset = int(std::min<qint64>(m_dropped + m_pos, std::numeric_limits<int>::max()));
    throw JSONError::notJSON(e);
}

bool JsonListReader::readMore()
{
    if (m_sourceEnded)
        return false;
    // What lies before the cursor has been read: it goes once that is worth the move.
    if (m_pos > 0 && m_pos >= m_window.size() / 2) {
        m_window.remove(0, m_pos);
        m_dropped += m_pos;
        m_pos = 0;
    }
    // One byte past the limit shows that the text is longer.
    const qint64 allowed = m_maxBytes - m_read;
    // With a limit of 2.5 MB, pieces of 1 MB are asked for until 0.5 MB is allowed, then 0.5 MB
    // plus one byte.
    const qint64 wanted = allowed >= pieceBytes ? pieceBytes : allowed + 1;
    const qsizetype before = m_window.size();
    // The window grows first so the device reads straight into it, and is trimmed back to what
    // arrived; a read of 0 or −1 leaves it as it was and ends the source.
    m_window.resize(before + qsizetype(wanted));
    const qint64 got = wanted > 0 ? m_source.read(m_window.data() + before, wanted) : 0;
    m_window.resize(before + qsizetype(std::max<qint64>(got, 0)));
    if (got <= 0) {
        m_sourceEnded = true;
        return false;
    }
    m_read += got;
    // Ending the source here stops any further read, so the text stops at the limit and
    // passedLimit() tells.
    if (m_read > m_maxBytes) {
        m_passedLimit = true;
        m_sourceEnded = true;
    }
    return true;
}

bool JsonListReader::has(qsizetype offset)
{
    // A byte order mark may open the text (Qt's parser takes it too).
    while (!m_started) {
        // The start is settled once three bytes are in, or the text ended sooner, so a mark is
        // looked for only when it can be whole.
        if (m_window.size() >= 3 || !readMore()) {
            m_started = true;
            if (m_window.startsWith("\xEF\xBB\xBF"))
                m_pos = 3;
        }
    }
    while (m_pos + offset >= m_window.size())
        if (!readMore())
            return false;
    return true;
}

void JsonListReader::skipSpace()
{
    while (has(0) && isSpace(m_window.at(m_pos)))
        ++m_pos;
}

char JsonListReader::peek()
{
    skipSpace();
    if (!has(0))
        fail(QJsonParseError::IllegalValue);
    return m_window.at(m_pos);
}

void JsonListReader::expect(char c, QJsonParseError::ParseError otherwise)
{
    skipSpace();
    if (!has(0) || m_window.at(m_pos) != c)
        fail(otherwise);
    ++m_pos;
}

void JsonListReader::enterObject()
{
    expect('{', QJsonParseError::IllegalValue);
    // False: nothing has been read in the new container yet, so its first item needs no comma.
    m_open.push_back(false);
}

void JsonListReader::enterArray()
{
    expect('[', QJsonParseError::IllegalValue);
    m_open.push_back(false);
}

void JsonListReader::leave()
{
    // Called only once nextElement or nextMember has found the closing bracket at the cursor.
    ++m_pos;
    m_open.pop_back();
}

bool JsonListReader::nextElement()
{
    skipSpace();
    if (!has(0))
        fail(QJsonParseError::UnterminatedArray);
    if (m_window.at(m_pos) == ']') {
        leave();
        return false;
    }
    // After the first element a comma must come, and a ']' right after it is a trailing comma:
    // "[1,]" fails with MissingObject.
    if (m_open.back()) {
        expect(',', QJsonParseError::MissingValueSeparator);
        if (peek() == ']')
            fail(QJsonParseError::MissingObject);
    }
    m_open.back() = true;
    return true;
}

std::optional<QString> JsonListReader::nextMember()
{
    skipSpace();
    if (!has(0))
        fail(QJsonParseError::UnterminatedObject);
    if (m_window.at(m_pos) == '}') {
        leave();
        return std::nullopt;
    }
    if (m_open.back())
        expect(',', QJsonParseError::MissingValueSeparator);
    m_open.back() = true;
    // A name must follow the comma too, which rejects a trailing comma: in {"a":1,} the '}' fails
    // here.
    if (peek() != '"')
        fail(QJsonParseError::IllegalValue);
    const qsizetype length = stringLength(0);
    // The name read as Qt reads text, escapes and all.
    QByteArray wrapped;
    wrapped.reserve(length + 2);
    wrapped.append('[').append(m_window.constData() + m_pos, length).append(']');
    m_pos += length;
    const QString name = parse(wrapped).array().at(0).toString();
    expect(':', QJsonParseError::MissingNameSeparator);
    return name;
}

qsizetype JsonListReader::stringLength(qsizetype offset)
{
    qsizetype i = offset + 1;
    for (;;) {
        // The closing quote is the first one after an even number of backslashes.
        const char* data = m_window.constData() + m_pos;
        const qsizetype available = m_window.size() - m_pos;
        const void* quote = i < available ? std::memchr(data + i, '"', size_t(available - i)) : nullptr;
        if (!quote) {
            // Nothing found: the search resumes past the bytes already searched once more are
            // read.
            i = std::max(i, available);
            if (!readMore())
                fail(QJsonParseError::UnterminatedString);
            continue;
        }
        const qsizetype at = static_cast<const char*>(quote) - data;
        qsizetype backslashes = 0;
        // The backslashes are counted back from the quote, never reaching the opening quote: in
        // "a\\" the last quote closes, in "a\" it is escaped.
        while (at - backslashes - 1 > offset && data[at - backslashes - 1] == '\\')
            ++backslashes;
        i = at + 1;
        if (backslashes % 2 == 0)
            return i - offset;
    }
}

qsizetype JsonListReader::valueLength()
{
    const char first = peek();
    if (first == '"')
        return stringLength(0);
    qsizetype i = 0;
    if (first == '{' || first == '[') {
        // depth counts brackets of either kind without matching them, and strings are skipped
        // whole so brackets inside them do not count: {"a":[1]} goes 1, 2, 1, 0 and has length 9.
        int depth = 0;
        for (;;) {
            if (!has(i))
                fail(first == '{' ? QJsonParseError::UnterminatedObject : QJsonParseError::UnterminatedArray);
            const char c = m_window.at(m_pos + i);
            if (c == '"') {
                i += stringLength(i);
                continue;
            }
            ++i;
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i;
        }
    }
    // A number or a literal: up to what follows a value.
    while (has(i)) {
        const char c = m_window.at(m_pos + i);
        // A number or literal ends at the first byte that cannot belong to one; its content is
        // checked only when Qt parses it.
        if (isSpace(c) || c == ',' || c == ']' || c == '}' || c == ':' || c == '"' || c == '[' || c == '{')
            break;
        ++i;
    }
    // No value where one belongs ("[,", "[1,,2", "{\"a\":}").
    if (i == 0)
        fail(QJsonParseError::IllegalValue);
    return i;
}

QByteArrayView JsonListReader::takeValue()
{
    const qsizetype length = valueLength();
    const QByteArrayView value(m_window.constData() + m_pos, length);
    m_pos += length;
    return value;
}

QJsonDocument JsonListReader::takeContainer()
{
    const char first = peek();
    if (first != '{' && first != '[')
        fail(QJsonParseError::IllegalValue);
    // Only an object or an array is taken; any other value fails with IllegalValue.
    return parse(takeValue());
}

void JsonListReader::skipValue()
{
    const char first = peek();
    if (first == '{' || first == '[') {
        // The container is parsed only to check it; the document is dropped.
        parse(takeValue());
        return;
    }
    // Qt reads a lone value only inside an array.
    const QByteArrayView value = takeValue();
    QByteArray wrapped;
    wrapped.reserve(value.size() + 2);
    wrapped.append('[').append(value.data(), value.size()).append(']');
    // 12 becomes [12] and true becomes [true]; a bad literal such as tru throws here.
    parse(wrapped);
}

void JsonListReader::finish()
{
    // Meant for after the outermost value is left: any byte but white space after it is
    // GarbageAtEnd.
    skipSpace();
    if (has(0))
        fail(QJsonParseError::GarbageAtEnd);
}
