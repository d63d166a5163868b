#pragma once

#include "StatusDocument.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

// Texts of the Connection Monitor, computed from one status document. The report is shown in a
// monospaced font; its columns line up through padding to fixed widths.

// Status code of the inspector or of an HQPlayer target in words; unknown codes read "Normal".
QString displayStatus(const QString& code, const QString& language);

// A server time stamp (internet date and time: "2026-12-30T14:05:09Z", "…09.250+01:00") as numeric date and
// short time, or time with seconds, in the system locale and time zone; "–" when absent or unreadable.
QString formattedDate(const std::optional<QString>& text, bool includeSeconds);
QString formattedDate(const std::optional<QString>& text, bool includeSeconds, const QLocale& locale,
                      const QTimeZone& zone);

// The strict internet date and time reading behind formattedDate: "-" in the date, ":" in the time, "T"
// between them and a zone designator "Z" or ±hh:mm, with or without fractional seconds.
std::optional<QDateTime> parseInternetDate(const QString& text);

// An instant as numeric date plus short time (or time with seconds) in the given locale and time zone.
QString formattedDateTime(const QDateTime& instant, bool includeSeconds, const QLocale& locale,
                          const QTimeZone& zone);

// A byte count as "1.5 MB", "2.0 KB" or "17 B"; the decimal separator is "." whatever the locale.
QString size(qint64 bytes);

// The two summary lines above the report: status and counts, then the connection limit.
QString summaryText(const InspectorSnapshot& snapshot, const QString& language);

// The line above the summary: "Measured at: " and the capture time with seconds, or "–".
QString measuredText(const std::optional<QString>& capturedUtc, const QString& language);

// The summary while the monitor view cannot be read: "Status unavailable · " and the error's description.
QString unavailableText(const QString& description, const QString& language);

// The report: groups, HQPlayer targets (the selected host first), then the open connections as a table.
QString formatConnections(const InspectorSnapshot& snapshot, const QString& language);
