#pragma once

#include <QWidget>

class SymbolView;

// A line of the ready step's summary: a filled brand check (done) or an empty circle, and the
// title over its detail.
class SummaryRow : public QWidget {
    Q_OBJECT
public:
    SummaryRow(const QString& title, const QString& detail, bool done, QWidget* parent = nullptr);

    QString detail() const { return m_detail; }
    bool isDone() const { return m_done; }
    SymbolView* symbol() const { return m_symbol; }

private:
    QString m_detail;
    bool m_done;
    SymbolView* m_symbol;
};
