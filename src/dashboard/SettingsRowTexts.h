#pragma once

class QString;
class QVBoxLayout;
class QWidget;

// The two-line label of a settings row: the title over a smaller, secondary line that explains it.
class SettingsRowTexts {
public:
    SettingsRowTexts() = delete;

    // The column of the two labels, made children of `owner`; the second line wraps when
    // `wrapDetail` is set.
    static QVBoxLayout* make(const QString& title, const QString& detail, QWidget* owner, bool wrapDetail);
};
