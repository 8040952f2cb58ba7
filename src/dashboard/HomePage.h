#pragma once

#include "dashboard/DashboardContext.h"

#include <QWidget>

class AnimatedStatTile;
class DashboardState;
class HeadlineHero;
class ParagraphLabel;
class StatusPill;
class WarningBanner;

// The home page: the update banner from the account's warnings, whether the program is ready
// (the Accessibility trust of the window), the headline and the one thing to remember (press the
// transcribe shortcut, speak, press again), and two tiles that count up to the account's
// transcribed characters and the minutes that saved.
class HomePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int charactersPerMinute = 50;

    HomePage(const DashboardContext& context, DashboardState& state, QWidget* parent = nullptr);

    WarningBanner* banner() const { return m_banner; }
    StatusPill* pill() const { return m_pill; }
    HeadlineHero* headline() const { return m_headline; }
    QString hintText() const;
    AnimatedStatTile* charactersTile() const { return m_characters; }
    AnimatedStatTile* minutesTile() const { return m_minutes; }

    // The characters tile's number: plain digits up to 9999, else tens of thousands ("1.2 万").
    static QString formatCharacters(qint64 count);
    // The time-saved tile's number: "N 分钟" under an hour, else "H 小时 M 分".
    static QString formatMinutes(qint64 minutes);
    // The hint with the transcribe shortcut's key names in both places.
    static QString hint(const QString& shortcut);

    // The banner's action: opens the download of a newer client (http and https only).
    void onBannerAction(const QString& code);

private:
    void refreshAccount();
    void refreshTrust(bool trusted);

    DashboardContext m_context;
    WarningBanner* m_banner;
    StatusPill* m_pill;
    HeadlineHero* m_headline;
    ParagraphLabel* m_hint;
    AnimatedStatTile* m_characters;
    AnimatedStatTile* m_minutes;
};
