#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reads the server-sent events of a chat reply. Bytes go in as they arrive, in chunks of any size;
// lines end at LF, CR or CRLF (also when CR and LF arrive in different chunks), and a line is
// decoded only once it is whole, so a UTF-8 character split across chunks survives. Only the
// current line is held.
class ChatStreamParser {
public:
    struct Event {
        enum class Kind { delta, done, error };
        Kind kind;
        // The piece of text (delta) or the message for the user (error).
        QString text;
    };

    // Events of the lines completed by these bytes, in order.
    QList<Event> feed(const QByteArray& bytes);
    // The stream ended: the last line without a line end counts too.
    QList<Event> finish();

    // The meaning of one line; nothing for lines that are skipped.
    static std::optional<Event> interpretLine(const QByteArray& line);
    // The message for an "error" code of the stream.
    static QString messageForCode(const QString& code);

private:
    void takeLine(QList<Event>& events);

    QByteArray m_line;
    bool m_afterCR = false;
};
