"""Pairs benchmarks named ".../ours/..." and ".../openssl/..." (from one or more result
files, see main) and prints their ratios; where no OpenSSL counterpart exists, a baseline named
".../liboath/..." (the OATH toolkit's library, for the standard one-time codes) or
".../sqlite/..." (the store read with SQLite directly) or ".../api/..." (the public C API called
directly, under a layer built on it) or ".../inprocess/..." (the in-process model, under the
broker's road to the same code) takes its place. A benchmark run several times (repetitions)
counts with the median of its throughputs, so one disturbed run does not decide.

A benchmark that ended with an error (or measured no time) gives no ratio: it is listed on
stderr with its message, every other ratio is still printed, and the script exits non-zero so
that the error is not lost among the ratios."""
import json
import re
import statistics
import sys


def throughput(run):
    for key in ("bytes_per_second", "items_per_second"):
        if key in run:
            return run[key]
    return 1.0 / run["real_time"]


def failure(run):
    """The run's error message, or None when it measured something."""
    if run.get("error_occurred"):
        return run.get("error_message") or "ended with an error"
    if not run.get("real_time", 0) > 0:
        return "measured no time"
    return None


def main(args):
    """args: result files; "--suffix=S" appends S to the pair names of the files after it, and
    "--only=REGEX" keeps only the benchmarks of those files whose names match it (so a filter the
    caller gave to every run cannot pair benchmarks a run was not meant to measure)."""
    runs = []
    suffix = ""
    only = None
    for arg in args:
        if arg.startswith("--suffix="):
            suffix = arg[len("--suffix="):]
            continue
        if arg.startswith("--only="):
            only = re.compile(arg[len("--only="):])
            continue
        with open(arg) as f:
            for r in json.load(f)["benchmarks"]:
                if r.get("run_type", "iteration") != "iteration":
                    continue
                if only is None or only.search(r["name"]):
                    runs.append(dict(r, name=r["name"] + suffix))
    # One errored repetition is enough to give its benchmark no ratio.
    errors = {}
    for run in runs:
        message = failure(run)
        if message is not None:
            errors.setdefault(run["name"], message)
    sides = {}
    order = []
    for run in runs:
        if run["name"] in errors:
            continue
        parts = run["name"].split("/")
        side = next((p for p in parts if p in ("ours", "openssl", "liboath", "sqlite", "api", "inprocess")), None)
        if side is None:
            continue
        name = "/".join(p for p in parts if p != side)
        if name not in sides:
            sides[name] = {}
            order.append(name)
        sides[name].setdefault(side, []).append(throughput(run))
    for name in order:
        pair = sides[name]
        baseline = next((b for b in ("openssl", "liboath", "sqlite", "api", "inprocess") if b in pair), None)
        if "ours" in pair and baseline in pair:
            ratio = statistics.median(pair["ours"]) / statistics.median(pair[baseline])
            print(f"compare {name} ratio {ratio:.3f}")
    for name, message in errors.items():
        print(f"error {name}: {message}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
