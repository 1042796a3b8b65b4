#!/usr/bin/python3
"""Writes automatic-2024-08.csv: a made-up month of hourly rows of an inland
automatic station in August, as the weather agency's download gives it for
such a station: temperature, precipitation, sunshine, wind and humidity, no
solar radiation and no station pressure, no no-phenomenon columns.  The
weather is a simple diurnal model with a seeded random sky, so the file is the
same on every run."""

import math
import random

STATION = "館林"
random.seed(2408)


def esat(t):
    return 6.1078 * 10 ** (7.5 * t / (t + 237.3))


def hour_rows():
    sky = [min(1.0, max(0.0, random.gauss(0.35, 0.3))) for _ in range(31)]
    for rainy in (8, 9, 21):
        sky[rainy] = 0.95
    dew = [random.uniform(21.0, 24.5) for _ in range(31)]
    for day in range(1, 32):
        for hour in range(1, 25):
            cloud = sky[day - 1]
            amplitude = 6.5 * (1 - 0.6 * cloud)
            mean = 28.0 - 1.5 * cloud + random.gauss(0, 0.2)
            # Coolest near 05 h, warmest near 14 h.
            phase = math.cos((hour - 14) / 24 * 2 * math.pi)
            t = round(mean + amplitude * phase, 1)
            td = min(dew[day - 1] + random.gauss(0, 0.3), t - 0.3)
            rh = int(min(98, round(100 * esat(td) / esat(t))))
            daytime = 6 <= hour <= 18
            wind = max(0.2, 1.0 + (2.2 if daytime else 0.4) * (1 - 0.3 * cloud)
                       + random.gauss(0, 0.5))
            direction = random.choice(["南東", "南南東", "南", "東南東", "北西", "北"])
            if 6 <= hour <= 18:
                sun = max(0.0, min(1.0, 1.1 - 1.2 * cloud + random.gauss(0, 0.25)))
                if hour in (6, 18):
                    sun = min(sun, 0.4)
                sunshine = f"{sun:.1f}"
            elif hour == 5 or hour == 19:
                sunshine = "0.0"
            else:
                sunshine = ""  # empty with quality 8 at night
            rain = 0.0
            if cloud > 0.9 and random.random() < 0.4:
                rain = round(random.uniform(0.5, 12.0), 1)
            yield day, hour, t, rain, sunshine, wind, direction, rh


def stamp(day, hour):
    if hour == 24:
        if day == 31:
            return "2024/9/1 00:00:00"
        return f"2024/8/{day + 1} 00:00:00"
    return f"2024/8/{day} {hour}:00:00"


def main():
    lines = ["ダウンロードした時刻：2024/09/02 08:30:12", ""]
    groups = [("気温(℃)", 3), ("降水量(mm)", 3), ("日照時間(時間)", 3), ("風速(m/s)", 5),
              ("相対湿度(％)", 3)]
    width = sum(n for _, n in groups)
    lines.append("," + ",".join([STATION] * width))
    lines.append("年月日時," + ",".join(name for name, n in groups for _ in range(n)))
    lines.append(",,,,,,,,,,,,風向,風向,,,,")
    lines.append(",,品質情報,均質番号,,品質情報,均質番号,,品質情報,均質番号,,品質情報,,品質情報,均質番号,,品質情報,均質番号")
    for day, hour, t, rain, sunshine, wind, direction, rh in hour_rows():
        cells = [stamp(day, hour), f"{t:.1f}", "8", "1", f"{rain:.1f}", "8", "1", sunshine, "8",
                 "1", f"{wind:.1f}", "8", direction, "8", "1", str(rh), "8", "1"]
        lines.append(",".join(cells))
    text = "\r\n".join(lines) + "\r\n"
    with open("automatic-2024-08.csv", "wb") as out:
        out.write(text.encode("cp932"))


main()
