#!/usr/bin/python3
"""Compares the C++ token-code engine with the Python model in otp_oracle.py.

Usage: compare.py --driver PATH [--cases N] [--seed S] [--jobs J] [--skip-selftest]

The driver is started once. For every generated case one JSON object goes to its
standard input, one line:

  {"alg": int, "mode": int, "digits": int, "interval": int, "serial": text or null,
   "key": hex text of 8..16 bytes, "keybits": int, "tds": 0|1, "ads": 0|1,
   "time": seconds since 1970 UTC, "offsets": [int, ...]}

and one JSON line comes back:

  {"setup": int, "codes": [text or null, ...], "status": [int, ...]}

The driver runs otp_init; otp_set_serial (a null serial is passed as a null
pointer), otp_set_algorithm, otp_set_digits, otp_set_interval, otp_set_mode,
otp_set_time_derived_seed, otp_set_app_derived_seed, otp_set_key(key bytes,
keybits); TknDateFromTime64(time); otp_date_round_down(date, interval as given);
otp_set_time; then otp_get_code for each offset in order on the same context. A
refused step does not stop the run: every step is taken, "setup" is 0 or the
first negative status among them, and every offset is asked for ("codes" has the
code text where the status is 0, else null).

Cases are spread evenly over every combination of algorithm (0, 1, 3), mode (0..3)
and, for algorithm 1, the time- and application-derived seed flags (algorithms 0
and 3 do not use the flags; they take random values there), plus one group with
refused algorithms and modes. The default of 250000 cases gives 10000 per group.

The self-test (test_otp_oracle.py) runs first. Exit status: 0 when every case
agrees and the self-test passes, 1 otherwise.
"""

import argparse
import json
import multiprocessing
import os
import queue
import random
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import otp_oracle as otp  # noqa: E402

CASES_DEFAULT = 250000
CHUNK = 500
SHOWN_IN_FULL = 20
INT32_MAX = 2**31 - 1
INT32_MIN = -2**31

# Group labels: (algorithm, mode, tds, ads); tds/ads None where the algorithm ignores them.
COMBINATIONS = ([(0, m, None, None) for m in range(4)]
                + [(1, m, t, a) for m in range(4) for t in (0, 1) for a in (0, 1)]
                + [(3, m, None, None) for m in range(4)])
REFUSED_GROUP = len(COMBINATIONS)
GROUPS = len(COMBINATIONS) + 1

REFUSED_ALGORITHMS = (2, 4, 5, -1, 255, INT32_MAX, INT32_MIN)
REFUSED_MODES = (4, 5, -1, 100, INT32_MAX, INT32_MIN)
REFUSED_DIGITS = (0, 1, 2, 3, 9, 10, 16, 99, -1, -4, INT32_MAX, INT32_MIN)
REFUSED_INTERVALS = (0, 1, 5, 9, 86401, 100000, INT32_MAX, -1, -30, -86400, INT32_MIN)
REFUSED_KEY_BITS = (0, 1, 8, 56, 63, 129, 136, 192, 256, -1, -64, INT32_MAX, INT32_MIN)

COMMON_INTERVALS = (30, 60, 60, 60, 90, 120, 180, 240, 300, 600, 900, 1800, 3600)
# Intervals whose four-code block does not divide the hour, or spans several hours or days.
HOUR_CROSSING_INTERVALS = (420, 1200, 2400, 3600, 5400, 7200, 10800, 43200, 86400, 13, 50, 70)

SECONDS_1986 = 504921600
SECONDS_2_31 = 2**31
SECONDS_END = otp._days_from_civil(2200, 1, 1) * 86400 - 1   # 2199-12-31 23:59:59


def group_label(g):
    if g == REFUSED_GROUP:
        return "refused algorithm or mode"
    alg, mode, tds, ads = COMBINATIONS[g]
    if tds is None:
        return "alg=%d mode=%d" % (alg, mode)
    return "alg=%d mode=%d tds=%d ads=%d" % (alg, mode, tds, ads)


