#pragma once

// Internet date-time texts (RFC 3339) around every edge a reader of them meets: first and last
// years, leap days, impossible days and times, fractions of 0 to 10 digits, zones up to ±23:59
// and beyond. Each comes with the moment a reader must return, or none when it must refuse the
// text. Shared by the tests of the vocabulary and the chat date readers.

#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <array>
#include <optional>

namespace InternetDateSamples {

struct Sample {
    QString text;
    std::optional<QDateTime> expected; // UTC, milliseconds
};

struct Parts {
    int year, month, day, hour, minute, second;
    QString fraction;          // digits after the point; "-" for a point without digits
    std::optional<int> offset; // minutes east of UTC; none for "Z"
    bool negativeZero = false; // "-00:00"
};

inline Sample make(const Parts& p)
{
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                       .arg(p.year, 4, 10, QLatin1Char('0'))
                       .arg(two(p.month), two(p.day), two(p.hour), two(p.minute), two(p.second));
    if (p.fraction == QLatin1String("-"))
        text += QLatin1Char('.');
    else if (!p.fraction.isEmpty())
        text += QLatin1Char('.') + p.fraction;
    int offsetHours = 0;
    int offsetMinutes = 0;
    if (!p.offset) {
        text += QLatin1Char('Z');
    } else {
        offsetHours = std::abs(*p.offset) / 60;
        offsetMinutes = std::abs(*p.offset) % 60;
        const bool minus = *p.offset < 0 || p.negativeZero;
        text += (minus ? QLatin1Char('-') : QLatin1Char('+')) + two(offsetHours) + QLatin1Char(':') +
                two(offsetMinutes);
    }
    // RFC 3339 years have four digits.
    const bool wellFormed = p.year <= 9999 && QDate::isValid(p.year, p.month, p.day) && p.hour <= 23 &&
                            p.minute <= 59 && p.second <= 59 && p.fraction != QLatin1String("-") &&
                            p.fraction.size() <= 9 && offsetHours <= 23 && offsetMinutes <= 59;
    if (!wellFormed)
        return {text, std::nullopt};
    const int ms = p.fraction.isEmpty() ? 0 : (p.fraction + QStringLiteral("00")).left(3).toInt();
    const QDateTime utc =
        QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, ms), Qt::UTC)
            .addSecs(-qint64(p.offset.value_or(0)) * 60);
    if (utc.date().year() < 1 || utc.date().year() > 9999)
        return {text, std::nullopt};
    return {text, utc};
}

// Every combination of the edges, then random texts near them (fixed seed).
inline QList<Sample> all(int randomCount = 10000)
{
    QList<Sample> samples;
    const int years[] = {0, 1, 2, 999, 1000, 1970, 2026, 9998, 9999};
    const std::pair<int, int> days[] = {{1, 1},   {1, 2},   {2, 28}, {2, 29}, {4, 31},
                                        {12, 30}, {12, 31}, {13, 1}, {0, 5}};
    const std::array<int, 3> times[] = {{0, 0, 0},  {0, 59, 59}, {23, 59, 59}, {12, 30, 30},
                                        {24, 0, 0}, {23, 60, 0}, {23, 59, 60}};
    const QString fractions[] = {"", "-", "5", "999", "123456789", "1234567890"};
    const std::optional<int> offsets[] = {
        std::nullopt,     0, 1, -1, 60, -60, 14 * 60, -14 * 60, 23 * 60 + 59, -(23 * 60 + 59), 24 * 60,
        -60 - 60 * 23 - 1};
    for (int year : years)
        for (const auto& [month, day] : days)
            for (const auto& time : times)
                for (const QString& fraction : fractions)
                    for (const auto& offset : offsets)
                        samples.append(make({year, month, day, time[0], time[1], time[2], fraction, offset}));
    samples.append(make({2026, 3, 1, 0, 0, 0, "", 0, true}));
    for (const char* text :
         {"2026-03-01", "2026-03-01T00:00:00", "2026-03-01T00:00:00+0800", "2026-03-01T00:00:00+00:60",
          "2026-03-01 00:00:00Z", "+2026-03-01T00:00:00Z", "10000-01-01T00:00:00.000Z",
          "-0001-12-31T23:00:00.000Z", "2026-3-01T00:00:00Z", "2026-03-01T00:00:00.Z", ""})
        samples.append({QString::fromLatin1(text), std::nullopt});

    QRandomGenerator random(17);
    auto near = [&random](int low, int high, int span) {
        // Mostly within span of either end of [low, high], sometimes anywhere, sometimes just out.
        switch (random.bounded(3)) {
        case 0:
            return low - 1 + random.bounded(span + 1);
        case 1:
            return high + 1 - random.bounded(span + 1);
        default:
            return low + random.bounded(high - low + 1);
        }
    };
    for (int i = 0; i < randomCount; ++i) {
        Parts p{near(1, 9999, 2), near(1, 12, 1), near(1, 31, 2), near(0, 23, 1),
                near(0, 59, 1),   near(0, 59, 1), QString(),      std::nullopt};
        if (p.year < 0)
            p.year = 0;
        p.month = std::max(p.month, 0);
        p.day = std::max(p.day, 0);
        p.hour = std::max(p.hour, 0);
        p.minute = std::max(p.minute, 0);
        p.second = std::max(p.second, 0);
        const int digits = random.bounded(11);
        for (int d = 0; d < digits; ++d)
            p.fraction += QChar(u'0' + random.bounded(10));
        if (random.bounded(4) != 0)
            p.offset = (random.bounded(2) ? 1 : -1) * (near(0, 23, 1) * 60 + near(0, 59, 1));
        samples.append(make(p));
    }
    return samples;
}

} // namespace InternetDateSamples
