#!/usr/bin/env python3
"""Deterministic survival data of the benchmark's shape, as a .dat and a .csv.

Ten covariates: x1..x4 standard normal and x5..x7 uniform on 0..10 (written
with 4 decimals), g1..g3 nominal codes 0..3 of probabilities 0.4, 0.3, 0.2,
0.1. The survival time is exponential with log-hazard

    eta = -3 + 0.5 x1 - 0.4 x2 + 0.3 x3 + 0.7 [x5 > 6] + (0, 0.4, 0.8, 1.2)[g1]
          + (0, -0.5, 0.5, 0)[g2]

and an exponential censoring time of rate 0.036 censors about 30% of the
records; the observed time is written with 6 significant digits.

The file depends on the seed and the record count only: the random numbers
come from splitmix64 and the logarithm and exponential are computed here
with basic IEEE operations, so every machine writes the same bytes.

    generate.py RECORDS STEM [--seed N]   writes STEM.dat and STEM.csv
"""

import argparse
import math

MASK = (1 << 64) - 1
LN2 = 0.6931471805599453  # the double nearest ln 2


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def uniform(self):
        """A double in (0, 1): 53 random bits, offset by half a step."""
        return ((self.next() >> 11) + 0.5) / 9007199254740992.0


def portable_log(x):
    """ln x for x > 0: x = m 2^e with m in [sqrt(1/2), sqrt(2)), then
    ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172, by its series."""
    m, e = math.frexp(x)  # exact: m in [0.5, 1)
    if m < 0.7071067811865476:
        m *= 2.0
        e -= 1
    s = (m - 1.0) / (m + 1.0)
    s2 = s * s
    term = s
    total = 0.0
    for k in range(1, 26, 2):  # |s|^24 < 5e-19: below an ulp of the sum
        total += term / k
        term *= s2
    return 2.0 * total + e * LN2


def portable_exp(x):
    """e^x: x = k ln 2 + r with |r| <= ln 2 / 2, e^r by its Taylor series."""
    k = math.floor(x / LN2 + 0.5)
    r = x - k * LN2
    term = 1.0
    total = 1.0
    for n in range(1, 19):  # 0.35^18 / 18! < 1e-24
        term *= r / n
        total += term
    return math.ldexp(total, k)  # exact scaling by 2^k


class Normal:
    """Standard normal deviates by Marsaglia's polar method (log and sqrt only)."""

    def __init__(self, rng):
        self.rng = rng
        self.spare = None

    def next(self):
        if self.spare is not None:
            value, self.spare = self.spare, None
            return value
        while True:
            u = 2.0 * self.rng.uniform() - 1.0
            v = 2.0 * self.rng.uniform() - 1.0
            s = u * u + v * v
            if 0.0 < s < 1.0:
                break
        f = math.sqrt(-2.0 * portable_log(s) / s)  # sqrt is correctly rounded
        self.spare = v * f
        return u * f


CODE_CUMULATIVE = (0.4, 0.7, 0.9)  # codes 0..3 with 0.4, 0.3, 0.2, 0.1
G1_EFFECT = (0.0, 0.4, 0.8, 1.2)
G2_EFFECT = (0.0, -0.5, 0.5, 0.0)
CENSORING_RATE = 0.036


def code(rng):
    u = rng.uniform()
    for c, edge in enumerate(CODE_CUMULATIVE):
        if u < edge:
            return c
    return 3


def records(count, seed):
    """Yields (x1..x7 texts, g1..g3, time text, status) per record."""
    rng = SplitMix64(seed)
    normal = Normal(rng)
    for _ in range(count):
        x = [normal.next() for _ in range(4)] + [10.0 * rng.uniform() for _ in range(3)]
        g = [code(rng) for _ in range(3)]
        # Round first: the hazard depends on the values as written.
        xt = ["%.4f" % v for v in x]
        xr = [float(t) for t in xt]
        eta = (-3.0 + 0.5 * xr[0] - 0.4 * xr[1] + 0.3 * xr[2] + (0.7 if xr[4] > 6.0 else 0.0)
               + G1_EFFECT[g[0]] + G2_EFFECT[g[1]])
        event_time = -portable_log(rng.uniform()) * portable_exp(-eta)
        censor_time = -portable_log(rng.uniform()) / CENSORING_RATE
        died = event_time <= censor_time
        time = event_time if died else censor_time
        yield xt, g, "%.6g" % time, 1 if died else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("records", type=int)
    parser.add_argument("stem")
    parser.add_argument("--seed", type=int, default=20261224)
    args = parser.parse_args()
    names = ["x%d" % i for i in range(1, 8)] + ["g1", "g2", "g3", "time", "status"]
    with open(args.stem + ".dat", "w", newline="\n") as dat, open(args.stem + ".csv", "w", newline="\n") as csv:
        dat.write("o o o o o o o n n n r c\n")
        csv.write(",".join(names) + "\n")
        for xt, g, time, status in records(args.records, args.seed):
            fields = xt + [str(c) for c in g] + [time, str(status)]
            dat.write(" ".join(fields) + "\n")
            csv.write(",".join(fields) + "\n")


if __name__ == "__main__":
    main()
