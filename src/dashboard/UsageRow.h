#pragma once

#include "service/KovaAPI.h"

#include <QWidget>

class PlainTextLabel;

// One AI call of the usage list: its local time, its kind (symbol and name) and its output
// character count, in three columns of equal width.
class UsageRow : public QWidget {
    Q_OBJECT
public:
    explicit UsageRow(const KovaAPI::UsageEntry& entry, QWidget* parent = nullptr);

    const QString& id() const { return m_id; }
    QString timeText() const;
    QString kindText() const;
    QString kindSymbol() const;
    QString charsText() const;

private:
    QString m_id;
    PlainTextLabel* m_time;
    PlainTextLabel* m_kind;
    PlainTextLabel* m_chars;
    QString m_symbol;
};
