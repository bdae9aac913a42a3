/*
 * Converts between the fixed "YYYY-MM-DDTHH:MM:SSZ" text and seconds counted from the start of
 * 2001 UTC. Both directions go through day counts from 1970, shifted by kDaysFrom1970To2001. The
 * calendar arithmetic also handles negative day numbers.
 */
#include "iso_date.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace platform::plist::detail {
namespace {

constexpr std::int64_t kDaysFrom1970To2001 = 11323;
constexpr std::int64_t kSecondsPerDay = 86400;

// Howard Hinnant's days_from_civil / civil_from_days (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 2000 is a leap year and 1900 is not, so a "1900-02-29" date is rejected.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

std::optional<double> parse_iso_date(std::string_view t) {
  // 0123456789012345678 9
  // YYYY-MM-DDTHH:MM:SS Z
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
    return std::nullopt;
  // Reads len decimal digits starting at pos. Any non-digit, including a sign or a space, rejects
  // the whole text.
  auto number = [&](std::size_t pos, std::size_t len) -> std::optional<unsigned> {
    unsigned v = 0;
    for (std::size_t k = pos; k < pos + len; ++k) {
      if (t[k] < '0' || t[k] > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(t[k] - '0');
    }
    return v;
  };
  auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Ranges are checked before conversion so days_from_civil only sees real dates. A leap second of
  // 60 is refused.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59 ||
      *second > 59)
    return std::nullopt;
  // Example: "2001-01-02T00:00:01Z" gives days 1, so the result is 86400 + 1 = 86401.
  std::int64_t days = days_from_civil(*year, *month, *day) - kDaysFrom1970To2001;
  return static_cast<double>(days * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second);
}

std::optional<std::string> format_iso_date(double seconds) {
  // Year 0 to year 9999 lies well within +-4e11 seconds of 2001.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 4e11) return std::nullopt;
  // Flooring before the integer cast moves fractions toward the past for negative values too, so
  // -0.5 becomes -1.
  auto whole = static_cast<std::int64_t>(std::floor(seconds));
  std::int64_t days = whole / kSecondsPerDay, rest = whole % kSecondsPerDay;
  // Integer division truncates toward zero, so a negative remainder is carried into the previous
  // day. For example, -1 gives days -1 and rest 86399, which prints as 2000-12-31T23:59:59Z.
  if (rest < 0) rest += kSecondsPerDay, days -= 1;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days + kDaysFrom1970To2001, y, m, d);
  // The magnitude bound above is coarse. The exact year range is enforced here so that %04lld
  // always prints four digits.
  if (y < 0 || y > 9999) return std::nullopt;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(y), m, d,
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return std::string(buf);
}

}  // namespace platform::plist::detail