# ---------------------------------------------------------------------------
# The driver's road, computed with the model
# ---------------------------------------------------------------------------
def expected_result(case):
    ctx = otp.OtpContext()
    setup = otp.otp_init(ctx)

    def step(rc):
        nonlocal setup
        if setup == 0 and rc < 0:
            setup = rc

    step(otp.otp_set_serial(ctx, case["serial"]))
    step(otp.otp_set_algorithm(ctx, case["alg"]))
    step(otp.otp_set_digits(ctx, case["digits"]))
    step(otp.otp_set_interval(ctx, case["interval"]))
    step(otp.otp_set_mode(ctx, case["mode"]))
    step(otp.otp_set_time_derived_seed(ctx, case["tds"]))
    step(otp.otp_set_app_derived_seed(ctx, case["ads"]))
    step(otp.otp_set_key(ctx, bytes.fromhex(case["key"]), case["keybits"]))
    date = otp.TknDateTime()
    step(otp.TknDateFromTime64(date, case["time"]))
    step(otp.otp_date_round_down(date, case["interval"]))
    step(otp.otp_set_time(ctx, date))
    codes, status = [], []
    for offset in case["offsets"]:
        rc, code = otp.otp_get_code(ctx, offset)
        codes.append(code if rc == otp.OTP_OK else None)
        status.append(rc)
    return {"setup": setup, "codes": codes, "status": status}


# ---------------------------------------------------------------------------
# Case generation
# ---------------------------------------------------------------------------
def _pick_serial(rng):
    kind = rng.random()
    if kind < 0.4:
        return "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 12)))
    if kind < 0.7:
        return "".join(rng.choice("0123456789abcdefABCDEF") for _ in range(rng.randint(0, 14)))
    # Printable ASCII: characters that are not hexadecimal digits pack as 0.
    return "".join(chr(rng.randint(32, 126)) for _ in range(rng.randint(0, 16)))


