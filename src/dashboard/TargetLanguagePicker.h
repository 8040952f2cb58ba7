#pragma once

#include <QComboBox>
#include <QStringList>

// The menu of translation target languages: ten fixed names, each stored exactly as shown. A
// stored name outside the list (one pulled from the account) is shown as itself, below the list,
// and stays stored until the user picks another. It reports only the user's choices
// (languageChosen); showing a value reports nothing.
class TargetLanguagePicker : public QComboBox {
    Q_OBJECT
public:
    explicit TargetLanguagePicker(QWidget* parent = nullptr);

    static const QStringList& languages();

    QString shownLanguage() const { return m_shown; }
    void showLanguage(const QString& language);

Q_SIGNALS:
    void languageChosen(const QString& language);

private:
    QString m_shown;
};
