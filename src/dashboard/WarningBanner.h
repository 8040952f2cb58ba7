#pragma once

#include <QColor>
#include <QHash>
#include <QStringList>
#include <QWidget>
#include <optional>

class PlainTextLabel;
class QPushButton;

// The banner above the home page for the first warning code of the account that has a row in the
// table ("client_update_available": a newer client can be downloaded); later codes and repeats
// are not shown. Without such a code it is hidden and takes no space.
class WarningBanner : public QWidget {
    Q_OBJECT
public:
    enum class Tone { red, amber };
    struct Descriptor {
        QString title;
        QString body;
        QString cta;
        QString icon;
        Tone tone;
    };
    static const QHash<QString, Descriptor>& descriptors();
    // The code whose row the banner shows for these warnings.
    static std::optional<QString> shownCode(const QStringList& warnings);

    explicit WarningBanner(QWidget* parent = nullptr);

    void setWarnings(const QStringList& warnings);
    const std::optional<QString>& code() const { return m_code; }
    QPushButton* actionButton() const { return m_button; }

Q_SIGNALS:
    // The button of the banner shown was pressed; `code` is the warning it shows.
    void actionRequested(const QString& code);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> m_code;
    QColor m_tint;
    class SymbolView* m_icon;
    PlainTextLabel* m_title;
    PlainTextLabel* m_body;
    QPushButton* m_button;
};