def _pick_interval(rng, alg):
    kind = rng.random()
    if alg == 0:
        if kind < 0.6:
            return rng.choice(COMMON_INTERVALS)
        if kind < 0.9:
            return 30 * rng.randint(1, 86400 // 30)
        return rng.randint(otp.INTERVAL_MIN, otp.INTERVAL_MAX)   # mostly refused at code time
    if kind < 0.4:
        return rng.choice(COMMON_INTERVALS)
    if kind < 0.75:
        return rng.choice(HOUR_CROSSING_INTERVALS)
    return rng.randint(otp.INTERVAL_MIN, otp.INTERVAL_MAX)


def _boundary_seconds(rng):
    """A random hour, day, month or year boundary (or a leap-day edge) in 1970..2199."""
    kind = rng.randrange(5)
    y = rng.randint(1970, 2199)
    m, d, h = 1, 1, 0
    if kind == 1:
        m = rng.randint(1, 12)
    elif kind == 2:
        m = rng.randint(1, 12)
        d = rng.randint(1, 28 + (3 if m != 2 else 0))
    elif kind == 3:
        m = rng.randint(1, 12)
        d = rng.randint(1, 28)
        h = rng.randint(0, 23)
    elif kind == 4:
        y = rng.choice((1972, 2000, 2024, 2096, 2100, 2104, 2196, 2199, y))
        m, d = 3, 1
    return otp._days_from_civil(y, m, d) * 86400 + h * 3600


def _pick_time(rng, interval):
    span = 4 * max(interval, 1)
    kind = rng.random()
    if kind < 0.25:
        t = rng.randint(0, SECONDS_END)
    elif kind < 0.80:
        near = rng.choice((span, span, 90, 3 * span))
        t = _boundary_seconds(rng) + rng.randint(-near, near)
    elif kind < 0.85:
        t = rng.randint(0, 3 * span + 600)                      # just after 1970
    elif kind < 0.90:
        t = SECONDS_1986 + rng.randint(-3 * span, 3 * span)     # tick 0
    elif kind < 0.95:
        t = SECONDS_2_31 + rng.randint(-3 * span, 3 * span)     # 2038-01-19
    else:
        t = SECONDS_END - rng.randint(0, 3 * span + 600)        # end of 2199
    return min(max(t, 0), SECONDS_END)


def _time_offsets(rng, ctx_interval):
    limit = INT32_MAX // ctx_interval      # offset x interval stays a 32-bit second count
    kind = rng.random()
    if kind < 0.25:
        offs = [0, 1]
    elif kind < 0.35:
        offs = rng.choice(([0, 1, 2, 3, 4, 5], [1, 0], [0, 0, 1, 1], [-1, 0, 1], [3, 2, 1, 0, -1]))
    elif kind < 0.55:
        start, direction = rng.randint(-20, 20), rng.choice((1, -1))
        offs = [start + direction * i for i in range(rng.randint(3, 9))]
    elif kind < 0.65:
        # Walk across the window's edges (offsets 141/142 and -142/-143 from its middle).
        edge = rng.choice((139, 280, -146, -286))
        offs = [0] + [edge + i for i in range(rng.randint(3, 9))] + [0, 1]
    elif kind < 0.80:
        offs = [rng.randint(-300, 300) for _ in range(rng.randint(2, 6))]
    elif kind < 0.95:
        k = rng.choice((142, 143, 283, 284, 285, 426, 568, 1000, rng.randint(1, limit)))
        offs = [0, k, k + 1, -k, 0, 1]
    else:
        offs = [rng.randint(-limit, limit) for _ in range(rng.randint(1, 4))] + [0]
    return [max(-limit, min(limit, o)) for o in offs]


def _event_offsets(rng):
    kind = rng.random()
    if kind < 0.25:
        offs = [0, 1]
    elif kind < 0.45:
        # Walk across hexadecimal digit boundaries (15 -> 16, 0xFFF -> 0x1000, ...).
        edge = rng.choice((16, 256, 4096, 1 << 16, 1 << 20, 1 << 24, 1 << 28)) * rng.randint(1, 7)
        step = rng.choice((1, 1, 1, 2, 4))
        start = edge - rng.randint(1, 6)
        offs = [start + step * i for i in range(rng.randint(3, 10))]
    elif kind < 0.65:
        offs = [rng.randint(0, 1000) for _ in range(rng.randint(2, 6))]
    elif kind < 0.80:
        offs = [rng.randint(0, INT32_MAX) for _ in range(rng.randint(2, 5))]
    elif kind < 0.90:
        c = rng.randint(0, INT32_MAX - 2)
        offs = rng.choice(([5, 0, 17, 16, 15, 0x10, 0], [c, c, c + 1, c, 0, c],
                           [0x0FFFFFFF, 0x10000000, 3, 0x7FFFFFFF, 0]))
    elif kind < 0.95:
        offs = [0, 4, 8, 12, 16, 0x100, 0x1000]
    else:
        offs = [rng.choice((-1, -2, -4, -5, -16, INT32_MIN, rng.randint(INT32_MIN, -1)))
                for _ in range(rng.randint(1, 3))] + [0, 1]
    return [max(INT32_MIN, min(INT32_MAX, o)) for o in offs]


def make_case(rng, group):
    if group == REFUSED_GROUP:
        alg = rng.choice(REFUSED_ALGORITHMS + (0, 1, 3))
        mode = rng.choice(REFUSED_MODES) if alg in (0, 1, 3) or rng.random() < 0.5 \
            else rng.randint(0, 3)
        tds, ads = rng.randint(0, 1), rng.randint(0, 1)
    else:
        alg, mode, tds, ads = COMBINATIONS[group]
        tds = rng.randint(0, 1) if tds is None else tds
        ads = rng.randint(0, 1) if ads is None else ads
    digits = rng.randint(otp.DIGITS_MIN, otp.DIGITS_MAX)
    interval = _pick_interval(rng, alg if alg in (0, 1, 3) else 0)
    key_len = rng.randint(8, 16)
    keybits = 8 * key_len if rng.random() < 0.8 else rng.randint(64, min(128, 8 * key_len + 7))
    serial = _pick_serial(rng)
    if rng.random() < 0.12:
        refused = rng.randrange(4)
        if refused == 0:
            digits = rng.choice(REFUSED_DIGITS)
        elif refused == 1:
            interval = rng.choice(REFUSED_INTERVALS)
        elif refused == 2:
            keybits = rng.choice(REFUSED_KEY_BITS)
        else:
            serial = None
    ctx_interval = interval if otp.INTERVAL_MIN <= interval <= otp.INTERVAL_MAX \
        else otp.INTERVAL_DEFAULT
    offsets = _event_offsets(rng) if alg == 3 else _time_offsets(rng, ctx_interval)
    return {"alg": alg, "mode": mode, "digits": digits, "interval": interval,
            "serial": serial, "key": rng.randbytes(key_len).hex(), "keybits": keybits,
            "tds": tds, "ads": ads, "time": _pick_time(rng, ctx_interval),
            "offsets": offsets}


def make_chunk(args):
    """The cases of one chunk with their expected answers: [(group, line, expected)]."""
    seed, first, count = args
    rng = random.Random("%d/%d" % (seed, first))
    out = []
    for i in range(first, first + count):
        group = i % GROUPS
        case = make_case(rng, group)
        out.append((group, json.dumps(case, separators=(",", ":")), expected_result(case)))
    return out


# ---------------------------------------------------------------------------
# Running the driver and comparing
# ---------------------------------------------------------------------------
def differences(expected, got):
    if not isinstance(got, dict):
        return ["answer is not a JSON object"]
    out = []
    for field in ("setup", "codes", "status"):
        if field not in got:
            out.append("%s missing" % field)
        elif got[field] != expected[field]:
            out.append("%s: expected %s, driver %s" % (field, json.dumps(expected[field]),
                                                       json.dumps(got[field])))
    return out


def run_selftest():
    suite = unittest.defaultTestLoader.discover(HERE, pattern="test_otp_oracle.py")
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=1).run(suite)
    return result.wasSuccessful()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--driver", required=True, help="path of the C++ engine driver")
    parser.add_argument("--cases", type=int, default=CASES_DEFAULT,
                        help="number of generated cases (default %(default)s)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the case generator")
    parser.add_argument("--jobs", type=int, default=min(2, os.cpu_count() or 1),
                        help="processes computing the model's answers (default %(default)s)")
    parser.add_argument("--skip-selftest", action="store_true")
    args = parser.parse_args()

    started = time.monotonic()
    if not args.skip_selftest and not run_selftest():
        print("compare: the model's self-test failed")
        return 1

    chunks = [(args.seed, first, min(CHUNK, args.cases - first))
              for first in range(0, args.cases, CHUNK)]
    # The workers are forked before the driver starts and before any thread, so they
    # hold no end of the driver's pipes and copy no lock held by another thread.
    pool = multiprocessing.get_context("fork").Pool(max(1, args.jobs))
    try:
        driver = subprocess.Popen([args.driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  bufsize=1 << 16)
    except OSError as e:
        print("compare: cannot start the driver: %s" % e)
        pool.terminate()
        return 1
    pending = queue.Queue(maxsize=8 * CHUNK)
    writer_error = []

    def feed():
        try:
            for chunk in pool.imap(make_chunk, chunks):
                for group, line, expected in chunk:
                    pending.put((group, line, expected))
                    driver.stdin.write(line.encode() + b"\n")
                driver.stdin.flush()
        except Exception as e:      # a closed pipe, or a fault in the model: reported below
            writer_error.append(e)
        finally:
            pending.put(None)
            try:
                driver.stdin.close()
            except OSError:
                pass

    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()

    counts = [0] * GROUPS
    failures = [0] * GROUPS
    total = mismatched = offsets = 0
    driver_failed = False
    while True:
        item = pending.get()
        if item is None:
            break
        group, line, expected = item
        answer = driver.stdout.readline()
        if not answer:
            print("compare: the driver ended after %d of %d cases (exit %s)"
                  % (total, args.cases, driver.poll()))
            print("  first case without an answer: %s" % line)
            driver_failed = True
            break
        try:
            got = json.loads(answer)
        except ValueError:
            got = answer.decode(errors="replace").strip()
        total += 1
        counts[group] += 1
        offsets += len(expected["codes"])
        diffs = differences(expected, got)
        if diffs:
            mismatched += 1
            failures[group] += 1
            if mismatched <= SHOWN_IN_FULL:
                print("MISMATCH %d [%s]" % (mismatched, group_label(group)))
                print("  case:     %s" % line)
                print("  expected: %s" % json.dumps(expected, separators=(",", ":")))
                print("  driver:   %s" % (json.dumps(got, separators=(",", ":"))
                                          if isinstance(got, dict) else got))
                for d in diffs:
                    print("  - %s" % d)
    if driver_failed:
        driver.kill()
        while pending.get() is not None:     # let the feeder see the closed pipe and end
            pass
    feeder.join()
    pool.terminate()
    driver.wait()
    if writer_error and not driver_failed:
        print("compare: feeding the driver failed: %r" % writer_error[0])
        driver_failed = True

    print("\nper combination (cases, mismatches):")
    for g in range(GROUPS):
        print("  %-34s %7d %7d" % (group_label(g), counts[g], failures[g]))
    print("%d cases, %d codes asked for, %d mismatching cases, seed %d, %.1f s"
          % (total, offsets, mismatched, args.seed, time.monotonic() - started))
    ok = not driver_failed and mismatched == 0 and total == args.cases and driver.returncode == 0
    if driver.returncode not in (0, None) and not driver_failed:
        print("compare: the driver exited with %d" % driver.returncode)
    print("compare: %d passed, %d failed" % (total - mismatched,
                                            mismatched + (args.cases - total)))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
