#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>
#include <limits>
#include <optional>
#include <vector>

class QIODevice;

// Reads a JSON text that is mostly one long list (every conversation of an account) from a
// device a piece at a time, without a document of the whole text: the caller walks the text's
// structure, and takes each element of the list as a document of its own. What is held at once is
// about the largest element, not the text.
//
// The structure the caller walks (brackets, commas, colons, member names, white space, a byte
// order mark at the start) is checked here, and every value taken or skipped is parsed on its
// own, so a text that is not JSON throws JSONError::notJSON, as parsing it whole would. Duplicate
// member names are the caller's to settle (Qt keeps the last).
class JsonListReader {
public:
    // Reads `source` from where it stands; `source` must outlive the reader. The text may be at
    // most `maxBytes` long: what lies beyond is not read, and passedLimit() tells.
    explicit JsonListReader(QIODevice& source, qint64 maxBytes = std::numeric_limits<qint64>::max());

    // The first character of the next value ('{', '[', '"', or that of a number or a literal);
    // notJSON when the text ends here.
    char peek();
    // Steps into the object or the array that is the next value.
    void enterObject();
    void enterArray();
    // Inside an object: the next member's name, its value next; none once the object has ended.
    std::optional<QString> nextMember();
    // Inside an array: true with an element next; false once the array has ended.
    bool nextElement();
    // The next value, an object or an array, parsed on its own.
    QJsonDocument takeContainer();
    // The next value, checked and dropped.
    void skipValue();
    // Nothing but white space is left.
    void finish();

    // The source held more than maxBytes.
    bool passedLimit() const { return m_passedLimit; }

private:
    static constexpr qsizetype pieceBytes = 1024 * 1024;

    [[noreturn]] void fail(QJsonParseError::ParseError error) const;
    // Reads the next piece into the window; false at the end of the text.
    bool readMore();
    // Whether the window holds the byte at m_pos + offset (reading for it).
    bool has(qsizetype offset);
    void skipSpace();
    void expect(char c, QJsonParseError::ParseError otherwise);
    // The length of the string that starts at m_pos + offset, its quotes included.
    qsizetype stringLength(qsizetype offset);
    // The length of the value that starts at m_pos (after white space); not checked.
    qsizetype valueLength();
    // The next value's bytes, valid until the reader reads again.
    QByteArrayView takeValue();
    void leave();

    QIODevice& m_source;
    qint64 m_maxBytes;
    qint64 m_read = 0;
    bool m_sourceEnded = false;
    bool m_passedLimit = false;
    QByteArray m_window;
    qsizetype m_pos = 0;
    // Bytes dropped from the window's front, for the offset of an error.
    qint64 m_dropped = 0;
    bool m_started = false;
    // The containers entered and not left: whether an element or member was read in each yet.
    std::vector<bool> m_open;
};
