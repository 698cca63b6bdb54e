// The entry name text: an entry's whole descriptive state in the name of its
// host item, and the display text of an entry's timestamp.
//
// A name is nine fields joined by kFieldSeparator:
//     group  '1'  flags  kind  timestamp  number  text1  text2  text3
// group, flags ('0' + flagA + 8 * flagB) and kind are one character each;
// timestamp (int64) and number (int32) are signed decimals; an empty text is
// written as kEmptyFieldMark, since the reader skips runs of separators and
// can never produce an empty field; parseName reads the mark back as the
// empty text. The name is UTF-8 inside the system and
// travels to the host as UTF-16.
//
// Reading never fails: a short or malformed name leaves missing character
// fields at NUL - '0' (-48), missing numbers at 0 and missing texts empty.
// What a writer must guarantee for a name to read back is what isWritable
// checks; the store refuses anything else.
//
// Free functions on one Entry; the caller serialises access (the plug-in
// core runs on the host's thread).
#pragma once

#include "core/entry.h"

#include <cstdint>

namespace sk {

// Joins the fields of a name: the unit-separator control character, which
// no text a user types or a host displays holds.
inline constexpr char kFieldSeparator[] = "\x1F";
// Stands for an empty text in a name and ends every date text. A space, so
// that an empty text read back from a name still shows as blank, and a
// date text's last character is invisible.
inline constexpr char kEmptyFieldMark[] = " ";
// The separators of the date text "2001-01-05 13:07 ".
inline constexpr char kDateSeparator[] = "-";
inline constexpr char kDateTimeSeparator[] = " ";
inline constexpr char kTimeSeparator[] = ":";

// Empties entry.nameText and writes the nine fields of the entry into it.
void writeName(Entry& entry);

// Reads entry.nameText back into the entry: group, marker, flagA/flagB,
// kind, timestamp (with its dateText), number and the three texts; then id
// = group * 64 + slot + 1 with the entry's current slot. The marker is not
// checked (see Entry::isMarked). Numbers are read with the C library's
// conversions: a number out of range reads as the nearest representable
// value, text that is no number as 0.
void parseName(Entry& entry);

// Stores `ticks` (clamped to DateTime::kMaxTicks) as the entry's timestamp
// and rebuilds its dateText.
void setTimestamp(Entry& entry, int64_t ticks);
// setTimestamp with the current local time.
void setTimestampNow(Entry& entry);

// The display text of a timestamp: year, kDateSeparator, month,
// kDateSeparator, day, kDateTimeSeparator, hour, kTimeSeparator, minute, then
// kEmptyFieldMark. The year has no leading zeros; the other parts have two
// digits. Tick 0 gives "1-01-01 00:00 ". Any tick value has a text: values
// outside the DateTime range are shown on the same calendar, unclamped.
RefString dateDisplayText(int64_t ticks);

// The longest text an entry keeps, in bytes of UTF-8 (its terminator not
// counted), for each of the three. The name carries all three and must stay
// within the host's kMaxNameUnits UTF-16 units: a UTF-8 byte never becomes
// more than one unit, and three full texts with the other fields take about
// 30,060.
inline constexpr int32_t kMaxTextBytes = 10000;

// True when a name written from these values reads back to the same values:
// no text is longer than kMaxTextBytes or holds a kFieldSeparator character,
// a NUL or a byte sequence that is not well-formed UTF-8 (the name crosses
// to the host as UTF-16), flagA is 0-7, flagB 0-9 and kind 0-9. An empty
// text is written as kEmptyFieldMark and read back empty, so a text that is
// that one mark alone reads back empty too (the store keeps it empty from
// the start).
bool isWritable(const EntryInfo& info) noexcept;

}  // namespace sk
