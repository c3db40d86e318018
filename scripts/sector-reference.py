#!/usr/bin/python3
"""Makes stats/testdata/diurnal_sectors.csv, the reference diurnal sectors the
tests compare with: for 300 random events (1800-2100, |latitude| <= 60) and
the Sun, the Moon, Mercury to Pluto, the reference ephemeris program's
apparent right ascension and declination, the place's ARMC and its
36-sector house position (house system G, output format j, which runs from
1.0 at the rising to 36.99...).

  scripts/sector-reference.py > stats/testdata/diurnal_sectors.csv

Needs Debian's swetest with swe-basic-data. The script refuses to run when
the program would fall back to its analytic ephemeris instead of its data
files (the two give different Mercury longitudes; with the files missing
they are the same).
"""
import random
import subprocess
import sys


def swetest(*args):
    return subprocess.run(["swetest", *args], check=True, capture_output=True, text=True).stdout


def main():
    probe = ["-b1.1.1850", "-ut12:00:00", "-p2", "-fl", "-head"]
    if swetest(*probe).strip() == swetest("-emos", *probe).strip():
        sys.exit("sector-reference: swetest answers from its analytic ephemeris; install swe-basic-data")
    rng = random.Random(20270103)
    print("# made by scripts/sector-reference.py (swetest 36-sector house positions, system G, format j)")
    print("year,month,day,hour,minute,second,longitude,latitude,body,right_ascension,declination,armc,sector_position")
    for _ in range(300):
        year = rng.randint(1800, 2099)
        month = rng.randint(1, 12)
        day = rng.randint(1, 28)
        hour, minute, second = rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59)
        lon = round(rng.uniform(-180.0, 180.0), 4)
        lat = round(rng.uniform(-60.0, 60.0), 4)
        out = swetest(f"-b{day}.{month}.{year}", f"-ut{hour}:{minute:02d}:{second:02d}", "-p0123456789",
                      f"-house{lon},{lat},G", "-fPjad", "-head")
        armc = None
        rows = []
        for line in out.splitlines():
            name = line[:17].strip()
            values = line[17:].split()
            if name == "ARMC":
                armc = float(values[0])
            elif name in ("Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune",
                          "Pluto") and len(values) == 3:
                rows.append((name.lower(), float(values[0]), float(values[1]), float(values[2])))
        if armc is None or len(rows) != 10:
            sys.exit("sector-reference: unexpected swetest output:\n" + out)
        for body, position, ra, dec in rows:
            print(f"{year},{month},{day},{hour},{minute},{second},{lon},{lat},{body},{ra:.7f},{dec:.7f},"
                  f"{armc:.7f},{position - 1.0:.7f}")


if __name__ == "__main__":
    main()
