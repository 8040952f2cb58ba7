/*
 * Fills the box with the fixed list and, for a stored name outside it, one extra entry after a
 * separator; showLanguage refills silently, while each user pick goes through it and then emits
 * languageChosen.
 */
#include "dashboard/TargetLanguagePicker.h"

#include "ui/UiStyle.h"

#include <QSignalBlocker>

TargetLanguagePicker::TargetLanguagePicker(QWidget* parent) : QComboBox(parent)
{
    setFont(UiStyle::systemFont(12));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString chosen = itemText(index);
        if (chosen == m_shown)
            return;
        showLanguage(chosen);
        Q_EMIT languageChosen(chosen);
    });
}

const QStringList& TargetLanguagePicker::languages()
{
    static const QStringList list = {"English", "Chinese", "Japanese", "Korean",     "Spanish",
                                     "French",  "German",  "Russian",  "Portuguese", "Arabic"};
    return list;
}

void TargetLanguagePicker::showLanguage(const QString& language)
{
    // Filling and selecting emit the box's change signals: nothing may be stored from them.
    const QSignalBlocker blocker(this);
    m_shown = language;
    clear();
    addItems(languages());
    // E.g. "Italian" is not in the list, so indexOf gives -1 and the name is appended after a
    // separator as the last item.
    int index = languages().indexOf(language);
    if (index < 0) {
        insertSeparator(count());
        addItem(language);
        index = count() - 1;
    }
    setCurrentIndex(index);
}
